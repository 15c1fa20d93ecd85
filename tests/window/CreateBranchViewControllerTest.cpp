/*
 * Drives the Create Branch sheet through its own fields and buttons, and checks the outcome with
 * git. Most tests make two commits, open the window, open the sheet by its command, type a tip or
 * a name, and read the validity, the button and the message. A table covers which names and tips
 * are accepted; the tests after it follow the sheet over time, through creating, undoing, failing
 * and cancelling. The repository must be complete before the window opens, and a later change made
 * with git is passed on by deliverChange.
 */
#include "WindowTestSupport.h"

#include "runtime/UndoManager.h"
#include "toolkit/NicerComboBox.h"
#include "window/CreateBranchViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Validity = CreateBranchViewController::NameValidity;

// Shared by the table and the single tests. A test calls twoCommits, openWindow and openSheet in
// that order, since each builds on the one before.
class CreateBranchSheetTest : public WindowTest {
protected:
    // A - B  main, feature
    void twoCommits()
    {
        repository.commitAll("A");
        // Read before the second commit, while HEAD is still at A.
        firstSHA1 = repository.revParse("HEAD");
        repository.writeFile("b.txt", "b\n");
        repository.commitAll("B");
        // Made without checking it out, so main stays the current branch and feature is a name
        // that is already taken.
        repository.git({"branch", "feature"});
    }

    /// Opens the sheet as the Branch menu's command does.
    CreateBranchViewController* openSheet()
    {
        // Goes to the view directly and not through the command router, so the sheet can also be
        // opened where the router would have the command disabled, as during a paused rewrite.
        view().performCommand("showCreateBranchWindow:");
        auto* sheet = window->findChild<CreateBranchViewController*>();
        // GoogleTest's ASSERT macros need a function that returns void, so this records the
        // failure and the callers assert the returned pointer before they use it.
        EXPECT_TRUE(sheet);
        return sheet;
    }

    /// Replaces the name as a user's edit does.
    static void typeName(CreateBranchViewController& sheet, const QString& name)
    {
        sheet.nameField()->setText(name);
        // setText alone does not emit textEdited, so the sheet would not take the change for
        // typing.
        emit sheet.nameField()->textEdited(name);
    }
    static void typeTip(CreateBranchViewController& sheet, const QString& tip)
    {
        sheet.tipComboBox()->setEditText(tip);
        emit sheet.tipComboBox()->lineEdit()->textEdited(tip);
    }

    QString head() const { return repository.git({"symbolic-ref", "--short", "-q", "HEAD"}); }

    // Empty until twoCommits has run.
    QString firstSHA1;
};

struct ValidityCase {
    const char* label;
    QString name;
    // Absent: the tip the sheet opened with ("main"). "{first7}" and "{first3}" stand for the first commit's
    // SHA-1 cut to that many digits.
    std::optional<QString> tip;
    Validity expected;
};

void PrintTo(const ValidityCase& validityCase, std::ostream* out)
{
    *out << validityCase.label;
}

// Kept apart from the plain fixture so that the tests below, which use no table, need no
// parameter.
class CreateBranchValidityTest : public CreateBranchSheetTest, public ::testing::WithParamInterface<ValidityCase> { };

} // namespace

TEST_P(CreateBranchValidityTest, NameAndTipDecideWhetherCreateIsEnabled)
{
    const ValidityCase& validityCase = GetParam();
    twoCommits();
    openWindow();
    CreateBranchViewController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The table is written before any commit exists, so its placeholders are filled in here, once
    // the SHA-1 is known.
    if (validityCase.tip)
        typeTip(*sheet, QString(*validityCase.tip)
                            .replace(QLatin1String("{first7}"), firstSHA1.left(7))
                            .replace(QLatin1String("{first3}"), firstSHA1.left(3)));
    typeName(*sheet, validityCase.name);

    EXPECT_EQ(sheet->nameValidity(), validityCase.expected);
    EXPECT_EQ(sheet->createButton()->isEnabled(), validityCase.expected == Validity::valid);
    // Only an existing name is put into words.
    const bool exists = validityCase.expected == Validity::alreadyExists;
    EXPECT_EQ(sheet->messageLabel()->text(), exists ? QStringLiteral("Branch already exists.") : QString());
    // This holds because each case has a new sheet and types one name: once shown, the row would
    // stay visible after a valid name too.
    EXPECT_EQ(sheet->messageGridRow()->isVisible(), exists);
}

// The tip is judged before the name, so "my..topic" with "nothing-here" gives noTipCommit rather
// than invalidName. Spaces and tabs around a name are cut off before it is checked or looked up,
// which makes "  feature " an existing name, but a newline is kept and spoils it. Seven digits of
// a SHA-1 are enough for a tip and three are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateBranchValidityTest,
    ::testing::Values(ValidityCase{"Empty", "", std::nullopt, Validity::invalidName},
                      ValidityCase{"OnlySpacesAndTabs", " \t ", std::nullopt, Validity::invalidName},
                      ValidityCase{"SpaceInside", "my topic", std::nullopt, Validity::invalidName},
                      ValidityCase{"DoubleDot", "my..topic", std::nullopt, Validity::invalidName},
                      ValidityCase{"LockEnding", "topic.lock", std::nullopt, Validity::invalidName},
                      ValidityCase{"TrailingNewlineIsNotTrimmed", "topic\n", std::nullopt, Validity::invalidName},
                      ValidityCase{"SpacesAndTabsAroundAreTrimmed", " \ttopic\t ", std::nullopt, Validity::valid},
                      ValidityCase{"Slashes", "feature/login", std::nullopt, Validity::valid},
                      ValidityCase{"ExistingName", "feature", std::nullopt, Validity::alreadyExists},
                      ValidityCase{"ExistingNameWithSpacesAround", "  feature ", std::nullopt, Validity::alreadyExists},
                      ValidityCase{"SHA1PrefixTip", "topic", "{first7}", Validity::valid},
                      ValidityCase{"BranchTip", "topic", "feature", Validity::valid},
                      ValidityCase{"UnresolvableTip", "topic", "nothing-here", Validity::noTipCommit},
                      ValidityCase{"EmptyTip", "topic", "", Validity::noTipCommit},
                      ValidityCase{"NoTipComesBeforeAnInvalidName", "my..topic", "nothing-here", Validity::noTipCommit},
                      ValidityCase{"ThreeDigitsAreNoTip", "topic", "{first3}", Validity::noTipCommit}),
    [](const ::testing::TestParamInfo<ValidityCase>& info) { return std::string(info.param.label); });

