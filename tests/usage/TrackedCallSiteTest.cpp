/*
 * Checks the table of places that send usage actions, and the functions that turn a row into a
 * tracked action or an undo name. A row decides which arguments its callers must supply: a count
 * or affordance that is missing where the row wants one, or given where it does not, ends in
 * std::logic_error. The first and last tests walk the whole table, so a new row is held to their
 * rules without a test of its own.
 */
#include "usage/TrackedCallSite.h"

#include "tests/support/QtPrinters.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace {

using Usage::TrackedCallSite;
using Key = Usage::UserAction::OptionalDetailKey;

TEST(TrackedCallSiteTest, EveryListedPlaceHasARowAndEveryActionTypeIsSentFromSomewhere)
{
    const auto& rows = Usage::trackedCallSiteRows();
    std::set<int> numbers;
    std::set<Usage::UserAction::Type> types;
    for (const auto& row : rows) {
        // Compares addresses, so the lookup must return the table's own row and not a copy or
        // another row with equal contents.
        EXPECT_EQ(&Usage::trackedCallSiteRow(row.callSite), &row);
        numbers.insert(row.number);
        types.insert(row.type);
        // Record-only rows run no undoable step of their own.
        if (row.work == Usage::TrackedCallSiteRow::Work::recordOnly) {
            EXPECT_TRUE(row.undoActionName.isEmpty()) << row.number;
        }
    }
    // 56 different whole numbers from 1 to 56 leave no gap. Adding a numbered place means raising
    // both figures here.
    EXPECT_EQ(numbers.size(), 56u);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 56);
    // The set drops repeats, so equal sizes mean that each action type in the enum's table is used
    // by at least one row.
    EXPECT_EQ(types.size(), RawValueTable<Usage::UserAction::Type>::entries.size());
}

// The caller passes a bare number and the row decides its meaning: 4 becomes the commit count of a
// rebase, 3 the item count of a staging. Fixed details such as the autodetected target come from
// the row alone.
TEST(TrackedCallSiteTest, ARowGivesTheRunnerItsTypeAreaFixedDetailsAndCount)
{
    const Usage::TrackedAction rebase = Usage::trackedActionFor(TrackedCallSite::rebaseBranchSheet, 4);
    EXPECT_EQ(rebase.type, Usage::UserAction::Type::rebaseBranch);
    EXPECT_EQ(rebase.area, Usage::AppArea::repository);
    EXPECT_EQ(rebase.optionalDetails, (Usage::UserAction::OptionalDetails{{Key::commitCount, 4},
                                                                          {Key::autodetectedTarget, false}}));
    // Left empty, so the tracker detects the affordance when the action runs.
    EXPECT_FALSE(rebase.affordance);

    const Usage::TrackedAction forcePush = Usage::trackedActionFor(TrackedCallSite::forcePushAfterRejection);
    EXPECT_EQ(forcePush.optionalDetails, (Usage::UserAction::OptionalDetails{{Key::force, true}}));
    EXPECT_EQ(Usage::trackedActionFor(TrackedCallSite::pushBranch).optionalDetails.at(Key::force), false);

    const Usage::TrackedAction stage = Usage::trackedActionFor(TrackedCallSite::stageFiles, 3);
    EXPECT_EQ(stage.area, Usage::AppArea::editor);
    EXPECT_EQ(stage.optionalDetails, (Usage::UserAction::OptionalDetails{{Key::itemCount, 3}}));
}

// After a confirmation the current event is the click on the alert, so the command's affordance
// has to be read earlier and passed in. Leaving it out is refused where the row asks for it, and
// so is giving one where the row expects detection. The count follows the same rule.
TEST(TrackedCallSiteTest, AnAffordanceTakenBeforeAConfirmationIsPassedAndOtherwiseRefused)
{
    const auto discard = Usage::trackedActionFor(TrackedCallSite::discardAllChanges, std::nullopt,
                                                 EventAffordance::mainMenuItem);
    EXPECT_EQ(discard.affordance, EventAffordance::mainMenuItem);
    EXPECT_THROW(Usage::trackedActionFor(TrackedCallSite::discardAllChanges), std::logic_error);
    EXPECT_THROW(Usage::trackedActionFor(TrackedCallSite::stageAllChanges, std::nullopt, EventAffordance::keyboard),
                 std::logic_error);
    EXPECT_THROW(Usage::trackedActionFor(TrackedCallSite::stageFiles), std::logic_error);
    EXPECT_THROW(Usage::trackedActionFor(TrackedCallSite::stageAllChanges, 2), std::logic_error);
}

