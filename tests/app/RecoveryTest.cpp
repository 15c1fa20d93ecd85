#include "app/QuilvoDocumentController.h"

#include "gitkit/GCFailureInjection.h"
#include "history/VirtualHistory.h"
#include "model/ErrorWithDetails.h"
#include "model/PhysicalCommit.h"
#include "repository/VirtualizedRepository.h"
#include "tests/app/DocumentTestFixture.h"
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

const int discardResponse = Alert::firstButtonResponse + 1;
const int decideLaterResponse = Alert::firstButtonResponse + 2;

/// A repository with a journal left behind, as a write that did not finish leaves it.
class RecoveryTest : public DocumentTest {
protected:
    RecoveryTest()
    {
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        setIdentity(repository);
        repository.commitFiles("First", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        services.revealCurrentChanges = [this](RepositoryDocument&) { ++reveals; };
        controller = std::make_unique<QuilvoDocumentController>(services, defaults.settings);
    }
    ~RecoveryTest() override
    {
        qunsetenv("XDG_DATA_HOME");
        RepositoryDocument::recoveryRestoreRequest = {};
    }

    static void setIdentity(TemporaryRepository& folder)
    {
        folder.git({"config", "user.name", "Test User"});
        folder.git({"config", "user.email", "test@example.com"});
    }
    std::shared_ptr<VirtualizedRepository> model() const
    {
        return VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), {}, false,
                                           {services.notificationCenter, services.scheduler, {}});
    }
    /// Writes the journal of the state now and answers it.
    VirtualizedRepository::RecoveryInfo saveJournal(const std::function<void(VirtualizedRepository::RecoveryInfo&)>& edit = {})
    {
        const auto saving = model();
        VirtualizedRepository::RecoveryInfo info = saving->captureRecoveryInfo();
        if (edit)
            edit(info);
        saving->writeRecoveryInfo(info);
        return info;
    }
    QString journalPath() const
    {
        return QDir(repository.gitDirectory()).filePath(VirtualizedRepository::applicationIdentifier
                                                        + QStringLiteral("/recovery-info.json"));
    }
    QStringList trashedFiles() const
    {
        QStringList names;
        QDirIterator entries(QDir(dataHome.path()).filePath(QStringLiteral("Trash/files")), QDir::Files);
        while (entries.hasNext())
            names.append(QFileInfo(entries.next()).fileName());
        return names;
    }
    QString name() const { return QFileInfo(repository.path()).fileName(); }
    QString shortSHA1(const QString& revision) const { return repository.revParse(revision).left(7); }
    QString question() const { return "Restore saved changes in \u201C" + name() + "\u201D?"; }
    /// The question's text up to the list of what restoring does, for a working directory that may be half written.
    QString transientStateQuestion() const
    {
        return "\tQuilvo encountered an error while rewriting, and your working directory in \u201C" + name()
            + "\u201D may be in a transient state.\n\tDo you want to restore to the last stable state?\n\n\tThis will:";
    }
    /// The same for changes that were set aside.
    QString setAsideQuestion() const
    {
        return "\tQuilvo encountered an error while rewriting, and your working directory changes in \u201C" + name()
            + "\u201D are still set aside.\n\tDo you want to restore these changes?\n\n\tThis will:";
    }
    QString successfullyRestored() const
    {
        return "Your changes in \u201C" + name()
            + "\u201D were successfully restored.\nIf you'd also like to recover commits from older versions of the "
              "branch, please browse the Git reflog.";
    }
    /// Applies the operation to the commit of HEAD's line with that message.
    static void applyToCommit(VirtualizedRepository& model, const QString& message,
                              const std::function<VirtualHistory::Operation(const PhysicalCommit&)>& operation)
    {
        for (const PhysicalCommit& commit : model.cachedPhysicalHeadCommits()) {
            if (commit.message().trimmed() == message)
                model.applyOperations({operation(commit)});
        }
    }

    int reveals = 0;
    QTemporaryDir dataHome;
    TemporaryRepository repository;
};

