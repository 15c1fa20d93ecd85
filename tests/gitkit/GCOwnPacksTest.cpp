#include "gitkit/GCCommit.h"
#include "gitkit/GCObjectWriteBatch.h"
#include "gitkit/GCOwnPacks.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/gitkit/PackedRepository.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace {

/// A commit on top of `parent` adding a file of its own: a blob, a tree and a commit, all new.
GCCommit commitWithFile(const GCRepository& repository, const GCCommit& parent, int number)
{
    const QByteArray suffix = QByteArray::number(number);
    return ::commitWithFile(repository, parent, "file" + suffix + ".txt", "content " + suffix + "\n");
}

/// Every object a commit brings, read through the repository: itself, its tree and the blobs of its tree.
QStringList objectsOf(const GCRepository& repository, const GCCommit& commit)
{
    QStringList ids{commit.SHA1(), commit.treeSHA1()};
    repository.createInMemoryIndexForCommit(repository.findCommitWithSHA1(commit.SHA1()))
        .enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
            repository.exportBlobWithSHA1(file.SHA1);
            ids.append(file.SHA1);
        });
    return ids;
}

TEST(GCOwnPacks, SmallWritesBecomeLooseObjectsAndLargerOnesAListedPack)
{
    const OwnPackLimitsScope limits({.looseObjectLimit = 6, .packLimit = 16});
    PackedRepository setup;
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const QStringList before = setup.packs();
    GCCommit tip = repository.findCommitWithSHA1(setup.base);
    {
        GCObjectWriteBatch batch(repository);
        tip = commitWithFile(repository, tip, 1);  // a blob, a tree, a commit: under the limit
        batch.flush();
    }
    EXPECT_EQ(setup.packs(), before);
    EXPECT_EQ(setup.looseCount(), "3");
    EXPECT_TRUE(GCOwnPacks::listed(repository).isEmpty());

    {
        GCObjectWriteBatch batch(repository);
        tip = commitWithFile(repository, tip, 2);
        tip = commitWithFile(repository, tip, 3);  // six objects: at the limit
    }
    EXPECT_EQ(setup.packs().size(), before.size() + 1);
    EXPECT_EQ(setup.looseCount(), "3");
    ASSERT_EQ(GCOwnPacks::listed(repository).size(), 1);
    EXPECT_TRUE(setup.packs().contains(GCOwnPacks::listed(repository).front() + ".pack"));
    EXPECT_EQ(setup.fixture.git({"show", tip.SHA1() + ":file2.txt"}), "content 2");
    EXPECT_EQ(setup.fsck(), 0);
    // Nothing was left in a staging folder.
    EXPECT_TRUE(QDir(setup.fixture.gitDirectory() + "/objects").entryList({"quilvo-incoming-*"}, QDir::Dirs).isEmpty());
}

