#include "RepositoryTestSupport.h"

#include "AsyncTestSupport.h"
#include "gitkit/GCError.h"
#include "model/MessageOnlyCommit.h"
#include "model/QuilvoError.h"
#include "repository/WorkerThread.h"
#include "tests/support/LetGoLate.h"
#include "tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

// ---- Opening ----

enum class Shape { normal, unborn, detached, merges };

struct OpeningCase {
    const char* name;
    Shape shape;
};

class OpeningTest : public RepositoryModelTest, public ::testing::WithParamInterface<OpeningCase> {
protected:
    // normal, detached:   A - B - C  main (detached: HEAD at B)
    // merges:             A - B ----- M - E  main
    //                      \         /
    //                       C ----- D        side
    void makeShape(Shape shape)
    {
        if (shape == Shape::unborn)
            return;
        if (shape == Shape::merges) {
            commitMergedSideBranch();
            repository.commitFiles("E", {{"e", "1"}});
            return;
        }
        repository.commitFiles("A", {{"a", "1"}});
        repository.commitFiles("B", {{"b", "1"}});
        repository.commitFiles("C", {{"c", "1"}});
        if (shape == Shape::detached)
            repository.git({"checkout", "-q", "--detach", "HEAD~1"});
    }
};

TEST_P(OpeningTest, CachesDescribeTheRepository)
{
    makeShape(GetParam().shape);
    const auto model = openModel();

    const QStringList expectedChain = GetParam().shape == Shape::unborn ? QStringList() : gitFirstParentChain();
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), expectedChain);
    EXPECT_EQ(model->history().initialCommitList(), model->cachedPhysicalHeadCommits());
    EXPECT_FALSE(model->history().repository() == std::nullopt);
    EXPECT_EQ(model->cachedHeadBehindAheadCounts(), VirtualizedRepository::BehindAheadCounts{});
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_TRUE(model->primaryDoughState().isPhysical());
    EXPECT_EQ(gitDataChangeCount(*model), 0);
    EXPECT_EQ(model->liveRepository().delegate(), static_cast<GCLiveRepositoryDelegate*>(model.get()));
    EXPECT_EQ(model->liveRepository().undoManager(), host->undoManager());
    EXPECT_TRUE(model->liveRepository().areAutomaticSnapshotsEnabled());

    if (GetParam().shape == Shape::merges) {
        const PhysicalCommit& merge = model->cachedPhysicalHeadCommits()[1];
        ASSERT_EQ(merge.gcSecondaryParents().size(), 1u);
        // The merge's list is read when asked for, not at opening.
        EXPECT_TRUE(model->cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage().isEmpty());
        const std::vector<PhysicalCommit> mergedIn = model->secondaryAncestorsOfMerge(merge.lineageID());
        EXPECT_EQ(sha1s(mergedIn), repository.git({"rev-list", "--first-parent", "side", "^main~2"}).split('\n'));
        const auto& byMerge = model->cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage();
        ASSERT_EQ(byMerge.size(), 1);
        EXPECT_EQ(byMerge.value(merge.lineageID()), mergedIn);
        const PhysicalCommit& sideTip = mergedIn.front();
        EXPECT_EQ(model->secondaryAncestorWithLineageID(sideTip.lineageID()), sideTip);
    } else {
        EXPECT_TRUE(model->cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OpeningTest,
                         ::testing::Values(OpeningCase{"Normal", Shape::normal}, OpeningCase{"Unborn", Shape::unborn},
                                           OpeningCase{"Detached", Shape::detached}, OpeningCase{"Merges", Shape::merges}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepositoryModelTest, FolderThatIsNotARepositoryGivesNotFoundUnlessCreationWasAsked)
{
    QTemporaryDir folder;
    try {
        openModel(folder.path(), false);
        FAIL() << "opened a folder that is not a repository";
    } catch (const GCError& error) {
        EXPECT_EQ(error.code(), -3);
    }
    EXPECT_FALSE(QDir(folder.path() + "/.git").exists());

    const auto model = openModel(folder.path(), true);
    EXPECT_TRUE(QDir(folder.path() + "/.git").exists());
    EXPECT_TRUE(model->cachedPhysicalHeadCommits().empty());
    EXPECT_FALSE(model->headCommit());
}

TEST_F(RepositoryModelTest, ModelOutlivesItsDocument)
{
    repository.commitFiles("A", {{"a", "1"}});
    const auto model = openModel();
    host.reset();
    EXPECT_FALSE(model->document());
    EXPECT_FALSE(model->liveRepository().undoManager());

    // Reloads and notices need no document; what would be shown (a damaged tag left out) is dropped.
    repository.commitFiles("B", {{"b", "1"}});
    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 1);
    repository.git({"update-ref", "refs/tags/dangling", repository.revParse("HEAD")});
    QFile tag(repository.gitDirectory() + "/refs/tags/dangling");
    ASSERT_TRUE(tag.open(QIODevice::WriteOnly));
    tag.write(QByteArray(40, 'e') + "\n");
    tag.close();
    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 2);
}