// The branch line says what restoring does to the saved branch, one case per row.
struct BranchLineCase {
    const char* name;
    /// Changes the repository after the journal was saved; answers the line expected, given the saved tip.
    std::function<QString(TemporaryRepository&, const QString& savedTip)> change;
    bool detached = false;
    bool withoutSavedTip = false;
};

void PrintTo(const BranchLineCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class RecoveryBranchLineTest : public RecoveryTest, public testing::WithParamInterface<BranchLineCase> {};

TEST_P(RecoveryBranchLineTest, TheQuestionSaysWhatRestoringDoes)
{
    const BranchLineCase& testCase = GetParam();
    if (testCase.detached)
        repository.git({"checkout", "-q", "--detach"});
    else
        repository.git({"checkout", "-q", "-b", "topic"});
    const QString savedTip = repository.revParse("HEAD").left(7);
    saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
        if (testCase.withoutSavedTip)
            info.headTip.reset();
    });
    const QString line = testCase.change(repository, savedTip);

    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
    const Alert& shown = alerts.shown()[0].alert;
    EXPECT_EQ(shown.style, Alert::Style::Critical);
    EXPECT_EQ(shown.messageText, question());
    const QString head = testCase.detached ? "detached head \u201C" + savedTip + "\u201D" : QString("branch \u201Ctopic\u201D");
    EXPECT_EQ(shown.informativeText,
              transientStateQuestion() + line + "\n\t\u2013 Check out " + head + ".\n\t\u2013 Reset working directory changes.");
    EXPECT_EQ(shown.buttonTitles, (QStringList{"Reset to Saved", "Discard Saved Changes", "Decide Later"}));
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
                           repository.commitFiles("Later", {{"c.txt", "c\n"}});
                           return "\n\u2013 Move branch \u201Ctopic\u201D back to commit " + savedTip + ".";
                       }},
        BranchLineCase{"BranchDeleted",
                       [](TemporaryRepository& repository, const QString& savedTip) {
                           repository.git({"checkout", "-q", "main"});
                           repository.git({"branch", "-q", "-D", "topic"});
                           return "\n\u2013 Create branch \u201Ctopic\u201D at commit " + savedTip + ".";
                       }},
        BranchLineCase{"NoSavedTipButTheBranchExists",
                       [](TemporaryRepository&, const QString&) {
                           return QString("\n\u2013 Delete branch \u201Ctopic\u201D.");
                       },
                       false, true},
        BranchLineCase{"DetachedHead",
                       [](TemporaryRepository& repository, const QString&) {
                           repository.commitFiles("Later", {{"c.txt", "c\n"}});
                           return QString();
                       },
                       true}),
    [](const testing::TestParamInfo<BranchLineCase>& info) { return info.param.name; });

TEST_F(RecoveryTest, SavedChangesListFiveNamesModifiedThenAddedThenDeleted)
{
    repository.commitFiles("More", {{"c.txt", "c\n"}, {"d.txt", "d\n"}, {"e.txt", "e\n"}, {"gone.txt", "g\n"}});
    for (const char* path : {"a.txt", "b.txt", "c.txt", "d.txt"})
        repository.writeFile(path, "changed\n");
    repository.writeFile("dir/new.txt", "new\n");
    repository.removeFile("gone.txt");
    repository.writeFile("e.txt", "changed\n");
    saveJournal();

    alerts.modalResponses = {decideLaterResponse};
    open(repository.path());
    ASSERT_EQ(alerts.shown().size(), 1);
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
    repository.commitFiles("Rewritten", {{"a.txt", "rewritten\n"}});
    repository.removeFile("untracked.txt");

    alerts.modalResponses = {Alert::firstButtonResponse};
    const auto document = open(repository.path());
    ASSERT_TRUE(document);
    EXPECT_EQ(repository.revParse("main"), savedTip);
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    EXPECT_EQ(repository.readFile("b.txt"), "staged then edited\n");
    EXPECT_EQ(repository.readFile("untracked.txt"), "mine\n");
    EXPECT_FALSE(QFileInfo::exists(journalPath()));

    ASSERT_EQ(alerts.shown().size(), 1);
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
    ASSERT_NO_FATAL_FAILURE(takeOlderLock(othersLock));
    saveJournal();
    for (const char* lock : {"index.lock", "HEAD.lock"})
        writeFile(gitDirectory.filePath(lock), "");

    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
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
    scheduler->advance(0ms);

    alerts.modalResponses = {Alert::firstButtonResponse};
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
    repository.writeFile("a.txt", "to commit\n");
    repository.git({"add", "a.txt"});
    saveJournal();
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
    EXPECT_NO_THROW(model->commitStage(QStringLiteral("After the discard")));
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s", "main"}), "After the discard");
}

