#include "RepositoryTestSupport.h"

#include "gitkit/GCError.h"
#include "gitkit/GCFailureInjection.h"
#include "model/ErrorWithDetails.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using WriteUndo = VirtualizedRepository::WriteUndo;
using Mutation = VirtualizedRepository::PhysicalDoughMutation;

// A - B  main, and B' = B with "c" changed and "gone" deleted, made outside the history.
// The user has an unstaged change to "a", a staged change to "b", an untracked "u" and an ignored "build.log".
class WriteRoutineTest : public RepositoryModelTest {
protected:
    WriteRoutineTest()
    {
        setGitIdentity();
        repository.commitFiles("A", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"gone", "4"}, {".gitignore", "*.log\n"}});
        repository.commitFiles("B", {{"a", "one"}});
        rewrittenSHA1 = commitOutside("B rewritten", {{"c", "three"}}, {"gone"});
        repository.writeFile("a", "unstaged");
        repository.writeFile("b", "staged");
        repository.git({"add", "b"});
        repository.writeFile("u", "untracked");
        repository.writeFile("build.log", "ignored");
        model = openModel();
    }

    ~WriteRoutineTest() override { GCFailureInjection::disarmAll(); }

    // A commit on main's tip with the files changed and removed, made with git's plumbing: no reference moves.
    QString commitOutside(const QString& message, const QList<QPair<QString, QByteArray>>& files,
                          const QStringList& removed = {}, const QString& parent = QStringLiteral("main"))
    {
        const QString index = QDir(repository.gitDirectory()).filePath(QStringLiteral("outside-index"));
        qputenv("GIT_INDEX_FILE", index.toUtf8());
        repository.git({"read-tree", parent});
        for (const auto& [path, content] : files) {
            const QString blob = repository.git({"hash-object", "-w", "--stdin"}, content);
            repository.git({"update-index", "--add", "--cacheinfo", "100644," + blob + "," + path});
        }
        for (const QString& path : removed)
            repository.git({"update-index", "--force-remove", path});
        const QString tree = repository.git({"write-tree"});
        qunsetenv("GIT_INDEX_FILE");
        QFile::remove(index);
        return repository.git({"commit-tree", tree, "-p", parent, "-m", message});
    }

    /// A commit on the parent with the parent's tree, made without touching the stage.
    QString commitBy(const QString& message, const QString& parent) const
    {
        return repository.git({"commit-tree", "-p", parent, "-m", message, parent + "^{tree}"});
    }

    GCCommit commit(const QString& sha1) const { return model->liveRepository().findCommitWithSHA1(sha1); }
    LocalBranch branch(const QString& name) const { return LocalBranch(model->liveRepository(), name); }
    HeadRef onBranch(const QString& name) const { return HeadRef::branch(branch(name)); }

    /// The branch moved to the commit (deleted without one), computed from the tip it has now.
    BranchTipAssignments assigning(const QString& name, const std::optional<QString>& sha1) const
    {
        BranchTipAssignments assignments;
        assignments.foregroundAssignment = {branch(name), sha1 ? std::optional(commit(*sha1)) : std::nullopt,
                                            branch(name).tipCommit()};
        return assignments;
    }

    // The rewrite of main onto B', the user's changes carried over.
    void rewriteMain(const std::shared_ptr<UndoManager>& undoManager)
    {
        model->write(onBranch("main"), assigning("main", rewrittenSHA1), std::nullopt, Mutation::primary(),
                     std::nullopt, QStringLiteral("rewriting"), undoManager);
    }

    // Lets the turn end (closing the undo group) and the model hear of the write, as the event loop does.
    void endTurn()
    {
        scheduler->advance(std::chrono::milliseconds(0));
        deliverChange(*model);
    }

    // The working tree's bytes, the stage, HEAD and every reference but our own.
    QMap<QString, QByteArray> state() const
    {
        QMap<QString, QByteArray> files = workingTreeStageAndHead(repository);
        files.insert(QStringLiteral("<refs>"),
                     repository.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads", "refs/tags"}).toUtf8());
        return files;
    }

    /// The working tree's bytes and the stage: what a write that refused must leave as it was.
    static QMap<QString, QByteArray> withoutReferences(QMap<QString, QByteArray> files)
    {
        files.remove(QStringLiteral("<refs>"));
        files.remove(QStringLiteral("<HEAD>"));
        return files;
    }

    /// Undoes the last step, which another program's commit on main must stop with the "changed outside" alert.
    void expectUndoRefusedKeeping(const QString& theirs)
    {
        host->undoManager()->undo();
        endTurn();
        ASSERT_EQ(host->presentedErrors.size(), 1);
        EXPECT_EQ(host->presentedErrors[0].summary, QStringLiteral("Couldn't undo."));
        EXPECT_EQ(host->presentedErrors[0].description,
                  QStringLiteral("Unexpected state: Branch “main” was changed outside Quilvo."));
        EXPECT_EQ(repository.revParse("main"), theirs);
    }

    bool journalExists() const { return QFileInfo::exists(model->recoveryInfoURL().toLocalFile()); }
    QByteArray journal() const
    {
        QFile file(model->recoveryInfoURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// A write after one that stopped half way: refused, with the journal and everything else as they were.
    void expectWritesRefusedKeepingTheJournal()
    {
        const QByteArray journalBefore = journal();
        const QMap<QString, QByteArray> before = state();
        ASSERT_FALSE(journalBefore.isEmpty());
        try {
            model->write(onBranch("main"), BranchTipAssignments::none, std::nullopt, Mutation::primary(), std::nullopt,
                         QStringLiteral("detaching"), nullptr);
            ADD_FAILURE() << "a later write went on beside the journal of one that did not finish";
        } catch (const QuilvoError& error) {
            EXPECT_EQ(error.localizedDescription(),
                      QStringLiteral("Changes saved by an earlier write that did not finish are still set aside: "
                                     "reopen the repository to restore or discard them, then try again."));
        }
        EXPECT_EQ(journal(), journalBefore);
        EXPECT_EQ(state(), before);
    }
    QString reflogSubject(const QString& reference, int index = 0) const
    {
        return repository.git({"reflog", "show", "--format=%gs", "-n", QString::number(index + 1), reference})
            .split('\n').value(index);
    }
    bool fsckIsClean() const { return repository.gitExitCode({"fsck", "--no-progress", "--no-dangling"}) == 0; }

    std::shared_ptr<VirtualizedRepository> model;
    QString rewrittenSHA1;
};

// ---- Failures at every step ----

enum class Way { early, branchPhase, ignoreRules, workingDirectory, internalState };
enum class Afterwards { unchanged, restorable, written };

struct FailureCase {
    const char* point;
    Way way;
    bool journalPresent;
    bool undoRegistered;
    Afterwards afterwards;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.point; }

class WriteFailureTest : public WriteRoutineTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(WriteFailureTest, LeavesAClearErrorAndLosesNothing)
{
    const FailureCase failure = GetParam();
    const QMap<QString, QByteArray> before = state();
    const QString beforeMain = repository.revParse("main");
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();

    GCFailureInjection::arm(QString::fromLatin1(failure.point));
    try {
        rewriteMain(undoManager);
        FAIL() << "the write succeeded";
    } catch (const ErrorWithDetails& error) {
        const QVariantMap info = error.userInfo();
        EXPECT_TRUE(info.value(useQuilvoRichPresentationKey).toBool());
        EXPECT_TRUE(info.value(didPresentKey).canConvert<DidPresentFunction>());
        EXPECT_EQ(error.wrappedError()->localizedDescription(),
                  QStringLiteral("Injected failure at %1.").arg(QString::fromLatin1(failure.point)));
        switch (failure.way) {
        case Way::branchPhase:
            EXPECT_EQ(error.details(), QStringLiteral("Branch “main” may have been rewritten before the error occurred, "
                                                      "and the stage has been emptied. The working directory is untouched."));
            break;
        case Way::workingDirectory:
            EXPECT_EQ(error.details(), QStringLiteral("Branch “main” has been rewritten, and the working directory may "
                                                      "have been partially modified before the error occurred."));
            break;
        case Way::internalState:
            EXPECT_EQ(error.details(), QStringLiteral("Quilvo couldn't properly update its internal state."));
            EXPECT_EQ(info.value(summaryKey).toString(),
                      QStringLiteral("The repository was rewritten successfully, but it must be reopened to avoid inconsistencies."));
            EXPECT_EQ(info.value(defaultButtonTitleKey).toString(), QStringLiteral("Close"));
            break;
        default:
            ADD_FAILURE() << "an error that should pass unchanged was wrapped";
        }
        if (failure.way == Way::branchPhase || failure.way == Way::workingDirectory) {
            EXPECT_EQ(info.value(summaryKey).toString(),
                      QStringLiteral("Quilvo must abort the current rewrite because of a Git error.\n\nThe repository "
                                     "will be restored to its last valid state, including any saved working directory changes."));
            EXPECT_EQ(info.value(defaultButtonTitleKey).toString(), QStringLiteral("Restore"));
        }
    } catch (const GCError& error) {
        EXPECT_TRUE(failure.way == Way::early || failure.way == Way::ignoreRules);
        EXPECT_EQ(error.code(), -1);
    }
    EXPECT_FALSE(GCFailureInjection::isArmed(QString::fromLatin1(failure.point))) << "the point was never reached";
    EXPECT_EQ(journalExists(), failure.journalPresent);
    if (failure.way != Way::internalState || failure.afterwards != Afterwards::written) {
        EXPECT_TRUE(model->primaryDoughState().isPhysical());
        EXPECT_FALSE(model->pendingRewrite());
    }
    scheduler->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(undoManager->undoCount(), failure.undoRegistered ? 1 : 0);
    EXPECT_TRUE(fsckIsClean());

    switch (failure.afterwards) {
    case Afterwards::unchanged:
        EXPECT_EQ(state(), before);
        break;
    case Afterwards::restorable: {
        deliverChange(*model);
        expectWritesRefusedKeepingTheJournal();
        const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
        ASSERT_TRUE(journal);
        model->restoreSavedChanges(*journal);
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(journalExists());
        EXPECT_TRUE(fsckIsClean());
        break;
    }
    case Afterwards::written:
        EXPECT_EQ(repository.revParse("main"), rewrittenSHA1);
        EXPECT_NE(beforeMain, rewrittenSHA1);
        for (const char* path : {"a", "b", "u", "build.log"})
            EXPECT_EQ(repository.readFile(path), before.value(path)) << path;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, WriteFailureTest,
    ::testing::Values(
        FailureCase {"write.targetTip", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.plan", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.undoHead", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.reverseAssignments", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.reverseMutation", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.checkWorkingDirectory", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.journal", Way::early, false, true, Afterwards::unchanged},
        FailureCase {"write.referenceTransform", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.branch", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.applyTransform", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"referenceTransform.locked", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.HEAD", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.ignoreRules", Way::ignoreRules, true, true, Afterwards::restorable},
        FailureCase {"write.workingDirectory", Way::workingDirectory, true, true, Afterwards::restorable},
        FailureCase {"workingDirectory.indexLocked", Way::workingDirectory, true, true, Afterwards::restorable},
        FailureCase {"workingDirectory.afterDeletions", Way::workingDirectory, true, true, Afterwards::restorable},
        FailureCase {"write.removeJournal", Way::internalState, true, true, Afterwards::restorable},
        FailureCase {"write.restoredChanges", Way::internalState, false, true, Afterwards::written}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        return QString::fromLatin1(info.param.point).replace('.', '_').toStdString();
    });

TEST_F(WriteRoutineTest, AFailedOverlayWriteReadsTheIgnoredPathsFirstAndTakesBackItsJournal)
{
    const QMap<QString, QByteArray> before = state();
    GCFailureInjection::arm(QStringLiteral("write.ignoredPaths"));
    const DoughChanges overlay = model->doughChanges().rebased(commit(rewrittenSHA1));
    EXPECT_THROW(model->write(onBranch("main"), BranchTipAssignments::none, std::nullopt,
                              Mutation::overlay(overlay, false), std::nullopt, QStringLiteral("pausing"), nullptr),
                 GCError);
    EXPECT_FALSE(journalExists());
    EXPECT_EQ(state(), before);
}

// ---- A crash ----

TEST_F(WriteRoutineTest, ANewModelRestoresTheStateFromBeforeAWriteThatStoppedAfterItsJournal)
{
    const QMap<QString, QByteArray> before = state();
    GCFailureInjection::arm(QStringLiteral("workingDirectory.afterDeletions"));
    EXPECT_ANY_THROW(rewriteMain(nullptr));
    model.reset();
    ASSERT_NE(state(), before);

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    model->restoreSavedChanges(*journal);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(fsckIsClean());
}

TEST_F(WriteRoutineTest, AWriteAfterOneThatStoppedHalfWayWaitsForTheRestore)
{
    const QMap<QString, QByteArray> before = state();
    GCFailureInjection::arm(QStringLiteral("write.workingDirectory"));
    EXPECT_ANY_THROW(rewriteMain(nullptr));
    deliverChange(*model);
    expectWritesRefusedKeepingTheJournal();
    // A new model on the folder, before the user answered the recovery question, refuses as well.
    model = openModel();
    expectWritesRefusedKeepingTheJournal();

    model->restoreSavedChanges(*model->readRecoveryInfo());
    EXPECT_EQ(state(), before);
    deliverChange(*model);
    rewriteMain(nullptr);
    EXPECT_EQ(repository.revParse("main"), rewrittenSHA1);
    EXPECT_FALSE(journalExists());
}

TEST_F(WriteRoutineTest, DiscardingTheJournalLetsTheNextWriteGoOn)
{
    GCFailureInjection::arm(QStringLiteral("write.HEAD"));
    EXPECT_ANY_THROW(rewriteMain(nullptr));
    model->removeRecoveryInfo(false);
    deliverChange(*model);
    EXPECT_NO_THROW(model->write(onBranch("main"), BranchTipAssignments::none, std::nullopt, Mutation::keepConstant(),
                                 std::nullopt, QStringLiteral("staying"), nullptr));
}

// The process dies (as by SIGKILL: no destructor runs, no lock is released) at a moment of the write.
class CrashingWriteTest : public WriteRoutineTest {
protected:
    static constexpr int diedAtThePoint = 86;

    // Runs the rewrite of the branch (onto B') by a model on the folder in a child process that ends at the point;
    // the parent's model is closed meanwhile, as the killed program's would be.
    void crashWriteInChild(const char* point, const QString& folder, const QString& branchName)
    {
        model.reset();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 1;
            try {
                model = openModel(folder, false);
                GCFailureInjection::arm(QString::fromLatin1(point), [] { _exit(diedAtThePoint); });
                model->write(onBranch(branchName), assigning(branchName, rewrittenSHA1), std::nullopt,
                             Mutation::primary(), std::nullopt, QStringLiteral("rewriting"), nullptr);
                code = 2;
            } catch (...) {
                code = 3;
            }
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), diedAtThePoint) << "the write did not reach the point (2: it finished, 3: it failed)";
    }

    /// Makes a lock file that another program took a minute ago.
    static void takeOlderLock(const QString& path)
    {
        QFile lockFile(path);
        ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
        ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
};

/// A test name for an injection point.
std::string pointName(const char* point) { return QString::fromLatin1(point).replace('.', '_').toStdString(); }

// Reopening and restoring gives back every byte, with the locks the write left removed and another program's kept.
struct CrashCase {
    const char* point;
    QStringList leftLocks;
};

void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.point; }

class WriteCrashTest : public CrashingWriteTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    bool lockExists(const QString& lock) const { return QFileInfo::exists(QDir(repository.gitDirectory()).filePath(lock)); }
};

