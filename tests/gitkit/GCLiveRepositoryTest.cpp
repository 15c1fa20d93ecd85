/*
 * Runs GCLiveRepository against real Git repositories on disk: a test changes a fixture with git
 * commands or file writes, then compares the history, the working directory snapshot or the set of
 * watched folders with what Git itself reports. Some notice tests pass in a hand-driven watcher
 * and timer, so a change is delivered by a call, gathered until the timer fires or is flushed, and
 * then counted through a recording delegate. The closing tests use the default environment and run
 * the event loop until the change shows up. Most snapshot checks need a first
 * updateWorkingDirectoryCache(), because later looks are counted or compared from that point.
 */
#include "gitkit/GCError.h"
#include "gitkit/GCLiveRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A watcher and a timer that do nothing by themselves: the test says when a change arrives and when time is up.
class ManualWatcher : public GCChangeWatcher {
public:
    // Appends without dropping duplicates, so a folder registered twice appears twice. The large
    // tree test relies on this when it compares the list's size with that of a set made from it.
    void addPaths(const QStringList& paths) override { watched += paths; }
    void removePaths(const QStringList& paths) override
    {
        // Takes out every copy of the path, so a folder that was registered twice is not left half
        // watched.
        for (const QString& path : paths)
            watched.removeAll(path);
    }
    QStringList watchedPaths() const override { return watched; }
    // Calls the handler directly: whatever the repository does at once on a notice is done when
    // this returns, and can be checked on the next line.
    void change(const QString& path) { onChange(path); }
    QStringList watched;
};

class ManualTimer : public GCUpdateTimer {
public:
    // The interval is ignored, and starting a running timer changes nothing, so several notices in
    // a row still end in one timeout.
    void start(int) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void fire()
    {
        // Cleared before the callback, as a single-shot timer would be. If the handler starts the
        // timer again, it stays active; clearing it afterwards would lose that restart.
        active = false;
        onTimeout();
    }
    bool active = false;
};

// Counts what the repository reports. The size of cacheSeconds serves as the number of looks at
// the working directory; the durations themselves are not compared, since they depend on the
// machine.
class RecordingDelegate : public GCLiveRepositoryDelegate {
public:
    void repositoryDidChange(GCLiveRepository&) override { ++changes; }
    void repositoryDidUpdateWorkingDirectoryCache(GCLiveRepository&, double seconds) override { cacheSeconds.append(seconds); }
    int changes = 0;
    QList<double> cacheSeconds;
};

// Keeps plain pointers to the watcher and timer so that a test can drive them after the repository
// has taken them over. The pointers are good only while their new owner lives.
struct ManualEnvironment {
    ManualWatcher* watcher = new ManualWatcher;
    ManualTimer* timer = new ManualTimer;
    // Hands ownership over, so it may be called only once for each ManualEnvironment: a second
    // call would give the same two objects a second owner.
    GCLiveRepository::Environment take()
    {
        return {std::unique_ptr<GCChangeWatcher>(watcher), std::unique_ptr<GCUpdateTimer>(timer)};
    }
};

// Needs a snapshot to be present, as the content is dereferenced unchecked; callers that may run
// while it is dropped test workingDirectoryContent() first. An empty result means the path is not
// in the snapshot.
std::optional<GCIndexFile> snapshotFile(const GCLiveRepository& repository, const char* path)
{
    return repository.workingDirectoryContent()->fileAtPath(QByteArray(path));
}

// Runs the event loop in slices of at most 50 ms until the condition holds or the time is up. The
// condition is asked repeatedly, so it must be cheap and free of side effects.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The loop ends either because the condition holds or because time ran out; asking again tells
    // the two apart.
    return condition();
}

}

// History snapshot ------------------------------------------------------------------------------------------------