// ---- Reload and lineage ----

TEST_F(RepositoryModelTest, LineageIdentifiersSurviveReloadsAndOutsideRewritesOfUnchangedCommits)
{
    // A - B - C  main
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    const QString c = repository.commitFiles("C", {{"c", "1"}});
    const auto model = openModel();
    const std::vector<PhysicalCommit> before = model->cachedPhysicalHeadCommits().toVector();

    deliverChange(*model);
    EXPECT_EQ(model->cachedPhysicalHeadCommits(), before);

    // Outside the model: the branch goes back two commits, then forward to the same commits again.
    repository.git({"reset", "-q", "--hard", "HEAD~2"});
    deliverChange(*model);
    ASSERT_EQ(model->cachedPhysicalHeadCommits().size(), 1u);
    EXPECT_EQ(model->cachedPhysicalHeadCommits().front(), before.back());
    repository.git({"reset", "-q", "--hard", c});
    deliverChange(*model);
    EXPECT_EQ(model->cachedPhysicalHeadCommits(), before);

    // Amending the tip outside: the commits below keep their identifiers, the amended one gets a new one.
    repository.git({"commit", "-q", "--amend", "-m", "C amended"});
    deliverChange(*model);
    const auto& after = model->cachedPhysicalHeadCommits();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0].lineageID(), before[0].lineageID());
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(gitDataChangeCount(*model), 4);
}

TEST_F(RepositoryModelTest, RegisteredIdentifierIsTakenUpByTheNextReload)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    const auto model = openModel();
    const QUuid oldTipLineage = model->cachedPhysicalHeadCommits().front().lineageID();

    repository.git({"commit", "-q", "--amend", "-m", "B amended"});
    model->registerLineageIDs({oldTipLineage}, {repository.revParse("HEAD")});
    deliverChange(*model);
    EXPECT_EQ(model->cachedPhysicalHeadCommits().front().lineageID(), oldTipLineage);

    // Giving a commit of the cached chain another identifier reaches the reused part of the chain too.
    const QUuid replacement = QUuid::createUuid();
    model->registerLineageIDs({replacement}, {repository.revParse("HEAD~1")});
    repository.commitFiles("C", {{"c", "1"}});
    deliverChange(*model);
    EXPECT_EQ(model->cachedPhysicalHeadCommits().back().lineageID(), replacement);
    EXPECT_EQ(model->commitWithLineageID(replacement)->lineageID(), replacement);
}

TEST_F(RepositoryModelTest, LineageRegistry)
{
    repository.commitFiles("A", {{"a", "1"}});
    const auto model = openModel();
    const QString one(40, '1');
    const QString two(40, '2');
    EXPECT_EQ(model->lineageIDForSHA1(one), model->lineageIDForSHA1(one));
    EXPECT_NE(model->lineageIDForSHA1(one), model->lineageIDForSHA1(two));
    EXPECT_NO_THROW(model->registerLineageIDs({}, {}));

    const QUuid before = model->lineageIDForSHA1(one);
    try {
        model->registerLineageIDs({QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()}, {one, two});
        FAIL() << "registered lists of different lengths";
    } catch (const QuilvoError& error) {
        EXPECT_TRUE(error.localizedDescription().contains("Expected lineage ID count (3) does not match sha1 count (2)"))
            << error.localizedDescription().toStdString();
    }
    EXPECT_EQ(model->lineageIDForSHA1(one), before);
}

