/*
 * Opens and creates repositories in temporary folders and checks the resulting state, or the error
 * thrown where there is no repository.
 */
#include "gitkit/GCError.h"
#include "gitkit/GCRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(GCRepositoryOpening, OpensAnExistingRepository)
{
    TemporaryRepository fixture;
    fixture.commitFiles("First", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    // Both sides are made canonical, so a symlinked temporary directory or a trailing slash cannot
    // make equal folders compare unequal.
    EXPECT_EQ(QDir(repository.workingDirectoryPath()).canonicalPath(), QDir(fixture.path()).canonicalPath());
    EXPECT_FALSE(repository.isBare());
}

TEST(GCRepositoryOpening, AFolderThatIsNotARepositoryIsNotFound)
{
    QTemporaryDir folder;
    try {
        GCRepository::open(folder.path());
        // Reached only if open() did not throw; FAIL() records the failure and returns.
        FAIL() << "opened a folder without a repository";
    } catch (const GCError& error) {
        EXPECT_EQ(error.code(), GCErrorCodeNotFound);
        EXPECT_FALSE(error.message().isEmpty());
    }
}

TEST(GCRepositoryOpening, CreatesABareRepository)
{
    QTemporaryDir folder;
    const GCRepository repository = GCRepository::create(folder.path(), true);
    EXPECT_TRUE(repository.isBare());
    // Opening it afresh shows that bareness was stored on disk.
    EXPECT_TRUE(GCRepository::open(folder.path()).isBare());
}
