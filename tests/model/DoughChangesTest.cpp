/*
 * Tests DoughChanges, which holds uncommitted work as a base commit plus two indexes, one for the
 * working directory and one for the stage. A fixture makes a small forked history and builds
 * in-memory indexes from a commit's tree with some files replaced. The tests then turn such values
 * into commits, diff them, move them onto other bases, compare their content, and keep the
 * resulting commits alive through references. Moving gives a new value, and conflicts travel along
 * with the changes.
 */
#include "gitkit/GCRepository.h"
#include "model/DoughChanges.h"
#include "model/IndexSnapshot.h"
#include "tests/support/TemporaryRepository.h"

#include <gtest/gtest.h>

namespace {

QByteArray lines(int count, int changedLine = 0, const QByteArray& change = {})
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += line == changedLine ? change + "\n" : "line " + QByteArray::number(line) + "\n";
    return text;
}

// B - C  main (C changes g.txt only)
//  `- D  other (D changes the first line of f.txt)
struct DoughFixture {
    // Must stay above the repository, whose initialiser asks it for the path; members are
    // initialised in order of declaration.
    TemporaryRepository fixture;
    // Opened before the constructor body runs, so the commits made there are added behind an
    // already open repository.
    GCRepository repository = GCRepository::open(fixture.path());
    QString b;
    QString c;
    QString d;

    DoughFixture()
    {
        // The identity goes into the repository's own configuration, where both git commands and
        // code that opens the repository can find it.
        fixture.git({"config", "user.name", "Ada Tester"});
        fixture.git({"config", "user.email", "ada@example.com"});
        b = fixture.commitFiles("B", {{"f.txt", lines(10)}, {"g.txt", "g\n"}});
        c = fixture.commitFiles("C", {{"g.txt", "g changed\n"}});
        fixture.git({"checkout", "-q", "-b", "other", b});
        d = fixture.commitFiles("D", {{"f.txt", lines(10, 1, "first line from D")}});
        // Leaves main checked out, so HEAD and the repository's index stand at C while most tests
        // base their changes on B.
        fixture.git({"checkout", "-q", "main"});
    }

    GCCommit commit(const QString& sha1) const { return repository.findCommitWithSHA1(sha1); }
    // The -w option stores the blob as well as computing its ID; without it, an index entry would
    // name an object that does not exist.
    QString blob(const QByteArray& content) const { return fixture.git({"hash-object", "-w", "--stdin"}, content); }

    /// The commit's tree with the files replaced ("" removes one).
    GCIndex content(const std::optional<QString>& base, const QList<QPair<QByteArray, QByteArray>>& files) const
    {
        // Without a base, it starts from an empty index, as before a first commit.
        GCIndex index = base ? repository.createInMemoryIndexForCommit(commit(*base)) : repository.createInMemoryIndex();
        for (const auto& [path, text] : files) {
            if (text.isEmpty())
                repository.removeEntry(path, index, false);
            else
                repository.addFileEntry({path, GCFileMode::blob, blob(text), {}}, index);
        }
        return index;
    }

    /// An index holding a conflict at the path (a real three-way merge of one-file trees).
    GCIndex withConflict(const GCIndex& index, const QByteArray& path) const
    {
        // Feeds mktree one entry in the format of ls-tree: mode, type, object ID, a tab, then the
        // path. The result is the ID of a tree with that single file.
        const auto tree = [&](const QByteArray& text) {
            return fixture.git({"mktree"}, "100644 blob " + blob(text).toLatin1() + "\t" + path + "\n");
        };
        // The three versions differ in their only line, so the merge cannot settle it and has to
        // record a conflict.
        const GCIndex merged = repository.mergeTrees(tree("base\n"), tree("ours\n"), tree("theirs\n"));
        // The conflict lands in the index passed in, although it is a const reference. Callers
        // rely on this and ignore the return value.
        repository.copyConflict(path, merged, index);
        return index;
    }

    DoughChanges dough(const std::optional<QString>& base, const GCIndex& workingDirectory, const GCIndex& stage) const
    {
        // Passes on the two indexes as given; an absent base stays absent instead of becoming some
        // default commit.
        return {base ? std::optional<GCCommit>(commit(*base)) : std::nullopt, workingDirectory, stage, repository};
    }

    QByteArray fileContent(const GCIndex& index, const QByteArray& path) const { return repository.readContentsForFile(path, index); }
};

QList<GCIndexConflict> conflicts(const GCIndex& index)
{
    return index.conflicts();
}

}