TEST_F(RepositoryModelTest, ReloadAfterNewCommitsReadsOnlyTheNewCommits)
{
    for (int index = 0; index < 20; ++index)
        repository.commitFiles(QString::number(index), {{"file", QByteArray::number(index)}});
    const auto model = openModel();
    EXPECT_EQ(model->reloadStatistics().chainCommitsRead, 20);

    repository.commitFiles("new 1", {{"file", "new 1"}});
    repository.commitFiles("new 2", {{"file", "new 2"}});
    deliverChange(*model);
    EXPECT_EQ(model->reloadStatistics().chainCommitsRead, 22);
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());

    // Back down the chain, then a new commit on an older base: only that commit is read.
    repository.git({"reset", "-q", "--hard", "HEAD~5"});
    deliverChange(*model);
    repository.commitFiles("other", {{"file", "other"}});
    deliverChange(*model);
    EXPECT_EQ(model->reloadStatistics().chainCommitsRead, 23);
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());

    // A history of its own shares nothing with the cached chain.
    repository.git({"checkout", "-q", "--orphan", "fresh"});
    repository.commitFiles("root", {{"file", "root"}});
    deliverChange(*model);
    EXPECT_EQ(model->reloadStatistics().chainCommitsRead, 24);
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());
    repository.git({"checkout", "-q", "main"});
    deliverChange(*model);
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());
}

// Each reload's history holds what a model opened afresh reads, and a history taken before a reload keeps its
// commits: the new chain shares the old one's commits instead of copying them.
TEST_F(RepositoryModelTest, ReloadedHistoryEqualsAFreshLoadAndEarlierHistoriesStayAsTheyWere)
{
    // A - B - M - C  main, with side S merged in by M
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    repository.git({"checkout", "-q", "-b", "side"});
    repository.commitFiles("S", {{"s", "1"}});
    repository.git({"checkout", "-q", "main"});
    repository.git({"merge", "-q", "--no-ff", "-m", "M", "side"});
    repository.commitFiles("C", {{"c", "1"}});
    const auto model = openModel();

    const auto expectFreshLoad = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto fresh = openModel();
        const CommitChain& reloaded = model->cachedPhysicalHeadCommits();
        ASSERT_EQ(sha1s(reloaded), sha1s(fresh->cachedPhysicalHeadCommits()));
        for (std::size_t index = 0; index < reloaded.size(); ++index) {
            EXPECT_EQ(reloaded[index].gcSecondaryParents(), fresh->cachedPhysicalHeadCommits()[index].gcSecondaryParents());
            EXPECT_EQ(model->history().projectedIndex(reloaded[index].lineageID()), index);
        }
        // The model's own identifiers make it the same history as one read from a list.
        const VirtualHistory listed(model->liveRepository(), reloaded.toVector());
        EXPECT_EQ(model->history(), listed);
        EXPECT_EQ(std::hash<VirtualHistory>()(model->history()), std::hash<VirtualHistory>()(listed));
    };

    const VirtualHistory opened = model->history();
    const QStringList openedSHA1s = sha1s(opened.initialCommitList());
    repository.commitFiles("D", {{"d", "1"}});
    deliverChange(*model);
    expectFreshLoad("one new commit");
    const VirtualHistory afterD = model->history();
    EXPECT_EQ(sha1s(opened.initialCommitList()), openedSHA1s);
    EXPECT_FALSE(afterD == opened);

    // An amend leaves the commit below and grows another commit from there.
    repository.git({"commit", "-q", "--amend", "-m", "D amended"});
    deliverChange(*model);
    expectFreshLoad("amended");
    EXPECT_EQ(sha1s(afterD.initialCommitList()), QStringList{repository.revParse("HEAD@{1}")} + openedSHA1s);

    // Back to where the model opened: the same commits as the first history.
    repository.git({"reset", "-q", "--hard", openedSHA1s.front()});
    deliverChange(*model);
    expectFreshLoad("reset");
    EXPECT_EQ(model->history(), opened);

    repository.commitFiles("E", {{"e", "1"}});
    repository.commitFiles("F", {{"f", "1"}});
    deliverChange(*model);
    expectFreshLoad("two new commits");
    EXPECT_EQ(sha1s(afterD.initialCommitList()).size(), openedSHA1s.size() + 1);
}