TEST_F(RecoveryTest, DecideLaterKeepsTheJournalAndTheNextOpeningAsksAgain)
{
    saveJournal();
    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    scheduler->advance(0ms);
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_TRUE(QFileInfo::exists(journalPath()));

    alerts.modalResponses = {decideLaterResponse};
    EXPECT_FALSE(open(repository.path()));
    EXPECT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.messageText, question());
}

// An unreadable journal is offered to the trash; cancelling keeps it and opens nothing.
TEST_F(RecoveryTest, AnUnusableJournalOffersTheTrashOrCancelling)
{
    saveJournal();
    writeFile(journalPath(), "{ not json");
    alerts.modalResponses = {cancelResponse};
    EXPECT_FALSE(open(repository.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Couldn't read recovery information in \u201C" + name() + "\u201D");
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "The recovery data cannot be used. Move it to the trash and continue opening?");
    EXPECT_EQ(alerts.shown()[0].alert.buttonTitles, (QStringList{"Discard and Open", "Cancel Opening"}));
    EXPECT_TRUE(QFileInfo::exists(journalPath()));
    scheduler->advance(0ms);

    alerts.modalResponses = {Alert::firstButtonResponse};
    EXPECT_TRUE(open(repository.path()));
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    EXPECT_EQ(trashedFiles(), QStringList{"recovery-info.json"});
}

/// A journal of a write that was taking main from its tip to another commit, after which another program committed a
/// new file on main.
class BranchChangedOutsideTest : public RecoveryTest {
protected:
    BranchChangedOutsideTest()
    {
        repository.writeFile("a.txt", "my edit\n");
        const QString savedTip = repository.revParse("HEAD");
        const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
        saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
            info.branchTips = std::vector<VirtualizedRepository::RecoveryInfo::BranchTip> {{"main", savedTip, rewritten}};
        });
        repository.writeFile("theirs.txt", "theirs\n");
        repository.git({"add", "theirs.txt"});
        repository.git({"commit", "-q", "-m", "Theirs"});
        theirs = repository.revParse("main");
    }

    void expectTheirCommitAndMyChanges() const
    {
        EXPECT_EQ(repository.revParse("main"), theirs);
        EXPECT_EQ(repository.readFile("theirs.txt"), "theirs\n");
        EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
        EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
        EXPECT_FALSE(QFileInfo::exists(journalPath()));
    }

    QString theirs;
};

TEST_F(BranchChangedOutsideTest, ResetToSavedLeavesTheBranchAndSaysSo)
{
    alerts.modalResponses = {Alert::firstButtonResponse};
    ASSERT_TRUE(open(repository.path()));
    expectTheirCommitAndMyChanges();
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion()
                  + "\n\u2013 Leave "
                    "branch \u201Cmain\u201D as it is: it was changed outside Quilvo after the interrupted write.\n\t\u2013 "
                    "Check out branch \u201Cmain\u201D.\n\t\u2013 Reset working directory changes to your saved changes."
                    "\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              successfullyRestored()
                  + "\n\nBranch \u201Cmain\u201D was changed outside Quilvo "
                    "after the interrupted write, so Quilvo left it as it is, with the files of its new commits.");
}