// An untouched name is empty and therefore invalid, which disables the button without any message.
TEST_F(CreateBranchSheetTest, OpensWithTheHeadAsTipCreateDisabledAndNoMessage)
{
    twoCommits();
    openWindow();
    CreateBranchViewController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->tipComboBox()->currentText(), "main");
    EXPECT_FALSE(sheet->messageGridRow()->isVisible());
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // The list offers every local branch, the current one too, and marks the tip's row.
    EXPECT_EQ(sheet->tipComboBox()->count(), 2);
    // Rows count from 0, so of the two branches main, the tip, is in the second row.
    EXPECT_EQ(sheet->tipComboBox()->currentIndex(), 1);
}

TEST_F(CreateBranchSheetTest, TheMessageRowStaysOnceShown)
{
    twoCommits();
    openWindow();
    CreateBranchViewController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    typeName(*sheet, "feature");
    EXPECT_TRUE(sheet->messageGridRow()->isVisible());
    // No such branch exists yet, so the name is valid and the message empties, though its row
    // remains.
    typeName(*sheet, "feature-2");
    EXPECT_EQ(sheet->messageLabel()->text(), QString());
    EXPECT_TRUE(sheet->messageGridRow()->isVisible());
    EXPECT_TRUE(sheet->createButton()->isEnabled());

    // A branch made meanwhile elsewhere is seen at the next change of the repository's data.
    repository.git({"branch", "feature-2"});
    // Nothing is typed here: the change alone makes the sheet check the name again and turn the
    // button off.
    deliverChange(*model);
    EXPECT_EQ(sheet->messageLabel()->text(), "Branch already exists.");
    EXPECT_FALSE(sheet->createButton()->isEnabled());
}

TEST_F(CreateBranchSheetTest, CreatesTheTrimmedNameAtASHA1PrefixAndSwitchesInOneUndoStep)
{
    twoCommits();
    openWindow();
    // A QPointer turns null if the sheet is deleted when it closes. The check after the click
    // accepts either a deleted sheet or a hidden one.
    QPointer<CreateBranchViewController> sheet = openSheet();
    ASSERT_TRUE(sheet);
    typeTip(*sheet, firstSHA1.left(6));
    typeName(*sheet, "\t topic ");
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    sheet->createButton()->click();

    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(head(), "topic");
    EXPECT_EQ(repository.revParse("topic"), firstSHA1);
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    // The title carries the trimmed name, without the tab and spaces that were typed.
    EXPECT_EQ(undoManager->undoActionName(), "Create \u201Ctopic\u201D");

    undoManager->undo();
    deliverChange(*model);
    EXPECT_EQ(head(), "main");
    // With --verify -q, rev-parse exits with a code other than 0 when the reference does not
    // exist, so this shows that undo removed the branch.
    EXPECT_NE(repository.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/topic"}), 0);
    // A single undo has brought back main and removed topic, and nothing is left to undo: creating
    // and switching were one step.
    EXPECT_FALSE(undoManager->canUndo());
}

TEST_F(CreateBranchSheetTest, WithAPausedRewriteCreatingFailsAndTheSheetStaysOpen)
{
    twoCommits();
    openWindow();
    pauseForEditing("A");
    // Taken after the pause, so that the comparison at the end covers what the click did and not
    // what pausing did.
    const QString refsBefore = repository.git({"for-each-ref"});
    CreateBranchViewController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tipComboBox()->currentText(), "main");
    typeName(*sheet, "topic");
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    sheet->createButton()->click();

    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't create branch.");
    // The alert belongs to the sheet, not to the repository window behind it.
    EXPECT_EQ(alerts.shown().front().window, sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    EXPECT_EQ(repository.git({"for-each-ref"}), refsBefore);
    // The failed attempt also leaves the paused rewrite as it was, still pending.
    EXPECT_TRUE(model->pendingRewrite());
}

TEST_F(CreateBranchSheetTest, AMissingIdentityLeavesTheSheetOpenWithoutAnAlert)
{
    twoCommits();
    // The identity goes before the window opens; the name typed below is a valid one, so it is not
    // what stops the branch.
    repository.git({"config", "--unset", "user.email"});
    openWindow();
    CreateBranchViewController* sheet = openSheet();
    ASSERT_TRUE(sheet);
    typeName(*sheet, "topic");
    sheet->createButton()->click();
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_NE(repository.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/topic"}), 0);
}

TEST_F(CreateBranchSheetTest, CancelCreatesNothing)
{
    twoCommits();
    openWindow();
    QPointer<CreateBranchViewController> sheet = openSheet();
    ASSERT_TRUE(sheet);
    // A name that could be created, so it is cancelling, and not a disabled button, that keeps the
    // branch from being made.
    typeName(*sheet, "topic");
    QMetaObject::invokeMethod(sheet->findChild<QPushButton*>("cancelButton"), "click");
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_NE(repository.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/topic"}), 0);
    EXPECT_EQ(head(), "main");
}