TEST_F(RepositoryModelTest, MergesSeenBeforeAreNotWalkedAgain)
{
    // A - M - E  main, with side C merged in by M
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"checkout", "-q", "-b", "side"});
    repository.commitFiles("C", {{"c", "1"}});
    repository.git({"checkout", "-q", "main"});
    repository.git({"merge", "-q", "--no-ff", "-m", "M", "side"});
    const auto model = openModel();
    // Opening walks no merge: a merge's list is computed when asked for, once.
    EXPECT_EQ(model->reloadStatistics().secondaryAncestorsComputed, 0);
    const QUuid merge = model->cachedPhysicalHeadCommits().front().lineageID();
    const std::vector<PhysicalCommit> mergedIn = model->secondaryAncestorsOfMerge(merge);
    ASSERT_EQ(mergedIn.size(), 1u);
    EXPECT_EQ(mergedIn.front().sha1(), repository.revParse("side"));
    EXPECT_EQ(model->secondaryAncestorsOfMerge(merge), mergedIn);
    EXPECT_EQ(model->reloadStatistics().secondaryAncestorsComputed, 1);
    EXPECT_EQ(model->secondaryAncestorWithLineageID(mergedIn.front().lineageID()), mergedIn.front());
    const auto ancestors = model->cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage();
    EXPECT_TRUE(model->secondaryAncestorsOfMerge(model->cachedPhysicalHeadCommits().back().lineageID()).empty());

    repository.commitFiles("E", {{"e", "1"}});
    deliverChange(*model);
    EXPECT_EQ(model->secondaryAncestorsOfMerge(merge), mergedIn);
    EXPECT_EQ(model->reloadStatistics().secondaryAncestorsComputed, 1);
    EXPECT_EQ(model->cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage(), ancestors);

    // The merge leaves the chain: its entry goes.
    repository.git({"reset", "-q", "--hard", "HEAD~2"});
    deliverChange(*model);
    EXPECT_TRUE(model->cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage().isEmpty());
}

TEST_F(RepositoryModelTest, ChangeNoticeIsPostedOncePerReloadAndNotWhileHistoryUpdatesAreSuspended)
{
    repository.commitFiles("A", {{"a", "1"}});
    const auto model = openModel();
    model->reloadGitData(false);
    EXPECT_EQ(gitDataChangeCount(*model), 0);
    model->reloadGitData(true);
    EXPECT_EQ(gitDataChangeCount(*model), 1);

    model->liveRepository().suspendHistoryUpdates();
    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 1);
    model->liveRepository().resumeHistoryUpdates();
    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 2);
}

// Tags "unreadable" an object that is there but cannot be read, damage that is not a mere absence; answers the
// tag's file.
QString tagUnreadableObject(const TemporaryRepository& repository)
{
    const QString tag = repository.gitDirectory() + "/refs/tags/unreadable";
    QDir().mkpath(repository.gitDirectory() + "/objects/ee");
    for (const auto& [path, content] : {std::pair(tag, QByteArray(40, 'e') + "\n"),
                                        std::pair(repository.gitDirectory() + "/objects/ee/" + QByteArray(38, 'e'),
                                                  QByteArray("not a compressed object"))}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }
    return tag;
}

TEST_F(RepositoryModelTest, FailedReloadPostsNothingAndIsShownWithItsTitle)
{
    repository.commitFiles("A", {{"a", "1"}});
    const auto model = openModel();
    waitForTags(*model);
    // Damage that is not a mere absence fails the reload.
    const QString tag = tagUnreadableObject(repository);
    repository.commitFiles("B", {{"b", "1"}});

    EXPECT_THROW(model->reloadGitData(true), GCError);
    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 0);
    ASSERT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(host->presentedErrors[0].summary, "Couldn't read repository.");
    // The chain was read before the tags failed, and keeps its new value.
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());

    QFile::remove(tag);
    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 1);
}

