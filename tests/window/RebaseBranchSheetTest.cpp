/*
 * Drives the sheet that rebases the current branch onto another branch or commit, from the
 * proposed source and the preview sentence to the rebase and its undo. The fixtures build small
 * histories with git, and openSheet then makes the model and the sheet, so the repository has to
 * be in its starting state first. Typing into the source box refreshes the preview and decides
 * whether the Rebase button is enabled. Changes made with git afterwards reach the sheet through
 * deliverChange. Some work is deferred, so certain checks run the event loop or advance the
 * scheduler before they look at the result.
 */
#include "WindowTestSupport.h"

#include "runtime/PlatformNotifications.h"
#include "runtime/UndoManager.h"
#include "tests/support/QtPrinters.h"
#include "usage/RecordingTransport.h"
#include "usage/UsageSignals.h"
#include "toolkit/NicerComboBox.h"
#include "window/RebaseBranchViewController.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

//       E - F      feature (HEAD)
//      /
// A - B - C - D    main
// "base" points at B.
class RebaseBranchSheetTest : public WindowTest {
protected:
    // The files are chosen so that the rebase cannot conflict: main's C and D touch a.txt and
    // d.txt, while feature's E and F touch e.txt and b.txt. The test body starts on feature, with
    // "base" at the fork.
    void SetUp() override
    {
        repository.commitFiles("A", {{"a.txt", "a\n"}});
        b = repository.commitFiles("B", {{"b.txt", "b\n"}});
        repository.commitFiles("C", {{"a.txt", "a, changed by C\n"}});
        d = repository.commitFiles("D", {{"d.txt", "d\n"}});
        repository.git({"branch", "base", b});
        repository.git({"checkout", "-q", "-b", "feature", b});
        repository.commitFiles("E", {{"e.txt", "e\n"}});
        f = repository.commitFiles("F", {{"b.txt", "b, changed by F\n"}});
    }

    // The analytics client is global to the process, so the one that recordUsageSignals replaced
    // is put back for the tests that follow.
    void TearDown() override { Usage::setAnalyticsClient(previousAnalyticsClient); }

    /// Records the usage signals sent from now on.
    RecordingTransport& recordUsageSignals()
    {
        auto transport = std::make_unique<RecordingTransport>();
        // The reference is taken before the transport is moved into the client. The recorder then
        // lives as long as the client does, and the returned reference must not be used after
        // that.
        RecordingTransport& recorder = *transport;
        auto client = std::make_shared<AnalyticsClient>(std::move(transport));
        // The signal for a new session is switched off, so that the recorder holds what the sheet
        // sends and no start-up signal.
        client->initialize(AnalyticsConfiguration{.appID = QStringLiteral("test-app"),
                                                  .defaultUser = QStringLiteral("test-user"),
                                                  .sendNewSessionBeganSignal = false});
        previousAnalyticsClient = Usage::setAnalyticsClient(client);
        return recorder;
    }

    // Call this after the repository has been prepared: the sheet picks its proposed source and
    // its first preview from the state it finds here.
    void openSheet()
    {
        model = openModel();
        sheet = std::make_unique<RebaseBranchViewController>(model);
        sheet->show();
    }

    /// Replaces the source text by typing, as the user does (the list completes what it can).
    void type(const QString& text) { replaceTextByTyping(sheet->sourceComboBox()->lineEdit(), text); }

    QString preview() const { return sheet->preview().plainText(); }
    bool rebaseEnabled() const { return sheet->rebaseButton()->isEnabled(); }

    /// Each commit of the first-parent chain, tip first, as its message and tree.
    static QStringList messagesAndTrees(const QString& folder, const QString& revision)
    {
        return runGit(folder, {"log", "--first-parent", "--format=%s %T", revision}).split('\n');
    }

    // Hashes of the commits of the same letter: the fork, the tip of main and the tip of feature
    // before a rebase.
    QString b, d, f;
    // Declared in the derived fixture, so it is destroyed before the model and the repository that
    // WindowTest holds.
    std::unique_ptr<RebaseBranchViewController> sheet;
    std::shared_ptr<AnalyticsClient> previousAnalyticsClient;
};

} // namespace