TEST(GCLiveRepositoryOpening, AGitDirectoryOpenedDirectlyOpensOnlyTheWorkTreeItNames)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    QTemporaryDir outside;
    const QString gitDirectory = QDir(outside.path()).filePath("crlf.git");
    // Moves the Git directory out of its work tree, leaving the files behind in fixture.path().
    // Its new parent folder is the wrong answer that the checks below rule out.
    ASSERT_TRUE(QDir().rename(fixture.gitDirectory(), gitDirectory));

    // Not bare and no work tree named: refused, as Git refuses it; the folder around it is never taken instead.
    try {
        // Expected to throw. The lines after it run only if it returned, and open the repository
        // again just to name the folder it chose in the failure message.
        GCLiveRepository::openExisting(gitDirectory);
        ADD_FAILURE() << "opened with the working directory "
                      << GCLiveRepository::openExisting(gitDirectory)->workingDirectoryPath().toStdString();
    } catch (const GCError& error) {
        EXPECT_EQ(error.code(), GCErrorCodeBareRepository);
        EXPECT_TRUE(error.message().contains("crlf.git")) << error.message().toStdString();
    }

    runGit(gitDirectory, {"config", "core.worktree", fixture.path()});
    const auto named = GCLiveRepository::openExisting(gitDirectory);
    // Both sides are made canonical because a temporary folder may be reached through a symbolic
    // link, and the same folder would then have two spellings.
    EXPECT_EQ(QFileInfo(named->workingDirectoryPath()).canonicalFilePath(), QFileInfo(fixture.path()).canonicalFilePath());
    EXPECT_FALSE(named->isBare());

    // The work tree has to go before core.bare is set, since Git rejects a configuration that has
    // both.
    runGit(gitDirectory, {"config", "--unset", "core.worktree"});
    runGit(gitDirectory, {"config", "core.bare", "true"});
    EXPECT_TRUE(GCLiveRepository::openExisting(gitDirectory)->isBare());
}

