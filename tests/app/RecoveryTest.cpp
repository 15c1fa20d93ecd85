/*
 * Exercises opening, closing and quitting where a repository holds unfinished work. One group
 * saves a recovery journal, changes the repository, queues an answer and opens the folder, then
 * checks the question's text, the restored or discarded state, the journal and the lock files. The
 * other group pauses a rewrite at a commit marked for editing and checks that closing, switching
 * branches or quitting asks first. Modal answers have to be queued before opening, while sheets
 * are answered after they appear. Deferred steps run when the test advances the scheduler, so the
 * order of advance() calls decides what has happened at each check.
 */
#include "app/QuilvoDocumentController.h"

#include "gitkit/GCFailureInjection.h"
#include "history/VirtualHistory.h"
#include "model/ErrorWithDetails.h"
#include "model/PhysicalCommit.h"
#include "repository/VirtualizedRepository.h"
#include "tests/app/RecoveryTestFixture.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"
#include "window/RepositoryWindowController.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// The branch line says what restoring does to the saved branch, one case per row.
struct BranchLineCase {
    // Becomes the last part of the test's name, so it has to be unique among the rows and made of
    // letters, digits and underscores.
    const char* name;
    /// Changes the repository after the journal was saved; answers the line expected, given the saved tip.
    std::function<QString(TemporaryRepository&, const QString& savedTip)> change;
    // Starts the case on a detached HEAD instead of a new branch "topic".
    bool detached = false;
    // Clears the tip in the journal, so that the saved state names a branch without a commit for
    // it.
    bool withoutSavedTip = false;
};

// googletest finds this overload through the argument's type and prints the row's name. Without it
// a failure would show the bytes of the struct.
void PrintTo(const BranchLineCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Combines the recovery fixture with the row parameter, so each row gets a fresh repository and
// its own set of recorded alerts.
class RecoveryBranchLineTest : public RecoveryTest, public testing::WithParamInterface<BranchLineCase> {};

TEST_P(RecoveryBranchLineTest, TheQuestionSaysWhatRestoringDoes)
{
    const BranchLineCase& testCase = GetParam();
    if (testCase.detached)
        repository.git({"checkout", "-q", "--detach"});
    else
        repository.git({"checkout", "-q", "-b", "topic"});
    // Shortened to seven digits here because the texts show commits that way, and the rows paste
    // the value into the line they expect.
    const QString savedTip = repository.revParse("HEAD").left(7);
    saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
        if (testCase.withoutSavedTip)
            info.headTip.reset();
    });
    // Runs after the journal is saved, so the journal still describes the earlier state. The
    // returned line is empty where no line about a branch should appear.
    const QString line = testCase.change(repository, savedTip);

    // "Decide Later" makes open() return no document, so the test examines the question without
    // restoring anything.
    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
    const Alert& shown = alerts.shown()[0].alert;
    EXPECT_EQ(shown.style, Alert::Style::Critical);
    EXPECT_EQ(shown.messageText, question());
    const QString head = testCase.detached ? "detached head \u201C" + savedTip + "\u201D" : QString("branch \u201Ctopic\u201D");
    // The branch line sits between the fixed question and the steps. For BranchMoved it reads
    // "Move branch “topic” back to commit" and the short tip. For BranchStillAtTheSavedTip it is
    // empty, and "Check out" follows directly.
    EXPECT_EQ(shown.informativeText,
              transientStateQuestion() + line + "\n\t\u2013 Check out " + head + ".\n\t\u2013 Reset working directory changes.");
    EXPECT_EQ(shown.buttonTitles, (QStringList{"Reset to Saved", "Discard Saved Changes", "Decide Later"}));
    // Buttons are counted from zero: 1 is "Discard Saved Changes" and 2 is "Decide Later". Escape
    // therefore takes the answer that changes nothing.
    EXPECT_EQ(shown.optionsForButton(1).keyEquivalent, "Ctrl+D");
    EXPECT_TRUE(shown.optionsForButton(1).destructive);
    EXPECT_EQ(shown.optionsForButton(2).keyEquivalent, "Esc");
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, RecoveryBranchLineTest,
    testing::Values(
        BranchLineCase{"BranchStillAtTheSavedTip", [](TemporaryRepository&, const QString&) { return QString(); }},
        BranchLineCase{"BranchMoved",
                       [](TemporaryRepository& repository, const QString& savedTip) {
                           // Topic is checked out, so this commit moves it one past the saved tip.
                           repository.commitFiles("Later", {{"c.txt", "c\n"}});
                           return "\n\u2013 Move branch \u201Ctopic\u201D back to commit " + savedTip + ".";
                       }},
        BranchLineCase{"BranchDeleted",
                       [](TemporaryRepository& repository, const QString& savedTip) {
                           // Git refuses to delete the branch that is checked out, so HEAD moves
                           // to main first.
                           repository.git({"checkout", "-q", "main"});
                           repository.git({"branch", "-q", "-D", "topic"});
                           return "\n\u2013 Create branch \u201Ctopic\u201D at commit " + savedTip + ".";
                       }},
        BranchLineCase{"NoSavedTipButTheBranchExists",
                       [](TemporaryRepository&, const QString&) {
                           // The journal has no tip for topic but the branch exists now, so going
                           // back to the saved state means deleting it.
                           return QString("\n\u2013 Delete branch \u201Ctopic\u201D.");
                       },
                       false, true},
        BranchLineCase{"DetachedHead",
                       [](TemporaryRepository& repository, const QString&) {
                           // The commit moves the detached HEAD and no branch. The expected line
                           // is empty, and the saved commit appears just in the "Check out
                           // detached head" step.
                           repository.commitFiles("Later", {{"c.txt", "c\n"}});
                           return QString();
                       },
                       true}),
    [](const testing::TestParamInfo<BranchLineCase>& info) { return info.param.name; });

