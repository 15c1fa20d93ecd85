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
        crashWriteInChild(point, folder, [&] {
            model->write(onBranch(branchName), assigning(branchName, rewrittenSHA1), std::nullopt, Mutation::primary(),
                         std::nullopt, QStringLiteral("rewriting"), nullptr);
        });
    }

    // The same with a write of the caller's, which the child's model runs.
    void crashWriteInChild(const char* point, const QString& folder, const std::function<void()>& write)
    {
        model.reset();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 1;
            try {
                model = openModel(folder, false);
                GCFailureInjection::arm(QString::fromLatin1(point), [] { _exit(diedAtThePoint); });
                write();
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
    EXPECT_TRUE(model->restoreSavedChanges(*journal).isEmpty());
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

// Killed while the finished write lets its journal go: no capture reference is left that no journal names (nothing
// would ever release it, and garbage collection would keep the user's old files for good), and the journal that
// stays can still be restored.
TEST_F(CrashingWriteTest, AKillWhileTheJournalGoesLeavesNoCaptureReferenceWithoutIt)
{
    const QMap<QString, QByteArray> before = state();
    crashWriteInChild("removeJournal.capturesReleased", repository.path(), QStringLiteral("main"));
    if (HasFatalFailure())
        return;
    QFile file(QDir(repository.gitDirectory()).filePath(VirtualizedRepository::applicationIdentifier
                                                        + QStringLiteral("/recovery-info.json")));
    const QByteArray journalText = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QStringList references = repository.git({"for-each-ref", "--format=%(refname)", "refs/quilvo/"})
                                       .split('\n', Qt::SkipEmptyParts);
    for (const QString& reference : references)
        EXPECT_TRUE(journalText.contains(reference.section('/', -1).toUtf8())) << reference.toStdString();

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    model->restoreSavedChanges(*journal);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(repository.git({"for-each-ref", "refs/quilvo/"}), QString());
}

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
// asks), either with the whole stage it finds or with its file only. Restoring leaves the branch at that commit and
// puts exactly the user's saved changes on top of it: `git status` then lists the user's changes and nothing of the
// interrupted write, however far it got.
enum class TheirCommit { wholeStage, theirFileOnly };

struct CommitAfterCrashCase {
    const char* point;
    TheirCommit commit;
};

void PrintTo(const CommitAfterCrashCase& testCase, std::ostream* out) { *out << testCase.point; }

class CommitAfterCrashTest : public CrashingWriteTest, public ::testing::WithParamInterface<CommitAfterCrashCase> { };

TEST_P(CommitAfterCrashTest, RestoringKeepsTheOtherProgramsCommitWithTheUsersChangesOnTop)
{
    const QString statusBefore = repository.git({"status", "--porcelain"});
    ASSERT_EQ(statusBefore, " M a\nM  b\n?? u");
    crashWriteInChild(GetParam().point, repository.path(), QStringLiteral("main"));
    if (HasFatalFailure())
        return;
    const QString tipAfterTheKill = repository.revParse("main");
    for (const char* lock : {"index.lock", "refs/heads/main.lock"})
        QFile::remove(QDir(repository.gitDirectory()).filePath(lock));
    repository.writeFile("theirs", "committed by another program");
    repository.git({"add", "theirs"});
    if (GetParam().commit == TheirCommit::wholeStage)
        repository.git({"commit", "-q", "-m", "Another program's commit"});
    else
        repository.git({"commit", "-q", "-m", "Another program's commit", "--", "theirs"});
    const QString theirs = repository.revParse("main");

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    EXPECT_EQ(model->changesOutside(*journal).movedBranches, QStringList {"main"});
    EXPECT_EQ(model->restoreSavedChanges(*journal).movedBranches, QStringList {"main"});
    EXPECT_EQ(repository.revParse("main"), theirs);
    EXPECT_EQ(repository.revParse("main~"), tipAfterTheKill);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main"));
    // A commit of the whole stage took the user's staged change along: only the others are left on top.
    EXPECT_EQ(repository.git({"status", "--porcelain"}),
              GetParam().commit == TheirCommit::wholeStage ? QStringLiteral(" M a\n?? u") : statusBefore);
    EXPECT_EQ(repository.readFile("theirs"), QByteArray("committed by another program"));
    EXPECT_EQ(repository.readFile("a"), QByteArray("unstaged"));
    EXPECT_EQ(repository.readFile("b"), QByteArray("staged"));
    EXPECT_EQ(repository.readFile("u"), QByteArray("untracked"));
    EXPECT_EQ(repository.readFile("build.log"), QByteArray("ignored"));
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());
}

// HEAD is detached, and the write moves it to the rewritten commit. After the kill another program may commit on
// the detached HEAD: restoring then leaves HEAD at that commit, which no branch holds, with its file and the user's
// saved changes on top, and says so. Without it, HEAD goes back to where the journal has it, wherever the write had
// taken it.
struct DetachedCrashCase {
    const char* point;
    bool theyCommit;
};

void PrintTo(const DetachedCrashCase& testCase, std::ostream* out) { *out << testCase.point; }

class DetachedHeadCrashTest : public CrashingWriteTest, public ::testing::WithParamInterface<DetachedCrashCase> {
protected:
    DetachedHeadCrashTest() { repository.git({"checkout", "-q", "--detach"}); }
};

TEST_P(DetachedHeadCrashTest, RestoringLeavesACommitMadeOnTheDetachedHeadSince)
{
    const QMap<QString, QByteArray> before = state();
    const QString statusBefore = repository.git({"status", "--porcelain"});
    crashWriteInChild(GetParam().point, repository.path(), [&] {
        model->write(HeadRef::commit(commit(rewrittenSHA1)), BranchTipAssignments::none, std::nullopt,
                     Mutation::primary(), std::nullopt, QStringLiteral("rewriting"), nullptr);
    });
    if (HasFatalFailure())
        return;
    QFile::remove(QDir(repository.gitDirectory()).filePath("index.lock"));
    std::optional<QString> theirs;
    if (GetParam().theyCommit) {
        repository.writeFile("theirs", "committed by another program");
        repository.git({"add", "theirs"});
        repository.git({"commit", "-q", "-m", "Another program's commit", "--", "theirs"});
        theirs = repository.revParse("HEAD");
    }

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    const VirtualizedRepository::OutsideChanges outside = model->changesOutside(*journal);
    EXPECT_EQ(model->restoreSavedChanges(*journal), outside);
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());
    if (!theirs) {
        EXPECT_TRUE(outside.isEmpty());
        EXPECT_EQ(state(), before);
        return;
    }
    ASSERT_TRUE(outside.movedDetachedHead);
    EXPECT_EQ(outside.movedDetachedHead->SHA1(), *theirs);
    EXPECT_EQ(repository.revParse("HEAD"), *theirs);
    EXPECT_NE(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 0) << "HEAD stays detached";
    EXPECT_EQ(repository.git({"status", "--porcelain"}), statusBefore);
    EXPECT_EQ(repository.readFile("theirs"), QByteArray("committed by another program"));
    EXPECT_EQ(repository.readFile("a"), QByteArray("unstaged"));
    EXPECT_EQ(repository.readFile("u"), QByteArray("untracked"));
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheJournal, DetachedHeadCrashTest,
    ::testing::Values(DetachedCrashCase {"write.HEAD", false}, DetachedCrashCase {"write.HEAD", true},
                      DetachedCrashCase {"workingDirectory.afterDeletions", false},
                      DetachedCrashCase {"workingDirectory.afterDeletions", true},
                      DetachedCrashCase {"write.removeJournal", false}, DetachedCrashCase {"write.removeJournal", true}),
    [](const ::testing::TestParamInfo<DetachedCrashCase>& info) {
        return pointName(info.param.point) + (info.param.theyCommit ? "_TheyCommit" : "_NobodyCommits");
    });