TEST_P(WriteCrashTest, ReopeningRestoresRefsHeadIndexAndEveryByte)
{
    const QMap<QString, QByteArray> before = state();
    const QString tipBefore = repository.revParse("main");
    // Another program's lock from before the write: reported, never removed.
    const QString othersLock = QStringLiteral("refs/heads/elsewhere.lock");
    takeOlderLock(QDir(repository.gitDirectory()).filePath(othersLock));

    crashWriteInChild(GetParam().point, repository.path(), QStringLiteral("main"));
    if (HasFatalFailure())
        return;
    for (const QString& lock : GetParam().leftLocks)
        ASSERT_TRUE(lockExists(lock)) << lock.toStdString();

    model = openModel();
    VirtualizedRepository::LockFiles locks = model->lockFilesBesideJournal();
    EXPECT_EQ(locks.leftByInterruptedWrite, GetParam().leftLocks);
    EXPECT_EQ(locks.heldByOthers, QStringList {othersLock});
    expectWritesRefusedKeepingTheJournal();

    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    // The journal knows where the write was taking the branch.
    const std::vector<VirtualizedRepository::RecoveryInfo::BranchTip> tips {{"main", tipBefore, rewrittenSHA1}};
    EXPECT_EQ(journal->branchTips, tips);
    EXPECT_EQ(model->restoreSavedChanges(*journal), QStringList {});
    EXPECT_EQ(state(), before);
    for (const QString& lock : GetParam().leftLocks)
        EXPECT_FALSE(lockExists(lock)) << lock.toStdString();
    EXPECT_TRUE(lockExists(othersLock));
    EXPECT_FALSE(journalExists());
    EXPECT_EQ(model->lockFilesBesideJournal(), VirtualizedRepository::LockFiles {});
    QFile::remove(QDir(repository.gitDirectory()).filePath(othersLock));
    EXPECT_TRUE(fsckIsClean());
    EXPECT_EQ(repository.gitExitCode({"status", "--porcelain"}), 0);

    // Everything works again.
    deliverChange(*model);
    rewriteMain(nullptr);
    EXPECT_EQ(repository.revParse("main"), rewrittenSHA1);
}

