/*
 * Builds libgit2 indexes inside and outside a GCBulkAllocationScope and watches where their memory
 * comes from, by asking whether an entry lies in a chunk and by counting the chunks in use. The
 * helpers fill an index from running numbers and check it against the same numbers. The tests
 * compare the chunk count with the one taken at their start, so chunks already in use do not
 * matter.
 */
#include "gitkit/GCBulkAllocation.h"
#include "gitkit/GCLibrary.h"

#include <git2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// For example, 1234 gives "folder002/file01234.txt", as 1234 / 500 is 2. The zero padding makes
// paths sort like their numbers up to 99999, on which the check by position relies.
std::string pathOf(int number)
{
    char path[64];
    std::snprintf(path, sizeof path, "folder%03d/file%05d.txt", number / 500, number);
    return path;
}

git_oid idOf(int number)
{
    const std::string text = std::to_string(number);
    git_oid id;
    git_odb_hash(&id, text.data(), text.size(), GIT_OBJECT_BLOB);
    return id;
}

// An index of `count` files, each path and id telling its number.
git_index* indexOf(int count)
{
    git_index* index = nullptr;
    EXPECT_EQ(git_index_new(&index), 0);
    for (int number = 0; number < count; ++number) {
        const std::string path = pathOf(number);
        git_index_entry entry {};
        // The entry borrows the string for the call; git_index_add stores its own copy, so the
        // path may go at the end of the round.
        entry.path = path.c_str();
        entry.mode = GIT_FILEMODE_BLOB;
        entry.id = idOf(number);
        entry.file_size = static_cast<std::uint32_t>(number);
        EXPECT_EQ(git_index_add(index, &entry), 0);
    }
    return index;
}

void expectIndexOf(git_index* index, int count)
{
    // A failed assertion leaves just this helper, and the calling test goes on.
    ASSERT_EQ(git_index_entrycount(index), static_cast<std::size_t>(count));
    // The paths sort as their numbers do.
    for (int number = 0; number < count; ++number) {
        const git_index_entry* entry = git_index_get_byindex(index, static_cast<std::size_t>(number));
        ASSERT_NE(entry, nullptr) << number;
        ASSERT_EQ(std::string(entry->path), pathOf(number));
    }
    // Steps of 97 sample the lookups by path, about 620 of them for 60,000 entries.
    for (int number = 0; number < count; number += 97) {
        const git_index_entry* entry = git_index_get_bypath(index, pathOf(number).c_str(), 0);
        ASSERT_NE(entry, nullptr) << pathOf(number);
        const git_oid id = idOf(number);
        EXPECT_TRUE(git_oid_equal(&entry->id, &id));
        EXPECT_EQ(entry->file_size, static_cast<std::uint32_t>(number));
    }
}

} // namespace

TEST(GCBulkAllocation, AnIndexBuiltInAScopeLivesInChunksThatGoBackOnceItIsFreedOnAnotherThread)
{
    GCInitializeLibrary();
    constexpr int count = 60'000;  // several chunks, and an entry list that outgrows the largest block
    const std::size_t before = GCBulkAllocation::chunksInUse();
    git_index* index = nullptr;
    std::thread([&] {
        const GCBulkAllocationScope bulk;
        {
            // The inner scope ends before the index is built. Its end must leave the outer scope
            // in force, or the entries would come from the heap.
            const GCBulkAllocationScope nested;
        }
        index = indexOf(count);
    }).join();
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(GCBulkAllocation::holds(git_index_get_byindex(index, 0)));
    EXPECT_TRUE(GCBulkAllocation::holds(git_index_get_byindex(index, count - 1)));
    EXPECT_GE(GCBulkAllocation::chunksInUse(), before + 3);

    std::thread([&] {
        expectIndexOf(index, count);
        // Changed and added elsewhere, the index mixes its blocks with the heap's.
        ASSERT_EQ(git_index_remove_bypath(index, pathOf(7).c_str()), 0);
        git_index_entry entry {};
        const std::string added = "added.txt";
        entry.path = added.c_str();
        entry.mode = GIT_FILEMODE_BLOB;
        ASSERT_EQ(git_index_add(index, &entry), 0);
        EXPECT_FALSE(GCBulkAllocation::holds(git_index_get_bypath(index, "added.txt", 0)));
        // Freeing gives back blocks of both kinds, on a thread that opened no scope.
        git_index_free(index);
    }).join();
    EXPECT_EQ(GCBulkAllocation::chunksInUse(), before);
}

TEST(GCBulkAllocation, OutsideAScopeLibgit2KeepsToTheHeap)
{
    GCInitializeLibrary();
    const std::size_t before = GCBulkAllocation::chunksInUse();
    git_index* index = indexOf(2'000);
    EXPECT_FALSE(GCBulkAllocation::holds(git_index_get_byindex(index, 0)));
    EXPECT_EQ(GCBulkAllocation::chunksInUse(), before);
    expectIndexOf(index, 2'000);
    git_index_free(index);
}

TEST(GCBulkAllocation, AChunkGoesBackWhenItsLastBlockIsFreedAfterTheScopeEnded)
{
    GCInitializeLibrary();
    const std::size_t before = GCBulkAllocation::chunksInUse();
    git_index* first = nullptr;
    git_index* second = nullptr;
    {
        const GCBulkAllocationScope bulk;
        first = indexOf(100);
        second = indexOf(100);
    }
    // Both share the one chunk: it stays while either holds blocks in it, freed in whichever order.
    EXPECT_EQ(GCBulkAllocation::chunksInUse(), before + 1);
    git_index_free(first);
    EXPECT_EQ(GCBulkAllocation::chunksInUse(), before + 1);
    expectIndexOf(second, 100);
    git_index_free(second);
    EXPECT_EQ(GCBulkAllocation::chunksInUse(), before);
    // Its addresses serve again, as zeros.
    {
        const GCBulkAllocationScope bulk;
        git_index* again = indexOf(100);
        expectIndexOf(again, 100);
        // Freed inside the scope this time, the index still leaves the chunk count where it began.
        git_index_free(again);
    }
    EXPECT_EQ(GCBulkAllocation::chunksInUse(), before);
}