TEST_F(RepositoryModelTest, ATagOfAMissingObjectIsLeftOutAndShownOnceWithItsTitle)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"tag", "kept"});
    const auto model = openModel();
    waitForTags(*model);
    QFile tag(repository.gitDirectory() + "/refs/tags/dangling");
    ASSERT_TRUE(tag.open(QIODevice::WriteOnly));
    tag.write(QByteArray(40, 'e') + "\n");
    tag.close();
    repository.commitFiles("B", {{"b", "1"}});

    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 1);
    ASSERT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(host->presentedErrors[0].summary, "Couldn't read repository.");
    EXPECT_EQ(host->presentedErrors[0].description, "The tag \u201Cdangling\u201D points to a missing object eeeeeeee.");
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 2);

    // Told once: while the tag stays, later reloads leave it out without a word and without looking again.
    repository.commitFiles("C", {{"c", "1"}});
    deliverChange(*model);
    EXPECT_EQ(gitDataChangeCount(*model), 2);
    EXPECT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 2);
}

TEST_F(RepositoryModelTest, HistoryIsEqualBetweenReloadsAndLooksUpByLineage)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.commitFiles("B", {{"b", "1"}});
    const auto model = openModel();
    const VirtualHistory first = model->history();
    repository.git({"tag", "v1"});
    deliverChange(*model);
    EXPECT_TRUE(model->history() == first);
    EXPECT_FALSE(model->currentConflict());

    const PhysicalCommit& bottom = model->cachedPhysicalHeadCommits().back();
    EXPECT_EQ(model->commitWithLineageID(bottom.lineageID()), AnyCommit(bottom));
    EXPECT_FALSE(model->commitWithLineageID(QUuid::createUuid()));
    EXPECT_FALSE(model->secondaryAncestorWithLineageID(bottom.lineageID()));

    repository.commitFiles("C", {{"c", "1"}});
    deliverChange(*model);
    EXPECT_FALSE(model->history() == first);
}

TEST_F(RepositoryModelTest, PhysicalDoughIsWhatTheWorkingDirectoryAndStageHold)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"config", "user.name", "Ann"});
    repository.git({"config", "user.email", "ann@example.com"});
    const auto model = openModel();
    repository.writeFile("a", "changed");
    repository.writeFile("b", "staged");
    repository.git({"add", "b"});
    deliverChange(*model);
    const DoughChanges dough = model->doughChanges();
    EXPECT_EQ(dough.baseCommit->SHA1(), repository.revParse("HEAD"));
    EXPECT_EQ(dough.workingDirectory.entryCount(), 2u);
    EXPECT_EQ(dough.stage.entryCount(), 2u);
    EXPECT_EQ(dough.repository, static_cast<const GCRepository&>(model->liveRepository()));
    EXPECT_EQ(dough.stageSnapshotCommit().treeSHA1(), repository.git({"write-tree"}));
}

// ---- Tags ----

TEST_F(RepositoryModelTest, TagsAreCachedByDifference)
{
    // A - B  main; v1 on A, v2 on B
    const QString a = repository.commitFiles("A", {{"a", "1"}});
    const QString b = repository.commitFiles("B", {{"b", "1"}});
    repository.git({"tag", "v1", a});
    repository.git({"tag", "-a", "-m", "annotated", "v2", b});
    const auto model = openModel();
    waitForTags(*model);
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 2);
    ASSERT_EQ(model->cachedTags().size(), 2);
    EXPECT_EQ(model->cachedTagsBySHA1().value(a).size(), 1);
    EXPECT_EQ(model->cachedTagsBySHA1().value(b).begin()->name(), "v2");

    // One new tag: only it is looked up.
    repository.git({"tag", "v3", a});
    deliverChange(*model);
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 3);
    EXPECT_EQ(model->cachedTagsBySHA1().value(a).size(), 2);

    // A moved tag is removed and added; the set it leaves stays, empty.
    repository.git({"tag", "-f", "v2", a});
    deliverChange(*model);
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 4);
    EXPECT_TRUE(model->cachedTagsBySHA1().contains(b));
    EXPECT_TRUE(model->cachedTagsBySHA1().value(b).isEmpty());
    EXPECT_EQ(model->cachedTagsBySHA1().value(a).size(), 3);
    EXPECT_EQ(model->cachedTags().size(), 3);

    // A new tag and a gone tag in one reload.
    repository.git({"tag", "-d", "v1"});
    repository.git({"tag", "v4", b});
    deliverChange(*model);
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 5);
    EXPECT_EQ(model->cachedTagsBySHA1().value(a).size(), 2);
    EXPECT_EQ(model->cachedTagsBySHA1().value(b).size(), 1);

    const PhysicalCommit& tip = model->cachedPhysicalHeadCommits().front();
    EXPECT_EQ(model->tagsForCommit(AnyCommit(tip)).size(), 1);
    EXPECT_TRUE(model->tagsForCommit(AnyCommit(MessageOnlyCommit(tip.lineageID(), tip.message()))).isEmpty());
}