TEST_F(RecoveryTest, SavedChangesListFiveNamesModifiedThenAddedThenDeleted)
{
    // These files are committed first so that later writes count as modifications and the removal
    // of gone.txt as a deletion.
    repository.commitFiles("More", {{"c.txt", "c\n"}, {"d.txt", "d\n"}, {"e.txt", "e\n"}, {"gone.txt", "g\n"}});
    for (const char* path : {"a.txt", "b.txt", "c.txt", "d.txt"})
        repository.writeFile(path, "changed\n");
    repository.writeFile("dir/new.txt", "new\n");
    repository.removeFile("gone.txt");
    // Modified last, after the new file and the deletion, yet expected as the fifth name: the list
    // goes by kind of change and not by the order in which the files were written.
    repository.writeFile("e.txt", "changed\n");
    saveJournal();

    alerts.modalResponses = {decideLaterResponse};
    open(repository.path());
    ASSERT_EQ(alerts.shown().size(), 1);
    // Five modified files, one added and one deleted make seven changes. The five modified ones
    // fill the list, and dir/new.txt and gone.txt become "2 more".
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion()
                  + "\n\t\u2013 "
                    "Check out branch \u201Cmain\u201D.\n\t\u2013 Reset working directory changes to your saved "
                    "changes.\n\n\tYour saved changes are to: a.txt, b.txt, c.txt, d.txt, e.txt, and 2 more.");
}