INSTANTIATE_TEST_SUITE_P(
    LocksHeld, WriteCrashTest,
    ::testing::Values(CrashCase {"referenceTransform.locked", {"refs/heads/main.lock"}},
                      CrashCase {"workingDirectory.indexLocked", {"index.lock"}},
                      CrashCase {"workingDirectory.afterDeletions", {"index.lock"}}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return pointName(info.param.point); });

// The same on a linked worktree of the branch "topic": its own index and HEAD live in its Git directory
// (".git/worktrees/topic"), its branch's lock and the reference logs in the common one. Locks are named by their
// paths in the common Git directory.
class LinkedWorktreeCrashTest : public CrashingWriteTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    LinkedWorktreeCrashTest()
    {
        repository.git({"branch", "topic", "main"});
        worktree = QDir(worktrees.path()).filePath(QStringLiteral("topic"));
        repository.git({"worktree", "add", "-q", worktree, "topic"});
        writeInWorktree("a", "unstaged in the worktree");
        writeInWorktree("b", "staged in the worktree");
        runGit(worktree, {"add", "b"});
        writeInWorktree("u", "untracked in the worktree");
        writeInWorktree("build.log", "ignored in the worktree");
    }

    void writeInWorktree(const QString& path, const QByteArray& content) const
    {
        QFile file(QDir(worktree).filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    /// The worktree's files with their bytes, its stage and HEAD, and every branch and tag.
    QMap<QString, QByteArray> worktreeState() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator iterator(worktree, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (iterator.hasNext()) {
            const QString path = QDir(worktree).relativeFilePath(iterator.next());
            QFile file(QDir(worktree).filePath(path));
            if (path != QStringLiteral(".git") && file.open(QIODevice::ReadOnly))
                files.insert(path, file.readAll());
        }
        files.insert(QStringLiteral("<stage>"), runGit(worktree, {"ls-files", "-s"}).toUtf8());
        files.insert(QStringLiteral("<HEAD>"), runGit(worktree, {"symbolic-ref", "-q", "HEAD"}).toUtf8()
                                                   + runGit(worktree, {"rev-parse", "HEAD"}).toUtf8());
        files.insert(QStringLiteral("<refs>"), repository.git({"for-each-ref", "--format=%(refname) %(objectname)",
                                                               "refs/heads", "refs/tags"}).toUtf8());
        return files;
    }

    bool lockExists(const QString& lock) const { return QFileInfo::exists(QDir(repository.gitDirectory()).filePath(lock)); }

    QTemporaryDir worktrees;
    QString worktree;
};

TEST_P(LinkedWorktreeCrashTest, ReopeningRestoresTheWorktreeAndRemovesTheLocksOfTheCommonDirectoryToo)
{
    const QMap<QString, QByteArray> before = worktreeState();
    const QMap<QString, QByteArray> mainWorktreeBefore = state();
    const QString othersLock = QStringLiteral("refs/heads/elsewhere.lock");
    takeOlderLock(QDir(repository.gitDirectory()).filePath(othersLock));

    crashWriteInChild(GetParam().point, worktree, QStringLiteral("topic"));
    if (HasFatalFailure())
        return;
    for (const QString& lock : GetParam().leftLocks)
        ASSERT_TRUE(lockExists(lock)) << lock.toStdString();
    // The main worktree's own index lock, taken by a Git program at work there now, is none of this write's.
    const QString mainWorktreeLock = QDir(repository.gitDirectory()).filePath(QStringLiteral("index.lock"));
    QFile(mainWorktreeLock).open(QIODevice::WriteOnly);

    model = openModel(worktree, false);
    const VirtualizedRepository::LockFiles locks = model->lockFilesBesideJournal();
    EXPECT_EQ(locks.leftByInterruptedWrite, GetParam().leftLocks);
    EXPECT_EQ(locks.heldByOthers, QStringList {othersLock});

    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    model->restoreSavedChanges(*journal);
    EXPECT_EQ(worktreeState(), before);
    for (const QString& lock : GetParam().leftLocks)
        EXPECT_FALSE(lockExists(lock)) << lock.toStdString();
    EXPECT_TRUE(lockExists(othersLock));
    EXPECT_TRUE(QFileInfo::exists(mainWorktreeLock));
    EXPECT_FALSE(journalExists());
    QFile::remove(QDir(repository.gitDirectory()).filePath(othersLock));
    QFile::remove(mainWorktreeLock);
    EXPECT_EQ(state(), mainWorktreeBefore);
    EXPECT_TRUE(fsckIsClean());

    deliverChange(*model);
    model->write(onBranch("topic"), assigning("topic", rewrittenSHA1), std::nullopt, Mutation::primary(), std::nullopt,
                 QStringLiteral("rewriting"), nullptr);
    EXPECT_EQ(repository.revParse("topic"), rewrittenSHA1);
    QFile kept(QDir(worktree).filePath("a"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("unstaged in the worktree"));
}

TEST_P(LinkedWorktreeCrashTest, DiscardingAfterTheKillRemovesTheSameLocksSoTheNextWriteWorks)
{
    const QString othersLock = QStringLiteral("refs/heads/elsewhere.lock");
    takeOlderLock(QDir(repository.gitDirectory()).filePath(othersLock));
    crashWriteInChild(GetParam().point, worktree, QStringLiteral("topic"));
    if (HasFatalFailure())
        return;

    model = openModel(worktree, false);
    model->discardSavedChanges();
    for (const QString& lock : GetParam().leftLocks)
        EXPECT_FALSE(lockExists(lock)) << lock.toStdString();
    EXPECT_TRUE(lockExists(othersLock));
    EXPECT_FALSE(journalExists());
    QFile::remove(QDir(repository.gitDirectory()).filePath(othersLock));

    deliverChange(*model);
    const QString topic = repository.revParse("topic");
    const QString next = commitBy("next", topic);
    model->write(onBranch("topic"), assigning("topic", next), std::nullopt, Mutation::keepConstant(), std::nullopt,
                 QStringLiteral("committing"), nullptr);
    EXPECT_EQ(repository.revParse("topic"), next);
}

INSTANTIATE_TEST_SUITE_P(
    LocksHeld, LinkedWorktreeCrashTest,
    ::testing::Values(CrashCase {"referenceTransform.locked", {"refs/heads/topic.lock"}},
                      CrashCase {"workingDirectory.indexLocked", {"worktrees/topic/index.lock"}},
                      CrashCase {"workingDirectory.afterDeletions", {"worktrees/topic/index.lock"}}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return pointName(info.param.point); });

// After the kill, another program commits a new file on the branch (taking the locks the write left first, as git
// asks): restoring leaves the branch and that file as they are, puts the user's own changes back and says so.
class CommitAfterCrashTest : public CrashingWriteTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(CommitAfterCrashTest, RestoringKeepsTheOtherProgramsCommitAndItsFile)
{
    const QMap<QString, QByteArray> before = withoutReferences(state());
    const QString tipBefore = repository.revParse("main");
    crashWriteInChild(GetParam(), repository.path(), QStringLiteral("main"));
    if (HasFatalFailure())
        return;
    for (const char* lock : {"index.lock", "refs/heads/main.lock"})
        QFile::remove(QDir(repository.gitDirectory()).filePath(lock));
    repository.writeFile("theirs", "committed by another program");
    repository.git({"add", "theirs"});
    repository.git({"commit", "-q", "-m", "Another program's commit"});
    const QString theirs = repository.revParse("main");
    const QString theirTree = repository.revParse("main^{tree}");
    // The files their commit changed stay as they are on disk now; every other file comes back as the user had it.
    const QMap<QString, QByteArray> committed = withoutReferences(state());
    const QStringList theirPaths = repository.git({"diff", "--name-only", "--no-renames", tipBefore, theirs}).split('\n');
    ASSERT_TRUE(theirPaths.contains("theirs"));
    QMap<QString, QByteArray> expected = before;
    expected.remove(QStringLiteral("<stage>"));
    for (const QString& path : theirPaths) {
        expected.remove(path);
        if (committed.contains(path))
            expected.insert(path, committed.value(path));
    }

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    EXPECT_EQ(model->branchesChangedOutside(*journal), QStringList {"main"});
    EXPECT_EQ(model->restoreSavedChanges(*journal), QStringList {"main"});
    EXPECT_EQ(repository.revParse("main"), theirs);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main"));
    EXPECT_EQ(repository.git({"write-tree"}), theirTree) << "the stage is the other program's commit";
    QMap<QString, QByteArray> restored = withoutReferences(state());
    restored.remove(QStringLiteral("<stage>"));
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(repository.readFile("theirs"), QByteArray("committed by another program"));
    EXPECT_EQ(repository.readFile("a"), QByteArray("unstaged"));
    EXPECT_EQ(repository.readFile("u"), QByteArray("untracked"));
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());
}

// A write that moves two branches fails once both moved; another program then commits on the one HEAD is not on.
// Restoring puts HEAD's branch back and leaves the other, naming it.
TEST_F(WriteRoutineTest, RestoringPutsBackEachBranchTheWriteMovedUnlessAnotherProgramMovedItSince)
{
    repository.git({"branch", "topic", "main"});
    const QString b = repository.revParse("main");
    QMap<QString, QByteArray> before = state();
    before.remove(QStringLiteral("<refs>"));
    deliverChange(*model);
    BranchTipAssignments assignments = assigning("main", rewrittenSHA1);
    assignments.backgroundAssignments.push_back({branch("topic"), commit(rewrittenSHA1), commit(b)});
    assignments.backgroundAssignments.push_back({branch("created"), commit(rewrittenSHA1), std::nullopt});
    GCFailureInjection::arm(QStringLiteral("write.HEAD"));
    EXPECT_ANY_THROW(model->write(onBranch("main"), assignments, std::nullopt, Mutation::primary(), std::nullopt,
                                  QStringLiteral("rewriting"), nullptr));
    ASSERT_EQ(repository.revParse("topic"), rewrittenSHA1);
    const QString theirs = commitBy("another program", "topic");
    repository.git({"update-ref", "refs/heads/topic", theirs});

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    EXPECT_EQ(model->restoreSavedChanges(*journal), QStringList {"topic"});
    EXPECT_EQ(repository.revParse("main"), b);
    EXPECT_EQ(repository.revParse("topic"), theirs);
    EXPECT_NE(repository.gitExitCode({"rev-parse", "-q", "--verify", "refs/heads/created"}), 0);
    QMap<QString, QByteArray> restored = state();
    restored.remove(QStringLiteral("<refs>"));
    EXPECT_EQ(restored, before);
    EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: restoring saved changes"));
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheJournal, CommitAfterCrashTest,
    ::testing::Values("write.referenceTransform", "referenceTransform.locked", "write.HEAD", "write.workingDirectory",
                      "workingDirectory.afterDeletions", "write.removeJournal"),
    [](const ::testing::TestParamInfo<const char*>& info) { return pointName(info.param); });

// ---- Reflog, undo and redo ----

TEST_F(WriteRoutineTest, UndoAndRedoAlternateWithTheirReflogTextsAndGiveBackEveryByte)
{
    const QMap<QString, QByteArray> before = state();
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    rewriteMain(undoManager);
    endTurn();
    EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: rewriting"));
    EXPECT_FALSE(journalExists());
    const QMap<QString, QByteArray> after = state();
    EXPECT_EQ(after.value("a"), before.value("a"));
    EXPECT_EQ(after.value("u"), before.value("u"));
    EXPECT_FALSE(after.contains("gone"));

    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(undoManager->canUndo()) << round;
        undoManager->undo();
        endTurn();
        EXPECT_EQ(state(), before) << round;
        EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: undoing: `rewriting`"));
        ASSERT_TRUE(undoManager->canRedo()) << round;
        undoManager->redo();
        endTurn();
        EXPECT_EQ(state(), after) << round;
        EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: redoing: `rewriting`"));
    }
    EXPECT_TRUE(host->presentedErrors.isEmpty());
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());
}