// After the kill, another program checks out the branch "other" (made from main before the write, with a file "o" of
// its own), commits a file of its own there and edits a tracked file without committing. Restoring leaves HEAD on
// "other" with its working directory and the commit, puts main back, and keeps the user's saved changes: in the
// working directory where they overwrite nothing the interrupted write did not make, or else whole in a stash entry
// that `git stash apply` puts back. `git checkout main` would refuse to drop the edit; so must the restore.
enum class TheirSwitch {
    carryingTheChanges,  // `git checkout other`: git carries the user's changes along
    droppingTheChanges,  // `git checkout -f other` and `git clean`: only the journal still holds them
    carryingThenEditingASavedFile,  // then the uncommitted edit is to "a", which the user had changed too
};

struct OtherBranchCase {
    const char* point;
    TheirSwitch theirSwitch;
};

void PrintTo(const OtherBranchCase& testCase, std::ostream* out) { *out << testCase.point; }

class OtherBranchAfterCrashTest : public CrashingWriteTest, public ::testing::WithParamInterface<OtherBranchCase> {
protected:
    OtherBranchAfterCrashTest()
    {
        otherTip = commitOutside(QStringLiteral("Other"), {{QStringLiteral("o"), "other's file"}});
        repository.git({"branch", "other", otherTip});
    }

