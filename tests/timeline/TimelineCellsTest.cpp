/*
 * Checks how the data of a timeline row becomes the values its cell shows: texts, marks, colours,
 * tool tips and layout rectangles. Commit and junction cells are built from commits of a real
 * repository with one merge, which SetUp creates for each test; working-directory cells need only
 * a DoughInfo. Three tables of cases carry most of the expectations, each case pairing the input
 * with the full expected cell, while single tests cover metadata, tags and tool tip areas.
 */
#include "timeline/CommitCellView.h"
#include "timeline/DoughCellView.h"
#include "timeline/JunctionCellView.h"

#include "gitkit/GCLocalBranch.h"
#include "tests/repository/RepositoryTestSupport.h"

#include <QFontMetrics>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

using ViewCommit = TimelineRowModel::ViewCommit;
using StatusMark = CommitCellView::StatusMark;
using Disclosure = CommitCellView::Disclosure;
using TextColor = QuilvoTableCellView::TextColor;

// A - B ----- M  main
//  \         /
//   C ----- D    side
class TimelineCellsTest : public RepositoryModelTest {
protected:
    void SetUp() override
    {
        // The commits have to exist before the model is opened, because commit() searches the
        // model's cached head commits.
        commitMergedSideBranch();
        model = openModel();
    }

    // Finds a commit by its message, trimmed because git ends messages with a newline. An unknown
    // message fails the test without stopping it, so the first commit is returned to give the
    // caller a valid object.
    PhysicalCommit commit(const QString& message) const
    {
        for (const PhysicalCommit& commit : model->cachedPhysicalHeadCommits()) {
            if (commit.message().trimmed() == message)
                return commit;
        }
        ADD_FAILURE() << "no commit " << message.toStdString();
        return model->cachedPhysicalHeadCommits().front();
    }

    std::shared_ptr<VirtualizedRepository> model;
};

// ---- Commit rows ----

struct CommitCellCase {
    const char* name;
    const char* message;
    // Down to isSecondaryCommit these are inputs, copied into the ViewCommit. The defaults
    // describe an ordinary applied commit, so a case names only what differs from that.
    bool isApplied = true;
    bool isMarkedForEditing = false;
    bool isPausing = false;
    bool isConflicting = false;
    bool hasBeenEdited = false;
    bool isSecondaryCommit = false;

    // From here on the fields are the expected cell; the defaults are those of a commit without a
    // mark, disclosure or indent.
    StatusMark statusMark = StatusMark::none;
    const char* statusToolTip = "";
    qreal statusAlpha = 0.0;
    Disclosure disclosure = Disclosure::hidden;
    const char* disclosureToolTip = "";
    TextColor titleColor = TextColor::label;
    int leadingSpace = 0;
};

// WithParamInterface only adds GetParam(). The fixture already derives from ::testing::Test, so
// TestWithParam would bring in that base a second time.
class CommitCellStatesTest : public TimelineCellsTest, public ::testing::WithParamInterface<CommitCellCase> { };

TEST_P(CommitCellStatesTest, ShowTheMarksTheDisclosureAndTheIndent)
{
    const CommitCellCase& c = GetParam();
    ViewCommit viewCommit{commit(c.message)};
    viewCommit.isApplied = c.isApplied;
    viewCommit.isMarkedForEditing = c.isMarkedForEditing;
    viewCommit.isPausing = c.isPausing;
    viewCommit.isConflicting = c.isConflicting;
    viewCommit.hasBeenEdited = c.hasBeenEdited;
    viewCommit.isSecondaryCommit = c.isSecondaryCommit;

    const CommitCellView cell = CommitCellView::configure(viewCommit, QStringLiteral("Default Author"));

    EXPECT_EQ(cell.title, QString::fromUtf8(c.message));
    EXPECT_EQ(cell.statusMark, c.statusMark);
    EXPECT_EQ(cell.statusToolTip, QString::fromUtf8(c.statusToolTip));
    EXPECT_EQ(cell.statusAlpha, c.statusAlpha);
    EXPECT_EQ(cell.disclosure, c.disclosure);
    EXPECT_EQ(cell.disclosureToolTip, QString::fromUtf8(c.disclosureToolTip));
    EXPECT_EQ(cell.titleColor, c.titleColor);
    // A conflict has its own flag and leaves the status mark alone: the "Conflicting" case expects
    // showsConflict together with StatusMark::none.
    EXPECT_EQ(cell.showsConflict, c.isConflicting);
    EXPECT_EQ(cell.leadingSpace, c.leadingSpace);
}

