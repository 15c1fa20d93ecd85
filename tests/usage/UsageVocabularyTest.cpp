/*
 * Pins the texts that the usage enums are turned into and read back from. The same three
 * templates, allCases, rawValue and fromRawValue, are run over four enums: typed tests check the
 * round trip, literal lists fix texts and order, and a table of near misses checks that reading is
 * exact. Adding, renaming or reordering a case therefore means changing the count or the list here
 * as well.
 */
#include "usage/AppArea.h"
#include "usage/EventAffordance.h"
#include "usage/UserAction.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Type = Usage::UserAction::Type;
using Key = Usage::UserAction::OptionalDetailKey;

// Has no state; it exists so that the test body below is compiled and run once for each enum in
// the list.
template <typename Enum>
class RawValueTest : public testing::Test {};
using VocabularyEnums = testing::Types<Usage::AppArea, EventAffordance, Key, Type>;
TYPED_TEST_SUITE(RawValueTest, VocabularyEnums);

TYPED_TEST(RawValueTest, EveryRawValueReadsBackAsItsCase)
{
    // fromRawValue gives an optional, and an empty one never equals a value, so an unreadable text
    // fails here. Two cases sharing one text would fail too, since the text can read back as only
    // one of them.
    for (const TypeParam value : allCases<TypeParam>()) {
        const QString text = rawValue(value);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(fromRawValue<TypeParam>(text), value) << text.toStdString();
    }
}

TEST(UsageVocabularyTest, CountsOfCases)
{
    // The round trip visits only what allCases yields and would pass with a case left out; the
    // counts catch that.
    EXPECT_EQ(allCases<Type>().size(), 45u);
    EXPECT_EQ(allCases<Usage::AppArea>().size(), 4u);
    EXPECT_EQ(allCases<Key>().size(), 4u);
    EXPECT_EQ(allCases<EventAffordance>().size(), 7u);
}

// In declaration order, which is also the order of the cases' numbers.
TEST(UsageVocabularyTest, RawValuesAreTheTextsThatTravel)
{
    // An area's text can differ from its case name: timeline travels as "repository.timeline".
    const QStringList areas{"repository", "repository.timeline", "repository.editor", "other"};
    QStringList actualAreas;
    for (const auto area : allCases<Usage::AppArea>())
        actualAreas.append(rawValue(area));
    EXPECT_EQ(actualAreas, areas);

    const QStringList affordances{"mainMenuItem",  "contextMenuItem", "otherMenuItem", "toolbarButton",
                                  "pointerOther", "keyboard",        "unknown"};
    QStringList actualAffordances;
    for (const auto affordance : allCases<EventAffordance>())
        actualAffordances.append(rawValue(affordance));
    EXPECT_EQ(actualAffordances, affordances);

    // These are the bare keys. Sending adds a prefix and, for counts, a suffix: itemCount becomes
    // "userAction.optional.itemCountBallpark".
    const QStringList keys{"itemCount", "commitCount", "autodetectedTarget", "force"};
    QStringList actualKeys;
    for (const auto key : allCases<Key>())
        actualKeys.append(rawValue(key));
    EXPECT_EQ(actualKeys, keys);

    // Compared position by position, so a new case belongs at the same place here as in the enum.
    const QStringList types{
        "undoRedo", "checkoutRef", "fetchAll", "createCommit", "amendCommit", "moveCommits",
        "deleteCommitsKeepingChanges", "deleteCommitsDiscardingChanges", "fixupCommitsWithParent", "rewordCommits",
        "submitConflictResolution", "markCommitsForEditing", "unmarkCommitsForEditing", "submitCommitEdit",
        "discardPendingRewrite", "createBranch", "deleteBranch", "rebaseBranch", "mergeBranch", "pullBranch",
        "pushBranch", "pullParentBranchAndRebase", "stageAllChanges", "unstageAllChanges", "discardAllChanges",
        "stageFiles", "unstageFiles", "discardFiles", "stageLines", "unstageLines", "discardLines", "revertStage",
        "revertDough", "openWorkdirInFileBrowser", "openWorkdirInTerminal", "openFiles", "openFilesInDifftool",
        "revealFilesInFileBrowser", "copyFilePaths", "toggleMergeCommits", "copyCommitHashes", "copyCommitPreviews",
        "showAppHelp", "installCLITool", "uninstallCLITool"};
    QStringList actualTypes;
    for (const auto type : allCases<Type>())
        actualTypes.append(rawValue(type));
    EXPECT_EQ(actualTypes, types);
}

// The reader is stored as a function from text to bool, which hides the enum type and lets rows
// for different enums share one table.
struct MissingRawValue {
    const char* name;
    std::function<bool(const QString&)> isRead;
    QString text;
};

void PrintTo(const MissingRawValue& row, std::ostream* out)
{
    *out << row.name;
}

class MissingRawValueTest : public testing::TestWithParam<MissingRawValue> {};

TEST_P(MissingRawValueTest, YieldsNoValue)
{
    EXPECT_FALSE(GetParam().isRead(GetParam().text));
}

// Fixes the enum and reduces the result to whether a value was found.
template <typename Enum>
std::function<bool(const QString&)> reads()
{
    return [](const QString& text) { return fromRawValue<Enum>(text).has_value(); };
}

// Each text is close to a valid one. Reading respects case, does not trim ("undoRedo " fails),
// does not accept a mere beginning ("copyFilePath" of "copyFilePaths"), and knows an area by its
// text, not its case name. A key with the suffix used for sending is not a key either.
INSTANTIATE_TEST_SUITE_P(
    UsageVocabularyTest, MissingRawValueTest,
    testing::Values(MissingRawValue{"TypeWithCapital", reads<Type>(), "UndoRedo"},
                    MissingRawValue{"TypeEmpty", reads<Type>(), ""},
                    MissingRawValue{"TypeWithoutLastLetter", reads<Type>(), "copyFilePath"},
                    MissingRawValue{"TypeWithSpace", reads<Type>(), "undoRedo "},
                    MissingRawValue{"AreaByCaseName", reads<Usage::AppArea>(), "timeline"},
                    MissingRawValue{"AreaByOtherCaseName", reads<Usage::AppArea>(), "editor"},
                    MissingRawValue{"AffordanceWithCapital", reads<EventAffordance>(), "Keyboard"},
                    MissingRawValue{"KeyWithSuffix", reads<Key>(), "itemCountBallpark"}),
    [](const testing::TestParamInfo<MissingRawValue>& info) { return std::string(info.param.name); });

// Ties two literal texts to their values directly, without going through rawValue.
TEST(UsageVocabularyTest, FirstTypeIsUndoRedo)
{
    EXPECT_EQ(fromRawValue<Type>(QStringLiteral("undoRedo")), allCases<Type>().front());
    EXPECT_EQ(fromRawValue<Usage::AppArea>(QStringLiteral("repository.timeline")), Usage::AppArea::timeline);
}

} // namespace