// Held at opening, the first look and the read of the tags begin only when let go; then both arrive unasked.
TEST_F(RepositoryModelTest, HeldOpeningReadsBeginWhenLetGo)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"tag", "v1"});
    repository.writeFile("a", "2");
    VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
    services.readsWorkingDirectoryAhead = true;
    services.holdsOpeningReads = true;
    const auto model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), host, false, std::move(services));
    EXPECT_TRUE(model->holdsOpeningReads());
    waitForAbandonableWork();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->areTagsLoaded());
    EXPECT_TRUE(model->liveRepository().isReadingStageAtOpening());

    model->releaseOpeningReads();
    EXPECT_FALSE(model->holdsOpeningReads());
    waitForTags(*model);
    EXPECT_EQ(model->cachedTags().size(), 1);
    EXPECT_TRUE(turnUntil([&] { return !model->liveRepository().isLookingAhead(); }));
    EXPECT_EQ(model->doughChanges().workingDirectory.fileAtPath("a")->SHA1, repository.git({"hash-object", "a"}));
}

// Whoever needs the working directory or the stage before the opening's reads are let go gets them, not a wait
// for ever.
TEST_F(RepositoryModelTest, HeldOpeningReadsAreLetGoByWhoeverNeedsThem)
{
    repository.commitFiles("A", {{"a", "1"}, {"b", "1"}});
    repository.writeFile("a", "2");
    repository.writeFile("b", "2");
    repository.git({"add", "b"});
    for (const bool stageFirst : {true, false}) {
        SCOPED_TRACE(stageFirst ? "the stage first" : "the working directory");
        VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
        services.readsWorkingDirectoryAhead = true;
        services.holdsOpeningReads = true;
        const auto model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), host, false, std::move(services));
        LetGoLate letGoLate(model->liveRepository());
        if (stageFirst) {
            EXPECT_TRUE(model->readIndex().fileAtPath("b"));
        }
        const DoughChanges dough = model->doughChanges();
        EXPECT_FALSE(letGoLate.hadToLetGo());
        EXPECT_EQ(dough.workingDirectory.fileAtPath("a")->SHA1, repository.git({"hash-object", "a"}));
    }
}

// The first load reads the tags on a worker thread, so that the main thread never waits for them.
TEST_F(RepositoryModelTest, TagsArriveAfterTheFirstLoad)
{
    // A - B  main; v1 on A, v2 (annotated) on B
    const QString a = repository.commitFiles("A", {{"a", "1"}});
    const QString b = repository.commitFiles("B", {{"b", "1"}});
    repository.git({"tag", "v1", a});
    repository.git({"tag", "-a", "-m", "annotated", "v2", b});
    std::map<const void*, int> loads;
    const NotificationCenter::ObserverToken observer = notificationCenter->addObserver(
        VirtualizedRepository::tagsDidLoadNotification, nullptr,
        [&](const Notification& notification) { ++loads[notification.object.address()]; });

    const auto model = openModel();
    EXPECT_TRUE(model->cachedTags().isEmpty());
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 0);
    const PhysicalCommit tip = model->cachedPhysicalHeadCommits().front();
    EXPECT_TRUE(model->tagsForCommit(AnyCommit(tip)).isEmpty());
    waitForTags(*model);
    EXPECT_EQ(loads[model.get()], 1);
    EXPECT_EQ(model->cachedTags().size(), 2);
    EXPECT_EQ(model->cachedTagsBySHA1().value(a).begin()->name(), "v1");
    EXPECT_EQ(model->tagsForCommit(AnyCommit(tip)).begin()->name(), "v2");
    EXPECT_EQ(gitDataChangeCount(*model), 0);

    // A reload before they arrive leaves them to the worker too.
    const auto reloaded = openModel();
    deliverChange(*reloaded);
    EXPECT_EQ(gitDataChangeCount(*reloaded), 1);
    EXPECT_FALSE(reloaded->areTagsLoaded());
    waitForTags(*reloaded);
    EXPECT_EQ(reloaded->cachedTags().size(), 2);
    EXPECT_EQ(reloaded->reloadStatistics().tagsLookedUp, 2);
    EXPECT_EQ(loads[reloaded.get()], 1);
    notificationCenter->removeObserver(observer);
}