// The combined cases fix which state wins. Pausing beats marked for editing, so "PausingAndMarked"
// expects the paused mark and its tool tip. A merge normally has an enabled disclosure, but
// marking it for editing hides that, and as a secondary commit it keeps a disabled one with an
// explanation. The case names become part of the test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    States, CommitCellStatesTest,
    ::testing::Values(
        CommitCellCase{.name = "Plain", .message = "B"},
        CommitCellCase{.name = "NotApplied", .message = "B", .isApplied = false, .titleColor = TextColor::tertiaryLabel},
        CommitCellCase{.name = "Pausing", .message = "B", .isPausing = true, .statusMark = StatusMark::pausing,
                       .statusToolTip = "Paused for editing", .statusAlpha = 1.0},
        CommitCellCase{.name = "PausingAndMarked", .message = "B", .isMarkedForEditing = true, .isPausing = true,
                       .statusMark = StatusMark::pausing, .statusToolTip = "Paused for editing", .statusAlpha = 1.0},
        CommitCellCase{.name = "Marked", .message = "B", .isMarkedForEditing = true,
                       .statusMark = StatusMark::markedForEditing, .statusToolTip = "Will pause for editing",
                       .statusAlpha = 1.0},
        CommitCellCase{.name = "Edited", .message = "B", .hasBeenEdited = true, .statusMark = StatusMark::edited,
                       .statusToolTip = "Was edited", .statusAlpha = 1.0},
        CommitCellCase{.name = "Conflicting", .message = "B", .isConflicting = true},
        CommitCellCase{.name = "Merge", .message = "M", .disclosure = Disclosure::enabled},
        CommitCellCase{.name = "MarkedMergeHidesItsDisclosure", .message = "M", .isMarkedForEditing = true,
                       .statusMark = StatusMark::markedForEditing, .statusToolTip = "Will pause for editing",
                       .statusAlpha = 1.0},
        CommitCellCase{.name = "SecondaryCommit", .message = "B", .isSecondaryCommit = true, .leadingSpace = 25},
        CommitCellCase{.name = "NestedMerge", .message = "M", .isSecondaryCommit = true,
                       .disclosure = Disclosure::disabled, .disclosureToolTip = "Can't open nested merge commits",
                       .leadingSpace = 25}),
    [](const ::testing::TestParamInfo<CommitCellCase>& info) { return std::string(info.param.name); });

TEST_F(TimelineCellsTest, ACommitWithMetadataShowsItsAuthorDateAndShortHash)
{
    const PhysicalCommit b = commit("B");
    const CommitCellView cell = CommitCellView::configure(ViewCommit{b}, QStringLiteral("Default Author"));
    EXPECT_EQ(cell.author, b.authorSignature().name);
    // Guards the check above: if the repository's author happened to have the default name,
    // equality would not show which source was used.
    EXPECT_NE(cell.author, "Default Author");
    EXPECT_TRUE(cell.showsSecondaryMetadata);
    // Formatted with the same locale and time zone as the running program, so the expectation
    // holds on any machine.
    EXPECT_EQ(cell.date, QLocale().toString(b.authorSignature().date.toLocalTime(), QLocale::ShortFormat));
    EXPECT_FALSE(cell.date.isEmpty());
    EXPECT_EQ(cell.hash, QString(b.sha1()).left(7));
}

TEST_F(TimelineCellsTest, ACommitWithoutMetadataShowsTheDefaultAuthorAndNoDateOrHash)
{
    // This commit carries only an identifier and a message, so the author falls back to the
    // argument. The title is the first line of the message, without the body.
    const CommitCellView cell = CommitCellView::configure(
        ViewCommit{MessageOnlyCommit(QUuid::createUuid(), QStringLiteral("Draft\n\nbody"))}, QStringLiteral("Default Author"));
    EXPECT_EQ(cell.title, "Draft");
    EXPECT_EQ(cell.author, "Default Author");
    EXPECT_FALSE(cell.showsSecondaryMetadata);
    EXPECT_EQ(cell.statusMark, StatusMark::none);
    EXPECT_EQ(cell.disclosure, Disclosure::hidden);
}

TEST_F(TimelineCellsTest, TagsStackInDescendingOrderAndTheLastToSortGiveWayFirst)
{
    ViewCommit viewCommit{commit("B")};
    viewCommit.tags = {QStringLiteral("beta"), QStringLiteral("gamma"), QStringLiteral("alpha")};
    const CommitCellView cell = CommitCellView::configure(viewCommit, {});
    // Tags are sorted in descending order whatever order they came in. The last one gets priority
    // 900 and each one before it gets one less, so gamma, two places from the end, has 898.
    EXPECT_EQ(cell.tags, (std::vector<CommitCellView::Tag>{{"gamma", 898}, {"beta", 899}, {"alpha", 900}}));

    const QFont font;
    // Room for two tags: the width of both texts, 14 for each tag and 2 once. Gamma has the lowest
    // priority and is the one left out.
    const int two = QFontMetrics(font).horizontalAdvance(QStringLiteral("alphabeta")) + 2 * 14 + 2;
    EXPECT_EQ(cell.visibleTags(font, two), (std::vector<CommitCellView::Tag>{{"beta", 899}, {"alpha", 900}}));
    EXPECT_EQ(cell.visibleTags(font, 1000).size(), 3u);
    // Where not even one tag fits, none is returned.
    EXPECT_TRUE(cell.visibleTags(font, 5).empty());
}

