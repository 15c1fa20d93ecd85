/*
 * Checks commits and indexes that are made without moving a branch or needing the working
 * directory. A cherry-pick or merge gives either a commit or an index with its conflicts, so each
 * test looks at isConflicted before it uses one of the two. New commits are read back through the
 * git command, which proves that they are stored in the repository, and a listing of the
 * references before and after shows that none has moved. The later tests cover helpers for an
 * index left by a conflicted merge, and the kinds given to the deltas of a real diff.
 */
#include "gitkit/GCError.h"
#include "model/GitUpKitExtensions.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>
#include <utility>

namespace {

// git gives a tree without entries this same name in any repository that uses SHA-1.
const QString emptyTreeSHA1 = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// A repository whose configuration names a user, as commits made by gitkit need one.
class InMemoryCommits : public testing::Test {
protected:
    void SetUp() override
    {
        fixture.git({"config", "user.name", "Ada Tester"});
        fixture.git({"config", "user.email", "ada@example.com"});
    }

    // Called by each test after its commits are made, and not in SetUp, so the repository is
    // opened in its final state.
    GCRepository open() const { return GCRepository::open(fixture.path()); }
    // One line for each reference with its target. Two equal strings mean that no reference was
    // created, moved or deleted. HEAD is not part of the listing.
    QString references() const { return fixture.git({"for-each-ref", "--format=%(refname) %(objectname)"}); }
    // The fixture's git drops the final line feed of the output, so a file holding "d" and a line
    // feed compares equal to "d".
    QByteArray fileInCommit(const GCCommit& commit, const QString& path) const
    {
        return fixture.git({"show", commit.SHA1() + ":" + path}).toUtf8();
    }