TEST_F(WriteRoutineTest, AWriteWithoutAssignmentsWritesNoReflogEntryAndStillMovesHead)
{
    const QString entries = repository.git({"reflog", "show", "--format=%gs", "main"});
    model->write(HeadRef::commit(commit(rewrittenSHA1)), BranchTipAssignments::none, std::nullopt, Mutation::primary(),
                 std::nullopt, QStringLiteral("detaching"), nullptr);
    EXPECT_EQ(repository.git({"reflog", "show", "--format=%gs", "main"}), entries);
    EXPECT_EQ(repository.revParse("HEAD"), rewrittenSHA1);
    EXPECT_NE(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 0);
    EXPECT_EQ(repository.readFile("u"), QByteArray("untracked"));
}

TEST_F(WriteRoutineTest, ANewForegroundBranchIsDeletedAgainByTheUndo)
{
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    const QMap<QString, QByteArray> before = state();
    model->write(onBranch("topic"), assigning("topic", rewrittenSHA1), std::nullopt, Mutation::primary(), std::nullopt,
                 QStringLiteral("creating topic"), undoManager);
    endTurn();
    EXPECT_EQ(repository.revParse("topic"), rewrittenSHA1);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/topic"));
    undoManager->undo();
    endTurn();
    EXPECT_EQ(state(), before);
}

