#include "RepositoryTestSupport.h"

#include "gitkit/GCError.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "tests/support/QtPrinters.h"

#include <QFile>

#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// ---- HEAD and the stage ----

TEST_F(RepositoryModelTest, UnbornHeadHasNoChainNoCommitAndNoMerges)
{
    const auto model = openModel();
    EXPECT_TRUE(model->headCommitChain().empty());
    EXPECT_FALSE(model->headCommit());
    EXPECT_TRUE(model->readPhysicalHeadCommits().isEmpty());
    EXPECT_TRUE(model->history().initialCommitList().empty());
}

TEST_F(RepositoryModelTest, HeadCommitChainFollowsFirstParents)
{
    commitMergedSideBranch();
    const auto model = openModel();
    QStringList chain;
    for (const GCCommit& commit : model->headCommitChain())
        chain.append(commit.SHA1());
    EXPECT_EQ(chain, gitFirstParentChain());
    EXPECT_EQ(model->headCommit()->SHA1(), repository.revParse("HEAD"));
}

TEST_F(RepositoryModelTest, ReadIndexIsACopyAndWriteIndexReplacesTheStage)
{
    repository.commitFiles("A", {{"a", "1"}});
    const auto model = openModel();
    const GCIndex copy = model->readIndex();
    repository.writeFile("b", "2");
    repository.git({"add", "b"});
    EXPECT_EQ(copy.entryCount(), 1u);
    EXPECT_EQ(model->readIndex().entryCount(), 2u);

    // Writing the earlier copy makes it the stage again.
    model->writeIndex(copy);
    EXPECT_EQ(repository.git({"ls-files"}), "a");
}

// Opening a window reads the stage several times: an index file that stayed as it was is read once.
TEST_F(RepositoryModelTest, AnUnchangedStageIsReadOnce)
{
    repository.commitFiles("A", {{"a", "1"}});
    const QByteArray indexPath = QFile::encodeName(repository.gitDirectory() + "/index");
    const auto settle = [&] {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 10, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, indexPath.constData(), times, 0), 0);
    };
    settle();
    const auto model = openModel();
    const GCIndex first = model->readIndex();
    EXPECT_EQ(model->readIndex(), first);

    // A stage written again is read again, also when its file is dated back.
    repository.writeFile("b", "2");
    repository.git({"add", "b"});
    const GCIndex written = model->readIndex();
    EXPECT_NE(written, first);
    EXPECT_EQ(written.entryCount(), 2u);
    settle();
    EXPECT_EQ(model->readIndex().entryCount(), 2u);
    EXPECT_EQ(first.entryCount(), 1u);
}

// An index file written a moment ago (a fresh clone opened at once) is read once for the opening too, but only
// until a change is noticed: its stat data alone may not tell a rewrite within the same moment.
TEST_F(RepositoryModelTest, AStageIsReadOnceUntilItsFileChangesHoweverSoon)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.writeFile("b", "2");
    repository.git({"add", "b"});
    const auto model = openModel();
    const GCIndex first = model->readIndex();
    EXPECT_EQ(model->readIndex(), first);

    // The checksum ending the file says its content is the one read, however fresh the file.
    model->liveRepository().notifyWorkingDirectoryChanged();
    model->liveRepository().flushUpdateTimer();
    EXPECT_EQ(model->readIndex(), first);

    repository.writeFile("c", "3");
    repository.git({"add", "c"});
    const GCIndex afterWrite = model->readIndex();
    EXPECT_NE(afterWrite, first);
    EXPECT_EQ(afterWrite.entryCount(), 3u);
}

class ConflictTest : public RepositoryModelTest {
protected:
    // A - B  main ("f" = "main"), A - C  side ("f" = "side"), merged into a conflict on "f"
    void makeConflict()
    {
        repository.commitFiles("A", {{"f", "base"}, {"g", "1"}});
        repository.git({"checkout", "-q", "-b", "side"});
        repository.commitFiles("C", {{"f", "side"}});
        repository.git({"checkout", "-q", "main"});
        repository.commitFiles("B", {{"f", "main"}});
        ASSERT_NE(repository.gitExitCode({"merge", "-q", "side"}), 0);
    }
};

TEST_F(ConflictTest, ConflictedFilesComeFromTheWorkingDirectory)
{
    makeConflict();
    const auto model = openModel();
    const GCIndex index = model->readIndex();
    repository.writeFile("f", "resolved");
    model->addConflictedFilesFromWorkingDirectory(index);
    const auto entry = fileEntry(index, "f");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->first, repository.git({"hash-object", "f"}));
    EXPECT_EQ(fileEntry(index, "g")->first, repository.revParse("HEAD:g"));
}

TEST_F(ConflictTest, IndexWithoutTheConflictedPathFails)
{
    makeConflict();
    const auto model = openModel();
    const GCIndex empty = model->liveRepository().createInMemoryIndex();
    EXPECT_THROW(model->addConflictedFilesFromWorkingDirectory(empty), GCError);
}

// ---- Behind and ahead of the upstream ----

// Every case starts from A - B - C  main, with a remote "origin".
struct UpstreamCase {
    const char* name;
    std::function<void(TemporaryRepository&)> arrange;
    /// Whether `git rev-list --left-right --count` is the oracle; otherwise the counts are (0, 0).
    bool gitIsOracle;
};