TEST_F(RecoveryTest, ResetToSavedRestoresTheSavedStateByteForByte)
{
    repository.writeFile("a.txt", "my edit\n");
    repository.writeFile("untracked.txt", "mine\n");
    repository.git({"add", "b.txt"});
    repository.writeFile("b.txt", "staged then edited\n");
    const QString savedTip = repository.revParse("HEAD");
    saveJournal();
    // The failed write had moved on: another tip, other files.
    repository.git({"reset", "-q", "--hard"});
    // The hard reset dropped the edits of tracked files, and this commit gives a.txt yet another
    // content. What comes back after opening has to come from the journal.
    repository.commitFiles("Rewritten", {{"a.txt", "rewritten\n"}});
    // A hard reset leaves untracked files alone, so this one is removed by hand to prove that
    // restoring writes it again.
    repository.removeFile("untracked.txt");

    alerts.modalResponses = {Alert::firstButtonResponse};
    const auto document = open(repository.path());
    ASSERT_TRUE(document);
    // Restoring moves main itself back and does not just rewrite the files.
    EXPECT_EQ(repository.revParse("main"), savedTip);
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    EXPECT_EQ(repository.readFile("b.txt"), "staged then edited\n");
    EXPECT_EQ(repository.readFile("untracked.txt"), "mine\n");
    EXPECT_FALSE(QFileInfo::exists(journalPath()));

    ASSERT_EQ(alerts.shown().size(), 1);
    // The closing alert and the reveal are deferred, so the count of alerts is still one before
    // this step and two after it.
    scheduler->advance(100ms);
    EXPECT_EQ(reveals, 1);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.messageText, "Successfully restored changes");
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              successfullyRestored());
}

// A write killed while holding locks leaves them beside its journal: the question names them and "Reset to Saved"
// removes them before restoring; a lock older than the journal belongs to someone else and stays.
TEST_F(RecoveryTest, ResetToSavedRemovesTheLocksTheInterruptedWriteLeftAndKeepsOlderOnes)
{
    const QDir gitDirectory(repository.gitDirectory());
    const QString othersLock = gitDirectory.filePath("refs/heads/elsewhere.lock");
    // The lock has to exist, with its older time, before the journal is saved, because age is what
    // separates another program's lock from one the write left. The macro ends the test if the
    // helper fails.
    ASSERT_NO_FATAL_FAILURE(takeOlderLock(othersLock));
    saveJournal();
    // Created after the journal, so they count as left by the interrupted write.
    for (const char* lock : {"index.lock", "HEAD.lock"})
        writeFile(gitDirectory.filePath(lock), "");

    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
    // The question lists HEAD.lock before index.lock although they were created the other way
    // round, and it names the older lock in a separate note that explains why it stays.
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              transientStateQuestion()
                  + "\n\t\u2013 Remove the lock files \u201CHEAD.lock\u201D and \u201Cindex.lock\u201D left by "
                    "the interrupted write.\n\t\u2013 Check out branch \u201Cmain\u201D.\n\t\u2013 Reset working directory "
                    "changes.\n\n\tThe lock file \u201Crefs/heads/elsewhere.lock\u201D is older than the saved changes and "
                    "may belong to another program, so Quilvo leaves it in place. If no other Git program is running, "
                    "delete it before restoring.");
    // Deciding later leaves every lock where it is.
    EXPECT_TRUE(QFileInfo::exists(gitDirectory.filePath("index.lock")));
    EXPECT_TRUE(QFileInfo::exists(gitDirectory.filePath("HEAD.lock")));
    // Lets the deferred end of the refused opening run before the same folder is opened again.
    scheduler->advance(0ms);

    alerts.modalResponses = {Alert::firstButtonResponse};
    // Git does not write the index or HEAD while their lock files exist, so the locks have to go
    // before the restore can do its work.
    EXPECT_TRUE(open(repository.path()));
    EXPECT_FALSE(QFileInfo::exists(gitDirectory.filePath("index.lock")));
    EXPECT_FALSE(QFileInfo::exists(gitDirectory.filePath("HEAD.lock")));
    EXPECT_TRUE(QFileInfo::exists(othersLock));
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
}

TEST_F(RecoveryTest, DiscardMovesTheJournalToTheTrashAndOpens)
{
    saveJournal();
    alerts.modalResponses = {discardResponse};
    EXPECT_TRUE(open(repository.path()));
    // The journal leaves its place, so the next opening will not ask again, but it stays
    // retrievable under its own name in the trash.
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    EXPECT_EQ(trashedFiles(), QStringList{"recovery-info.json"});
}