// ---- Others at work ----

TEST_F(WriteRoutineTest, UndoIsRefusedWhenAnotherProgramCommittedOnTheBranchSince)
{
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    rewriteMain(undoManager);
    endTurn();
    repository.git({"commit", "-q", "-m", "Another program's commit"});
    const QString theirs = repository.revParse("main");
    const QMap<QString, QByteArray> before = state();
    deliverChange(*model);

    expectUndoRefusedKeeping(theirs);
    EXPECT_EQ(state(), before);
}

// Another program moves the branch at some moment of the write, after the edit was computed: the write refuses and
// writes nothing, and the other program's commit stays on the branch.
struct OutsideMoveCase {
    const char* point;
    const char* branch;  // main: a commit lands on it; topic: the branch the write creates is made by someone else
};

void PrintTo(const OutsideMoveCase& move, std::ostream* out) { *out << move.point << " " << move.branch; }

class OutsideMoveDuringWriteTest : public WriteRoutineTest, public ::testing::WithParamInterface<OutsideMoveCase> { };

TEST_P(OutsideMoveDuringWriteTest, FailsTheWriteAndKeepsTheOtherProgramsCommit)
{
    const QString name = QString::fromLatin1(GetParam().branch);
    const QMap<QString, QByteArray> before = state();
    const BranchTipAssignments assignments = assigning(name, rewrittenSHA1);
    QString theirs;
    GCFailureInjection::arm(QString::fromLatin1(GetParam().point), [&] {
        theirs = name == "main" ? commitBy("another program", "main") : repository.revParse("main");
        repository.git({"update-ref", "refs/heads/" + name, theirs});
    });

    try {
        model->write(onBranch(name), assignments, std::nullopt, Mutation::primary(), std::nullopt,
                     QStringLiteral("rewriting"), host->undoManager());
        FAIL() << "the write went over the other program's change";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(error.localizedDescription(), "Unexpected state: Branch \u201C" + name + "\u201D was changed outside Quilvo.");
    }
    ASSERT_FALSE(theirs.isEmpty()) << "the point was never reached";
    EXPECT_EQ(repository.revParse(name), theirs);
    EXPECT_EQ(withoutReferences(state()), withoutReferences(before));
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main"));
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    EveryMoment, OutsideMoveDuringWriteTest,
    ::testing::Values(OutsideMoveCase {"write.targetTip", "main"}, OutsideMoveCase {"write.plan", "main"},
                      OutsideMoveCase {"write.checkWorkingDirectory", "main"}, OutsideMoveCase {"write.journal", "main"},
                      OutsideMoveCase {"write.referenceTransform", "main"}, OutsideMoveCase {"write.branch", "main"},
                      OutsideMoveCase {"write.applyTransform", "main"}, OutsideMoveCase {"write.journal", "topic"},
                      OutsideMoveCase {"write.applyTransform", "topic"}),
    [](const ::testing::TestParamInfo<OutsideMoveCase>& info) {
        return QString::fromLatin1(info.param.point).replace('.', '_').toStdString() + "_" + info.param.branch;
    });