TEST_F(RebaseBranchSheetTest, OpensOnTheCentralBranchAndDescribesTheRebase)
{
    openSheet();
    EXPECT_EQ(sheet->headLabel()->text(), "feature");
    EXPECT_EQ(sheet->sourceComboBox()->currentText(), "main");
    // Feature lacks C and D, hence 2 commits. B is the last commit both branches share, so the new
    // ones go in directly above it.
    EXPECT_EQ(preview(), "In \u201C" "feature\u201D, will insert 2\u00A0new commits above \u201C" "B\u201D.");
    EXPECT_TRUE(rebaseEnabled());
    // The current branch is left out of the list, since rebasing it onto itself would do nothing.
    EXPECT_EQ(sheet->sourceComboBox()->findText("feature"), -1);
}

TEST_F(RebaseBranchSheetTest, TypingIntoTheProposedBranchReplacesIt)
{
    openSheet();
    sheet->activateWindow();
    // Key events reach the box as a user's would only while the window is active and the box has
    // the focus, so both are made sure of first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    ASSERT_TRUE(sheet->sourceComboBox()->hasFocus());
    // The proposed name is selected in full, so the first key replaces it. Without the selection,
    // typing "base" would add to "main".
    EXPECT_EQ(sheet->sourceComboBox()->lineEdit()->selectedText(), "main");
    QTest::keyClicks(sheet->sourceComboBox(), "base");
    EXPECT_EQ(sheet->sourceComboBox()->currentText(), "base");
}