TEST(TrackedCallSiteTest, WorkThatBeginsAfterItsEventCarriesTheAffordanceOfTheCommand)
{
    // This form takes an affordance for a row that trackedActionFor would leave to detection,
    // because the work starts when the command's event is no longer the current one.
    const auto checkout = Usage::trackedActionStartedBy(TrackedCallSite::checkoutLocalBranchFromPopUp,
                                                        EventAffordance::otherMenuItem);
    EXPECT_EQ(checkout.type, Usage::UserAction::Type::checkoutRef);
    EXPECT_EQ(checkout.affordance, EventAffordance::otherMenuItem);
    EXPECT_EQ(checkout.optionalDetails, (Usage::UserAction::OptionalDetails{{Key::autodetectedTarget, false}}));
    // A place that reads the affordance before a confirmation says so through its own form.
    EXPECT_THROW(Usage::trackedActionStartedBy(TrackedCallSite::deleteCurrentBranch, EventAffordance::keyboard),
                 std::logic_error);
}

TEST(TrackedCallSiteTest, UndoNamesTakeTheCountInTheLocaleAndTheCallersName)
{
    // A default-constructed QLocale takes on the current default, which makes it the value to
    // restore.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::stageFiles, 3), QStringLiteral("Stage 3 Files"));
    // German groups thousands with a dot, so 1200 appears as 1.200 while the words stay English.
    // Small numbers such as 3 would not show whether the locale was used.
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::moveSelectedCommitsUp, 1200),
              QStringLiteral("Move 1.200 Commits Up"));
    QLocale::setDefault(previous);
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::createBranchSheet, std::nullopt, QStringLiteral("topic")),
              QStringLiteral("Create \u201Ctopic\u201D"));
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::skipEdit), QStringLiteral("Skip Edit"));
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::deleteCurrentBranch, std::nullopt, QStringLiteral("topic")),
              QStringLiteral("Delete \u201Ctopic\u201D"));
    // A row without an undo name gives an empty string and does not throw.
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::fetchAll), QString());
}

TEST(TrackedCallSiteTest, UndoNamesSayOneThingInTheSingular)
{
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::moveSelectedCommitsUp, 1), QStringLiteral("Move 1 Commit Up"));
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::stageLines, 1), QStringLiteral("Stage 1 Line"));
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::unstageFiles, 1), QStringLiteral("Unstage 1 File"));
    // Zero takes the plural form; the singular is for exactly 1.
    EXPECT_EQ(Usage::undoActionNameFor(TrackedCallSite::deleteTargetCommitsKeepingChanges, 0),
              QStringLiteral("Delete 0 Commits"));
    // Every name with a count has both forms, and they differ only where the count's noun does.
    for (const Usage::TrackedCallSiteRow& row : Usage::trackedCallSiteRows()) {
        // The placeholder marks a name as counted. A name without it must leave the singular form
        // empty, so the two columns cannot drift apart.
        const bool counted = row.undoActionName.contains(QStringLiteral("%d"));
        EXPECT_EQ(row.undoActionNameForOne.isEmpty(), !counted) << row.number;
        if (!counted)
            continue;
        EXPECT_NE(row.undoActionNameForOne, row.undoActionName) << row.number;
        EXPECT_EQ(Usage::undoActionNameFor(row.callSite, 2), QString(row.undoActionName).replace("%d", "2"));
        // The pattern finds a word ending in s: "Move 1 Commits Up" would match, "Move 1 Commit
        // Up" does not. It looks at the whole name, so a singular form may not contain any such
        // word, even one unrelated to the count.
        EXPECT_FALSE(Usage::undoActionNameFor(row.callSite, 1).contains(QRegularExpression("s\\b"))) << row.number;
    }
}

} // namespace