    /// What `git stash apply --index` of the newest stash entry gives on a fresh worktree at the commit.
    QMap<QString, QByteArray> stashAppliedAt(const QString& commit) const
    {
        QTemporaryDir folder;
        const QString worktree = QDir(folder.path()).filePath(QStringLiteral("applied"));
        repository.git({"worktree", "add", "-q", "--detach", worktree, commit});
        int exitCode = 0;
        const QString output = runGit(worktree, {"stash", "apply", "--index", "-q"}, {}, &exitCode);
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        QMap<QString, QByteArray> applied;
        applied.insert(QStringLiteral("<status>"), runGit(worktree, {"status", "--porcelain"}).toUtf8());
        for (const QString& path : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("u")}) {
            QFile file(QDir(worktree).filePath(path));
            applied.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>"));
        }
        applied.insert(QStringLiteral(":b"), runGit(worktree, {"show", ":b"}).toUtf8());
        repository.git({"worktree", "remove", "--force", worktree});
        return applied;
    }

    QString otherTip;
};

TEST_P(OtherBranchAfterCrashTest, RestoringLeavesHeadOnItWithItsWorkAndKeepsTheSavedChangesWhereGitReachesThem)
{
    const QString tipBefore = repository.revParse("main");
    crashWriteInChild(GetParam().point, repository.path(), QStringLiteral("main"));
    if (HasFatalFailure())
        return;
    for (const char* lock : {"index.lock", "refs/heads/main.lock"})
        QFile::remove(QDir(repository.gitDirectory()).filePath(lock));
    const TheirSwitch theirSwitch = GetParam().theirSwitch;
    if (theirSwitch == TheirSwitch::droppingTheChanges) {
        repository.git({"checkout", "-q", "-f", "other"});
        repository.git({"clean", "-q", "-fd"});
    } else {
        repository.git({"checkout", "-q", "other"});
    }
    repository.writeFile("theirs", "committed by another program");
    repository.git({"add", "theirs"});
    repository.git({"commit", "-q", "-m", "Another program's commit", "--", "theirs"});
    const QString theirs = repository.revParse("other");
    const QString edited = theirSwitch == TheirSwitch::carryingThenEditingASavedFile ? QStringLiteral("a")
                                                                                     : QStringLiteral("o");
    repository.writeFile(edited, "edited on other");
    const QString statusBefore = repository.git({"status", "--porcelain"});

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    const VirtualizedRepository::OutsideChanges expected = model->changesOutside(*journal);
    EXPECT_EQ(expected.checkedOutBranch, QStringLiteral("other"));
    const bool stashed = theirSwitch == TheirSwitch::carryingThenEditingASavedFile;
    EXPECT_EQ(expected.keepsSavedChangesInStash, stashed);
    const VirtualizedRepository::OutsideChanges outside = model->restoreSavedChanges(*journal);
    EXPECT_EQ(outside.checkedOutBranch, expected.checkedOutBranch);
    EXPECT_EQ(outside.keepsSavedChangesInStash, stashed);
    EXPECT_TRUE(outside.movedBranches.isEmpty());

    // HEAD, the other program's commit and its edit stay; main is back where it was.
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/other"));
    EXPECT_EQ(repository.revParse("other"), theirs);
    EXPECT_EQ(repository.revParse("other~"), otherTip);
    EXPECT_EQ(repository.revParse("main"), tipBefore);
    EXPECT_EQ(repository.readFile(edited), QByteArray("edited on other"));
    EXPECT_EQ(repository.readFile("theirs"), QByteArray("committed by another program"));
    EXPECT_EQ(repository.readFile("o"), QByteArray(edited == "o" ? "edited on other" : "other's file"));
    EXPECT_EQ(repository.readFile("build.log"), QByteArray("ignored"));
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());

    if (!stashed) {
        // Nothing of the other program's is in the way: the saved changes are in the working directory and stage.
        EXPECT_EQ(outside.savedChangesStash, std::nullopt);
        EXPECT_EQ(repository.git({"stash", "list"}), QString());
        EXPECT_EQ(repository.readFile("a"), QByteArray("unstaged"));
        EXPECT_EQ(repository.git({"show", ":b"}), QStringLiteral("staged"));
        EXPECT_EQ(repository.readFile("b"), QByteArray("staged"));
        EXPECT_EQ(repository.readFile("u"), QByteArray("untracked"));
        return;
    }
    // The working directory stays as the other program left it, and the saved changes are one stash entry.
    EXPECT_EQ(repository.git({"status", "--porcelain"}), statusBefore);
    ASSERT_TRUE(outside.savedChangesStash);
    EXPECT_EQ(repository.revParse("refs/stash"), outside.savedChangesStash->SHA1());
    const QStringList entries = repository.git({"stash", "list", "--format=%gd %gs"}).split('\n');
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral("stash@{0} On main: "))) << entries[0].toStdString();
    EXPECT_EQ(repository.git({"stash", "show", "--name-status"}), QStringLiteral("M\ta\nM\tb"));
    const QMap<QString, QByteArray> applied = stashAppliedAt(tipBefore);
    EXPECT_EQ(applied.value("<status>"), QByteArray(" M a\nM  b\n?? u"));
    EXPECT_EQ(applied.value("a"), QByteArray("unstaged"));
    EXPECT_EQ(applied.value(":b"), QByteArray("staged"));
    EXPECT_EQ(applied.value("b"), QByteArray("staged"));
    EXPECT_EQ(applied.value("u"), QByteArray("untracked"));
}