TEST_F(BranchChangedOutsideTest, ARestoreRequestLeavesTheBranchAndSaysSo)
{
    RepositoryDocument::recoveryRestoreRequest = {true, QUrl::fromLocalFile(repository.path())};
    ASSERT_TRUE(open(repository.path()));
    expectTheirCommitAndMyChanges();
    EXPECT_TRUE(alerts.shown().isEmpty());
    scheduler->advance(100ms);
    EXPECT_EQ(reveals, 1);
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Restored changes");
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "Your changes in \u201C" + name()
                  + "\u201D were restored.\n\nBranch \u201Cmain\u201D was changed outside Quilvo after the interrupted "
                    "write, so Quilvo left it as it is, with the files of its new commits.");
}

// A journal of a write on a detached HEAD that was taking it to another commit; another program then committed a new
// file on the detached HEAD. "Reset to Saved" leaves HEAD at that commit, which no branch holds, with its file and
// the user's change on top, and both the question and the alert say so.
TEST_F(RecoveryTest, ResetToSavedLeavesADetachedHeadAnotherProgramMovedAndSaysSo)
{
    repository.git({"checkout", "-q", "--detach"});
    repository.writeFile("a.txt", "my edit\n");
    const QString savedTip = repository.revParse("HEAD");
    const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
    saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
        info.branchTips.emplace();
        info.headAfter = VirtualizedRepository::RecoveryInfo::HeadAfter {true, rewritten};
    });
    repository.writeFile("theirs.txt", "theirs\n");
    repository.git({"add", "theirs.txt"});
    repository.git({"commit", "-q", "-m", "Theirs", "--", "theirs.txt"});
    const QString theirs = repository.revParse("HEAD");

    alerts.modalResponses = {Alert::firstButtonResponse};
    ASSERT_TRUE(open(repository.path()));
    EXPECT_EQ(repository.revParse("HEAD"), theirs);
    EXPECT_NE(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 0);
    EXPECT_EQ(repository.readFile("theirs.txt"), "theirs\n");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
    ASSERT_EQ(alerts.shown().size(), 1);
    const QString head = "detached head \u201C" + theirs.left(7) + "\u201D";
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + "\n\t\u2013 Leave " + head
                  + " as it is: HEAD was changed outside Quilvo after the interrupted write.\n\t\u2013 Reset working "
                    "directory changes to your saved changes.\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              "Your changes in \u201C" + name()
                  + "\u201D were successfully restored.\nIf you'd also like to recover commits from older versions of "
                    "the head, please browse the Git reflog.\n\nHEAD was changed outside Quilvo after the interrupted "
                    "write, so Quilvo left "
                  + head + " as it is, with the files of its commit.");
}