TEST_F(WriteRoutineTest, AnUndoRefusesWhenACommitLandsAfterItsCheck)
{
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    rewriteMain(undoManager);
    endTurn();
    const QMap<QString, QByteArray> rewritten = state();
    QString theirs;
    GCFailureInjection::arm(QStringLiteral("write.journal"), [&] {
        theirs = commitBy("another program", rewrittenSHA1);
        repository.git({"update-ref", "refs/heads/main", theirs});
    });

    expectUndoRefusedKeeping(theirs);
    EXPECT_EQ(withoutReferences(state()), withoutReferences(rewritten));
    EXPECT_FALSE(journalExists());
}

// While the journal of a write that stopped half way is set aside, the steps that undo what other programs did
// write nothing either: the restore puts back the state the journal has, and a branch moved meanwhile would be
// taken for another program's change.
TEST_F(WriteRoutineTest, UndoingAndRedoingExternalChangesWaitForTheRestore)
{
    const QString b = repository.revParse("main");
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    model->refreshExternalChangesUndoSnapshot();
    repository.git({"branch", "topic", "main"});
    deliverChange(*model);
    ASSERT_TRUE(model->registerExternalChangesUndo());
    endTurn();
    model->refreshExternalChangesUndoSnapshot();
    const QString theirs = commitBy("another program", "main");
    repository.git({"update-ref", "refs/heads/main", theirs});
    deliverChange(*model);
    ASSERT_TRUE(model->registerExternalChangesUndo());
    endTurn();
    // The second step is undone before the failure, so that it can be redone after it.
    undoManager->undo();
    endTurn();
    ASSERT_EQ(repository.revParse("main"), b);
    ASSERT_TRUE(host->presentedErrors.isEmpty());

    // A write that fails once it may have changed references keeps its journal for the restore.
    GCFailureInjection::arm(QStringLiteral("write.applyTransform"));
    EXPECT_ANY_THROW(model->write(onBranch("main"), assigning("main", rewrittenSHA1), std::nullopt, Mutation::primary(),
                                  std::nullopt, QStringLiteral("rewriting"), nullptr));
    ASSERT_TRUE(journalExists());
    const QMap<QString, QByteArray> before = state();
    const QByteArray journalBefore = journal();

    ASSERT_TRUE(undoManager->canRedo());
    undoManager->redo();
    endTurn();
    EXPECT_EQ(state(), before);
    ASSERT_TRUE(undoManager->canUndo());
    undoManager->undo();
    endTurn();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(repository.revParse("topic"), b);
    EXPECT_EQ(journal(), journalBefore);
    ASSERT_EQ(host->presentedErrors.size(), 2);
    EXPECT_EQ(host->presentedErrors[0].summary, QStringLiteral("Couldn't redo."));
    EXPECT_EQ(host->presentedErrors[1].summary, QStringLiteral("Couldn't undo."));
    for (const TestDocumentHost::PresentedError& error : host->presentedErrors) {
        EXPECT_EQ(error.description, QStringLiteral("Changes saved by an earlier write that did not finish are still "
                                                    "set aside: reopen the repository to restore or discard them, "
                                                    "then try again."));
    }
}