std::string switchName(TheirSwitch theirSwitch)
{
    switch (theirSwitch) {
    case TheirSwitch::carryingTheChanges: return "_CarryingTheChanges";
    case TheirSwitch::droppingTheChanges: return "_DroppingTheChanges";
    case TheirSwitch::carryingThenEditingASavedFile: return "_EditingASavedFile";
    }
    return {};
}

std::vector<OtherBranchCase> otherBranchCases()
{
    std::vector<OtherBranchCase> cases;
    for (const TheirSwitch theirSwitch : {TheirSwitch::carryingTheChanges, TheirSwitch::droppingTheChanges,
                                          TheirSwitch::carryingThenEditingASavedFile}) {
        for (const char* point : {"write.referenceTransform", "referenceTransform.locked", "write.HEAD",
                                  "write.workingDirectory", "workingDirectory.indexLocked",
                                  "workingDirectory.afterDeletions", "write.removeJournal"})
            cases.push_back({point, theirSwitch});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheJournal, OtherBranchAfterCrashTest, ::testing::ValuesIn(otherBranchCases()),
    [](const ::testing::TestParamInfo<OtherBranchCase>& info) {
        return pointName(info.param.point) + switchName(info.param.theirSwitch);
    });

// The write was on a detached HEAD; after the kill another program checks out main (git carrying the user's changes)
// and edits a file the user had changed too. Restoring leaves HEAD on main with that edit and stashes the saved changes.
TEST_F(CrashingWriteTest, RestoringAfterAnotherProgramAttachedADetachedHeadLeavesItOnThatBranch)
{
    repository.git({"checkout", "-q", "--detach"});
    crashWriteInChild("write.HEAD", repository.path(), [&] {
        model->write(HeadRef::commit(commit(rewrittenSHA1)), BranchTipAssignments::none, std::nullopt,
                     Mutation::primary(), std::nullopt, QStringLiteral("rewriting"), nullptr);
    });
    if (HasFatalFailure())
        return;
    QFile::remove(QDir(repository.gitDirectory()).filePath("index.lock"));
    repository.git({"checkout", "-q", "main"});
    repository.writeFile("a", "edited on main");

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    const VirtualizedRepository::OutsideChanges outside = model->restoreSavedChanges(*journal);
    EXPECT_EQ(outside.checkedOutBranch, QStringLiteral("main"));
    EXPECT_FALSE(outside.movedDetachedHead);
    EXPECT_TRUE(outside.keepsSavedChangesInStash);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main"));
    EXPECT_EQ(repository.readFile("a"), QByteArray("edited on main"));
    EXPECT_EQ(repository.git({"stash", "list", "--format=%gs"}),
              QStringLiteral("On (no branch): changes Quilvo saved before a write that did not finish"));
    EXPECT_EQ(repository.git({"stash", "show", "--name-status"}), QStringLiteral("M\ta\nM\tb"));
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
    EXPECT_EQ(model->restoreSavedChanges(*journal).movedBranches, QStringList {"topic"});
    EXPECT_EQ(repository.revParse("main"), b);
    EXPECT_EQ(repository.revParse("topic"), theirs);
    EXPECT_NE(repository.gitExitCode({"rev-parse", "-q", "--verify", "refs/heads/created"}), 0);
    QMap<QString, QByteArray> restored = state();
    restored.remove(QStringLiteral("<refs>"));
    EXPECT_EQ(restored, before);
    EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: restoring saved changes"));
}

std::vector<CommitAfterCrashCase> commitAfterCrashCases()
{
    std::vector<CommitAfterCrashCase> cases;
    for (const TheirCommit commit : {TheirCommit::wholeStage, TheirCommit::theirFileOnly}) {
        for (const char* point : {"write.referenceTransform", "referenceTransform.locked", "write.HEAD",
                                  "write.workingDirectory", "workingDirectory.afterDeletions", "write.removeJournal"})
            cases.push_back({point, commit});
    }
    return cases;
}

// The same write; another program then deletes one of the two branches (HEAD's, once it detached HEAD). Restoring
// creates it again at its tip from before the write and names it, and everything else comes back as before.
class BranchDeletedAfterFailureTest : public WriteRoutineTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(BranchDeletedAfterFailureTest, RestoringCreatesItAgainAndNamesIt)
{
    repository.git({"branch", "topic", "main"});
    const QString b = repository.revParse("main");
    const QMap<QString, QByteArray> before = state();
    deliverChange(*model);
    BranchTipAssignments assignments = assigning("main", rewrittenSHA1);
    assignments.backgroundAssignments.push_back({branch("topic"), commit(rewrittenSHA1), commit(b)});
    GCFailureInjection::arm(QStringLiteral("write.HEAD"));
    EXPECT_ANY_THROW(model->write(onBranch("main"), assignments, std::nullopt, Mutation::primary(), std::nullopt,
                                  QStringLiteral("rewriting"), nullptr));
    const QString deleted = QString::fromLatin1(GetParam());
    if (deleted == "main")
        repository.git({"checkout", "-q", "--detach"});
    repository.git({"branch", "-q", "-D", deleted});

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    VirtualizedRepository::OutsideChanges expected;
    expected.deletedBranches = {{deleted, b, rewrittenSHA1}};
    EXPECT_EQ(model->changesOutside(*journal), expected);
    EXPECT_EQ(model->restoreSavedChanges(*journal), expected);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(reflogSubject(deleted), QStringLiteral("Quilvo: restoring saved changes"));
}

INSTANTIATE_TEST_SUITE_P(Branches, BranchDeletedAfterFailureTest, ::testing::Values("topic", "main"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(
    AfterTheJournal, CommitAfterCrashTest, ::testing::ValuesIn(commitAfterCrashCases()),
    [](const ::testing::TestParamInfo<CommitAfterCrashCase>& info) {
        return pointName(info.param.point)
            + (info.param.commit == TheirCommit::wholeStage ? "_WholeStage" : "_TheirFileOnly");
    });

} // namespace