TEST_F(TimelineCellsTest, PriorityNeverFallsBelowZero)
{
    ViewCommit viewCommit{commit("B")};
    // The numbers are padded to four digits so that sorting as text agrees with counting: t0904
    // comes first and t0000 last. Counting down from 900 at the end would give the first one 900 -
    // 904 = -4, which must be held at 0.
    for (int tag = 0; tag < 905; ++tag)
        viewCommit.tags.append(QStringLiteral("t%1").arg(tag, 4, 10, QLatin1Char('0')));
    const CommitCellView cell = CommitCellView::configure(viewCommit, {});
    EXPECT_EQ(cell.tags.front().visibilityPriority, 0);
    EXPECT_EQ(cell.tags.back().visibilityPriority, 900);
}

TEST_F(TimelineCellsTest, ToolTipsBelongToTheMarkAndTheDisclosure)
{
    const QRect row(0, 0, 300, 52);
    ViewCommit nested{commit("M")};
    nested.isSecondaryCommit = true;
    const CommitCellView nestedCell = CommitCellView::configure(nested, {});
    // An assertion that stops the test, as the next line dereferences the optional.
    ASSERT_TRUE(nestedCell.disclosureRect(row));
    EXPECT_EQ(nestedCell.toolTipAt(nestedCell.disclosureRect(row)->center(), row), "Can't open nested merge commits");
    EXPECT_EQ(nestedCell.toolTipAt(QPoint(250, 10), row), "");

    ViewCommit paused{commit("B")};
    paused.isPausing = true;
    const CommitCellView pausedCell = CommitCellView::configure(paused, {});
    // B is not a merge, so it has no disclosure area at all, unlike the nested merge above, whose
    // disabled disclosure still has one to carry the tool tip.
    EXPECT_FALSE(pausedCell.disclosureRect(row));
    EXPECT_EQ(pausedCell.toolTipAt(pausedCell.markRect(row).center(), row), "Paused for editing");
}

// ---- Junction rows ----

struct JunctionCase {
    const char* name;
    bool hasJunction;
    std::size_t missing;
    // No value means that there is no count for the parent, which must look the same as a count of
    // 0.
    std::optional<int> parentMissing;
    const char* description;
    bool showsMissingInfo;
    const char* missingCount;
};

class JunctionCellTest : public TimelineCellsTest, public ::testing::WithParamInterface<JunctionCase> { };

TEST_P(JunctionCellTest, NamesTheCentralBranchAndCountsWhatIsMissing)
{
    const JunctionCase& c = GetParam();
    std::optional<Understanding::CentralBranchJunction> junction;
    // Assembled by hand, so the missing count comes from the case and need not agree with the
    // repository's real history.
    if (c.hasJunction)
        junction = Understanding::CentralBranchJunction{model->liveRepository().findLocalBranchWithName("main"),
                                                        commit("A").gcCommit(), c.missing};
    const JunctionCellView cell = JunctionCellView::update(junction, c.parentMissing);
    EXPECT_EQ(cell.description, QString::fromUtf8(c.description));
    EXPECT_EQ(cell.showsMissingInfo, c.showsMissingInfo);
    EXPECT_EQ(cell.missingCount, QString::fromUtf8(c.missingCount));

    const JunctionCellView::Layout layout = cell.layout(QRect(0, 0, 320, 44), QFont());
    EXPECT_TRUE(layout.content.contains(layout.descriptionField));
    // The layout must reserve space for the count exactly when it is shown; an empty rectangle
    // stands for a hidden one.
    EXPECT_EQ(layout.missingInfo.isEmpty(), !c.showsMissingInfo);
    if (c.showsMissingInfo) {
        EXPECT_TRUE(layout.content.contains(layout.missingInfo));
    }
}

