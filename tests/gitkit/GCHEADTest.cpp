/*
 * Reads and moves HEAD, changes local branches and sets configuration values through GCRepository,
 * with the git command as the judge. The tests let git build a state, act through the repository
 * handle and then mostly ask git what the repository holds. Moves of HEAD are checked for what
 * they must leave alone as well: the index, the working directory, the reflog's length and HEAD's
 * own file.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

TEST(GCHEADReading, OnABranch)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCHEAD head = GCRepository::open(fixture.path()).lookupHEAD();
    ASSERT_TRUE(head.branch.has_value());
    EXPECT_EQ(head.branch->name(), QString("main"));
    EXPECT_EQ(head.commit->SHA1(), a);
    EXPECT_FALSE(head.isDetached());
    EXPECT_FALSE(head.isUnborn());
}

TEST(GCHEADReading, Detached)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // Moves main on to B, so that a commit read from the branch instead of HEAD would show.
    fixture.commitFiles("B", {{"b.txt", "b\n"}});
    fixture.git({"checkout", "--quiet", "--detach", a});
    const GCHEAD head = GCRepository::open(fixture.path()).lookupHEAD();
    EXPECT_TRUE(head.isDetached());
    EXPECT_FALSE(head.branch.has_value());
    EXPECT_EQ(head.commit->SHA1(), a);
}

TEST(GCHEADReading, UnbornBranchIsNamedThroughTheSymbolicReference)
{
    // The repository has no commit yet, so HEAD names a branch for which no reference exists.
    TemporaryRepository fixture("trunk");
    // Without the final line feed the file still names the branch.
    QFile headFile(fixture.gitDirectory() + "/HEAD");
    ASSERT_TRUE(headFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    headFile.write("ref: refs/heads/trunk");
    // QFile buffers what is written; closing it brings the text to disk before the repository is
    // opened.
    headFile.close();
    const GCHEAD head = GCRepository::open(fixture.path()).lookupHEAD();
    EXPECT_TRUE(head.isUnborn());
    EXPECT_FALSE(head.isDetached());
    // There is no branch object to give, so the name comes in a field of its own.
    EXPECT_FALSE(head.branch.has_value());
    EXPECT_EQ(head.unbornBranchName, QString("trunk"));
}

TEST(GCHEADWriting, MovesHEADWithoutTouchingTheWorkingDirectory)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // Leaves topic at A while main goes on, which gives a.txt three contents: "a" in topic,
    // "changed" in the index and "edited" on disk. A move that checked files out, or reset the
    // index, would be seen below.
    fixture.git({"branch", "topic"});
    fixture.commitFiles("B", {{"a.txt", "changed\n"}});
    fixture.writeFile("a.txt", "edited\n");
    const QString index = fixture.git({"ls-files", "-s"});

    const GCRepository repository = GCRepository::open(fixture.path());
    repository.setHEADToReference(repository.findLocalBranchWithName("topic"), "to topic");
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), QString("refs/heads/topic"));
    repository.setDetachedHEADToCommit(repository.findCommitWithSHA1(a), "to A");
    // With -q, git symbolic-ref exits with 1 and no message when HEAD is detached.
    EXPECT_EQ(fixture.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 1);
    EXPECT_EQ(fixture.revParse("HEAD"), a);

    EXPECT_EQ(fixture.readFile("a.txt"), QByteArray("edited\n"));
    EXPECT_EQ(fixture.git({"ls-files", "-s"}), index);
}

// Each move leaves one entry in HEAD's reflog, with the caller's message and the commit HEAD now names; libgit2's
// own detaching would name the old commit as the new one.
TEST(GCHEADWriting, EachMoveLeavesOneReflogEntryWithTheMessageAndTheNewCommit)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"a.txt", "b\n"}});
    // Created from A's full id, which git puts into the branch's first reflog message; the last
    // check relies on it.
    fixture.git({"branch", "topic", a});
    // Starts detached, so the three moves go from commit to commit, from commit to branch and from
    // branch to commit.
    fixture.git({"checkout", "-q", "--detach", a});
    const GCRepository repository = GCRepository::open(fixture.path());
    // Gives the new commit's id and the message of the latest entry on one line.
    const auto newest = [&] { return fixture.git({"reflog", "-1", "--format=%H %gs", "HEAD"}); };
    const auto count = [&] { return fixture.git({"reflog", "--format=%H", "HEAD"}).split('\n').size(); };

    const qsizetype before = count();
    repository.setDetachedHEADToCommit(repository.findCommitWithSHA1(b), "Quilvo: detached to B");
    EXPECT_EQ(newest(), b + " Quilvo: detached to B");
    // Topic still points to A, so the entry has to name A although HEAD was at B.
    repository.setHEADToReference(repository.findLocalBranchWithName("topic"), "Quilvo: onto topic");
    EXPECT_EQ(newest(), a + " Quilvo: onto topic");
    repository.setDetachedHEADToCommit(repository.findCommitWithSHA1(b), "Quilvo: topic to B");
    EXPECT_EQ(newest(), b + " Quilvo: topic to B");
    // The newest entry alone wouldn't show a move that wrote two; three moves must add exactly
    // three.
    EXPECT_EQ(count(), before + 3);
    // The branch HEAD left keeps its own reflog.
    EXPECT_EQ(fixture.git({"reflog", "-1", "--format=%gs", "topic"}), QString("branch: Created from ") + a);
}

namespace {

/// The identity of .git/HEAD's file: a rewrite goes through a lock file and lands as a new file.
ino_t headFile(const TemporaryRepository& fixture)
{
    // The word struct is needed, because stat is also the name of the function called next.
    struct stat status {};
    // Gives 0 when the file can't be examined.
    return ::stat((fixture.gitDirectory() + "/HEAD").toLocal8Bit().constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

TEST(GCHEADWriting, HEADThatAlreadySaysSoIsLeftAlone)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    // Runs the write and tells whether HEAD's file and reflog both stayed the same. The file's
    // identity reveals a rewrite with equal content, the log an entry added without one.
    const auto unchanged = [&](const std::function<void()>& write) {
        const ino_t before = headFile(fixture);
        const QString log = fixture.git({"reflog", "show", "HEAD"});
        write();
        return headFile(fixture) == before && fixture.git({"reflog", "show", "HEAD"}) == log;
    };
    EXPECT_TRUE(unchanged([&] { repository.setHEADToReference(repository.findLocalBranchWithName("main"), "again"); }));
    EXPECT_TRUE(unchanged([&] { repository.setHEADToUnbornBranch("main"); }));
    // Detaches at A, the commit main is on, so the next call asks for what HEAD already says.
    fixture.git({"checkout", "-q", "--detach"});
    EXPECT_TRUE(unchanged([&] { repository.setDetachedHEADToCommit(repository.findCommitWithSHA1(a), "again"); }));

    // A real move still writes.
    EXPECT_FALSE(unchanged([&] { repository.setHEADToReference(repository.findLocalBranchWithName("main"), "back"); }));
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), QString("refs/heads/main"));
    // No branch "other" exists, yet HEAD has to name it afterwards.
    EXPECT_FALSE(unchanged([&] { repository.setHEADToUnbornBranch("other"); }));
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), QString("refs/heads/other"));
}

TEST(GCHEADWriting, RefusesABranchThatNoLongerExists)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    fixture.git({"branch", "topic"});
    const GCRepository repository = GCRepository::open(fixture.path());
    // Looked up while the branch exists, then outlived by the handle: git deletes the reference
    // behind its back.
    const GCLocalBranch topic = repository.findLocalBranchWithName("topic");
    fixture.git({"branch", "-D", "topic"});
    EXPECT_EQ(errorCode([&] { repository.setHEADToReference(topic, "to topic"); }), GCErrorCodeNotFound);
    // The refusal must come before HEAD is written, or HEAD would name a missing branch.
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), QString("refs/heads/main"));
}

TEST(GCLocalBranchWriting, CreatesMovesAndDeletesBranches)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());

    // The last argument decides what happens to a name already in use: false refuses with -4 and
    // leaves the branch at A, true moves it to B. The rename below gives the same code for a name
    // in use.
    const GCLocalBranch created = repository.createLocalBranchFromCommit(repository.findCommitWithSHA1(a), "feature/x", false);
    EXPECT_EQ(created.name(), QString("feature/x"));
    EXPECT_EQ(fixture.revParse("refs/heads/feature/x"), a);
    EXPECT_EQ(errorCode([&] { repository.createLocalBranchFromCommit(repository.findCommitWithSHA1(b), "feature/x", false); }), -4);
    EXPECT_EQ(fixture.revParse("refs/heads/feature/x"), a);
    repository.createLocalBranchFromCommit(repository.findCommitWithSHA1(b), "feature/x", true);
    EXPECT_EQ(fixture.revParse("refs/heads/feature/x"), b);
    // Git allows no two dots in a row in a reference name.
    EXPECT_EQ(errorCode([&] { repository.createLocalBranchFromCommit(repository.findCommitWithSHA1(b), "bad..name", false); }), -12);

    // The returned branch carries the new name and the old tip; the handle it was moved from still
    // stands for a name that is gone.
    const GCLocalBranch moved = repository.moveLocalBranch(repository.findLocalBranchWithName("feature/x"), "renamed", false);
    EXPECT_EQ(moved.fullName(), QString("refs/heads/renamed"));
    EXPECT_EQ(moved.tipSHA1(), b);
    // With --verify -q, git rev-parse exits with 1 and prints nothing when the reference doesn't
    // exist.
    EXPECT_EQ(fixture.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/feature/x"}), 1);
    EXPECT_EQ(errorCode([&] { repository.moveLocalBranch(moved, "main", false); }), -4);

    repository.deleteLocalBranch(moved);
    EXPECT_EQ(fixture.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/renamed"}), 1);
    // The branch HEAD is on stays.
    EXPECT_LT(errorCode([&] { repository.deleteLocalBranch(repository.findLocalBranchWithName("main")); }), 0);
    // An error code alone wouldn't prove that the reference survived the refused deletion.
    EXPECT_EQ(fixture.revParse("refs/heads/main"), b);
}

TEST(GCConfiguration, ReadsAndWritesThisRepositorysOwnValues)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::open(fixture.path());
    // Not set is an absent value, never an error.
    EXPECT_EQ(repository.readConfigOptionForVariable("user.name"), std::nullopt);
    EXPECT_EQ(repository.readConfigOptionForVariable("user.email"), std::nullopt);

    repository.writeConfigOptionForLevel(GCConfigLevel(3), "user.name", "Zoë Writer");
    repository.writeConfigOptionForLevel(GCConfigLevel::local, "user.email", "zoe@example.com");
    // Git reads the value back from the repository's own file. The name has a letter outside
    // ASCII, so its encoding is checked in both directions.
    EXPECT_EQ(fixture.git({"config", "--local", "user.name"}), QString("Zoë Writer"));
    EXPECT_EQ(repository.readConfigOptionForVariable("user.name"), QString("Zoë Writer"));
    EXPECT_EQ(repository.readConfigOptionForVariable("user.email"), QString("zoe@example.com"));
    // The signature has to follow values written after the repository was opened, through the same
    // handle.
    EXPECT_EQ(repository.defaultSignature().name, QString("Zoë Writer"));
}
