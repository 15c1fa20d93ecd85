/*
 * Checks when objects written through a repository handle reach the disk while a
 * GCObjectWriteBatch is open. The calls that make commits never name the batch: its lifetime on
 * the same repository is what holds the writes back, until flush() or its destructor. Until then
 * the tests read the new commits through the handle and find them absent from disk. Batches can
 * nest, and then the outer one does the writing.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCObjectWriteBatch.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/gitkit/PackedRepository.h"

#include <gtest/gtest.h>

namespace {

TEST(GCObjectWriteBatch, KeepsObjectsInMemoryUntilFlushedAsOnePack)
{
    // With a loose limit of 1, even one object is enough for a pack, which is why the count of
    // loose objects further down must be 0.
    const OwnPackLimitsScope limits({.looseObjectLimit = 1, .packLimit = 16});
    PackedRepository setup;
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const GCCommit base = repository.findCommitWithSHA1(setup.base);
    // Lives outside the block, so that the last commit's SHA-1 is still at hand once the batch is
    // destroyed.
    std::optional<GCCommit> second;
    {
        GCObjectWriteBatch batch(repository);
        const GCCommit first = commitWithFile(repository, base, "folder/c.txt", "c\n");
        second = commitWithFile(repository, first, "d.txt", "d\n");
        // Readable through the repository, by full SHA-1 and by prefix, but not yet on disk.
        EXPECT_EQ(repository.findCommitWithSHA1(second->SHA1()), *second);
        EXPECT_EQ(repository.findCommitWithSHA1Prefix(second->SHA1().left(12)), *second);
        EXPECT_EQ(repository.lookupParentsForCommit(*second), std::vector<GCCommit>{first});
        EXPECT_FALSE(setup.onDisk(second->SHA1()));

        batch.flush();
        EXPECT_TRUE(setup.onDisk(second->SHA1()));
        EXPECT_TRUE(setup.onDisk(first.SHA1()));
        EXPECT_EQ(repository.findCommitWithSHA1(second->SHA1()), *second);

        // Objects written after a flush wait for the next one, or for the end of the batch.
        const GCCommit third = commitWithFile(repository, *second, "e.txt", "e\n");
        EXPECT_FALSE(setup.onDisk(third.SHA1()));
        second = third;
    }
    // No flush() followed the third commit; the batch's destructor wrote it.
    EXPECT_TRUE(setup.onDisk(second->SHA1()));
    EXPECT_EQ(setup.fixture.git({"show", second->SHA1() + ":folder/c.txt"}), "c");
    EXPECT_EQ(setup.looseCount(), "0");
    EXPECT_EQ(setup.fixture.gitExitCode({"fsck", "--strict", "--no-dangling"}), 0);

    // Without a batch, objects are written as usual.
    const GCCommit after = commitWithFile(repository, *second, "f.txt", "f\n");
    EXPECT_TRUE(setup.onDisk(after.SHA1()));
}

TEST(GCObjectWriteBatch, ABatchInsideABatchLeavesTheWritesToTheOuterOne)
{
    PackedRepository setup;
    const GCRepository repository = GCRepository::open(setup.fixture.path());
    const GCCommit base = repository.findCommitWithSHA1(setup.base);
    GCObjectWriteBatch outer(repository);
    std::optional<GCCommit> commit;
    {
        GCObjectWriteBatch inner(repository);
        commit = commitWithFile(repository, base, "c.txt", "c\n");
        // Neither this flush nor the end of the inner batch may write the commit; it has to wait
        // for the outer flush.
        inner.flush();
    }
    EXPECT_FALSE(setup.onDisk(commit->SHA1()));
    outer.flush();
    EXPECT_TRUE(setup.onDisk(commit->SHA1()));
}

}
