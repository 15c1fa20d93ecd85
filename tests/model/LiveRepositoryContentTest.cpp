/*
 * Checks what is read from a live repository's folder, meaning its content, its ignored paths and
 * its use of Git LFS, and how a failed read is reported. A last test writes changes moved to
 * another commit back into the folder. Each test prepares a temporary repository with commits and
 * loose files before opening it. The failure tests damage or lock the index after opening but
 * before the first read, so the read itself meets the problem.
 */
#include "gitkit/GCError.h"
#include "gitkit/GCLiveRepository.h"
#include "model/DoughChanges.h"
#include "model/GitError.h"
#include "model/IndexSnapshot.h"
#include "model/LiveRepositoryContent.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A clock that never sleeps: the lock wait gives up at once.
IndexLockWaitClock instantClock()
{
    // Both functions outlive this call and must see the same time, hence the shared value.
    // Sleeping only adds to it: after two sleeps of 0.5 the clock reads 1, and no real time was
    // spent waiting.
    auto now = std::make_shared<double>(0);
    return {[now] { return *now; }, [now](double seconds) { *now += seconds; }};
}

void breakIndex(const TemporaryRepository& fixture)
{
    // The text lacks the signature that a Git index starts with, so parsing it fails. A failed
    // ASSERT_TRUE leaves only this helper, and the calling test goes on.
    QFile index(fixture.gitDirectory() + "/index");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write("not an index");
}

}

TEST(LiveRepositoryContent, ReadsTheSnapshotWhenItIsNotKnown)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a", "a\n"}, {".gitignore", "*.o\n"}});
    fixture.writeFile("x.o", "object");
    auto repository = GCLiveRepository::openExisting(fixture.path());
    // Opening alone reads no snapshot, so the next call has to fetch it.
    EXPECT_FALSE(repository->workingDirectoryContent());
    const GCIndex content = requireWorkingDirectoryContent(*repository, instantClock());
    EXPECT_TRUE(content.fileAtPath("a"));
    EXPECT_EQ(requireExistingIgnoredPaths(*repository, instantClock()), QStringList {"x.o"});
    EXPECT_EQ(requireWorkingDirectoryContent(*repository, instantClock()), content);  // known now: the same object
}

TEST(LiveRepositoryContent, AnUnavailableSnapshotCarriesTheUpdateError)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a", "a\n"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    breakIndex(fixture);
    // Both readers use the same repository, so the second one also shows that a failed first read
    // is not kept as a known snapshot.
    for (const auto& read : std::vector<std::function<void()>> {
             [&] { requireWorkingDirectoryContent(*repository, instantClock()); },
             [&] { requireExistingIgnoredPaths(*repository, instantClock()); }}) {
        try {
            read();
            // Without this line a read that returns normally would let the test pass.
            ADD_FAILURE() << "no error";
        } catch (const GitError& error) {
            // get_if gives null for any other error case, so the assertion must come before the
            // pointer is used.
            const auto* unavailable = std::get_if<GitError::WorkdirCacheUnavailable>(&error.errorCase());
            ASSERT_TRUE(unavailable);
            ASSERT_TRUE(unavailable->gitupError);
            EXPECT_EQ(unavailable->gitupError->domain(), QString(GCErrorDomain));
        }
    }
}

TEST(LiveRepositoryContent, ALockThatStaysMakesTheSnapshotUnavailableWithoutReading)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a", "a\n"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    // Git treats this file as a sign that the index is being written. Nothing removes it here, so
    // the wait runs out on the fake clock.
    fixture.writeFile(".git/index.lock", "");
    try {
        requireWorkingDirectoryContent(*repository, instantClock());
        ADD_FAILURE() << "no error";
    } catch (const GitError& error) {
        const auto* unavailable = std::get_if<GitError::WorkdirCacheUnavailable>(&error.errorCase());
        ASSERT_TRUE(unavailable);
        EXPECT_FALSE(unavailable->gitupError);  // never updated, so no update error; the lock's own is not passed on
    }
}

TEST(LiveRepositoryContent, UsesGitLFSWhenTheTopAttributesMentionTheFilter)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> attributes;
        bool expected;
    };
    // The commented-out line counts because the text is searched, not parsed as attributes. The
    // last row contains filter=lfs as well, but the byte 0xFF can't occur in UTF-8, and such a
    // file counts as not using LFS.
    for (const Case& row : {Case {"missing", std::nullopt, false}, Case {"plain", QByteArray("*.txt text\n"), false},
             Case {"lfs", QByteArray("*.bin filter=lfs diff=lfs merge=lfs -text\n"), true},
             Case {"in a comment", QByteArray("# filter=lfs\n"), true}, Case {"not UTF-8", QByteArray("\xff\xfe filter=lfs\n"), false}}) {
        SCOPED_TRACE(row.name);
        TemporaryRepository fixture;
        fixture.commitFiles("Base", {{"a", "a\n"}});
        if (row.attributes)
            fixture.writeFile(".gitattributes", *row.attributes);
        fixture.writeFile("sub/.gitattributes", "*.bin filter=lfs\n");  // only the top-level file counts
        auto repository = GCLiveRepository::openExisting(fixture.path());
        EXPECT_EQ(usesGitLFS(*repository, instantClock()), row.expected);
    }
}

// The write with the three lists of the index comparison, carrying a moved dough's conflict into the folder.
TEST(LiveRepositoryContent, WritesAMovedDoughWithItsConflict)
{
    // B - C  main (C changes the first line of f.txt)
    TemporaryRepository fixture;
    fixture.git({"config", "user.name", "Ada Tester"});
    fixture.git({"config", "user.email", "ada@example.com"});
    const QString b = fixture.commitFiles("B", {{"f.txt", "one\ntwo\n"}, {"g.txt", "g\n"}});
    const QString c = fixture.commitFiles("C", {{"f.txt", "one from C\ntwo\n"}});
    // Takes main and the folder back to B, so the edits below start from B while C still exists as
    // a commit.
    fixture.git({"reset", "-q", "--hard", b});
    fixture.writeFile("f.txt", "one from the user\ntwo\n");
    fixture.writeFile("new.txt", "new\n");

    auto repository = GCLiveRepository::openExisting(fixture.path());
    const GCCommit base = repository->findCommitWithSHA1(b);
    const DoughChanges physical {base, requireWorkingDirectoryContent(*repository), repository->readRepositoryIndex(), *repository};
    // From "one" in B, the user and C each made a different first line, so f.txt conflicts.
    // new.txt exists on the user's side only and moves along unchanged.
    const DoughChanges moved = physical.rebased(repository->findCommitWithSHA1(c));
    ASSERT_TRUE(moved.workingDirectory.hasConflicts());

    // Moves only the branch, leaving folder and index as they were. Bringing f.txt to its
    // conflicted state is left to the write below.
    fixture.git({"update-ref", "refs/heads/main", c});
    // The comparison is passed as a function, and its three lists tell the write which paths are
    // concerned.
    repository->updatingCacheWriteWorkingDirectory(moved.workingDirectory, moved.stage, changedPathsBetweenIndexes);
    EXPECT_TRUE(fixture.readFile("f.txt").contains("<<<<<<<"));
    EXPECT_EQ(fixture.readFile("new.txt"), QByteArray("new\n"));
    // UU marks a file changed on both sides and not yet merged. g.txt is missing from the output
    // because it matches C, and new.txt is still untracked.
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString("UU f.txt\n?? new.txt"));
}