void PrintTo(const UpstreamCase& upstreamCase, std::ostream* out)
{
    *out << upstreamCase.name;
}

void trackOriginMain(TemporaryRepository& repository, const QString& revision)
{
    repository.git({"update-ref", "refs/remotes/origin/main", repository.revParse(revision)});
    repository.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
}

// Commits on a branch of its own from `base`, and returns its tip.
QString commitsFrom(TemporaryRepository& repository, const QString& base, int count, const QString& label)
{
    repository.git({"checkout", "-q", "-b", label, base});
    for (int index = 0; index < count; ++index)
        repository.commitFiles(label + QString::number(index), {{label, QByteArray::number(index)}});
    const QString tip = repository.revParse("HEAD");
    repository.git({"checkout", "-q", "main"});
    return tip;
}

const UpstreamCase upstreamCases[] = {
    {"Equal", [](TemporaryRepository& r) { trackOriginMain(r, "main"); }, true},
    {"Ahead", [](TemporaryRepository& r) { trackOriginMain(r, "main~2"); }, true},
    {"Behind", [](TemporaryRepository& r) { trackOriginMain(r, commitsFrom(r, "main", 3, "up")); }, true},
    {"Diverged",
     [](TemporaryRepository& r) {
         const QString upstream = commitsFrom(r, "main~1", 4, "up");
         r.commitFiles("X", {{"x", "1"}});
         trackOriginMain(r, upstream);
     },
     true},
    {"MergedUpstream",
     [](TemporaryRepository& r) {
         const QString upstream = commitsFrom(r, "main~2", 2, "up");
         r.git({"merge", "-q", "--no-ff", "-m", "merge", upstream});
         trackOriginMain(r, upstream);
     },
     true},
    // The branch merged its upstream and the upstream merged the branch: two merge bases, and commits that each
    // side holds are not counted on either.
    {"CrissCrossMerges",
     [](TemporaryRepository& r) {
         const QString taken = commitsFrom(r, "main~1", 1, "up");
         const QString mainTip = r.revParse("main");
         r.git({"merge", "-q", "--no-ff", "-m", "take up", taken});
         r.commitFiles("X", {{"x", "1"}});
         r.git({"checkout", "-q", "up"});
         r.git({"merge", "-q", "--no-ff", "-m", "take main", mainTip});
         r.commitFiles("U", {{"u", "1"}});
         const QString upstream = r.revParse("HEAD");
         r.git({"checkout", "-q", "main"});
         trackOriginMain(r, upstream);
     },
     true},
    {"NoUpstream", [](TemporaryRepository&) { }, false},
    {"LocalUpstream",
     [](TemporaryRepository& r) {
         commitsFrom(r, "main~1", 1, "other");
         r.git({"branch", "-q", "--set-upstream-to=other", "main"});
     },
     false},
    {"UnrelatedUpstream",
     [](TemporaryRepository& r) {
         r.git({"checkout", "-q", "--orphan", "lonely"});
         r.commitFiles("lonely", {{"lonely", "1"}});
         const QString tip = r.revParse("HEAD");
         r.git({"checkout", "-q", "-f", "main"});
         trackOriginMain(r, tip);
     },
     true},
};

class BehindAheadTest : public RepositoryModelTest, public ::testing::WithParamInterface<UpstreamCase> { };

TEST_P(BehindAheadTest, CountsAsGitDoes)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    repository.commitFiles("C", {{"c", "1"}});
    repository.git({"remote", "add", "origin", repository.path() + "/nowhere"});
    GetParam().arrange(repository);
    const auto model = openModel();

    VirtualizedRepository::BehindAheadCounts expected;
    if (GetParam().gitIsOracle) {
        const QStringList counts = repository.git({"rev-list", "--left-right", "--count", "origin/main...main"}).split('\t');
        expected = {counts[0].toInt(), counts[1].toInt()};
    }
    const GCLocalBranch main = model->liveRepository().findLocalBranchWithName("main");
    EXPECT_EQ(model->headBehindAheadCounts(main), expected);
    EXPECT_EQ(model->cachedHeadBehindAheadCounts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Upstreams, BehindAheadTest, ::testing::ValuesIn(upstreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepositoryModelTest, CountsOfBranchThatIsGoneFailAndDetachedHeadHasNone)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    repository.git({"remote", "add", "origin", repository.path() + "/nowhere"});
    trackOriginMain(repository, "main~1");
    repository.git({"branch", "-q", "doomed"});
    const auto model = openModel();
    EXPECT_EQ(model->cachedHeadBehindAheadCounts(), (VirtualizedRepository::BehindAheadCounts{0, 1}));

    const GCLocalBranch doomed = model->liveRepository().findLocalBranchWithName("doomed");
    repository.git({"branch", "-q", "-D", "doomed"});
    deliverChange(*model);
    EXPECT_THROW(model->headBehindAheadCounts(doomed), GitError);

    repository.git({"checkout", "-q", "--detach"});
    deliverChange(*model);
    EXPECT_EQ(model->cachedHeadBehindAheadCounts(), VirtualizedRepository::BehindAheadCounts{});
}

} // namespace