TEST(GCLiveRepositoryHistory, ReadsHeadAndParentsOnDemand)
{
    // A - B  main
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a", "1"}});
    const QString b = fixture.commitFiles("B", {{"a", "2"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    const GCHistory& history = repository->history();
    ASSERT_TRUE(history.HEADCommit());
    EXPECT_EQ(history.HEADCommit()->SHA1(), b);
    EXPECT_EQ(history.HEADBranchName(), QString("main"));
    // HEADCommit() gives the commit; its place in the history, with the parents, is looked up
    // separately through historyCommitForCommit().
    const auto parents = history.historyCommitForCommit(*history.HEADCommit())->parents();
    ASSERT_EQ(parents.size(), 1);
    EXPECT_EQ(parents.first().SHA1(), a);
    EXPECT_TRUE(history.historyCommitForCommit(parents.first())->parents().isEmpty());

    fixture.git({"checkout", "-q", "--detach", a});
    // No flush follows: the next call to history() must already show the HEAD that was moved to A.
    repository->notifyRepositoryChanged();
    EXPECT_TRUE(repository->history().isHEADDetached());
    EXPECT_EQ(repository->history().HEADCommit()->SHA1(), a);
}

TEST(GCLiveRepositoryHistory, KnowsHEADsBranchItsUpstreamAndHowFarApartTheyAre)
{
    // A - B - C - D  main
    //      `- E      origin/main
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    const QString b = fixture.commitFiles("B", {{"a", "2"}});
    fixture.commitFiles("C", {{"a", "3"}});
    const QString d = fixture.commitFiles("D", {{"a", "4"}});
    // commit-tree writes E with B's tree and B as its parent without touching HEAD, the index or
    // the files, so main stays at D while a second line of history appears.
    const QString e = fixture.git({"commit-tree", "-p", b, "-m", "E", b + "^{tree}"});
    // Nothing is fetched, so the address need not exist. The remote has to be configured for Git
    // to accept origin/main as an upstream.
    fixture.git({"remote", "add", "origin", fixture.path() + "/nowhere.git"});
    fixture.git({"update-ref", "refs/remotes/origin/main", e});
    fixture.git({"branch", "-q", "--set-upstream-to=origin/main"});
    fixture.git({"branch", "-q", "plain", b});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    const GCHistory& history = repository->history();

    const auto head = history.HEADBranch();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->name(), QString("main"));
    EXPECT_EQ(head->tipSHA1(), d);
    const auto branch = history.historyLocalBranchForLocalBranch(*head);
    ASSERT_TRUE(branch && branch->remoteUpstream);
    EXPECT_EQ(branch->tipCommit->SHA1(), d);
    EXPECT_EQ(branch->remoteUpstream->name, QString("origin/main"));
    EXPECT_EQ(branch->remoteUpstream->tipCommit->SHA1(), e);
    const GCCommit base = repository->findCommitWithSHA1(b);
    // Counts the commits from the tip down to the base, leaving the base out: D and C give 2 for
    // main, and E alone gives 1 for origin/main. Main is thus two ahead and one behind.
    EXPECT_EQ(history.countAncestorCommitsFromCommit(*branch->tipCommit, base), 2);
    EXPECT_EQ(history.countAncestorCommitsFromCommit(*branch->remoteUpstream->tipCommit, base), 1);

    // The branch value is put together by hand, and the lookup goes by its name: "plain" is found
    // and has no upstream, while "none" yields nothing although the same valid commit is passed
    // with it.
    const auto plain = history.historyLocalBranchForLocalBranch(GCLocalBranch(repository->sharedHandle(), "refs/heads/plain", base.id()));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->hasUpstream());
    EXPECT_FALSE(history.historyLocalBranchForLocalBranch(GCLocalBranch(repository->sharedHandle(), "refs/heads/none", base.id())));

    // HEAD stays on commit D, where main also points. HEADBranch() must still be empty, because a
    // branch at the same commit is not a branch that HEAD names.
    fixture.git({"checkout", "-q", "--detach"});
    repository->notifyRepositoryChanged();
    EXPECT_FALSE(repository->history().HEADBranch());
}

TEST(GCLiveRepositoryHistory, KnowsAnUnbornBranch)
{
    // Without a commit, HEAD names refs/heads/trunk but no such reference exists yet. The name can
    // therefore be told while HEADBranch(), which needs a tip, is empty.
    TemporaryRepository fixture(QStringLiteral("trunk"));
    auto repository = GCLiveRepository::openExisting(fixture.path());
    EXPECT_TRUE(repository->history().isHEADUnborn());
    EXPECT_EQ(repository->history().HEADBranchName(), QString("trunk"));
    EXPECT_FALSE(repository->history().HEADBranch());
}

// A submodule: the inner repository with two commits, added at its second ("Submodule" commit) as `git submodule add`
// does, its own Git directory under the outer one's "modules".
struct SubmoduleFixture {
    TemporaryRepository inner;
    TemporaryRepository outer;
    // The two commits of the inner repository. The outer one records the second, so checking out
    // the first is a real move that `git status` reports.
    QString first;
    QString second;

    SubmoduleFixture()
    {
        first = inner.commitFiles("Inner", {{"x.txt", "x\n"}});
        second = inner.commitFiles("Next", {{"x.txt", "y\n"}});
        outer.commitFiles("Base", {{"a.txt", "a\n"}});
        // Git refuses by default to clone a submodule from a local path; the setting lifts that
        // for this one command.
        outer.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path(), "sub"});
        outer.commitAll("Submodule");
    }
    // Needs a repository in "sub". In an empty folder Git would search upwards and answer for the
    // outer repository, which is why the test reads the index instead when the submodule is not
    // initialised.
    QString inSubmodule(const QStringList& arguments) const { return runGit(outer.filePath("sub"), arguments); }
    // The line reads "160000 <id> 0", a tab and "sub". Split at spaces, field 0 is the mode and
    // field 1 the commit id, which is what is returned.
    QString staged() const { return outer.git({"ls-files", "-s", "sub"}).section(u' ', 1, 1); }
};

struct SubmoduleCheckoutCase {
    // Also becomes the test's name through the generator at the end of the instantiation, so it
    // must be unique and made of letters, digits or underscores.
    const char* name;
    std::function<void(SubmoduleFixture&)> change;
    QString status;  // what `git status --porcelain` says of it
};

// Found by GoogleTest through the argument's type; without it, a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const SubmoduleCheckoutCase& testCase, std::ostream* os) { *os << testCase.name; }