// "Discard Saved Changes" removes the locks the interrupted write left, as restoring does, so that the next write
// works; a lock older than the journal stays.
TEST_F(RecoveryTest, DiscardRemovesTheLocksTheInterruptedWriteLeftSoTheNextWriteWorks)
{
    const QDir gitDirectory(repository.gitDirectory());
    const QString othersLock = gitDirectory.filePath("refs/heads/elsewhere.lock");
    ASSERT_NO_FATAL_FAILURE(takeOlderLock(othersLock));
    // Something has to be staged before the journal is saved, so that the commit at the end of the
    // test has content.
    repository.writeFile("a.txt", "to commit\n");
    repository.git({"add", "a.txt"});
    saveJournal();
    // One lock blocks writing the index and the other blocks moving main. A commit needs main to
    // move, so a leftover main.lock would make the commit below fail.
    for (const char* lock : {"index.lock", "refs/heads/main.lock"})
        writeFile(gitDirectory.filePath(lock), "");

    alerts.modalResponses = {discardResponse};
    const auto document = open(repository.path());
    ASSERT_TRUE(document);
    EXPECT_FALSE(QFileInfo::exists(gitDirectory.filePath("index.lock")));
    EXPECT_FALSE(QFileInfo::exists(gitDirectory.filePath("refs/heads/main.lock")));
    EXPECT_TRUE(QFileInfo::exists(othersLock));
    EXPECT_EQ(trashedFiles(), QStringList{"recovery-info.json"});

    const auto model = document->repository();
    // Proves the point of removing the locks: a write through the opened document succeeds, and
    // the log below shows that main holds the new commit.
    EXPECT_NO_THROW(model->commitStage(QStringLiteral("After the discard")));
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s", "main"}), "After the discard");
}

TEST_F(RecoveryTest, DecideLaterKeepsTheJournalAndTheNextOpeningAsksAgain)
{
    saveJournal();
    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    // The refused document leaves the controller in a deferred step, so the list is checked after
    // the scheduler has run.
    scheduler->advance(0ms);
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_TRUE(QFileInfo::exists(journalPath()));

    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    EXPECT_EQ(alerts.shown().size(), 2);
    // The second opening must show the same recovery question, since the journal was left
    // untouched by the first.
    EXPECT_EQ(alerts.shown()[1].alert.messageText, question());
}