    TemporaryRepository fixture;
};

// A - B       main: B changes a.txt
// A - C - D   topic: C changes a.txt differently and adds c.txt, D adds d.txt
TEST_F(InMemoryCommits, CherryPickMakesACommitOnTheTargetOrHandsBackTheConflicts)
{
    const QString a = fixture.commitFiles("A", {{"a.txt", "one\n"}, {"b.txt", "b\n"}});
    const QString b = fixture.commitFiles("B", {{"a.txt", "one\ntwo\n"}});
    // topic starts at A, so B and C are siblings that change the same line of a.txt from a common
    // base.
    fixture.git({"checkout", "-q", "-b", "topic", a});
    const QString c = fixture.commitFiles("C\n\nWith a body.\n", {{"a.txt", "uno\n"}, {"c.txt", "c\n"}});
    const QString d = fixture.commitFiles("D", {{"d.txt", "d\n"}});
    const GCRepository repository = open();
    // Taken once all branches exist, so any later difference comes from the calls under test.
    const QString referencesBefore = references();

    // D onto B: no conflict; the picked commit's message is kept unless another is given.
    const InMemoryCommitResult picked = cherryPick(repository, repository.findCommitWithSHA1(d),
                                                   repository.findCommitWithSHA1(b));
    // Fatal on failure, because the lines below dereference the commit.
    ASSERT_FALSE(picked.isConflicted());
    EXPECT_EQ(picked.commit()->message(), "D\n");
    // The target is the only parent. The picked commit's own parent, C, leaves no trace.
    EXPECT_EQ(picked.commit()->parentSHA1s(), QStringList{b});
    EXPECT_EQ(fileInCommit(*picked.commit(), "d.txt"), "d");
    // Only the difference between C and D is applied, so a.txt keeps B's text and does not take
    // C's "uno".
    EXPECT_EQ(fileInCommit(*picked.commit(), "a.txt"), "one\ntwo");
    const InMemoryCommitResult renamed = cherryPick(repository, repository.findCommitWithSHA1(d),
                                                    repository.findCommitWithSHA1(b), QStringLiteral("Other"));
    // A given message is stored exactly as it is: no line feed is added, while the kept message
    // still has its own.
    EXPECT_EQ(renamed.commit()->message(), "Other");

    // C onto B: both changed a.txt.
    const InMemoryCommitResult conflicted = cherryPick(repository, repository.findCommitWithSHA1(c),
                                                       repository.findCommitWithSHA1(b));
    // C's parent A is the base: it has "one", B has "one" and "two", and C has "uno", so both
    // sides changed the file.
    ASSERT_TRUE(conflicted.isConflicted());
    ASSERT_TRUE(conflicted.conflictedIndex()->hasConflicts());
    EXPECT_TRUE(conflicted.conflictedIndex()->conflictAtPath("a.txt").has_value());
    // The index holds the whole attempted result. c.txt was added by C alone and lies there
    // merged, beside the conflict.
    EXPECT_TRUE(conflicted.conflictedIndex()->fileAtPath("c.txt").has_value());
    // Neither the two picks that made commits nor the conflicted one touched a reference.
    EXPECT_EQ(references(), referencesBefore);
}

// A - B       main
//  \- M       M's message begins with a byte-order mark
TEST_F(InMemoryCommits, CherryPickKeepsALeadingByteOrderMarkInTheMessage)
{
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
    // The option -F - reads the message from standard input, which passes the three bytes of the
    // mark on unchanged. The commit has B's tree on A, so picking it onto B meets the same b.txt
    // on both sides and cannot conflict.
    const QString marked = fixture.git({"commit-tree", fixture.revParse(b + "^{tree}"), "-p", a, "-F", "-"},
                                       "\xEF\xBB\xBFMarked\n");
    // U+FEFF is the character that the bytes EF BB BF encode in UTF-8.
    const QString byteOrderMark(QChar(0xFEFF));
    const GCRepository repository = open();
    // Reading is checked first, so that a failure further down points to the writing.
    EXPECT_EQ(repository.findCommitWithSHA1(marked).message(), byteOrderMark + "Marked\n");

    const InMemoryCommitResult picked = cherryPick(repository, repository.findCommitWithSHA1(marked),
                                                   repository.findCommitWithSHA1(b));
    ASSERT_FALSE(picked.isConflicted());
    EXPECT_EQ(picked.commit()->message(), byteOrderMark + "Marked\n");
    // The stored bytes, past the headers, so no decoding of the command's output can hide the mark.
    EXPECT_TRUE(fixture.git({"cat-file", "commit", picked.commit()->SHA1()}).endsWith("\n\n" + byteOrderMark + "Marked"));
}

TEST_F(InMemoryCommits, CherryPickOfARootCommitPicksAllOfIt)
{
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // An orphan branch starts without commits but keeps the index and files of A. The rm after it
    // clears both, so X holds x.txt alone.
    fixture.git({"checkout", "-q", "--orphan", "other"});
    fixture.git({"rm", "-q", "-r", "-f", "."});
    const QString x = fixture.commitFiles("X", {{"x.txt", "x\n"}});
    const GCRepository repository = open();

    // Onto nothing: the same tree, no parent.
    const InMemoryCommitResult alone = cherryPick(repository, repository.findCommitWithSHA1(a), std::nullopt);
    ASSERT_FALSE(alone.isConflicted());
    // A root has no parent to compare with, so all its files count as added, and onto nothing that
    // gives A's tree again.
    EXPECT_EQ(alone.commit()->treeSHA1(), repository.findCommitWithSHA1(a).treeSHA1());
    EXPECT_EQ(alone.commit()->parentCount(), 0);
    // Onto another root: the picked files are added.
    const InMemoryCommitResult onto = cherryPick(repository, repository.findCommitWithSHA1(a),
                                                 repository.findCommitWithSHA1(x));
    ASSERT_FALSE(onto.isConflicted());
    // The pick adds to the target's tree and does not replace it: both files are there.
    EXPECT_EQ(fileInCommit(*onto.commit(), "a.txt"), "a");
    EXPECT_EQ(fileInCommit(*onto.commit(), "x.txt"), "x");
}

// A - B        main
// A - C - C2   topic: C2 changes a.txt as B does not
// R            other, a second root
TEST_F(InMemoryCommits, MergeMakesATwoParentCommitOrHandsBackTheConflicts)
{
    const QString a = fixture.commitFiles("A", {{"a.txt", "one\n"}});
    const QString b = fixture.commitFiles("B", {{"a.txt", "one\ntwo\n"}, {"b.txt", "b\n"}});
    fixture.git({"checkout", "-q", "-b", "topic", a});
    const QString c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
    // Made on top of C, so one branch serves both cases: C merges cleanly with B, and C2 does not.
    const QString conflicting = fixture.commitFiles("C2", {{"a.txt", "uno\n"}});
    fixture.git({"checkout", "-q", "--orphan", "other"});
    fixture.git({"rm", "-q", "-r", "-f", "."});
    const QString r = fixture.commitFiles("R", {{"r.txt", "r\n"}});
    const GCRepository repository = open();
    const QString referencesBefore = references();

    // The commit to merge comes first and the one it is merged into second.
    const InMemoryCommitResult merged =
        merge(repository, repository.findCommitWithSHA1(c), repository.findCommitWithSHA1(b), "Merge topic");
    ASSERT_FALSE(merged.isConflicted());
    // The order turns round in the result: B, given second, becomes the first parent, so the
    // first-parent line goes on along main.
    EXPECT_EQ(merged.commit()->parentSHA1s(), (QStringList{b, c}));
    EXPECT_EQ(merged.commit()->message(), "Merge topic");
    // B's change and C's new file are both in the result.
    EXPECT_EQ(fileInCommit(*merged.commit(), "a.txt"), "one\ntwo");
    EXPECT_EQ(fileInCommit(*merged.commit(), "c.txt"), "c");

    // Without a common ancestor the merge runs over the empty tree.
    const InMemoryCommitResult unrelated =
        merge(repository, repository.findCommitWithSHA1(r), repository.findCommitWithSHA1(b), "Merge other");
    ASSERT_FALSE(unrelated.isConflicted());
    // With an empty base, each side's files count as added. The two sides have no path in common,
    // so nothing can conflict.
    EXPECT_EQ(fileInCommit(*unrelated.commit(), "r.txt"), "r");
    EXPECT_EQ(fileInCommit(*unrelated.commit(), "b.txt"), "b");

    const InMemoryCommitResult conflicted =
        merge(repository, repository.findCommitWithSHA1(conflicting), repository.findCommitWithSHA1(b), "Merge");
    // B and C2 change the same line of A's a.txt in different ways.
    ASSERT_TRUE(conflicted.isConflicted());
    EXPECT_TRUE(conflicted.conflictedIndex()->conflictAtPath("a.txt").has_value());
    EXPECT_EQ(references(), referencesBefore);
}

TEST_F(InMemoryCommits, EmptyRootCommitHasTheEmptyTreeAndMovesNothing)
{
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = open();
    const QString referencesBefore = references();
    const GCCommit root = createEmptyRootCommit(repository, "[Quilvo] Empty parent for editing");
    // A root without files, whose message is also kept as given, without a line feed.
    EXPECT_EQ(root.treeSHA1(), emptyTreeSHA1);
    EXPECT_EQ(root.parentCount(), 0);
    EXPECT_EQ(root.message(), "[Quilvo] Empty parent for editing");
    // The new commit is found only through the returned object, as no branch points to it.
    EXPECT_EQ(references(), referencesBefore);
}

TEST_F(InMemoryCommits, InMemoryIndexHoldsTheCommitsTree)
{
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}, {"folder/b.txt", "b\n"}});
    // HEAD and the repository's own index now hold another a.txt, so the checks below fail if the
    // index is filled from either of them and not from A.
    fixture.commitFiles("B", {{"a.txt", "changed\n"}});
    const GCRepository repository = open();
    const GCIndex index = inMemoryIndex(repository.findCommitWithSHA1(a));
    EXPECT_TRUE(index.isInMemory());
    // An index lists files only: folder/b.txt is one entry, and its folder is none.
    EXPECT_EQ(index.entryCount(), 2u);
    EXPECT_EQ(fileEntry(index, "a.txt")->first, fixture.revParse(a + ":a.txt"));
    // Writing the index back as a tree gives A's tree again, so paths, modes and contents are all
    // kept.
    EXPECT_EQ(repository.writeTreeFromIndex(index), repository.findCommitWithSHA1(a).treeSHA1());
}