// A journal of a write that was taking main to another commit; another program then checked out the branch "other"
// (git carrying the user's change along), committed a file there and edited a tracked file without committing.
// "Reset to Saved" leaves HEAD on "other" with that edit and puts main back. Where the edit is to a file the saved
// changes change too, they go whole into a stash entry; otherwise they stay in the working directory, where git
// carried them. The question and the alert name the branch, and the alert the stash entry.
class OtherBranchCheckedOutTest : public RecoveryTest {
protected:
    void checkOutOtherAndEdit(const QString& edited)
    {
        repository.git({"branch", "other"});
        repository.git({"checkout", "-q", "other"});
        repository.writeFile("o.txt", "other's file\n");
        repository.git({"add", "o.txt"});
        repository.git({"commit", "-q", "-m", "Other"});
        repository.git({"checkout", "-q", "main"});
        repository.writeFile("a.txt", "my edit\n");
        savedTip = repository.revParse("HEAD");
        const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
        saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
            info.branchTips = std::vector<VirtualizedRepository::RecoveryInfo::BranchTip> {{"main", savedTip, rewritten}};
            info.headAfter = VirtualizedRepository::RecoveryInfo::HeadAfter {false, "main"};
        });
        repository.git({"update-ref", "refs/heads/main", rewritten});
        repository.git({"checkout", "-q", "other"});
        repository.writeFile("theirs.txt", "theirs\n");
        repository.git({"add", "theirs.txt"});
        repository.git({"commit", "-q", "-m", "Theirs", "--", "theirs.txt"});
        theirs = repository.revParse("other");
        repository.writeFile(edited, "their edit\n");
        alerts.modalResponses = {Alert::firstButtonResponse};
        ASSERT_TRUE(open(repository.path()));
        EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/other");
        EXPECT_EQ(repository.revParse("other"), theirs);
        EXPECT_EQ(repository.revParse("main"), savedTip);
        EXPECT_EQ(repository.readFile(edited), "their edit\n");
        EXPECT_FALSE(QFileInfo::exists(journalPath()));
    }

    QString leaveOtherLine() const
    {
        return "\n\t\u2013 Leave branch \u201Cother\u201D checked out as it is, with its working directory: HEAD was "
               "changed to it outside Quilvo after the interrupted write.";
    }
    QString leftOtherNote() const
    {
        return "\n\nHEAD was changed to branch \u201Cother\u201D outside Quilvo after the interrupted write, so Quilvo "
               "left it checked out as it is, with its working directory.";
    }

    QString blob(const QByteArray& content) const { return repository.git({"hash-object", "--stdin"}, content).left(7); }

    QString savedTip;
    QString theirs;
};

TEST_F(OtherBranchCheckedOutTest, AnEditOfASavedFileKeepsTheSavedChangesInAStashEntryAndTheTextsSaySo)
{
    checkOutOtherAndEdit("a.txt");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
    EXPECT_EQ(repository.git({"stash", "list", "--format=%gs"}),
              "On main: changes Quilvo saved before a write that did not finish");
    EXPECT_EQ(repository.git({"stash", "show", "-p", "--format="}),
              "diff --git a/a.txt b/a.txt\nindex " + blob("a\n") + ".." + blob("my edit\n")
                  + " 100644\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-a\n+my edit");
    ASSERT_EQ(alerts.shown().size(), 1);
    const QString moveMain = "\n\u2013 Move branch \u201Cmain\u201D back to commit " + savedTip.left(7) + ".";
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + moveMain + leaveOtherLine()
                  + "\n\t\u2013 Keep your saved changes in a new stash entry: they would overwrite changes in the "
                    "working directory of branch \u201Cother\u201D.\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              successfullyRestored() + leftOtherNote()
                  + " Your saved changes would have overwritten changes there, so Quilvo kept them whole in the stash "
                    "entry \u201Cstash@{0}\u201D (commit "
                  + shortSHA1("refs/stash") + "): \u201Cgit stash apply\u201D puts them back.");
}

TEST_F(OtherBranchCheckedOutTest, AnEditElsewhereLeavesTheSavedChangesInTheWorkingDirectoryAndTheTextsSaySo)
{
    checkOutOtherAndEdit("o.txt");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt\n M o.txt");
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    EXPECT_EQ(repository.git({"stash", "list"}), "");
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + "\n\u2013 Move branch \u201Cmain\u201D back to commit " + savedTip.left(7) + "."
                  + leaveOtherLine()
                  + "\n\t\u2013 Put your saved changes in the working directory of branch \u201Cother\u201D, where "
                    "they overwrite nothing.\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText, successfullyRestored() + leftOtherNote());
}