// An unreadable journal is offered to the trash; cancelling keeps it and opens nothing.
TEST_F(RecoveryTest, AnUnusableJournalOffersTheTrashOrCancelling)
{
    saveJournal();
    // Overwrites a real journal in place, so the file is found where one is expected but cannot be
    // parsed as JSON.
    writeFile(journalPath(), "{ not json");
    alerts.modalResponses = {cancelResponse};
    EXPECT_FALSE(open(repository.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Couldn't read recovery information in \u201C" + name() + "\u201D");
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "The recovery data cannot be used. Move it to the trash and continue opening?");
    EXPECT_EQ(alerts.shown()[0].alert.buttonTitles, (QStringList{"Discard and Open", "Cancel Opening"}));
    // Cancelling must leave even an unusable journal where it is, which lets the second opening
    // below offer the choice again.
    EXPECT_TRUE(QFileInfo::exists(journalPath()));
    scheduler->advance(0ms);

    // The first button of this alert is "Discard and Open", not the "Reset to Saved" that the same
    // response gives in the recovery question.
    alerts.modalResponses = {Alert::firstButtonResponse};
    EXPECT_TRUE(open(repository.path()));
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    EXPECT_EQ(trashedFiles(), QStringList{"recovery-info.json"});
}

// The model reopens a folder after a failed write with a restore request: no question, the state comes back.
TEST_F(RecoveryTest, ARestoreRequestRestoresWithoutAsking)
{
    repository.writeFile("a.txt", "my edit\n");
    const QString savedTip = repository.revParse("HEAD");
    saveJournal();
    repository.git({"reset", "-q", "--hard"});
    repository.commitFiles("Rewritten", {{"b.txt", "rewritten\n"}});

    // The flag replaces the user's answer and the folder says which opening it applies to. Both
    // are static state shared by all documents.
    RepositoryDocument::recoveryRestoreRequest = {true, QUrl::fromLocalFile(repository.path())};
    EXPECT_TRUE(open(repository.path()));
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(repository.revParse("main"), savedTip);
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    // Opening uses the request up. Were the flag to stay set, a later opening could restore
    // without asking.
    EXPECT_FALSE(RepositoryDocument::recoveryRestoreRequest.flag);
    scheduler->advance(100ms);
    EXPECT_EQ(reveals, 1);
    // The window is revealed but no closing alert follows, because nothing had to be left or
    // changed differently from the saved state.
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// A paused rewrite ----------------------------------------------------------------------------------------------

/// Documents on repositories whose rewrite is paused for editing a commit.
class PausedRewriteClosingTest : public RecoveryTest {
protected:
    // Gives the folder two more commits and an untracked file, opens it and marks "Second" for
    // editing, which leaves the rewrite pending. The folder needs a first commit already. On
    // failure to open it returns null, because ASSERT macros cannot be used in a function that
    // returns a value, so callers have to check the result.
    std::shared_ptr<RepositoryDocument> openPaused(TemporaryRepository& folder)
    {
        setIdentity(folder);
        folder.commitFiles("Second", {{"c.txt", "c\n"}});
        // Puts a commit on top of "Second", so that the commit being edited is not the tip of the
        // branch.
        folder.commitFiles("Third", {{"d.txt", "d\n"}});
        // An untracked file of the user's own, which has to survive both the pause and the abort.
        folder.writeFile("mine.txt", "my own work\n");
        const auto document = open(folder.path());
        EXPECT_TRUE(document);
        if (!document)
            return document;
        const auto model = document->repository();
        // Checked before and after the operation, so that the modified mark is shown to come from
        // the pause and not from the untracked file.
        EXPECT_FALSE(document->window()->isWindowModified());
        applyToCommit(*model, "Second", [](const PhysicalCommit& commit) {
            return VirtualHistory::Operation::SetCommitMarkedForEditing{commit, true};
        });
        endTurn(*model);
        EXPECT_TRUE(model->pendingRewrite());
        EXPECT_TRUE(document->window()->isWindowModified());
        return document;
    }
    // Runs the steps due in the scheduler and then forces the repository's delayed update, so that
    // the checks that follow see the settled state without waiting in real time.
    void endTurn(VirtualizedRepository& model)
    {
        scheduler->advance(1ms);
        model.liveRepository().flushUpdateTimer();
    }
    /// Asks every document to close, as quitting does, and lets the first question come.
    void startQuitting()
    {
        // Emptied first so that "not answered yet" can be told from an answer of false, also when
        // one test quits twice.
        allClosed.reset();
        controller->closeAllDocuments([this](bool closed) { allClosed = closed; });
        scheduler->advance(0ms);
    }
    // The folder plays no part in the text, which names the branch, and the repositories here are
    // all on main.
    QString abortQuestionText(const TemporaryRepository& folder) const
    {
        Q_UNUSED(folder);
        return QStringLiteral("Branch \u201Cmain\u201D has unapplied history changes. They will be lost if you close "
                              "this repository window.");
    }

    /// What the last quit answered, once it has: whether every document closed.
    std::optional<bool> allClosed;
};

// The window's title carries the edited mark while the rewrite is paused, and only then.
TEST_F(PausedRewriteClosingTest, ThePausedRewriteMarksTheWindowTitle)
{
    const auto document = openPaused(repository);
    ASSERT_TRUE(document);
    QWidget* window = document->window();
    // windowHandle() stays null until the native window has been created, which showing the widget
    // brings about.
    window->show();
    ASSERT_TRUE(window->windowHandle());
    // The widget's title keeps Qt's placeholder "[*]" as written. Qt replaces it with an asterisk
    // or with nothing, depending on the modified flag, when it passes the title to the native
    // window, so the result is read from windowHandle().
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[*]"))) << window->windowTitle().toStdString();
    EXPECT_TRUE(window->windowHandle()->title().startsWith(name() + QStringLiteral("*")))
        << window->windowHandle()->title().toStdString();

    // A second repository without a rewrite shows the other half: the placeholder must vanish from
    // the native title.
    TemporaryRepository clean;
    clean.commitFiles("First", {{"a.txt", "a\n"}});
    const auto cleanDocument = open(clean.path());
    ASSERT_TRUE(cleanDocument);
    cleanDocument->window()->show();
    EXPECT_FALSE(cleanDocument->window()->windowHandle()->title().contains(QLatin1Char('*')))
        << cleanDocument->window()->windowHandle()->title().toStdString();
    window->hide();
    cleanDocument->window()->hide();
}

TEST_F(PausedRewriteClosingTest, CancelKeepsTheWindowAndAbortClosesItWithTheTreeAsBefore)
{
    const auto document = openPaused(repository);
    ASSERT_TRUE(document);
    const QString pausedTip = repository.revParse("main");
    // While paused, HEAD is detached at another commit and main still holds the old tip, which is
    // what makes going back possible.
    ASSERT_NE(repository.revParse("HEAD"), pausedTip) << "paused on a detached parent";

    // close() reports false because the window refuses to close until the question is answered.
    // The sheet itself opens in the next scheduler step.
    EXPECT_FALSE(document->window()->close());
    scheduler->advance(0ms);
    ASSERT_EQ(alerts.openSheetCount(), 1);
    const Alert& question = alerts.shown().last().alert;
    EXPECT_EQ(question.messageText, "Abort rewrite?");
    EXPECT_EQ(question.informativeText, abortQuestionText(repository));
    EXPECT_EQ(question.buttonTitles, (QStringList{"Abort", "Cancel"}));
    EXPECT_EQ(question.optionsForButton(0).keyEquivalent, "Ctrl+A");
    EXPECT_TRUE(question.optionsForButton(0).destructive);
    alerts.finishSheet(cancelResponse);
    scheduler->advance(0ms);
    EXPECT_TRUE(document->window()->isVisible() || !document->window()->isHidden());
    EXPECT_EQ(controller->documents().size(), 1u);
    EXPECT_TRUE(document->repository()->pendingRewrite());

    // A cancelled question must not be remembered, so closing again asks anew.
    EXPECT_FALSE(document->window()->close());
    scheduler->advance(0ms);
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    scheduler->advance(0ms);
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_EQ(repository.revParse("HEAD"), pausedTip);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(repository.readFile("mine.txt"), "my own work\n");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "?? mine.txt");
}

// Switching branches in the window asks the document's own question, naming the switch.
TEST_F(PausedRewriteClosingTest, SwitchingBranchesInTheWindowAsksTheDocumentFirst)
{
    // Created before the rewrite starts, so there is a branch to switch to while the rewrite is
    // paused.
    repository.git({"branch", "other"});
    const auto document = openPaused(repository);
    ASSERT_TRUE(document);
    auto* window = qobject_cast<RepositoryWindowController*>(document->window());
    ASSERT_TRUE(window);
    // Filled in by hand with the kind, title and branch that the window receives when the user
    // picks an entry in the branch list.
    BranchListItem other;
    other.kind = BranchListItem::Kind::localBranch;
    other.title = QStringLiteral("other");
    other.localBranch = LocalBranch(document->repository()->liveRepository(), QStringLiteral("other"));

    window->didSelectBranchItem(other);
    QElapsedTimer waited;
    waited.start();
    // This question arrives through Qt's event loop and not through the test's scheduler, so the
    // loop is run in real time. The limit of five seconds turns a missing question into a failure
    // instead of a hang.
    while (alerts.openSheetCount() == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(alerts.openSheetCount(), 1);
    EXPECT_EQ(alerts.shown().last().alert.informativeText,
              "Branch \u201Cmain\u201D has unapplied history changes. They will be lost if you switch to another "
              "branch.");
    alerts.finishSheet(cancelResponse);
    QCoreApplication::processEvents();
    // Cancelling must stop the switch before it touches the rewrite, and no second question may
    // follow.
    EXPECT_TRUE(document->repository()->pendingRewrite());
    EXPECT_EQ(alerts.shown().size(), 1);
}

// Quitting asks each paused document in turn and resumes only after both answered.
TEST_F(PausedRewriteClosingTest, QuittingWithTwoPausedWindowsAsksBothInTurn)
{
    TemporaryRepository other;
    // openPaused() adds its commits on top of this one, which gives "Second" a parent.
    other.commitFiles("First", {{"a.txt", "a\n"}});
    const auto first = openPaused(repository);
    const auto second = openPaused(other);
    ASSERT_TRUE(first && second);

    startQuitting();
    // One sheet is open although two documents are paused: the next question waits for the first
    // answer.
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    scheduler->advance(0ms);
    // The optional is tested here for holding an answer at all. Its value is read further down
    // through the dereference.
    EXPECT_FALSE(allClosed) << "the second document has not answered yet";
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    scheduler->advance(0ms);
    ASSERT_TRUE(allClosed);
    EXPECT_TRUE(*allClosed);
    EXPECT_TRUE(controller->documents().empty());

    // A no from one document stops the quit and keeps that window.
    const auto again = openPaused(other);
    ASSERT_TRUE(again);
    // The quit starts afresh with one paused document. The answer has to arrive as false, not stay
    // empty, so that whoever asked for the quit learns that it was stopped.
    startQuitting();
    alerts.finishSheet(cancelResponse);
    scheduler->advance(0ms);
    ASSERT_TRUE(allClosed);
    EXPECT_FALSE(*allClosed);
    EXPECT_EQ(controller->documents().size(), 1u);
}

// Every window is asked before any closes: an Abort in the first window and a Cancel in the second keep both
// windows and both paused rewrites.
TEST_F(PausedRewriteClosingTest, QuittingCancelledAtTheSecondWindowClosesNothing)
{
    TemporaryRepository other;
    other.commitFiles("First", {{"a.txt", "a\n"}});
    const auto first = openPaused(repository);
    const auto second = openPaused(other);
    ASSERT_TRUE(first && second);
    // The windows are shown so that the check for visibility at the end can tell a window that was
    // kept from one that was closed.
    first->window()->show();
    second->window()->show();

    startQuitting();
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    scheduler->advance(0ms);
    // The first document has already answered "Abort", yet it must still be open with its rewrite.
    // The abort is carried out after the last question, since a later Cancel could not bring the
    // rewrite back.
    EXPECT_EQ(controller->documents().size(), 2u) << "a window closed before every window was asked";
    EXPECT_TRUE(first->repository() && first->repository()->pendingRewrite());
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(cancelResponse);
    scheduler->advance(0ms);

    ASSERT_TRUE(allClosed);
    EXPECT_FALSE(*allClosed);
    EXPECT_EQ(controller->documents().size(), 2u);
    for (const auto& document : {first, second}) {
        ASSERT_TRUE(document->repository());
        EXPECT_TRUE(document->repository()->pendingRewrite()) << "a rewrite was aborted although the quit was cancelled";
        EXPECT_TRUE(document->window() && document->window()->isVisible());
    }
}

// A write that fails half way offers "Restore": the document reopens and the state from before the write comes
// back without a question.
TEST_F(PausedRewriteClosingTest, RestoreAfterAFailedWriteReopensAndRestoresTheDocument)
{
    repository.commitFiles("Second", {{"c.txt", "c\n"}});
    repository.writeFile("mine.txt", "my own work\n");
    // With mine.txt this gives an untracked file and an edit of a tracked one, the two kinds of
    // uncommitted work the restore has to keep.
    repository.writeFile("a.txt", "my edit\n");
    const auto document = open(repository.path());
    ASSERT_TRUE(document);
    const QString tip = repository.revParse("main");
    // The tip and the status are recorded before the write and compared after the restore, so the
    // expected state need not be spelled out.
    const QString status = repository.git({"status", "--porcelain"});
    const auto model = document->repository();

    // Stays empty if the write throws nothing, which the assertion after the block then reports.
    std::optional<DidPresentFunction> restore;
    {
        // The injected failure lasts until the end of this block. The restore is called outside
        // it, so it does not run into the same failure.
        GCFailureInjection::ScopedFailure failure(QStringLiteral("workingDirectory.afterDeletions"));
        try {
            // Removing "Second" makes the write delete c.txt from the working directory, so a
            // failure after the deletions leaves a visible gap.
            applyToCommit(*model, "Second",
                          [](const PhysicalCommit& commit) { return VirtualHistory::Operation::RemoveCommit{commit}; });
        } catch (const BaseError& error) {
            EXPECT_EQ(error.userInfo().value(defaultButtonTitleKey).toString(), "Restore");
            // The error carries the action behind its "Restore" button as a function. The test
            // keeps it and calls it in place of the user.
            restore = error.userInfo().value(didPresentKey).value<DidPresentFunction>();
        }
    }
    // Checks both that a function was taken from the error and that it is not empty, since calling
    // an empty one would throw.
    ASSERT_TRUE(restore && *restore) << "the write failed with the offer to restore";
    EXPECT_FALSE(QFileInfo::exists(repository.filePath("c.txt"))) << "the write stopped half way";
    (*restore)();
    scheduler->advance(0ms);
    ASSERT_EQ(controller->documents().size(), 1u);
    // A new document has replaced the failed one. The test still holds the old one, so its address
    // cannot have been reused and the comparison is sound.
    EXPECT_NE(controller->documents().front(), document);
    EXPECT_TRUE(controller->documents().front()->repository());
    EXPECT_EQ(repository.revParse("main"), tip);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), status);
    EXPECT_EQ(repository.readFile("mine.txt"), "my own work\n");
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    EXPECT_EQ(repository.readFile("c.txt"), "c\n");
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    // The restore goes through a request, and the reopening must have used it up.
    EXPECT_FALSE(RepositoryDocument::recoveryRestoreRequest.flag);
}