class SubmoduleSnapshot : public ::testing::TestWithParam<SubmoduleCheckoutCase> {};

// The snapshot holds a submodule at the commit its folder has checked out, as `git add sub` would stage it; a folder
// without a repository keeps what the index says.
TEST_P(SubmoduleSnapshot, HoldsTheCommitItsFolderHasCheckedOut)
{
    SubmoduleFixture fixture;
    auto repository = GCLiveRepository::openExisting(fixture.outer.path());
    // A first look before the change, so that the later result cannot be right merely because
    // nothing had been read yet.
    repository->updateWorkingDirectoryCache();
    ASSERT_EQ(snapshotFile(*repository, "sub")->SHA1, fixture.second);

    GetParam().change(fixture);
    EXPECT_EQ(fixture.outer.git({"status", "--porcelain"}), GetParam().status);
    // This test does not run the event loop itself, so the change is announced by hand before the
    // second look.
    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    const std::optional<GCIndexFile> file = snapshotFile(*repository, "sub");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->mode, GCFileMode::commit);
    // Checks for existence only, because ".git" is a file pointing into the outer repository's
    // "modules" for an added submodule, but a folder for one cloned in place.
    const bool initialised = QFileInfo::exists(fixture.outer.filePath("sub/.git"));
    EXPECT_EQ(file->SHA1, initialised ? fixture.inSubmodule({"rev-parse", "HEAD"}) : fixture.staged());

    // What `git add sub` stages is what the snapshot holds.
    fixture.outer.git({"add", "sub"});
    EXPECT_EQ(fixture.staged(), file->SHA1);
}

// The cases differ in where the checked out commit has to be read from: HEAD itself, a loose
// branch file, the packed references, a chain of symbolic references, or the index. In " M sub"
// the blank first column means nothing new is staged; the M says the folder's commit differs from
// the staged one.
INSTANTIATE_TEST_SUITE_P(
    Submodules, SubmoduleSnapshot,
    ::testing::Values(
        SubmoduleCheckoutCase {"Unchanged", [](SubmoduleFixture&) {}, ""},
        SubmoduleCheckoutCase {"DetachedAtAnotherCommit",
                               [](SubmoduleFixture& f) { f.inSubmodule({"checkout", "-q", f.first}); }, " M sub"},
        SubmoduleCheckoutCase {"DetachedAtTheSameCommit",
                               [](SubmoduleFixture& f) { f.inSubmodule({"checkout", "-q", "--detach"}); }, ""},
        SubmoduleCheckoutCase {"ACommitOnItsBranch",
                               [](SubmoduleFixture& f) { f.inSubmodule({"commit", "-q", "--allow-empty", "-m", "More"}); },
                               " M sub"},
        SubmoduleCheckoutCase {"ACommitOnAPackedBranch",
                               [](SubmoduleFixture& f) {
                                   f.inSubmodule({"commit", "-q", "--allow-empty", "-m", "More"});
                                   // Moves the branch into packed-refs and deletes its own file,
                                   // so following HEAD to refs/heads/main finds no file there.
                                   f.inSubmodule({"pack-refs", "--all", "--prune"});
                               },
                               " M sub"},
        SubmoduleCheckoutCase {"ABranchNamingAnother",
                               [](SubmoduleFixture& f) {
                                   // HEAD names alias, alias names older, and older holds the
                                   // first commit: two symbolic steps must be followed. Stopping
                                   // after one would give a reference name instead of a commit id.
                                   f.inSubmodule({"branch", "-q", "older", f.first});
                                   f.inSubmodule({"symbolic-ref", "refs/heads/alias", "refs/heads/older"});
                                   f.inSubmodule({"symbolic-ref", "HEAD", "refs/heads/alias"});
                               },
                               " M sub"},
        SubmoduleCheckoutCase {"NotInitialised",
                               [](SubmoduleFixture& f) { f.outer.git({"submodule", "deinit", "-q", "-f", "sub"}); }, ""},
        SubmoduleCheckoutCase {"ARepositoryFolderOfItsOwn",
                               [](SubmoduleFixture& f) {
                                   // A repository cloned in place and added as it is keeps its ".git" folder.
                                   f.outer.git({"submodule", "deinit", "-q", "-f", "sub"});
                                   QDir(f.outer.filePath("sub")).removeRecursively();
                                   f.outer.git({"clone", "-q", f.inner.path(), "sub"});
                                   // The fresh clone stands at the second commit, which is the
                                   // staged one; moving to the first makes the difference that the
                                   // status shows.
                                   runGit(f.outer.filePath("sub"), {"checkout", "-q", f.first});
                               },
                               " M sub"}),
    [](const ::testing::TestParamInfo<SubmoduleCheckoutCase>& info) { return std::string(info.param.name); });