// A journal of a write that was moving main and topic; another program then deleted topic. Restoring creates it
// again where it was, and the question and the alert name it.
TEST_F(RecoveryTest, ABranchDeletedSinceIsCreatedAgainAndNamed)
{
    repository.git({"branch", "topic"});
    repository.writeFile("a.txt", "my edit\n");
    const QString savedTip = repository.revParse("HEAD");
    const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
    saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
        info.branchTips = std::vector<VirtualizedRepository::RecoveryInfo::BranchTip> {{"main", savedTip, rewritten},
                                                                                       {"topic", savedTip, rewritten}};
        info.headAfter = VirtualizedRepository::RecoveryInfo::HeadAfter {false, "main"};
    });
    repository.git({"branch", "-q", "-D", "topic"});

    alerts.modalResponses = {Alert::firstButtonResponse};
    ASSERT_TRUE(open(repository.path()));
    EXPECT_EQ(repository.revParse("topic"), savedTip);
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + "\n\u2013 Create branch \u201Ctopic\u201D again at commit " + savedTip.left(7)
                  + ": it was deleted outside Quilvo after the interrupted write.\n\t\u2013 Check out branch "
                    "\u201Cmain\u201D.\n\t\u2013 Reset working directory changes to your saved changes.\n\n\tYour "
                    "saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              successfullyRestored() + "\n\nBranch \u201Ctopic\u201D was deleted outside Quilvo after the interrupted "
                                       "write, so Quilvo created it again at commit "
                  + savedTip.left(7) + ".");
}