// A damaged tag found by the later read is told to the document once, and the rest of the tags are read.
TEST_F(RepositoryModelTest, ADamagedTagFoundAfterTheFirstLoadIsToldToTheDocument)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"tag", "kept"});
    QFile tag(repository.gitDirectory() + "/refs/tags/dangling");
    ASSERT_TRUE(tag.open(QIODevice::WriteOnly));
    tag.write(QByteArray(40, 'e') + "\n");
    tag.close();
    const auto model = openModel();
    EXPECT_TRUE(host->presentedErrors.isEmpty());
    waitForTags(*model);
    ASSERT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(host->presentedErrors[0].summary, "Couldn't read repository.");
    EXPECT_EQ(host->presentedErrors[0].description, "The tag \u201Cdangling\u201D points to a missing object eeeeeeee.");
    ASSERT_EQ(model->cachedTags().size(), 1);
    EXPECT_EQ(model->cachedTags().begin()->name(), "kept");
}

TEST_F(RepositoryModelTest, TagsOfTreesAndBlobsAreLeftOut)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"tag", "tree-tag", "HEAD^{tree}"});
    repository.git({"tag", "-a", "-m", "blob", "blob-tag", "HEAD:a"});
    repository.git({"tag", "v1"});
    const auto model = openModel();
    waitForTags(*model);
    ASSERT_EQ(model->cachedTags().size(), 1);
    EXPECT_EQ(model->cachedTags().begin()->name(), "v1");
}

// The worker reads the tags listed when the model was made; tags made, moved or deleted before they arrive are read
// as they do.
TEST_F(RepositoryModelTest, TagsChangedBeforeTheWorkersReadArrivesArriveWithTheRest)
{
    const QString a = repository.commitFiles("A", {{"a", "1"}});
    const QString b = repository.commitFiles("B", {{"b", "1"}});
    repository.git({"tag", "-a", "-m", "annotated", "kept", a});
    repository.git({"tag", "gone", a});
    repository.git({"tag", "moved", a});

    const auto model = openModel();
    // What the worker read waits for a turn of the event loop, which the changes come before.
    waitForAbandonableWork();
    repository.git({"tag", "-d", "gone"});
    repository.git({"tag", "-f", "moved", b});
    repository.git({"tag", "new", b});
    waitForTags(*model);

    const auto namesOn = [&](const QString& sha1) {
        QStringList names;
        for (const GCTag& tag : model->cachedTagsBySHA1().value(sha1))
            names.append(tag.name());
        names.sort();
        return names;
    };
    EXPECT_EQ(namesOn(a), QStringList({"kept"}));
    EXPECT_EQ(namesOn(b), QStringList({"moved", "new"}));
    EXPECT_EQ(model->cachedTags().size(), 3);
    // Three read by the worker, two more as they arrived.
    EXPECT_EQ(model->reloadStatistics().tagsLookedUp, 5);
}

// A tag that cannot be read (not merely missing) fails the worker's read: the user hears of it, the history stays,
// and the next reload reads the tags again.
TEST_F(RepositoryModelTest, AFailedReadOfTheTagsIsShownAndTheNextReloadReadsThem)
{
    repository.commitFiles("A", {{"a", "1"}});
    repository.git({"tag", "v1"});
    const QString tag = tagUnreadableObject(repository);

    const auto model = openModel();
    ASSERT_TRUE(turnUntil([&] { return !host->presentedErrors.isEmpty(); }));
    EXPECT_EQ(host->presentedErrors[0].summary, "Couldn't read repository.");
    EXPECT_FALSE(model->areTagsLoaded());
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());

    QFile::remove(tag);
    deliverChange(*model);
    EXPECT_TRUE(model->areTagsLoaded());
    ASSERT_EQ(model->cachedTags().size(), 1);
    EXPECT_EQ(model->cachedTags().begin()->name(), "v1");
    EXPECT_EQ(host->presentedErrors.size(), 1);
}

} // namespace
