/*
 * Exercises GCIndex and the GCRepository calls that read, change and write it, checking the
 * results against real Git repositories made for each test. Fixtures commit files through Git,
 * then the repository object merges trees, loads indexes from commits, trees or disk, and copies
 * or syncs single paths between them. An index is changed through repository calls that take it as
 * a const reference, so a const GCIndex here is still a mutable target. Such changes stay in the
 * object until writeRepositoryIndex puts them on disk. Conflict tests share one rename scenario
 * and one set of expectations, so a copied or synced conflict has to match the merged one in every
 * checked field.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Gathers paths in the order the enumeration yields them, which the comparisons rely on. Paths
// that exist only as sides of a conflict are not expected in the result.
QList<QByteArray> filePaths(const GCIndex& index)
{
    QList<QByteArray> paths;
    index.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) { paths.append(file.path); });
    return paths;
}

// B - O  main: a.txt renamed to ours.txt
//  `- T  theirs: a.txt renamed to theirs.txt
// Merging T into O over B leaves a rename conflict whose three sides sit at three paths.
struct RenameConflict {
    // Member order matters: the repository is created at the fixture's path, and the index comes
    // from the repository. Destruction runs the other way, so the directory outlives both.
    TemporaryRepository fixture;
    GCRepository repository = GCRepository::create(fixture.path());
    // Starts as an empty index because the commits to merge do not exist until the constructor
    // body has run.
    GCIndex merged = repository.createInMemoryIndex();

    RenameConflict()
    {
        // Both branches rename a.txt without editing it, so the renames are exact. keep.txt is
        // touched by neither and becomes the one ordinary entry of the merge.
        const QString base = fixture.commitFiles("Base", {{"a.txt", numberedLines(30)}, {"keep.txt", "keep\n"}});
        fixture.git({"checkout", "-q", "-b", "theirs"});
        fixture.git({"mv", "a.txt", "theirs.txt"});
        const QString theirs = fixture.commitAll("Theirs");
        // Going back to main first makes the two renames siblings on top of the base. Without it,
        // ours would be built on theirs, where a.txt no longer exists.
        fixture.git({"checkout", "-q", "main"});
        fixture.git({"mv", "a.txt", "ours.txt"});
        const QString ours = fixture.commitAll("Ours");
        // The order is ancestor, ours, theirs. Swapping the last two would exchange ourPath and
        // theirPath in the conflict.
        merged = repository.mergeTrees(repository.findCommitWithSHA1(base).treeSHA1(), repository.findCommitWithSHA1(ours).treeSHA1(),
                                       repository.findCommitWithSHA1(theirs).treeSHA1());
    }
};

// Checks that the index holds exactly the conflict built by RenameConflict. A failed ASSERT leaves
// only this helper, so the calling test still runs on.
void expectTheRenameConflict(const GCIndex& index)
{
    const QList<GCIndexConflict> conflicts = index.conflicts();
    // Has to stop here on a wrong count, because first() on an empty list is not allowed.
    ASSERT_EQ(conflicts.size(), 1);
    const GCIndexConflict& conflict = conflicts.first();
    EXPECT_EQ(conflict.path, "ours.txt");
    EXPECT_EQ(conflict.ancestorPath, QByteArray("a.txt"));
    EXPECT_EQ(conflict.ourPath, QByteArray("ours.txt"));
    EXPECT_EQ(conflict.theirPath, QByteArray("theirs.txt"));
    EXPECT_EQ(conflict.status, GCIndexConflictStatus::bothModified);
    EXPECT_TRUE(conflict.isRenameConflict());
    // The sides disagree about the path alone: both still hold the base content, even though the
    // status says bothModified.
    EXPECT_EQ(conflict.ourBlobSHA1, conflict.theirBlobSHA1);
    EXPECT_EQ(conflict.ourFileMode, GCFileMode::blob);
    // Any of the three side paths must lead to the same conflict, not just the one stored as its
    // main path.
    for (const QByteArray path : {"a.txt", "ours.txt", "theirs.txt"})
        EXPECT_EQ(index.conflictAtPath(path), conflict) << path.toStdString();
}

TEST(GCIndexConflicts, ARenameConflictIsOneConflictWithThreeSidePaths)
{
    RenameConflict setup;
    expectTheRenameConflict(setup.merged);
    EXPECT_EQ(filePaths(setup.merged), QList<QByteArray>{"keep.txt"});
}

TEST(GCIndexConflicts, ARenameConflictSurvivesCopyAndSync)
{
    RenameConflict setup;
    const GCRepository& repository = setup.repository;

    const GCIndex copy = repository.createInMemoryIndex();
    repository.copyFile("keep.txt", setup.merged, copy);
    // The conflict is named by their path here, yet the ancestor and our side have to come along
    // too.
    repository.copyConflict("theirs.txt", setup.merged, copy);
    expectTheRenameConflict(copy);
    EXPECT_EQ(filePaths(copy), QList<QByteArray>{"keep.txt"});

    // Syncing into an index that has plain files at the side paths replaces them with the conflict.
    const GCIndex synced = repository.createInMemoryIndex();
    // Plain entries occupy two of the side paths while theirs.txt stays free, so one sync has to
    // cope with both situations. If a plain entry survived, filePaths would list it below.
    repository.addFileEntry({"ours.txt", GCFileMode::blob, *copy.conflicts().first().ourBlobSHA1, {}}, synced);
    repository.addFileEntry({"a.txt", GCFileMode::blob, *copy.conflicts().first().ourBlobSHA1, {}}, synced);
    repository.syncEntry("ours.txt", copy, synced);
    expectTheRenameConflict(synced);
    EXPECT_TRUE(filePaths(synced).isEmpty());

    // Syncing back from an index without the conflict takes all three sides away.
    const GCIndex plain = repository.createInMemoryIndex();
    // Uses the ancestor's path, where the sync above used ours, so removal must also find the
    // conflict from another side.
    repository.syncEntry("a.txt", plain, synced);
    EXPECT_TRUE(synced.conflicts().isEmpty());
    EXPECT_TRUE(synced.isEmpty());
}

TEST(GCIndexConflicts, ClearingARenameConflictRemovesAllItsSides)
{
    RenameConflict setup;
    const GCRepository& repository = setup.repository;
    // Copied by value because the list returned by conflicts() is a temporary that is gone after
    // this statement.
    const GCIndexConflict conflict = setup.merged.conflicts().first();

    const GCIndex removed = repository.createInMemoryIndex();
    // Brings the conflict into a separate index, so that clearing it there leaves setup.merged
    // conflicted for the second half.
    repository.syncEntry("ours.txt", setup.merged, removed);
    repository.clearConflictForFile("a.txt", removed);
    EXPECT_FALSE(removed.hasConflicts());
    EXPECT_TRUE(removed.isEmpty());
    // Clearing is not idempotent: once the sides are gone, the same call reports that nothing was
    // found.
    EXPECT_EQ(expectGCError([&] { repository.clearConflictForFile("a.txt", removed); }), GCErrorCodeNotFound);

    // With a file passed as the resolution, the call drops the three sides and adds that file as
    // an ordinary entry, here at ours.txt although the conflict was named by theirs.txt.
    repository.clearConflictForFile("theirs.txt", setup.merged, GCIndexFile{"ours.txt", GCFileMode::blob, *conflict.ourBlobSHA1, {}});
    EXPECT_FALSE(setup.merged.hasConflicts());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(filePaths(setup.merged), (QList<QByteArray>{"keep.txt", "ours.txt"}));
    // Resolved, the index is a tree again.
    EXPECT_FALSE(repository.writeTreeFromIndex(setup.merged).isEmpty());
}

// Covers three kinds of conflict without renames: a.txt edited on both sides, gone.txt changed by
// us and deleted by them, and new.txt added on both sides with different content and so without an
// ancestor.
TEST(GCIndexConflicts, APlainConflictKeepsItsThreeSidesAtOnePath)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::create(fixture.path());
    const QString base = fixture.commitFiles("Base", {{"a.txt", "base\n"}, {"gone.txt", "gone\n"}});
    fixture.git({"checkout", "-q", "-b", "theirs"});
    // The commit on the next line has to record this deletion as well, or gone.txt would merge
    // cleanly to our version.
    fixture.removeFile("gone.txt");
    const QString theirs = fixture.commitFiles("Theirs", {{"a.txt", "theirs\n"}, {"new.txt", "theirs\n"}});
    fixture.git({"checkout", "-q", "main"});
    const QString ours = fixture.commitFiles("Ours", {{"a.txt", "ours\n"}, {"gone.txt", "changed\n"}, {"new.txt", "ours\n"}});
    const GCIndex merged = repository.mergeTrees(repository.findCommitWithSHA1(base).treeSHA1(),
                                                 repository.findCommitWithSHA1(ours).treeSHA1(),
                                                 repository.findCommitWithSHA1(theirs).treeSHA1());

    const QList<GCIndexConflict> conflicts = merged.conflicts();
    // The indexed checks below depend on this count and on conflicts coming in path order: a.txt,
    // gone.txt, new.txt.
    ASSERT_EQ(conflicts.size(), 3);
    EXPECT_EQ(conflicts[0].path, "a.txt");
    EXPECT_EQ(conflicts[0].status, GCIndexConflictStatus::bothModified);
    EXPECT_FALSE(conflicts[0].isRenameConflict());
    EXPECT_EQ(conflicts[1].path, "gone.txt");
    EXPECT_EQ(conflicts[1].status, GCIndexConflictStatus::deletedByThem);
    EXPECT_FALSE(conflicts[1].theirPath.has_value());
    EXPECT_FALSE(conflicts[1].theirBlobSHA1.has_value());
    EXPECT_EQ(conflicts[2].path, "new.txt");
    EXPECT_EQ(conflicts[2].status, GCIndexConflictStatus::bothAdded);
    EXPECT_FALSE(conflicts[2].ancestorPath.has_value());
    // Both sides added new.txt, so reading the blob back shows that their id leads to their text
    // and not to ours.
    EXPECT_EQ(QString::fromUtf8(repository.exportBlobWithSHA1(*conflicts[2].theirBlobSHA1)), "theirs\n");

    std::vector<QByteArray> visited;
    merged.enumerateConflictsUsingBlock([&](const GCIndexConflict& conflict, bool& stop) {
        visited.push_back(conflict.path);
        // After a.txt the size is 1 and the walk goes on; after gone.txt it is 2 and stop becomes
        // true, so new.txt is not visited.
        stop = visited.size() == 2;
    });
    EXPECT_EQ(visited, (std::vector<QByteArray>{"a.txt", "gone.txt"}));
}

TEST(GCIndexFiles, InMemoryIndexesHoldTreesAndWriteThemBack)
{
    TemporaryRepository fixture;
    // createCommitFromIndex is given no author below, so an identity is configured before the
    // repository is opened.
    fixture.git({"config", "user.name", "Quinn Merger"});
    fixture.git({"config", "user.email", "quinn@example.com"});
    // The last name begins with byte 0xc3, which is 195 unsigned and so sorts after the 'f' of
    // folder, 102. Compared as signed bytes it would come first.
    const QString head = fixture.commitFiles("Files", {{"b.txt", "b\n"}, {"folder/a.txt", "a\n"}, {"\xc3\xa9t\xc3\xa9.txt", "summer\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commit = repository.findCommitWithSHA1(head);
    const GCIndex index = repository.createInMemoryIndexForCommit(commit);

    EXPECT_TRUE(index.isInMemory());
    EXPECT_EQ(filePaths(index), (QList<QByteArray>{"b.txt", "folder/a.txt", "\xc3\xa9t\xc3\xa9.txt"}));
    const std::optional<GCIndexFile> file = index.fileAtPath("folder/a.txt");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->mode, GCFileMode::blob);
    EXPECT_EQ(file->SHA1, repository.lookupTreeEntrySHA1(commit, "folder/a.txt"));
    EXPECT_EQ(repository.readContentsForFile("folder/a.txt", index), "a\n");
    // A tree's id follows from its content, so an unchanged index must write back the very tree it
    // was loaded from.
    EXPECT_EQ(repository.writeTreeFromIndex(index), commit.treeSHA1());
    // Equality is not about content: two indexes loaded from the same commit still compare
    // unequal.
    EXPECT_FALSE(index == repository.createInMemoryIndexForCommit(commit));

    // The last argument decides whether a missing path is an error. With true the second removal
    // reports not found, with false it passes silently.
    repository.removeEntry("b.txt", index, true);
    EXPECT_EQ(expectGCError([&] { repository.removeEntry("b.txt", index, true); }), GCErrorCodeNotFound);
    repository.removeEntry("b.txt", index, false);
    EXPECT_EQ(expectGCError([&] { repository.readContentsForFile("b.txt", index); }), GCErrorCodeNotFound);
    EXPECT_EQ(expectGCError([&] { repository.copyFile("b.txt", index, repository.createInMemoryIndex()); }), GCErrorCodeNotFound);
    // folder/a.txt is present, but as an ordinary file, and copyConflict accepts only paths that
    // are in conflict.
    EXPECT_EQ(expectGCError([&] { repository.copyConflict("folder/a.txt", index, repository.createInMemoryIndex()); }), GCErrorCodeNotFound);

    const GCCommit next = repository.createCommitFromIndex(index, {commit}, "Without b\n");
    EXPECT_EQ(next.parentSHA1s(), QStringList{head});
    // Without core.quotePath=false Git would print the non-ASCII name quoted and with octal
    // escapes, and the comparison would fail.
    EXPECT_EQ(fixture.git({"-c", "core.quotePath=false", "ls-tree", "-r", "--name-only", next.SHA1()}),
              QString::fromUtf8("folder/a.txt\n\xc3\xa9t\xc3\xa9.txt"));
    // Creating the commit moves no branch: HEAD still names the commit that is now its parent.
    EXPECT_EQ(fixture.revParse("HEAD"), head);

    // Syncing a path the source lacks removes it; syncing one it has copies it.
    const GCIndex other = repository.createInMemoryIndexForCommit(commit);
    repository.syncEntry("b.txt", index, other);
    EXPECT_FALSE(other.fileAtPath("b.txt"));
    repository.syncEntry("b.txt", repository.createInMemoryIndexForCommit(commit), other);
    EXPECT_TRUE(other.fileAtPath("b.txt"));
}

TEST(GCIndexFiles, TheRepositoryIndexIsReadFreshAndWrittenBack)
{
    TemporaryRepository fixture;
    const QString head = fixture.commitFiles("Files", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());

    const GCIndex first = repository.readRepositoryIndex();
    EXPECT_FALSE(first.isInMemory());
    fixture.writeFile("b.txt", "b\n");
    fixture.git({"add", "b.txt"});
    // The earlier object keeps what it read, so b.txt, staged by Git in between, shows up only in
    // this second reading.
    const GCIndex second = repository.readRepositoryIndex();
    EXPECT_FALSE(first == second);
    EXPECT_EQ(filePaths(first), QList<QByteArray>{"a.txt"});
    EXPECT_EQ(filePaths(second), (QList<QByteArray>{"a.txt", "b.txt"}));

    // An in-memory index written as the repository's index replaces its content.
    const GCIndex replacement = repository.createInMemoryIndexForCommit(repository.findCommitWithSHA1(head));
    fixture.writeFile("c.txt", "c\n");
    // The replacement comes from the head commit, which lacks b.txt, so only c.txt is added to it
    // and the staged b.txt is dropped by the write.
    repository.addFileInWorkingDirectory("c.txt", replacement);
    repository.writeRepositoryIndex(replacement);
    EXPECT_EQ(fixture.git({"ls-files", "--stage"}),
              fixture.git({"ls-files", "--stage", "a.txt"}) + "\n100644 " + fixture.git({"hash-object", "c.txt"}) + " 0\tc.txt");
    // b.txt is still in the working directory but no longer in the index, hence untracked.
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), "A  c.txt\n?? b.txt");

    // The repository's own object is written in place.
    const GCIndex own = repository.readRepositoryIndex();
    repository.removeEntry("c.txt", own, true);
    repository.writeRepositoryIndex(own);
    EXPECT_EQ(fixture.git({"ls-files"}), "a.txt");
}

TEST(GCIndexFiles, ALockedIndexIsNotWrittenAndNothingChanges)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Files", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCIndex index = repository.readRepositoryIndex();
    repository.removeEntry("a.txt", index, true);
    // Git treats the mere existence of index.lock as the lock, so an empty file that is already
    // closed is enough to block a writer.
    QFile lock(fixture.gitDirectory() + "/index.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    EXPECT_EQ(expectGCError([&] { repository.writeRepositoryIndex(index); }), -14);
    // The removal above happened only in the object. Listing files needs no lock, so Git can show
    // that the index on disk still has a.txt.
    EXPECT_EQ(fixture.git({"ls-files"}), "a.txt");
}

TEST(GCIndexFiles, WorkingDirectoryFilesKeepTheirKind)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Files", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    fixture.writeFile("tool.sh", "#!/bin/sh\n");
    // Adds the owner's executable bit to the permissions already there, which is what makes Git
    // record the file as executable.
    QFile::setPermissions(fixture.filePath("tool.sh"), QFile::permissions(fixture.filePath("tool.sh")) | QFile::ExeOwner);
    ASSERT_EQ(::symlink("a.txt", fixture.filePath("link").toUtf8().constData()), 0);

    const GCIndex index = repository.createInMemoryIndex();
    repository.addFileInWorkingDirectory("tool.sh", index);
    repository.addFileInWorkingDirectory("link", index);
    EXPECT_EQ(index.fileAtPath("tool.sh")->mode, GCFileMode::executable);
    // The script line has nine characters and a newline, so ten bytes.
    EXPECT_EQ(index.fileAtPath("tool.sh")->statData.fileSize, 10u);
    EXPECT_EQ(index.fileAtPath("link")->mode, GCFileMode::link);
    // A link is stored as its target text, so the content is the name a.txt and not that file's
    // own "a\n".
    EXPECT_EQ(repository.readContentsForFile("link", index), "a.txt");
    EXPECT_EQ(expectGCError([&] { repository.addFileInWorkingDirectory("missing.txt", index); }), GCErrorCodeNotFound);
    EXPECT_NE(expectGCError([&] { repository.addFileInWorkingDirectory("../outside.txt", index); }), 0);
}

}

TEST(GCIndexFiles, ChangedFilesAreFoundByModeAndObjectInPathOrder)
{
    TemporaryRepository fixture;
    // Each file stands for one case: a stays, b gets new content, c goes while c0 appears, and
    // d/x.sh changes its mode only. The names c and c0 are neighbours in path order, so a
    // comparison that paired entries by position would mix them up.
    const QString before = fixture.commitFiles("Before", {{"a", "a\n"}, {"b", "b\n"}, {"c", "c\n"}, {"d/x.sh", "echo\n"}});
    fixture.writeFile("b", "b2\n");
    fixture.removeFile("c");
    fixture.writeFile("c0", "new\n");
    QFile::setPermissions(fixture.filePath("d/x.sh"), QFile::permissions(fixture.filePath("d/x.sh")) | QFile::ExeOwner);
    const QString after = fixture.commitAll("After");
    const GCRepository repository = GCRepository::open(fixture.path());
    // The ^{tree} suffix makes Git resolve the commit to its tree, whose id this call expects.
    const GCIndex oldIndex = repository.createInMemoryIndexFromTree(fixture.revParse(before + "^{tree}"));
    const GCIndex newIndex = repository.createInMemoryIndexFromTree(fixture.revParse(after + "^{tree}"));

    QList<QByteArray> changed, removed, unchanged;
    GCChangedFilesBetweenIndexes(&oldIndex, newIndex, &changed, &removed, &unchanged);
    EXPECT_EQ(changed, (QList<QByteArray>{"b", "c0", "d/x.sh"}));
    EXPECT_EQ(removed, QList<QByteArray>{"c"});
    EXPECT_EQ(unchanged, QList<QByteArray>{"a"});

    // No old index is an empty one; stat data alone is no change.
    changed.clear();
    // The list of removed files may be null and the unchanged one left out when the caller does
    // not need them.
    GCChangedFilesBetweenIndexes(nullptr, newIndex, &changed, nullptr);
    EXPECT_EQ(changed, filePaths(newIndex));
    const GCIndex onDisk = repository.readRepositoryIndexInMemory();
    EXPECT_TRUE(onDisk.isInMemory());
    changed.clear();
    removed.clear();
    // newIndex was loaded from a tree, which records no stat data, while the other side comes from
    // the index on disk. Modes and objects agree, so nothing may be reported.
    GCChangedFilesBetweenIndexes(&newIndex, onDisk, &changed, &removed);
    EXPECT_TRUE(changed.isEmpty() && removed.isEmpty()) << changed.size() << removed.size();
}

// Both indexes hold the same three conflict sides, and these must appear in none of the lists, not
// even among the unchanged files.
TEST(GCIndexFiles, ConflictSidesAreNoFilesToCompare)
{
    RenameConflict conflict;
    const GCIndex copy = conflict.merged.inMemoryEntryCopy();
    QList<QByteArray> changed, removed, unchanged;
    GCChangedFilesBetweenIndexes(&copy, conflict.merged, &changed, &removed, &unchanged);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(unchanged, QList<QByteArray>{"keep.txt"});
}

TEST(GCIndexFiles, AnEntryCopyKeepsStatDataAndStaysApart)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Files", {{"a", "a\n"}, {"b/c", "c\n"}});
    // Makes Git record current stat data in its index, which the copy is then expected to carry.
    fixture.git({"update-index", "--refresh"});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCIndex onDisk = repository.readRepositoryIndex();
    const GCIndex copy = onDisk.inMemoryEntryCopy();
    ASSERT_TRUE(copy.isInMemory());
    for (const QByteArray path : {"a", "b/c"}) {
        EXPECT_EQ(copy.fileAtPath(path), onDisk.fileAtPath(path)) << path.toStdString();
        // Rules out that the two entries are equal merely because both have empty stat data.
        EXPECT_NE(copy.fileAtPath(path)->statData, GCIndexStatData()) << path.toStdString();
    }
    repository.removeEntry("a", copy, true);
    EXPECT_TRUE(onDisk.fileAtPath("a"));
    // Reading from disk again shows that removing an entry from the copy reached neither the
    // original object nor the index file.
    EXPECT_TRUE(repository.readRepositoryIndexInMemory().fileAtPath("a"));
}