// The model reopens a folder after a failed write with a restore request: no question, the state comes back.
TEST_F(RecoveryTest, ARestoreRequestRestoresWithoutAsking)
{
    repository.writeFile("a.txt", "my edit\n");
    const QString savedTip = repository.revParse("HEAD");
    saveJournal();
    repository.git({"reset", "-q", "--hard"});
    repository.commitFiles("Rewritten", {{"b.txt", "rewritten\n"}});

    RepositoryDocument::recoveryRestoreRequest = {true, QUrl::fromLocalFile(repository.path())};
    EXPECT_TRUE(open(repository.path()));
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(repository.revParse("main"), savedTip);
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    EXPECT_FALSE(RepositoryDocument::recoveryRestoreRequest.flag);
    scheduler->advance(100ms);
    EXPECT_EQ(reveals, 1);
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// A paused rewrite ----------------------------------------------------------------------------------------------

/// Documents on repositories whose rewrite is paused for editing a commit.
class PausedRewriteClosingTest : public RecoveryTest {
protected:
    std::shared_ptr<RepositoryDocument> openPaused(TemporaryRepository& folder)
    {
        setIdentity(folder);
        folder.commitFiles("Second", {{"c.txt", "c\n"}});
        folder.commitFiles("Third", {{"d.txt", "d\n"}});
        folder.writeFile("mine.txt", "my own work\n");
        const auto document = open(folder.path());
        EXPECT_TRUE(document);
        if (!document)
            return document;
        const auto model = document->repository();
        EXPECT_FALSE(document->window()->isWindowModified());
        applyToCommit(*model, "Second", [](const PhysicalCommit& commit) {
            return VirtualHistory::Operation::SetCommitMarkedForEditing{commit, true};
        });
        endTurn(*model);
        EXPECT_TRUE(model->pendingRewrite());
        EXPECT_TRUE(document->window()->isWindowModified());
        return document;
    }
    void endTurn(VirtualizedRepository& model)
    {
        scheduler->advance(1ms);
        model.liveRepository().flushUpdateTimer();
    }
    /// Asks every document to close, as quitting does, and lets the first question come.
    void startQuitting()
    {
        allClosed.reset();
        controller->closeAllDocuments([this](bool closed) { allClosed = closed; });
        scheduler->advance(0ms);
    }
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
    window->show();
    ASSERT_TRUE(window->windowHandle());
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[*]"))) << window->windowTitle().toStdString();
    EXPECT_TRUE(window->windowHandle()->title().startsWith(name() + QStringLiteral("*")))
        << window->windowHandle()->title().toStdString();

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
    ASSERT_NE(repository.revParse("HEAD"), pausedTip) << "paused on a detached parent";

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
    repository.git({"branch", "other"});
    const auto document = openPaused(repository);
    ASSERT_TRUE(document);
    auto* window = qobject_cast<RepositoryWindowController*>(document->window());
    ASSERT_TRUE(window);
    BranchListItem other;
    other.kind = BranchListItem::Kind::localBranch;
    other.title = QStringLiteral("other");
    other.localBranch = LocalBranch(document->repository()->liveRepository(), QStringLiteral("other"));

    window->didSelectBranchItem(other);
    QElapsedTimer waited;
    waited.start();
    while (alerts.openSheetCount() == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(alerts.openSheetCount(), 1);
    EXPECT_EQ(alerts.shown().last().alert.informativeText,
              "Branch \u201Cmain\u201D has unapplied history changes. They will be lost if you switch to another "
              "branch.");
    alerts.finishSheet(cancelResponse);
    QCoreApplication::processEvents();
    EXPECT_TRUE(document->repository()->pendingRewrite());
    EXPECT_EQ(alerts.shown().size(), 1);
}

// Quitting asks each paused document in turn and resumes only after both answered.
TEST_F(PausedRewriteClosingTest, QuittingWithTwoPausedWindowsAsksBothInTurn)
{
    TemporaryRepository other;
    other.commitFiles("First", {{"a.txt", "a\n"}});
    const auto first = openPaused(repository);
    const auto second = openPaused(other);
    ASSERT_TRUE(first && second);

    startQuitting();
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    scheduler->advance(0ms);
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
    first->window()->show();
    second->window()->show();

    startQuitting();
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    scheduler->advance(0ms);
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
    repository.writeFile("a.txt", "my edit\n");
    const auto document = open(repository.path());
    ASSERT_TRUE(document);
    const QString tip = repository.revParse("main");
    const QString status = repository.git({"status", "--porcelain"});
    const auto model = document->repository();

    std::optional<DidPresentFunction> restore;
    {
        GCFailureInjection::ScopedFailure failure(QStringLiteral("workingDirectory.afterDeletions"));
        try {
            applyToCommit(*model, "Second",
                          [](const PhysicalCommit& commit) { return VirtualHistory::Operation::RemoveCommit{commit}; });
        } catch (const BaseError& error) {
            EXPECT_EQ(error.userInfo().value(defaultButtonTitleKey).toString(), "Restore");
            restore = error.userInfo().value(didPresentKey).value<DidPresentFunction>();
        }
    }
    ASSERT_TRUE(restore && *restore) << "the write failed with the offer to restore";
    EXPECT_FALSE(QFileInfo::exists(repository.filePath("c.txt"))) << "the write stopped half way";
    (*restore)();
    scheduler->advance(0ms);
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_NE(controller->documents().front(), document);
    EXPECT_TRUE(controller->documents().front()->repository());
    EXPECT_EQ(repository.revParse("main"), tip);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), status);
    EXPECT_EQ(repository.readFile("mine.txt"), "my own work\n");
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    EXPECT_EQ(repository.readFile("c.txt"), "c\n");
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    EXPECT_FALSE(RepositoryDocument::recoveryRestoreRequest.flag);
}

TEST_F(RecoveryTest, NoJournalNoQuestion)
{
    EXPECT_TRUE(open(repository.path()));
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// What a program killed while it let a journal go leaves: the capture reference and the lock of its deletion, which
// would keep the captured files through every garbage collection. Opening without a journal removes both.
TEST_F(RecoveryTest, OpeningWithoutAJournalRemovesTheCaptureReferencesAndLocksAKillLeft)
{
    const QString tip = repository.revParse("HEAD");
    const QString reference = "refs/quilvo/captures/" + tip;
    repository.git({"update-ref", reference, tip});
    const QString lock = QDir(repository.gitDirectory()).filePath(reference + ".lock");
    ASSERT_TRUE(QFile(lock).open(QIODevice::WriteOnly));

    EXPECT_TRUE(open(repository.path()));
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(repository.git({"for-each-ref", "refs/quilvo/"}), QString());
    EXPECT_FALSE(QFileInfo::exists(lock));
}

} // namespace