// Change notices --------------------------------------------------------------------------------------------------

TEST(GCLiveRepositoryNotices, GathersChangesUntilTheTimerFiresOrIsFlushed)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    ManualEnvironment environment;
    auto repository = GCLiveRepository::openExisting(fixture.path(), environment.take());
    RecordingDelegate delegate;
    repository->setDelegate(&delegate);
    // The Git directory is watched from the opening on, before any look at the working directory.
    EXPECT_TRUE(environment.watcher->watched.contains(fixture.gitDirectory()));

    // The first of the two looks counted below; the timer causes the other.
    repository->updateWorkingDirectoryCache();
    environment.watcher->change(fixture.gitDirectory() + "/refs/heads");
    EXPECT_TRUE(repository->workingDirectoryContent());  // a moved branch leaves the files as they are
    environment.watcher->change(fixture.gitDirectory() + "/info");
    EXPECT_FALSE(repository->workingDirectoryContent());  // ignore rules may have changed
    environment.watcher->change(fixture.path());
    EXPECT_TRUE(environment.timer->active);
    EXPECT_EQ(delegate.changes, 0);
    environment.timer->fire();
    // Three notices came in, but the delegate hears of them once.
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_EQ(delegate.cacheSeconds.size(), 2);
    EXPECT_TRUE(repository->workingDirectoryContent());

    repository->notifyWorkingDirectoryChanged();
    EXPECT_EQ(delegate.changes, 1);
    // Does at once what the timeout would have done and leaves the timer stopped, so the same
    // change is not reported a second time.
    repository->flushUpdateTimer();
    EXPECT_EQ(delegate.changes, 2);
    EXPECT_FALSE(environment.timer->active);
    repository->flushUpdateTimer();  // nothing pending
    EXPECT_EQ(delegate.changes, 2);
}