TEST(DoughChangesCapture, MakesCommitsWithTheExactMessagesOnTheBase)
{
    DoughFixture test;
    // f.txt is edited but not staged, while new.txt is in both indexes, so the two captures must
    // have different trees.
    const DoughChanges dough = test.dough(test.b, test.content(test.b, {{"f.txt", "edited\n"}, {"new.txt", "new\n"}}),
        test.content(test.b, {{"new.txt", "new\n"}}));
    const GCCommit workingDirectory = dough.workingDirectorySnapshotCommit();
    const GCCommit stage = dough.stageSnapshotCommit();
    EXPECT_EQ(workingDirectory.message(), QString("[Quilvo] Captured working directory changes"));
    EXPECT_EQ(stage.message(), QString("[Quilvo] Captured stage changes"));
    // The parent is the dough's base B, not C, where main and HEAD stand.
    EXPECT_EQ(workingDirectory.parentSHA1s(), QStringList {test.b});
    EXPECT_EQ(stage.parentSHA1s(), QStringList {test.b});
    EXPECT_EQ(test.fixture.git({"show", workingDirectory.SHA1() + ":f.txt"}), QString("edited"));
    // The git helper returns output without its final newline, so one is added back before
    // comparing with the exact text.
    EXPECT_EQ(test.fixture.git({"show", stage.SHA1() + ":f.txt"}).toUtf8() + "\n", lines(10));
    EXPECT_EQ(test.fixture.git({"rev-parse", "main"}), test.c);  // no reference moved

    // With no base, both captures are root commits, and even an empty stage can be captured.
    const DoughChanges unborn = test.dough(std::nullopt, test.content(std::nullopt, {{"a", "a\n"}}), test.content(std::nullopt, {}));
    EXPECT_EQ(unborn.workingDirectorySnapshotCommit().parentCount(), 0);
    EXPECT_EQ(unborn.stageSnapshotCommit().parentCount(), 0);
}

TEST(DoughChangesCapture, TheCommittableStageReplacesConflictsByTheBaseVersion)
{
    DoughFixture test;
    GCIndex stage = test.content(test.b, {{"g.txt", "staged\n"}});
    // One conflict is on a file that B contains and the next on a file it lacks. That covers both
    // outcomes: the first falls back to B's text, the second disappears.
    test.withConflict(stage, "f.txt");
    test.withConflict(stage, "absent-in-base.txt");
    const DoughChanges dough = test.dough(test.b, test.content(test.b, {}), stage);

    const GCIndex committable = dough.committableStage();
    EXPECT_TRUE(committable.isInMemory());
    EXPECT_FALSE(committable.hasConflicts());
    EXPECT_EQ(test.fileContent(committable, "f.txt"), lines(10));
    EXPECT_EQ(test.fileContent(committable, "g.txt"), QByteArray("staged\n"));
    EXPECT_FALSE(committable.fileAtPath("absent-in-base.txt"));
    EXPECT_TRUE(stage.hasConflicts());  // the dough's own stage is untouched

    // The capture must apply the same replacement, since a tree has no way to store a conflict.
    // cat-file -e exits with a non-zero code when the object is absent.
    const GCCommit capture = dough.stageSnapshotCommit();
    EXPECT_NE(test.fixture.gitExitCode({"cat-file", "-e", capture.SHA1() + ":absent-in-base.txt"}), 0);
}

TEST(DoughChangesDiffs, DescribeUnstagedAndAllChanges)
{
    DoughFixture test;
    // g.txt has the same text in both indexes and so counts as staged only, while f.txt counts as
    // unstaged only. The diff from the base to the working directory therefore has two deltas and
    // the other two have one each.
    const DoughChanges dough = test.dough(test.b, test.content(test.b, {{"f.txt", "edited\n"}, {"g.txt", "staged\n"}}),
        test.content(test.b, {{"g.txt", "staged\n"}}));
    const GCDiff unstaged = dough.stageToWorkingDirectoryDiff(0, 0, 0);
    ASSERT_EQ(unstaged.deltas().size(), 1u);
    EXPECT_EQ(unstaged.deltas().front().canonicalPath(), QByteArray("f.txt"));
    const GCDiff all = DoughChanges::baseToIndexDiff(0, 0, 3, dough.baseCommit, dough.workingDirectory, dough.repository);
    EXPECT_EQ(all.deltas().size(), 2u);
    const GCDiff staged = DoughChanges::baseToIndexDiff(0, 0, 3, dough.baseCommit, dough.stage, dough.repository);
    ASSERT_EQ(staged.deltas().size(), 1u);
    EXPECT_EQ(staged.deltas().front().canonicalPath(), QByteArray("g.txt"));
}