// ---- Index helpers ----

// A conflicted merge left in the repository's index: a.txt conflicted, b.txt and c.txt clean.
class ConflictedIndex : public InMemoryCommits {
protected:
    void SetUp() override
    {
        // googletest calls only the most derived SetUp, so the one that configures the user has to
        // be called here.
        InMemoryCommits::SetUp();
        const QString a = fixture.commitFiles("A", {{"a.txt", "one\n"}, {"b.txt", "b\n"}});
        fixture.commitFiles("B", {{"a.txt", "two\n"}});
        fixture.git({"checkout", "-q", "-b", "topic", a});
        fixture.commitFiles("C", {{"a.txt", "three\n"}, {"c.txt", "c\n"}});
        fixture.git({"checkout", "-q", "main"});
        // git merge ends with a non-zero code when it stops at a conflict, and leaves the conflict
        // in the index file. Should it succeed, the tests of this class would have nothing to work
        // on.
        ASSERT_NE(fixture.gitExitCode({"merge", "-q", "topic"}), 0);
    }

    // git reads the index file on disk, so this shows what has been written and not what an index
    // object in memory holds.
    QString unmergedPaths() const { return fixture.git({"diff", "--name-only", "--diff-filter=U"}); }
};

TEST_F(ConflictedIndex, ClearConflictsClearsOnlyConflictedPathsAndWritesTheIndex)
{
    const GCRepository repository = open();
    // The inode tells a file replaced by a rename from the old one, and the nanoseconds of the
    // change time show a rewrite in place. A comparison of contents would miss a rewrite with the
    // same bytes.
    const auto indexFileIdentity = [&] {
        struct stat status {};
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT works only in
        // functions that return void.
        EXPECT_EQ(::stat(QFile::encodeName(fixture.gitDirectory() + QStringLiteral("/index")).constData(), &status), 0);
        return std::pair(status.st_ino, status.st_mtim.tv_nsec);
    };
    const auto before = indexFileIdentity();
    // b.txt is in the index without a conflict and missing.txt is not there at all. Both are
    // passed over without an error.
    clearConflicts(repository, {"b.txt", "missing.txt"});
    // Nothing to clear: the index file is left as it was.
    EXPECT_EQ(indexFileIdentity(), before);
    EXPECT_EQ(unmergedPaths(), "a.txt");
    // Being named in the call does not remove a clean file from the index.
    EXPECT_TRUE(repository.readRepositoryIndex().fileAtPath("b.txt").has_value());

    clearConflicts(repository, {"a.txt"});
    // Checked twice, by git and by reading the index anew, so the change must have reached the
    // disk.
    EXPECT_EQ(unmergedPaths(), "");
    EXPECT_FALSE(repository.readRepositoryIndex().hasConflicts());
}