// The parent's count is never added to the number; above 0 it only contributes the plus sign. So 2
// missing with 5 behind the parent reads "(2+ missing)", and 0 with 3 reads "(0+ missing)", which
// is shown although the branch itself lacks nothing.
INSTANTIATE_TEST_SUITE_P(
    Counts, JunctionCellTest,
    ::testing::Values(JunctionCase{"Missing", true, 2, std::nullopt, "Shared with main", true, "(2 missing)"},
                      JunctionCase{"MissingAndParentBehind", true, 2, 5, "Shared with main", true, "(2+ missing)"},
                      JunctionCase{"OnlyParentBehind", true, 0, 3, "Shared with main", true, "(0+ missing)"},
                      JunctionCase{"ParentCountZero", true, 0, 0, "Shared with main", false, ""},
                      JunctionCase{"NothingMissing", true, 0, std::nullopt, "Shared with main", false, ""},
                      JunctionCase{"NoJunction", false, 0, std::nullopt, "Shared with ?", false, ""}),
    [](const ::testing::TestParamInfo<JunctionCase>& info) { return std::string(info.param.name); });

// ---- The working-directory row ----

struct DoughCase {
    const char* name;
    TimelineRowModel::DoughInfo info;
    const char* stateSymbol;
    const char* stateText;
    TextColor titleColor;
    // The flag is true for the cell's fixed words, such as "Draft: ", and false for the commit
    // message.
    std::vector<DoughCellView::TitleRun> title;
    bool showsConflict;
    bool showsBadge;
    DoughCellView::BadgeTint tint;
    const char* badgeTitle;
};

// No repository is needed here, because configure() works from the DoughInfo alone.
class DoughCellTest : public ::testing::TestWithParam<DoughCase> { };

TEST_P(DoughCellTest, ShowsTheDraftTheStateAndTheBadge)
{
    const DoughCase& c = GetParam();
    const DoughCellView cell = DoughCellView::configure(c.info);
    EXPECT_EQ(cell.stateSymbol, QString::fromUtf8(c.stateSymbol));
    EXPECT_EQ(cell.stateText, QString::fromUtf8(c.stateText));
    EXPECT_EQ(cell.titleColor, c.titleColor);
    EXPECT_EQ(cell.title, c.title);
    EXPECT_EQ(cell.showsConflict, c.showsConflict);
    EXPECT_EQ(cell.showsBadge, c.showsBadge);
    // Tint and title are compared even when the badge is hidden, so cases without a badge still
    // list "0 changed".
    EXPECT_EQ(cell.badgeTint, c.tint);
    EXPECT_EQ(cell.badgeTitle, QString::fromUtf8(c.badgeTitle));
}

using Run = DoughCellView::TitleRun;
using Tint = DoughCellView::BadgeTint;

// "Clean" and "MessageWithoutChanges" differ only in the message, so the text "Untitled commit"
// itself counts as having no message: with 0 changes it gives "No uncommitted change", while a
// real message still shows as a draft. Conflicts show the badge even with 0 changes and replace
// the count with "conflicting".
INSTANTIATE_TEST_SUITE_P(
    States, DoughCellTest,
    ::testing::Values(
        DoughCase{"Clean", {false, "Untitled commit", false, 0}, "folder", "Working directory", TextColor::label,
                  {Run{"No uncommitted change", true}}, false, false, Tint::controlAccent, "0 changed"},
        DoughCase{"ChangedWithoutMessage", {false, "Untitled commit", false, 4}, "folder", "Working directory",
                  TextColor::label, {Run{"Draft: ", true}, Run{"Untitled commit", false}}, false, true,
                  Tint::controlAccent, "4 changed"},
        DoughCase{"MessageWithoutChanges", {false, "Fix the parser", false, 0}, "folder", "Working directory",
                  TextColor::label, {Run{"Draft: ", true}, Run{"Fix the parser", false}}, false, false,
                  Tint::controlAccent, "0 changed"},
        DoughCase{"SwappedOut", {true, "Untitled commit", false, 2}, "ellipsis.rectangle", "Swapped out",
                  TextColor::tertiaryLabel, {Run{"Draft: ", true}, Run{"Untitled commit", false}}, false, true,
                  Tint::controlAccent, "2 changed"},
        DoughCase{"ConflictsWithoutChanges", {false, "Untitled commit", true, 0}, "folder", "Working directory",
                  TextColor::label, {Run{"No uncommitted change", true}}, true, true, Tint::strongYellowGlyph,
                  "conflicting"},
        // The working directory is still being read: no claim that nothing changed.
        DoughCase{"ChangesNotKnownYet", {false, "Untitled commit", false, 0, false}, "folder", "Working directory",
                  TextColor::label, {Run{"Draft: ", true}, Run{"Untitled commit", false}}, false, false,
                  Tint::controlAccent, "0 changed"}),
    [](const ::testing::TestParamInfo<DoughCase>& info) { return std::string(info.param.name); });

} // namespace