TEST_F(RebaseBranchSheetTest, ARebaseThroughTheSheetEqualsGitRebase)
{
    // Has to come before the click, because only signals sent after the client is exchanged are
    // recorded.
    const RecordingTransport& usage = recordUsageSignals();
    openSheet();
    QTest::mouseClick(sheet->rebaseButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(alerts.shown().isEmpty());
    const auto& sent = usage.deliveredSignals();
    const auto rebase = std::find_if(sent.begin(), sent.end(),
                                     [](const AnalyticsSignal& signal) { return signal.type == "userAction.rebaseBranch"; });
    ASSERT_NE(rebase, sent.end());
    EXPECT_EQ(rebase->parameters.at("userAction.optional.autodetectedTarget"), "false");
    EXPECT_TRUE(rebase->parameters.contains("userAction.optional.commitCountBallpark"));

    QTemporaryDir oracleFolder;
    runGit(oracleFolder.path(), {"clone", "-q", "-b", "feature", repository.path(), "."});
    runGit(oracleFolder.path(), {"rebase", "-q", "origin/main"});
    EXPECT_EQ(messagesAndTrees(repository.path(), "feature"), messagesAndTrees(oracleFolder.path(), "HEAD"));
    // Feature's own E and F now stand on top of D, so two steps back from the tip is main's tip.
    // The empty status below shows that the index and the working files moved along.
    EXPECT_EQ(repository.revParse("feature~2"), d);
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");

    // Lets work scheduled for the next millisecond run before the undo manager is read.
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Rebase On \u201Cmain\u201D");
    host->undoManager()->undo();
    EXPECT_EQ(repository.revParse("feature"), f);
}

TEST_F(RebaseBranchSheetTest, ACommitTypedAsSHA1PrefixIsRebasedOntoAsCommit)
{
    openSheet();
    // Ten digits are enough to name the commit. D is also the tip of main, yet the undo name says
    // "Commit", because it follows what was typed and not which branch happens to point there.
    type(d.left(10));
    ASSERT_TRUE(rebaseEnabled());
    QTest::mouseClick(sheet->rebaseButton(), Qt::LeftButton);
    EXPECT_EQ(repository.revParse("feature~2"), d);
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Rebase On Commit");
}

TEST_F(RebaseBranchSheetTest, TheCurrentBranchOrATextNamingNothingGivesNoPreview)
{
    openSheet();
    // These are the current branch itself, the mere beginning of its name, and a name that does
    // not exist. None gives a source to rebase on, so the sentence is empty and the button is
    // disabled.
    for (const char* text : {"feature", "fea", "no-such-branch"}) {
        type(text);
        EXPECT_EQ(preview(), "") << text;
        EXPECT_EQ(sheet->previewLabel()->text(), "") << text;
        EXPECT_FALSE(rebaseEnabled()) << text;
    }
}

TEST_F(RebaseBranchSheetTest, NothingMissingSaysSoAndCannotRebase)
{
    openSheet();
    // The branch points at B, which feature already contains, so there is nothing to insert.
    type("base");
    EXPECT_EQ(preview(), "No commits to insert or update.");
    EXPECT_FALSE(rebaseEnabled());
}

TEST_F(RebaseBranchSheetTest, WhileTheListIsOpenOnlyTheHeadIsRefreshedAndThePickIsPreviewedOnceItCloses)
{
    openSheet();
    const QString mainPreview = preview();
    NicerComboBox* box = sheet->sourceComboBox();
    // The notification is posted by hand, which puts the box into its open state without a real
    // popup.
    model->notificationCenter()->post(NSComboBoxWillPopUpNotification, box);
    ASSERT_TRUE(box->isOpen());

    repository.git({"branch", "-q", "-m", "feature", "topic"});
    deliverChange(*model);
    box->setEditText("base");
    model->notificationCenter()->post(NSControlTextDidChangeNotification, box);
    // The rename shows in the head label at once, while the sentence still describes main with the
    // old branch name. The button is disabled meanwhile, because the text in the box no longer
    // matches what the preview describes.
    EXPECT_EQ(sheet->headLabel()->text(), "topic");
    EXPECT_EQ(preview(), mainPreview);
    EXPECT_FALSE(rebaseEnabled());

    model->notificationCenter()->post(NSComboBoxWillDismissNotification, box);
    // Closing the list only schedules the preview. The old sentence is still there right after the
    // notification, and the new one appears once the event loop has run.
    EXPECT_EQ(preview(), mainPreview);
    EXPECT_TRUE(runEventLoopUntil([&] { return preview() == "No commits to insert or update."; }));
}

TEST_F(RebaseBranchSheetTest, WithADetachedHeadTheSentenceSpeaksOfTheDetachedHead)
{
    repository.git({"checkout", "-q", "--detach", "feature"});
    openSheet();
    EXPECT_EQ(sheet->headLabel()->text(), "Detached head");
    // Without a current branch no source is proposed, so the test has to type one.
    EXPECT_EQ(sheet->sourceComboBox()->currentText(), "");
    type("main");
    EXPECT_EQ(preview(), "In detached head, will insert 2\u00A0new commits above \u201C" "B\u201D.");
    QTest::mouseClick(sheet->rebaseButton(), Qt::LeftButton);
    // The rebase moves HEAD alone. The branch feature, which pointed at the same commit, stays at
    // F.
    EXPECT_EQ(repository.revParse("HEAD~2"), d);
    EXPECT_EQ(repository.revParse("feature"), f);
}

TEST_F(RebaseBranchSheetTest, AFailedRebaseKeepsTheSheetOpenWithAFreshPreview)
{
    openSheet();
    // Git creates this file while it updates the index and refuses to start if it is already
    // there, so the rebase fails just as if another git process were at work.
    repository.writeFile(".git/index.lock", "");
    QTest::mouseClick(sheet->rebaseButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't rebase branch.");
    EXPECT_EQ(repository.revParse("feature"), f);
    // The failure left the branch where it was, so the rebase can be tried again from the same
    // sheet.
    EXPECT_TRUE(rebaseEnabled());
}

TEST_F(RebaseBranchSheetTest, AListClosingJustBeforeTheSheetGoesAwayDoesNothingAfterwards)
{
    openSheet();
    // Schedules a deferred preview and destroys the sheet before the event loop can run it.
    model->notificationCenter()->post(NSComboBoxWillDismissNotification, sheet->sourceComboBox());
    sheet.reset();
    // The deferred preview finds no sheet: it shows nothing and rebases nothing, nor does a later change.
    runEventLoopUntil([] { return false; }, 50);
    // A later repository change must find no observer left behind by the destroyed sheet.
    deliverChange(*model);
    runEventLoopUntil([] { return false; }, 50);
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(repository.revParse("feature"), f);
    EXPECT_EQ(repository.revParse("main"), d);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && qobject_cast<RebaseBranchViewController*>(window));
}

TEST_F(RebaseBranchSheetTest, ASourceThatMovesIsPreviewedAgain)
{
    openSheet();
    ASSERT_EQ(preview(), "In \u201C" "feature\u201D, will insert 2\u00A0new commits above \u201C" "B\u201D.");
    // Makes G on top of main with the tree main already has, without touching HEAD, the index or
    // the working files. Moving main to it leaves C, D and G missing from feature: 3 commits,
    // although G changes no file.
    const QString g = repository.git({"commit-tree", "-p", "main", "-m", "G", "main^{tree}"});
    repository.git({"update-ref", "refs/heads/main", g});
    deliverChange(*model);
    EXPECT_EQ(preview(), "In \u201C" "feature\u201D, will insert 3\u00A0new commits above \u201C" "B\u201D.");
}

namespace {

// A file of six lines "l1" to "l6" with line 4 replaced.
QByteArray withLine4(const QByteArray& line)
{
    return "l1\nl2\nl3\n" + line + "\nl5\nl6\n";
}

// Base - B' - M        main: picked B, then changed its line again ("l4-B" to "l4-M")
//    \_
//     A - B - C        feature (HEAD)
class RebaseOntoAPickedCommitTest : public WindowTest {
protected:
    // The cherry-picked copy of B has another parent and therefore another hash, so it can be
    // recognised only by its change. M then alters the same line once more: replaying B on main
    // would meet "l4-M" where it expects "l4" and would conflict. Leaving B out is what lets the
    // rebase go through.
    void SetUp() override
    {
        repository.commitFiles("Base", {{"f", withLine4("l4")}});
        repository.git({"checkout", "-q", "-b", "feature"});
        repository.commitFiles("A", {{"a", "a\n"}});
        repository.commitFiles("B", {{"f", withLine4("l4-B")}});
        repository.commitFiles("C", {{"c", "c\n"}});
        repository.git({"checkout", "-q", "main"});
        repository.git({"cherry-pick", "feature~1"});
        repository.commitFiles("M", {{"f", withLine4("l4-M")}});
        repository.git({"checkout", "-q", "feature"});
    }
};

} // namespace

TEST_F(RebaseOntoAPickedCommitTest, TheSheetLeavesOutThePickedCommitAsGitRebaseSkipsIt)
{
    // The clone is made and rebased by git before the sheet touches anything, so both rebases
    // start from the same unchanged feature branch.
    QTemporaryDir oracleFolder;
    runGit(oracleFolder.path(), {"clone", "-q", "-b", "feature", repository.path(), "."});
    runGit(oracleFolder.path(), {"rebase", "-q", "origin/main"});
    model = openModel();
    RebaseBranchViewController sheet(model);
    sheet.show();
    // The copy of B and M are the 2 new commits above Base. Feature's own B is the 1 left out, so
    // only A and C are replayed.
    EXPECT_EQ(sheet.preview().plainText(), "In \u201C" "feature\u201D, will insert 2\u00A0new commits above \u201C" "Base\u201D, "
                                           "and leave out 1\u00A0commit already merged.");

    QTest::mouseClick(sheet.rebaseButton(), Qt::LeftButton);

    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_FALSE(model->pendingRewrite());
    const QString format = QStringLiteral("--format=%s %T");
    EXPECT_EQ(repository.git({"log", format, "feature"}), runGit(oracleFolder.path(), {"log", format, "HEAD"}));
    // The log runs from the tip down: C and A stand on M, and the single B is main's picked copy
    // beneath it.
    EXPECT_EQ(repository.git({"log", "--format=%s", "feature"}), "C\nA\nM\nB\nBase");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
}