TEST_F(ConflictedIndex, CopiesKeepFilesAndConflicts)
{
    const GCRepository repository = open();
    const GCIndex original = repository.readRepositoryIndex();

    // A copy that went by way of a tree would lose the conflicts, as a tree has no place for them.
    const GCIndex copy = inMemoryCopy(repository, original);
    EXPECT_TRUE(copy.isInMemory());
    EXPECT_EQ(copy.entryCount(), original.entryCount());
    EXPECT_EQ(copy.conflicts(), original.conflicts());
    // Compares the blob's SHA-1 and the file mode together.
    EXPECT_EQ(fileEntry(copy, "c.txt"), fileEntry(original, "c.txt"));

    // The repository's index object gets the content of another index, but the file on disk only when written.
    const GCIndex replaced = repositoryIndexReplacingContent(repository, inMemoryIndex(repository.findCommitWithSHA1(
                                                                             fixture.revParse("main"))));
    // main's tree is B's, with a.txt and b.txt. The result has that content but still belongs to
    // the repository's file, unlike the in-memory index it was filled from.
    EXPECT_FALSE(replaced.isInMemory());
    EXPECT_FALSE(replaced.hasConflicts());
    EXPECT_FALSE(fileEntry(replaced, "c.txt").has_value());
    // On disk the merge is still conflicted. Only writeRepositoryIndex below makes the new content
    // visible to git.
    EXPECT_EQ(unmergedPaths(), "a.txt");
    repository.writeRepositoryIndex(replaced);
    EXPECT_EQ(unmergedPaths(), "");
}