TEST(DoughChangesMoving, OntoATreeEqualBaseOrNothingOntoNothingIsNoMove)
{
    DoughFixture test;
    // commit-tree makes a new commit on top of C that carries B's tree: another SHA-1, but the
    // same files.
    const QString sameTree = test.fixture.git({"commit-tree", "-p", test.c, "-m", "Same tree", test.b + "^{tree}"});
    const DoughChanges dough = test.dough(test.b, test.content(test.b, {{"f.txt", "x\n"}}), test.content(test.b, {}));
    EXPECT_EQ(dough.rebased(test.commit(sameTree)), dough);
    // The old base is kept: the decision rests on the tree, and the new commit is not taken over.
    EXPECT_EQ(dough.rebased(test.commit(sameTree)).baseCommit, test.commit(test.b));

    const DoughChanges rootless = test.dough(std::nullopt, test.content(std::nullopt, {{"a", "a\n"}}), test.content(std::nullopt, {}));
    EXPECT_EQ(rootless.rebased(std::nullopt), rootless);
    // Going from nothing to B adds B's files to the user's own. The file "a" was never staged, so
    // it must not turn up in the stage.
    const DoughChanges moved = rootless.rebased(test.commit(test.b));
    EXPECT_EQ(moved.baseCommit, test.commit(test.b));
    EXPECT_EQ(test.fileContent(moved.workingDirectory, "a"), QByteArray("a\n"));
    EXPECT_EQ(test.fileContent(moved.workingDirectory, "g.txt"), QByteArray("g\n"));
    EXPECT_FALSE(moved.stage.fileAtPath("a"));
}

TEST(DoughChangesMoving, CarriesChangesAndUnresolvedConflictsOntoTheNewBase)
{
    DoughFixture test;
    // Only the stage gets the conflict; the working directory built below has none. After the move
    // it is expected in both.
    GCIndex stage = test.content(test.b, {{"f.txt", lines(10, 5, "staged fifth")}});
    test.withConflict(stage, "c.txt");
    const GCIndexConflict unresolved = conflicts(stage).first();
    const DoughChanges dough = test.dough(test.b, test.content(test.b, {{"f.txt", lines(10, 5, "staged fifth")}, {"u.txt", "u\n"}}), stage);

    // From B to C only g.txt changes. The new base brings that text in, while the changed fifth
    // line and the untracked u.txt must come through untouched.
    const DoughChanges moved = dough.rebased(test.commit(test.c));
    EXPECT_EQ(moved.baseCommit, test.commit(test.c));
    EXPECT_EQ(test.fileContent(moved.workingDirectory, "g.txt"), QByteArray("g changed\n"));
    EXPECT_EQ(test.fileContent(moved.workingDirectory, "f.txt"), lines(10, 5, "staged fifth"));
    EXPECT_EQ(test.fileContent(moved.stage, "f.txt"), lines(10, 5, "staged fifth"));
    EXPECT_EQ(test.fileContent(moved.workingDirectory, "u.txt"), QByteArray("u\n"));
    // The conflict is compared as a whole, so the move must carry it unresolved and with its
    // entries unaltered.
    EXPECT_EQ(moved.stage.conflictAtPath("c.txt"), unresolved);
    EXPECT_EQ(moved.workingDirectory.conflictAtPath("c.txt"), unresolved);
}

TEST(DoughChangesMoving, AWorkingDirectoryConflictIsCarriedIntoTheStageAndBack)
{
    // Unstaged change to the first line of f.txt, moved onto D, which changed that line too.
    DoughFixture test;
    const DoughChanges dough = test.dough(test.b, test.content(test.b, {{"f.txt", lines(10, 1, "first line from the user")}}),
        test.content(test.b, {}));
    // B's first line was changed in two ways, by D and by the user, so the three-way merge cannot
    // choose.
    const DoughChanges moved = dough.rebased(test.commit(test.d));
    ASSERT_TRUE(moved.workingDirectory.hasConflicts());
    // The stage had no changes of its own, yet it receives the working directory's conflict, so
    // the two indexes agree on what is unresolved.
    ASSERT_TRUE(moved.stage.hasConflicts());
    EXPECT_EQ(conflicts(moved.stage), conflicts(moved.workingDirectory));
    EXPECT_EQ(conflicts(moved.stage).first().path, QByteArray("f.txt"));
    // The source keeps its indexes; a failed or unwanted move can be dropped without undoing
    // anything.
    EXPECT_FALSE(dough.workingDirectory.hasConflicts());
}