TEST_F(WriteRoutineTest, ABranchCheckedOutInALinkedWorktreeIsNeverMoved)
{
    repository.git({"branch", "topic", "main"});
    QTemporaryDir worktrees;
    const QString worktree = QDir(worktrees.path()).filePath("topic");
    repository.git({"worktree", "add", "-q", worktree, "topic"});
    const QString topic = repository.revParse("topic");
    const QMap<QString, QByteArray> before = state();

    BranchTipAssignments assignments = assigning("main", rewrittenSHA1);
    assignments.backgroundAssignments.push_back({branch("topic"), commit(rewrittenSHA1), commit(topic)});
    try {
        model->write(onBranch("main"), assignments, std::nullopt, Mutation::primary(), std::nullopt,
                     QStringLiteral("rewriting"), host->undoManager());
        FAIL() << "the write moved a branch of another worktree";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("Branch “topic” is checked out in the worktree at “%1”, so Quilvo can't move or delete it.")
                      .arg(QDir::cleanPath(worktree)));
    }
    EXPECT_EQ(repository.revParse("topic"), topic);
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(journalExists());

    EXPECT_THROW(model->write(onBranch("main"), assigning("topic", std::nullopt), std::nullopt, Mutation::keepConstant(),
                              std::nullopt, QStringLiteral("deleting"), nullptr),
                 QuilvoError);
    EXPECT_EQ(repository.revParse("topic"), topic);
}