TEST(IndexFileEntry, MatchesThePathAsBytes)
{
    TemporaryRepository fixture;
    // The name holds "é" as one character, the bytes C3 A9. The lookup of "e" with the combining
    // accent CC 81 looks the same on screen but must find nothing.
    const QString a = fixture.commitFiles("A", {{"Caf\xc3\xa9.txt", "composed\n"}, {"x", "x\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCIndex index = repository.readRepositoryIndex();
    const auto entry = fileEntry(index, "Caf\xc3\xa9.txt");
    ASSERT_TRUE(entry.has_value());
    // The pair holds the blob's SHA-1 first and its mode second.
    EXPECT_EQ(entry->first, fixture.revParse(a + ":Caf\xc3\xa9.txt"));
    EXPECT_EQ(entry->second, GCFileMode::blob);
    EXPECT_FALSE(fileEntry(index, "Cafe\xcc\x81.txt").has_value());
    EXPECT_FALSE(fileEntry(index, "missing").has_value());
}

TEST(EnumeratingRethrowing, StopsAtTheFirstErrorAndThrowsIt)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"1", "1\n"}, {"2", "2\n"}, {"3", "3\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    QList<QByteArray> visited;
    // The index is sorted by path, so the order is "1", "2", "3". The callback records "2" before
    // it throws, so "2" is in the list and "3" is never visited. The exception must arrive with
    // its own type.
    EXPECT_THROW(enumerateFilesRethrowing(repository.readRepositoryIndex(),
                                          [&visited](const GCIndexFile& file) {
                                              visited.append(file.path);
                                              if (file.path == "2")
                                                  throw std::runtime_error("stop");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(visited, (QList<QByteArray>{"1", "2"}));
}

// ---- Change kinds of real deltas ----

TEST(DiffDeltaChangeKind, TellsRenamesMovesAndBoth)
{
    TemporaryRepository fixture;
    // Shared by the three files that move. The digit added to each makes their contents differ, so
    // rename detection can pair each new path with just one old path.
    const QString content = "a file long enough for rename detection to recognise it\nline two\nline three\n";
    const QString a = fixture.commitFiles(
        "A", {{"src/renamed.c", content.toUtf8() + "1"}, {"src/moved.c", content.toUtf8() + "2"},
              {"src/both.c", content.toUtf8() + "3"}, {"deleted.txt", "gone\n"}, {"modified.txt", "old\n"}});
    // These three moves change only the folder, only the name or both, and leave the contents
    // alone, so each is an exact rename. lib-both.c lies at the top, outside src.
    fixture.git({"mv", "src/renamed.c", "src/new-name.c"});
    fixture.git({"mv", "src/moved.c", "moved.c"});
    fixture.git({"mv", "src/both.c", "lib-both.c"});
    fixture.removeFile("deleted.txt");
    const QString b = fixture.commitFiles("B", {{"modified.txt", "new\n"}, {"added.txt", "added\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());

    // The newer commit comes first and the older second; the other way round, added.txt would
    // count as deleted. Without GCDiffOptionFindRenames each rename would show as a deletion and
    // an addition.
    const GCDiff diff = repository.diffCommit(repository.findCommitWithSHA1(b), repository.findCommitWithSHA1(a),
                                              std::nullopt, GCDiffOptionFindRenames, 0, 3);
    // Keyed by one path for each delta: the new one for a rename, the old one for a deletion. A
    // map also makes the comparison independent of the order of the deltas.
    QMap<QByteArray, FileChangeKind> kinds;
    for (const GCDiffDelta& delta : diff.deltas())
        kinds.insert(delta.canonicalPath(), fileChangeKind(delta));
    const QMap<QByteArray, FileChangeKind> expected{
        {"src/new-name.c", FileChangeKind::renamed}, {"moved.c", FileChangeKind::moved},
        {"lib-both.c", FileChangeKind::movedAndRenamed}, {"deleted.txt", FileChangeKind::deleted},
        {"modified.txt", FileChangeKind::modified}, {"added.txt", FileChangeKind::added}};
    EXPECT_EQ(kinds, expected);
    for (const GCDiffDelta& delta : diff.deltas()) {
        if (delta.canonicalPath() == "modified.txt") {
            // The form that takes a delta agrees with the one that takes a kind: a modified file
            // has no icon.
            EXPECT_FALSE(statusIconAndTint(delta).has_value());
        }
    }
}

} // namespace