TEST(DoughChangesContent, ComparesContentAcrossBases)
{
    DoughFixture test;
    const GCIndex workingDirectory = test.content(test.b, {{"f.txt", lines(10, 5, "fifth")}});
    const GCIndex stage = test.content(test.b, {});
    const DoughChanges onB = test.dough(test.b, workingDirectory, stage);
    // The other dough is built from separate index objects, so this passes on content and not on
    // identity.
    EXPECT_TRUE(onB.hasSameContent(test.dough(test.b, test.content(test.b, {{"f.txt", lines(10, 5, "fifth")}}), test.content(test.b, {}))));
    EXPECT_FALSE(onB.hasSameContent(test.dough(test.b, workingDirectory, test.content(test.b, {{"f.txt", "staged\n"}}))));
    // The repository's own index stands at C, whose g.txt differs from the one in this stage.
    EXPECT_FALSE(onB.hasSameContent(test.dough(test.b, workingDirectory, test.repository.readRepositoryIndex())));

    const DoughChanges onC = test.dough(test.c, test.content(test.c, {{"f.txt", lines(10, 5, "fifth")}}), test.content(test.c, {}));
    // The files themselves differ, since C has another g.txt. What counts is the change made on
    // each base, here the same new fifth line. Both directions are checked because the answer must
    // not depend on which side asks.
    EXPECT_TRUE(onB.hasSameContent(onC));
    EXPECT_TRUE(onC.hasSameContent(onB));
    const DoughChanges otherChangeOnC = test.dough(test.c, test.content(test.c, {{"f.txt", lines(10, 6, "sixth")}}), test.content(test.c, {}));
    EXPECT_FALSE(onB.hasSameContent(otherChangeOnC));
}

TEST(DoughChangesMoving, MovesOnlyWhenNeeded)
{
    DoughFixture test;
    const DoughChanges dough = test.dough(test.b, test.content(test.b, {{"f.txt", lines(10, 5, "fifth")}}), test.content(test.b, {}));
    const GCCommit b = test.commit(test.b);
    const GCCommit c = test.commit(test.c);
    const GCCommit d = test.commit(test.d);

    // Target and new base share a tree: unchanged, the old base stays.
    EXPECT_EQ(dough.rebasedIfNeeded(c, c), dough);
    // Target is the dough's own base: the same snapshots, recorded against the new base.
    const DoughChanges relabelled = dough.rebasedIfNeeded(b, d);
    EXPECT_EQ(relabelled.baseCommit, d);
    // Two indexes with equal content are not equal under this operator, as the last test shows
    // with two empty ones. So this asks for the very same index, not a rebuilt one.
    EXPECT_EQ(relabelled.workingDirectory, dough.workingDirectory);
    EXPECT_EQ(relabelled.stage, dough.stage);
    // Otherwise moved onto the target, then recorded against the new base.
    const DoughChanges moved = dough.rebasedIfNeeded(c, d);
    EXPECT_EQ(moved.baseCommit, d);
    EXPECT_EQ(test.fileContent(moved.workingDirectory, "g.txt"), QByteArray("g changed\n"));
    EXPECT_EQ(test.fileContent(moved.workingDirectory, "f.txt"), lines(10, 5, "fifth"));
}

TEST(DoughChangesValue, EmptyAndKeptCaptures)
{
    DoughFixture test;
    const DoughChanges empty = DoughChanges::empty(test.repository);
    EXPECT_FALSE(empty.baseCommit);
    EXPECT_TRUE(empty.workingDirectory.isInMemory() && empty.workingDirectory.isEmpty());
    EXPECT_TRUE(empty.stage.isInMemory() && empty.stage.isEmpty());
    // Both are empty and still unequal, because index equality does not look at content. For that
    // reason two empty values differ as well; hasSameContent is the comparison by content.
    EXPECT_FALSE(empty.workingDirectory == empty.stage);
    EXPECT_FALSE(empty == DoughChanges::empty(test.repository));

    const DoughChanges dough = test.dough(test.b, test.content(test.b, {{"f.txt", "x\n"}}), test.content(test.b, {}));
    const std::vector<GCCommit> captures {dough.workingDirectorySnapshotCommit(), dough.stageSnapshotCommit()};
    // The captures are on no branch, so git's garbage collection could delete them. A reference
    // for each keeps it reachable until it is released.
    keepCaptureCommits(test.repository, captures);
    for (const GCCommit& capture : captures)
        EXPECT_EQ(test.fixture.git({"rev-parse", captureReferenceName(capture)}), capture.SHA1());
    EXPECT_TRUE(captureReferenceName(captures[0]).startsWith("refs/quilvo/"));
    releaseCaptureCommits(test.repository, captures);
    releaseCaptureCommits(test.repository, captures);  // already gone: no failure
    // No reference under the prefix may remain, or the captures would stay reachable for good.
    EXPECT_EQ(test.fixture.git({"for-each-ref", "refs/quilvo/"}), QString());
}