// ---- index.lock ----

TEST_F(WriteRoutineTest, AnIndexLockRemovedAfterOneSecondLetsTheWriteProceed)
{
    const QString lock = QDir(repository.gitDirectory()).filePath("index.lock");
    QFile(lock).open(QIODevice::WriteOnly);
    std::thread remover([lock] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        QFile::remove(lock);
    });
    rewriteMain(nullptr);
    remover.join();
    EXPECT_EQ(repository.revParse("main"), rewrittenSHA1);
}

TEST_F(WriteRoutineTest, AnIndexLockThatStaysFailsTheWriteWithNothingChanged)
{
    const QMap<QString, QByteArray> before = state();
    const QString lock = QDir(repository.gitDirectory()).filePath("index.lock");
    QFile(lock).open(QIODevice::WriteOnly);
    try {
        rewriteMain(host->undoManager());
        FAIL() << "the write went on under a lock";
    } catch (const GitError& error) {
        EXPECT_TRUE(std::holds_alternative<GitError::IndexLocked>(error.errorCase()));
    }
    QFile::remove(lock);
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(journalExists());
    scheduler->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(host->undoManager()->undoCount(), 0);
}

// ---- The user's untracked files ----

struct UntrackedCase {
    const char* name;
    QList<QPair<QString, QByteArray>> userFiles;  // untracked, before the write
    QList<QPair<QString, QByteArray>> addedByRewrite;
};

void PrintTo(const UntrackedCase& untracked, std::ostream* out) { *out << untracked.name; }

class UntrackedFileTest : public WriteRoutineTest, public ::testing::WithParamInterface<UntrackedCase> { };

TEST_P(UntrackedFileTest, SurvivesTheWriteOrTheWriteIsRefused)
{
    const UntrackedCase untracked = GetParam();
    for (const auto& [path, content] : untracked.userFiles)
        repository.writeFile(path, content);
    const QString target = commitOutside("adds", untracked.addedByRewrite);
    deliverChange(*model);
    const QMap<QString, QByteArray> before = state();

    bool written = true;
    try {
        model->write(onBranch("main"), assigning("main", target), std::nullopt, Mutation::primary(), std::nullopt,
                     QStringLiteral("rewriting"), nullptr);
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) {
        // Refused before anything was written.
        EXPECT_FALSE(journalExists());
        EXPECT_EQ(state(), before);
        return;
    }
    // The user's bytes are in the working directory, maybe beside the rewrite's in a conflict.
    for (const auto& [path, content] : untracked.userFiles) {
        QString found;
        QDirIterator iterator(repository.path(), QDir::Files, QDirIterator::Subdirectories);
        while (iterator.hasNext()) {
            const QString file = iterator.next();
            if (!file.contains("/.git/") && QFile(file).open(QIODevice::ReadOnly)) {
                QFile reader(file);
                reader.open(QIODevice::ReadOnly);
                if (reader.readAll().contains(content))
                    found = file;
            }
        }
        EXPECT_FALSE(found.isEmpty()) << path.toStdString() << " lost";
    }
    EXPECT_TRUE(fsckIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UntrackedFileTest,
    ::testing::Values(
        UntrackedCase {"AtAPathTheRewriteAdds", {{"new", "the user's own bytes"}}, {{"new", "the rewrite's bytes"}}},
        UntrackedCase {"InAFolderTheRewriteTurnsIntoAFile",
                       {{"folder/one", "the user's first file"}, {"folder/two", "the user's second file"}},
                       {{"folder", "now a file"}}}),
    [](const ::testing::TestParamInfo<UntrackedCase>& info) { return std::string(info.param.name); });

// ---- Texts ----

TEST(BranchListTextTest, NamesUpToTenBranchesThenCountsTheRest)
{
    TemporaryRepository repository;
    const GCRepository gcRepository = GCRepository::open(repository.path());
    const auto assignments = [&](int count) {
        BranchTipAssignments result;
        for (int index = 0; index < count; ++index) {
            const BranchTipAssignments::Assignment assignment {LocalBranch(gcRepository, QStringLiteral("b%1").arg(index)),
                                                               std::nullopt};
            if (index == 0)
                result.foregroundAssignment = assignment;
            else
                result.backgroundAssignments.push_back(assignment);
        }
        return result;
    };
    EXPECT_EQ(assignments(0).branchListText(), QStringLiteral("No branch"));
    EXPECT_EQ(assignments(1).branchListText(), QStringLiteral("Branch “b0”"));
    EXPECT_EQ(assignments(2).branchListText(), QStringLiteral("Branches “b0” and “b1”"));
    EXPECT_EQ(assignments(3).branchListText(), QStringLiteral("Branches “b0”, “b1”, and “b2”"));
    EXPECT_EQ(assignments(11).branchListText(),
              QStringLiteral("Branches “b0”, “b1”, “b2”, “b3”, “b4”, “b5”, “b6”, “b7”, “b8”, “b9”, and 1 more"));
}

} // namespace