TEST_F(RecoveryTest, NoJournalNoQuestion)
{
    // The plain case against which the others stand: without a journal the folder opens with no
    // alert.
    EXPECT_TRUE(open(repository.path()));
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// What a program killed while it let a journal go leaves: the capture reference and the lock of its deletion, which
// would keep the captured files through every garbage collection. Opening without a journal removes both.
TEST_F(RecoveryTest, OpeningWithoutAJournalRemovesTheCaptureReferencesAndLocksAKillLeft)
{
    const QString tip = repository.revParse("HEAD");
    const QString reference = "refs/quilvo/captures/" + tip;
    // Besides the reference this creates its directories, which the lock file below needs, because
    // QFile does not create missing directories.
    repository.git({"update-ref", reference, tip});
    // Git locks a loose reference with a file of the same name plus ".lock" beside it.
    const QString lock = QDir(repository.gitDirectory()).filePath(reference + ".lock");
    // Opening for writing creates the empty file, and the temporary QFile closes it again at the
    // end of the statement, so the lock remains with no process holding it.
    ASSERT_TRUE(QFile(lock).open(QIODevice::WriteOnly));

    EXPECT_TRUE(open(repository.path()));
    EXPECT_TRUE(alerts.shown().isEmpty());
    // An empty listing shows that no reference under refs/quilvo/ is left, so none of them keeps
    // objects from garbage collection.
    EXPECT_EQ(repository.git({"for-each-ref", "refs/quilvo/"}), QString());
    EXPECT_FALSE(QFileInfo::exists(lock));
}

} // namespace
