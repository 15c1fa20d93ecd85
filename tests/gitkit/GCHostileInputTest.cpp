/*
 * Feeds merges and reads with malformed or damaged objects and expects a GCError instead of a
 * crash or a hang. One group writes trees with odd file modes byte by byte and merges them in
 * three ways. The other cuts a loose object in half and reads it in a child process, so that a
 * hang ends there and not in the test run. Both are tables of cases whose names become test names.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCLiveRepository.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The name ends up in the test's name, so GoogleTest wants only letters, digits and underscores in
// it. The mode is written to the tree object as it stands.
struct ModeCase {
    const char* name;
    QByteArray mode;
    const char* operation;  // "cherry-pick", "merge" or "tree merge"
};

// GoogleTest finds this by argument type and shows the name; without it a failed case would be
// printed as raw bytes.
void PrintTo(const ModeCase& modeCase, std::ostream* stream)
{
    *stream << modeCase.name;
}

class GCHostileTreeModes : public ::testing::TestWithParam<ModeCase> {};

// B - O  main: changes f
//  `- T  theirs: adds m with the crafted mode
TEST_P(GCHostileTreeModes, AModeGitDoesNotKnowIsAnErrorNotACrash)
{
    const ModeCase& row = GetParam();
    TemporaryRepository fixture;
    const QString gitDirectory = fixture.gitDirectory();
    const QString a = fixture.git({"hash-object", "-w", "--stdin"}, "a\n");
    const QString b = fixture.git({"hash-object", "-w", "--stdin"}, "b\n");
    const QString baseTree = writeRawTree(gitDirectory, {{"100644", "f", a}});
    const QString ourTree = writeRawTree(gitDirectory, {{"100644", "f", b}});
    // Our side changes only f and theirs only adds m, so nothing conflicts and the mode is the one
    // reason left for a failure.
    const QString theirTree = writeRawTree(gitDirectory, {{"100644", "f", a}, {row.mode, "m", b}});
    // commit-tree takes a tree as it is, without a checkout or an index that would have to hold
    // the mode.
    const QString base = fixture.git({"commit-tree", baseTree, "-m", "Base"});
    const QString ours = fixture.git({"commit-tree", ourTree, "-p", base, "-m", "Ours"});
    const QString theirs = fixture.git({"commit-tree", theirTree, "-p", base, "-m", "Theirs"});

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit baseCommit = repository.findCommitWithSHA1(base);
    const GCCommit ourCommit = repository.findCommitWithSHA1(ours);
    const GCCommit theirCommit = repository.findCommitWithSHA1(theirs);
    const GCFailure failure = failureOf([&] {
        // Any text other than the first two names falls through to the tree merge, which takes the
        // tree ids and needs no commit.
        const QString operation = row.operation;
        if (operation == "cherry-pick")
            repository.cherryPickCommit(theirCommit, ourCommit, baseCommit, "Picked\n", nullptr);
        else if (operation == "merge")
            repository.mergeCommit(theirCommit, ourCommit, baseCommit, "Merged\n", nullptr);
        else
            repository.mergeTrees(baseTree, ourTree, theirTree);
    });
    EXPECT_NE(failure.code, 0);
    // The message has to name the entry and the cause, so that an error of another kind doesn't
    // pass for this one.
    EXPECT_TRUE(failure.message.contains("“m”")) << failure.message.toStdString();
    EXPECT_TRUE(failure.message.contains("file mode")) << failure.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, GCHostileTreeModes,
    ::testing::Values(ModeCase {"ZeroInACherryPick", "0", "cherry-pick"}, ModeCase {"ZeroInAMerge", "0", "merge"},
        ModeCase {"ZeroInATreeMerge", "0", "tree merge"}, ModeCase {"OwnerOnlyFileInACherryPick", "100600", "cherry-pick"},
        ModeCase {"UnknownTypeInAMerge", "140000", "merge"}, ModeCase {"NoTypeInATreeMerge", "777", "tree merge"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Cuts a loose object's file in half, as an interrupted copy or a full disk leaves it.
void truncateLooseObject(const TemporaryRepository& fixture, const QString& id)
{
    // Git keeps a loose object under the first two digits of its id, with the remaining digits as
    // the file name: "ab12..." is at "ab/12...".
    QFile file(fixture.gitDirectory() + "/objects/" + id.left(2) + "/" + id.mid(2));
    // Git writes loose objects as read-only files, so resizing one needs the write permission
    // first.
    file.setPermissions(file.permissions() | QFile::WriteOwner);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.resize(file.size() / 2));
}

// What the child reports: 0 the read failed with a GCError, 1 it succeeded, 2 it left "index.lock" behind.
int failsWithGCError(const std::function<void()>& body)
{
    // Only a GCError counts as the expected failure; other exceptions pass through.
    try {
        body();
    } catch (const GCError&) {
        return 0;
    }
    return 1;
}

// The read runs in the child process, and its return value becomes the status the test compares
// with 0.
struct DamagedObjectCase {
    const char* name;
    bool damageBlob;  // else HEAD's commit
    std::function<int(const TemporaryRepository&, const QString& head)> read;
};

void PrintTo(const DamagedObjectCase& damagedCase, std::ostream* stream)
{
    *stream << damagedCase.name;
}

class GCDamagedObjects : public ::testing::TestWithParam<DamagedObjectCase> {};

TEST_P(GCDamagedObjects, ATruncatedLooseObjectIsAnErrorNotAHang)
{
    const DamagedObjectCase& row = GetParam();
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("First", {{"a", "a\n"}});
    const QString head = fixture.commitFiles("Second", {{"a", numberedLines(400)}});
    // The hard reset puts the first version into the index and the working directory, then
    // update-ref moves main to the second commit without touching either. The disk therefore holds
    // "a" while HEAD's version has 400 lines. Both steps need intact objects, so the damage comes
    // last.
    fixture.git({"reset", "-q", "--hard", first});
    fixture.git({"update-ref", "refs/heads/main", head});
    truncateLooseObject(fixture, row.damageBlob ? fixture.revParse(head + ":a") : head);

    // A hang shows as -1 once the generous guard runs out; it measures nothing.
    EXPECT_EQ(exitStatusInChild([&] { return row.read(fixture, head); }), 0);
    // Checked after the child has ended, so a lock file it left behind counts however it ended.
    EXPECT_FALSE(QFile::exists(fixture.gitDirectory() + "/index.lock"));
}

INSTANTIATE_TEST_SUITE_P(Reads, GCDamagedObjects,
    ::testing::Values(
        DamagedObjectCase {"OpeningARepositoryWhoseHeadCommitIsTruncated", false,
            [](const TemporaryRepository& fixture, const QString&) {
                return failsWithGCError([&] { GCLiveRepository::openExisting(fixture.path()); });
            }},
        DamagedObjectCase {"LookingUpATruncatedCommitByPrefix", false,
            [](const TemporaryRepository& fixture, const QString& head) {
                // Twelve digits are not a full id, so the object has to be found by its prefix
                // before it is read.
                return failsWithGCError([&] { GCRepository::open(fixture.path()).findCommitWithSHA1Prefix(head.left(12)); });
            }},
        DamagedObjectCase {"WritingATruncatedBlobToTheWorkingDirectory", true,
            [](const TemporaryRepository& fixture, const QString& head) {
                // Opening, refreshing the cache and loading the tree stay outside
                // failsWithGCError: the commit is whole in this case, and only a GCError from the
                // write itself may give 0.
                auto repository = GCLiveRepository::openExisting(fixture.path());
                repository->updateWorkingDirectoryCache();
                const GCIndex target = repository->createInMemoryIndexFromTree(fixture.revParse(head + "^{tree}"));
                // Asks for "a" to be written and leaves the other two lists empty, which makes the
                // damaged blob the one file needed.
                const auto block = [](const std::optional<GCIndex>&, const GCIndex&, QList<QByteArray>* toWrite,
                                       QList<QByteArray>*, QList<QByteArray>*) { toWrite->append("a"); };
                return failsWithGCError([&] { repository->updatingCacheWriteWorkingDirectory(target, target, block); });
            }}),
    [](const ::testing::TestParamInfo<DamagedObjectCase>& info) { return std::string(info.param.name); });

}