// Watching each folder of a large tree is a system call each: they are watched a part per turn of the main thread,
// always the folders the last look found.
TEST(GCLiveRepositoryNotices, TheFoldersOfALargeTreeAreWatchedAPartPerTurn)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    for (int folder = 0; folder < 600; ++folder)
        fixture.writeFile(QStringLiteral("many/d%1/f.txt").arg(folder), "x\n");
    ManualEnvironment environment;
    GCLiveRepository::Environment taken = environment.take();
    // Shared with the repository, so the test can still advance it and read its queue after the
    // repository is destroyed.
    const auto scheduler = std::make_shared<ManualScheduler>();
    taken.scheduler = scheduler;
    auto repository = GCLiveRepository::openExisting(fixture.path(), std::move(taken));
    // Counts the watched folders directly below the given one whose names are "d" and a number;
    // the folder itself does not match. The path is escaped because it may contain characters that
    // mean something in a pattern.
    const auto watchedUnder = [&](const QString& folder) {
        const QStringList& watched = environment.watcher->watched;
        return watched.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(fixture.filePath(folder)) + QStringLiteral("/d\\d+$"))).size();
    };

    repository->updateWorkingDirectoryCache();
    // The look itself watches a first part of the 600 folders and leaves the rest to the
    // scheduler, so the count must lie strictly between 0 and 600.
    const qsizetype first = watchedUnder(QStringLiteral("many"));
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 600);
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_GT(watchedUnder(QStringLiteral("many")), first);
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(watchedUnder(QStringLiteral("many")), 600);
    // A list as long as the set made from it holds no path twice.
    EXPECT_EQ(environment.watcher->watched.size(), QSet<QString>(environment.watcher->watched.begin(), environment.watcher->watched.end()).size());

    // Folders gone before their part came are never watched; those that stayed are watched once.
    for (int folder = 0; folder < 600; ++folder)
        fixture.writeFile(QStringLiteral("more/d%1/f.txt").arg(folder), "x\n");
    repository->notifyWorkingDirectoryChanged();
    repository->flushUpdateTimer();
    // Some of the new folders must still be waiting here; otherwise their removal would only test
    // folders that are already watched.
    ASSERT_LT(watchedUnder(QStringLiteral("more")), 600);
    QDir(fixture.filePath(QStringLiteral("more"))).removeRecursively();
    // This folder was watched long ago, so it covers the other half: a watch that exists has to be
    // taken back, leaving 599 of 600.
    QDir(fixture.filePath(QStringLiteral("many/d7"))).removeRecursively();
    repository->notifyWorkingDirectoryChanged();
    repository->flushUpdateTimer();
    // Gives any part still queued from the earlier look the time to run, so a folder that is gone
    // would show up in the counts if it were registered late.
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(watchedUnder(QStringLiteral("more")), 0);
    EXPECT_EQ(watchedUnder(QStringLiteral("many")), 599);
    EXPECT_FALSE(environment.watcher->watched.contains(fixture.filePath(QStringLiteral("many/d7"))));
    EXPECT_EQ(environment.watcher->watched.size(), QSet<QString>(environment.watcher->watched.begin(), environment.watcher->watched.end()).size());

    // A repository closed with parts still to come leaves them undone.
    for (int folder = 0; folder < 600; ++folder)
        fixture.writeFile(QStringLiteral("last/d%1/f.txt").arg(folder), "x\n");
    repository->notifyWorkingDirectoryChanged();
    repository->flushUpdateTimer();
    // Without waiting parts, closing the repository would prove nothing.
    ASSERT_GT(scheduler->pendingCount(), 0);
    // Destroys the watcher and timer along with the repository, so from here on only the scheduler
    // may be read.
    repository.reset();
    // Whatever is still queued runs now, with its repository gone; it must do no work and queue
    // nothing further.
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

// The watcher only says when to look: what is tracked, and so what is ignored, comes from the index.
TEST(GCLiveRepositoryNotices, AChangedIndexOrTheProgramsOwnWriteDecideWhetherToLookAgain)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{".gitignore", "*.log\n"}, {"a", "1"}});
    fixture.writeFile("kept.log", "log\n");
    ManualEnvironment environment;
    auto repository = GCLiveRepository::openExisting(fixture.path(), environment.take());
    RecordingDelegate delegate;
    repository->setDelegate(&delegate);
    repository->updateWorkingDirectoryCache();
    EXPECT_FALSE(snapshotFile(*repository, "kept.log"));

    // Forces the ignored file into the index. The file does not change, so only a look that reads
    // the index again can tell that it is now tracked.
    fixture.git({"add", "-f", "kept.log"});
    environment.watcher->change(fixture.gitDirectory());
    repository->flushUpdateTimer();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_TRUE(snapshotFile(*repository, "kept.log"));
    // kept.log was the one file matching *.log, and a tracked file does not count as ignored.
    EXPECT_TRUE(repository->existingIgnoredPaths()->isEmpty());

    // Moving a branch keeps the snapshot; so does a notice that comes after a look that already saw the change.
    const qsizetype looks = delegate.cacheSeconds.size();
    fixture.git({"commit", "-q", "-m", "B"});
    repository->notifyReferencesChanged();
    repository->flushUpdateTimer();
    EXPECT_EQ(delegate.cacheSeconds.size(), looks);
    EXPECT_EQ(repository->history().HEADCommit()->SHA1(), fixture.revParse("HEAD"));
    fixture.writeFile("new.txt", "new\n");
    repository->notifyWorkingDirectoryChanged();
    // This look already includes new.txt. The flush after it still has the notice pending but
    // finds the snapshot up to date, so the count rises by one and not by two.
    repository->updateWorkingDirectoryCache();
    repository->flushUpdateTimer();
    EXPECT_EQ(delegate.cacheSeconds.size(), looks + 1);
    EXPECT_TRUE(snapshotFile(*repository, "new.txt"));
}

