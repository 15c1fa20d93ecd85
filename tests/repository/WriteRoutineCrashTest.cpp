#include "WriteRoutineTestFixture.h"

#include "tests/support/QtPrinters.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

namespace {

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

} // namespace