// Packs that Quilvo did not write (the one git gc made) and a pack someone keeps with a .keep file are never
// merged or removed.
TEST(GCOwnPacks, MergingPastTheLimitLeavesOtherPacksAlone)
{
    const OwnPackLimitsScope limits({.looseObjectLimit = 1, .packLimit = 3});
    PackedRepository setup;
    const QStringList foreign = setup.packs();
    ASSERT_EQ(foreign.size(), 1);
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    GCCommit tip = repository.findCommitWithSHA1(setup.base);
    QStringList written;
    QStringList kept;
    std::vector<GCCommit> commits;
    for (int number = 0; number < 20; ++number) {
        GCObjectWriteBatch batch(repository);
        tip = commitWithFile(repository, tip, number);
        batch.flush();
        commits.push_back(tip);
        written += objectsOf(repository, tip);
        GCOwnPacks::finishBackgroundMerges(repository);
        EXPECT_LE(GCOwnPacks::listed(repository).size(), 3) << "after write " << number;
        if (number == 1) {
            kept = {GCOwnPacks::listed(repository).front() + ".pack"};
            setup.fixture.writeFile(".git/objects/pack/" + GCOwnPacks::listed(repository).front() + ".keep", "");
        }
    }
    for (const QString& pack : foreign + kept)
        EXPECT_TRUE(setup.packs().contains(pack));
    EXPECT_EQ(setup.packs().size(), foreign.size() + GCOwnPacks::listed(repository).size());
    EXPECT_TRUE(setup.missing(written).isEmpty());
    EXPECT_EQ(setup.fsck(), 0);
    // The same handle reads every object through the merged packs, and holds none of the removed ones open.
    for (const GCCommit& commit : commits)
        EXPECT_NO_THROW(objectsOf(repository, commit)) << commit.SHA1().toStdString();
    QFile maps("/proc/self/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    for (const QByteArray& mapping : maps.readAll().split('\n'))
        EXPECT_FALSE(mapping.contains("/objects/pack/") && mapping.contains("(deleted)")) << mapping.toStdString();
}

// The merge runs beside the writes: a write made while a merge is half way neither waits for it nor is lost, and
// the handle that wrote reads every object while the old packs go away under it.
TEST(GCOwnPacks, WritesGoOnWhileTheMergeRunsAndEveryObjectStaysReadable)
{
    const OwnPackLimitsScope limits({.looseObjectLimit = 1, .packLimit = 100});
    PackedRepository setup;
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    GCCommit tip = repository.findCommitWithSHA1(setup.base);
    std::vector<GCCommit> commits;
    QStringList written;
    const auto write = [&](int number) {
        GCObjectWriteBatch batch(repository);
        tip = commitWithFile(repository, tip, number);
        batch.flush();
        commits.push_back(tip);
        written += objectsOf(repository, tip);
    };
    for (int number = 0; number < 4; ++number)
        write(number);
    // The handle has read from every pack it wrote, and holds them open; another one knows the packs' indexes
    // only (a look-up that finds nothing reads every index and no pack).
    for (const GCCommit& commit : commits)
        objectsOf(repository, commit);
    const GCRepository other = GCRepository::open(setup.fixture.path());
    EXPECT_THROW(other.findCommitWithSHA1Prefix("0123456789ab"), GCError);

    std::promise<void> writeDone;
    std::shared_future<void> writeDoneSignal = writeDone.get_future().share();
    std::promise<bool> mergeWaited;
    std::future<bool> mergeWaitedResult = mergeWaited.get_future();
    GCOwnPacks::setMergeStepHook([writeDoneSignal, &mergeWaited](GCOwnPacks::MergeStep step) {
        if (step == GCOwnPacks::MergeStep::packStaged)
            mergeWaited.set_value(writeDoneSignal.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    });
    GCOwnPacks::setLimits({.looseObjectLimit = 1, .packLimit = 3});
    write(4);  // the fifth pack starts a merge
    write(5);  // made while the merge holds its staged pack
    writeDone.set_value();
    EXPECT_TRUE(mergeWaitedResult.get()) << "the write waited for the merge";

    // Every object reads through the same handles, before and after they let go of the removed packs.
    GCOwnPacks::waitForBackgroundMerges();
    for (const GCCommit& commit : commits)
        EXPECT_NO_THROW(objectsOf(repository, commit)) << commit.SHA1().toStdString();
    GCOwnPacks::finishBackgroundMerges(repository);
    for (const GCCommit& commit : commits)
        EXPECT_NO_THROW(objectsOf(repository, commit)) << commit.SHA1().toStdString();
    for (const GCCommit& commit : commits)
        EXPECT_NO_THROW(objectsOf(other, commit)) << commit.SHA1().toStdString();
    EXPECT_LE(GCOwnPacks::listed(repository).size(), 3);
    EXPECT_TRUE(setup.missing(written).isEmpty());
    EXPECT_EQ(setup.fsck(), 0);
}

// A crash stand-in after each step of a merge: every object stays readable, the repository stays sound, and the
// next merge finishes the work, with nothing of Quilvo's left outside its list.
class GCOwnPacksMergeStop : public testing::TestWithParam<GCOwnPacks::MergeStep> {};

TEST_P(GCOwnPacksMergeStop, LeavesEveryObjectReadableAndTheNextMergeFinishes)
{
    const OwnPackLimitsScope limits({.looseObjectLimit = 1, .packLimit = 100});
    PackedRepository setup;
    const QStringList foreign = setup.packs();
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    GCCommit tip = repository.findCommitWithSHA1(setup.base);
    QStringList written;
    for (int number = 0; number < 5; ++number) {
        GCObjectWriteBatch batch(repository);
        tip = commitWithFile(repository, tip, number);
        batch.flush();
        written += objectsOf(repository, tip);
    }
    ASSERT_EQ(GCOwnPacks::listed(repository).size(), 5);

    GCOwnPacks::setLimits({.looseObjectLimit = 1, .packLimit = 2});
    const GCOwnPacks::MergeStep stop = GetParam();
    GCOwnPacks::setMergeStepHook([stop](GCOwnPacks::MergeStep step) {
        if (step == stop)
            throw std::runtime_error("stopped");
    });
    EXPECT_THROW(GCOwnPacks::merge(repository), std::runtime_error);

    EXPECT_TRUE(setup.missing(written).isEmpty());
    EXPECT_EQ(setup.fsck(), 0);
    const GCRepository reopened = GCRepository::open(setup.fixture.path());
    EXPECT_EQ(reopened.findCommitWithSHA1(tip.SHA1()), tip);
    for (const QString& pack : foreign)
        EXPECT_TRUE(setup.packs().contains(pack));

    GCOwnPacks::setMergeStepHook({});
    EXPECT_TRUE(GCOwnPacks::merge(repository));
    EXPECT_EQ(GCOwnPacks::listed(repository).size(), 1);
    EXPECT_EQ(setup.packs().size(), foreign.size() + 1);
    EXPECT_TRUE(setup.missing(written).isEmpty());
    EXPECT_EQ(setup.fsck(), 0);
    EXPECT_EQ(repository.findCommitWithSHA1(tip.SHA1()), tip);
}

INSTANTIATE_TEST_SUITE_P(Steps, GCOwnPacksMergeStop,
    testing::Values(GCOwnPacks::MergeStep::packStaged, GCOwnPacks::MergeStep::packListed, GCOwnPacks::MergeStep::packInPlace,
        GCOwnPacks::MergeStep::oldPackRemoved),
    [](const testing::TestParamInfo<GCOwnPacks::MergeStep>& info) {
        switch (info.param) {
        case GCOwnPacks::MergeStep::packStaged: return std::string("AfterStaging");
        case GCOwnPacks::MergeStep::packListed: return std::string("AfterListing");
        case GCOwnPacks::MergeStep::packInPlace: return std::string("AfterMovingInPlace");
        case GCOwnPacks::MergeStep::oldPackRemoved: return std::string("AfterRemovingOneOldPack");
        }
        return std::string();
    });

}