// A fetch writes FETCH_HEAD beside the index: the working directory is looked at again only when what shapes the
// look there (the index, the configuration) changed.
TEST(GCLiveRepositoryNotices, AWriteBesideTheIndexAndConfigurationKeepsTheSnapshot)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}, {"b.txt", "b\n"}});
    ManualEnvironment environment;
    auto repository = GCLiveRepository::openExisting(fixture.path(), environment.take());
    RecordingDelegate delegate;
    repository->setDelegate(&delegate);
    repository->updateWorkingDirectoryCache();
    // Announces a change in the Git directory, handles it at once, and returns the number of looks
    // so far. Comparing it with an earlier count shows whether that one notice caused another
    // look.
    const auto noticeInGitDirectory = [&] {
        environment.watcher->change(fixture.gitDirectory());
        repository->flushUpdateTimer();
        return delegate.cacheSeconds.size();
    };

    const qsizetype looks = delegate.cacheSeconds.size();
    fixture.writeFile(".git/FETCH_HEAD", fixture.revParse("HEAD").toUtf8() + "\t\tbranch 'main' of elsewhere\n");
    // A second file written next to the index, which like FETCH_HEAD has no bearing on which files
    // are found.
    fixture.git({"update-ref", "ORIG_HEAD", "HEAD"});
    EXPECT_EQ(noticeInGitDirectory(), looks);
    EXPECT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(delegate.changes, 1);  // the history is read again all the same

    // The configuration decides what a look finds: with core.excludesFile set, b.txt's copy is ignored.
    fixture.writeFile("copy.txt", "b\n");
    fixture.writeFile("excluded", "copy.txt\n");
    EXPECT_EQ(noticeInGitDirectory(), looks);  // a change in the working directory comes with its own notice
    fixture.git({"config", "core.excludesFile", fixture.filePath("excluded")});
    // The index is as before; the changed configuration alone causes this look.
    EXPECT_EQ(noticeInGitDirectory(), looks + 1);
    EXPECT_FALSE(snapshotFile(*repository, "copy.txt"));

    // Now the index changes while the configuration stays. Once tracked, copy.txt is in the
    // snapshot although the exclude file still names it.
    fixture.git({"add", "-f", "copy.txt"});
    EXPECT_EQ(noticeInGitDirectory(), looks + 2);
    EXPECT_TRUE(snapshotFile(*repository, "copy.txt"));
}

TEST(GCLiveRepositoryNotices, SuspendedHistoryIsNotReadAgainUntilResumed)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a", "1"}});
    ManualEnvironment environment;
    auto repository = GCLiveRepository::openExisting(fixture.path(), environment.take());
    RecordingDelegate delegate;
    repository->setDelegate(&delegate);

    repository->suspendHistoryUpdates();
    EXPECT_TRUE(repository->areHistoryUpdatesSuspended());
    const QString b = fixture.commitFiles("B", {{"a", "2"}});
    repository->notifyRepositoryChanged();
    repository->flushUpdateTimer();
    // The delegate is still told while updates are suspended; only the history keeps its old
    // state, with HEAD at A.
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_EQ(repository->history().HEADCommit()->SHA1(), a);

    // No new notice is given here: the change that arrived during the suspension is remembered,
    // and the flush below reads B and reports a second time.
    repository->resumeHistoryUpdates();
    EXPECT_FALSE(repository->areHistoryUpdatesSuspended());
    repository->flushUpdateTimer();
    EXPECT_EQ(repository->history().HEADCommit()->SHA1(), b);
    EXPECT_EQ(delegate.changes, 2);
}

TEST(GCLiveRepositoryNotices, AnOutsideCommitProducesANotice)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    RecordingDelegate delegate;
    repository->setDelegate(&delegate);
    repository->updateWorkingDirectoryCache();
    // Handles any events already queued before the outside commit is made.
    QCoreApplication::processEvents();

    const QString b = fixture.commitFiles("B", {{"sub/b", "2"}});
    ASSERT_TRUE(waitUntil([&] { return delegate.changes > 0; }));
    EXPECT_EQ(repository->history().HEADCommit()->SHA1(), b);
    // The snapshot has to be renewed by the time the delegate hears of the change, so a delegate
    // can use it straight away.
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_TRUE(snapshotFile(*repository, "sub/b"));

    // A file created in a folder that appeared since is noticed as well.
    fixture.writeFile("sub/c", "3");
    // The snapshot may be dropped between a notice and the next look; that counts as "not yet" and
    // keeps the wait going.
    EXPECT_TRUE(waitUntil([&] { return repository->workingDirectoryContent() && snapshotFile(*repository, "sub/c"); }));
}

// Moving a submodule's HEAD touches nothing in the working directory's watched folders: its own Git directory says so.
TEST(GCLiveRepositoryNotices, ASubmoduleMovedByAnotherProgramIsNoticed)
{
    SubmoduleFixture fixture;
    auto repository = GCLiveRepository::openExisting(fixture.outer.path());
    RecordingDelegate delegate;
    repository->setDelegate(&delegate);
    repository->updateWorkingDirectoryCache();
    QCoreApplication::processEvents();
    // Waits until the snapshot holds the submodule at the given commit. A dropped snapshot or an
    // absent entry is treated as not there yet, not as a failure.
    auto checkedOut = [&](const QString& commit) {
        return waitUntil([&] {
            const auto file = repository->workingDirectoryContent() ? snapshotFile(*repository, "sub") : std::nullopt;
            return file && file->SHA1 == commit;
        });
    };

    fixture.inSubmodule({"checkout", "-q", fixture.first});
    EXPECT_TRUE(checkedOut(fixture.first));
    // Attaches HEAD to main again, which still points at the second commit, so the snapshot must
    // move back.
    fixture.inSubmodule({"checkout", "-q", "main"});
    EXPECT_TRUE(checkedOut(fixture.second));
    // A commit on its branch moves the branch, not its HEAD file.
    fixture.inSubmodule({"commit", "-q", "--allow-empty", "-m", "More"});
    EXPECT_TRUE(checkedOut(fixture.inSubmodule({"rev-parse", "HEAD"})));
    // The outer index still records the second commit, as noticing a move does not stage it.
    EXPECT_EQ(fixture.outer.git({"status", "--porcelain"}), " M sub");
}

// Editors that save by rewriting the file in place keep its inode and leave the folder's entries alone: the change
// must still be seen, and a watched folder that goes away must not stop the others from reporting.
TEST(GCLiveRepositoryNotices, AFileRewrittenInPlaceAndAFolderRemovedAreNoticed)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1\n"}, {"gone/b", "2\n"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    RecordingDelegate delegate;
    repository->setDelegate(&delegate);
    repository->updateWorkingDirectoryCache();
    QCoreApplication::processEvents();

    const QString path = QDir(fixture.path()).filePath("a");
    // The inode is compared before and after to prove that the file was rewritten in place. A save
    // that replaced the file would change the folder's entries and test an easier path.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    {
        // The inner scope closes the file, so the new content is written out before the second
        // stat and before the wait begins.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("1 edited\n");
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(waitUntil([&] {
        // The expected id comes from Git hashing the file as it is now, so the wait ends only when
        // the snapshot holds the edited content.
        const auto file = repository->workingDirectoryContent() ? snapshotFile(*repository, "a") : std::nullopt;
        return file && file->SHA1 == fixture.git({"hash-object", "a"});
    }));

    // Takes away a folder that held a tracked file, then creates a file in the root: its arrival
    // in the snapshot shows that the remaining watches still work.
    ASSERT_TRUE(QDir(QDir(fixture.path()).filePath("gone")).removeRecursively());
    fixture.writeFile("c", "3\n");
    EXPECT_TRUE(waitUntil([&] { return repository->workingDirectoryContent() && snapshotFile(*repository, "c"); }));
}
