/*
 * Exercises the write of a target index to disk, running real Git commands in a temporary
 * repository to build the commits and to judge the result. The usual path is: commit some states,
 * put one on disk, take a snapshot with updateWorkingDirectoryCache, then pass a target to
 * updatingCacheWriteWorkingDirectory, where changedPaths picks what to write and delete. The
 * snapshot has to come before the write, because files on disk are judged against it. Tests of a
 * refusal take folderState before and after and demand equality, so a half-done write shows up as
 * a difference.
 */
#include "gitkit/GCError.h"
#include "gitkit/GCLibrary.h"
#include "gitkit/GCLiveRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The paths that differ between two indexes, the simple way: changed or new files are written, vanished
// ones deleted; a conflict whose sides share one path is written, the sides of any other are left over.
void changedPaths(const std::optional<GCIndex>& oldIndex, const GCIndex& newIndex, QList<QByteArray>* toWrite,
    QList<QByteArray>* toDelete, QList<QByteArray>* otherConflicts)
{
    // Holds path -> (SHA1, mode) of the old state. Without an old index it stays empty, so every
    // file of the new index is written and nothing is deleted.
    QMap<QByteArray, QPair<QString, GCFileMode>> oldFiles;
    if (oldIndex)
        oldIndex->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) { oldFiles[file.path] = {file.SHA1, file.mode}; });
    QSet<QByteArray> newPaths;
    newIndex.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        newPaths.insert(file.path);
        // A path that is not in the map yields a default pair with a null SHA1, which no real
        // entry matches, so new files count as changed. The mode is part of the comparison: a file
        // that goes from 100644 to 100755 with the same content is still written.
        if (oldFiles.value(file.path) != qMakePair(file.SHA1, file.mode))
            toWrite->append(file.path);
    });
    for (const GCIndexConflict& conflict : newIndex.conflicts()) {
        // The conflicted path counts as present. Without this, a file such as f.txt that was plain
        // in the old index and is conflicted in the new one could land in both the write list and
        // the delete list.
        newPaths.insert(conflict.path);
        if (conflict.isRenameConflict()) {
            // A side can be absent, since a file may exist on one branch and not in the ancestor,
            // so empty optionals are skipped.
            for (const auto& side : {conflict.ancestorPath, conflict.ourPath, conflict.theirPath})
                if (side)
                    otherConflicts->append(*side);
        } else {
            toWrite->append(conflict.path);
        }
    }
    // This runs last because a path has vanished only if neither the files nor the conflicts of
    // the new index name it.
    for (auto file = oldFiles.begin(); file != oldFiles.end(); ++file)
        if (!newPaths.contains(file.key()))
            toDelete->append(file.key());
}

// Everything in the folder (the Git directory's index included) as path -> content or link target.
QMap<QString, QByteArray> folderState(const QString& root)
{
    // Two of these maps compare with ==, which covers added, removed and altered entries at once.
    // Times, inodes and owners are not recorded, and neither is anything below .git except the
    // index, so callers check lock files and hooks on their own.
    QMap<QString, QByteArray> state;
    // Hidden is needed to see dot files such as .gitignore, and System to see links whose target
    // does not exist. FollowSymlinks is left out, so the contents behind a link to an outside
    // folder never enter the map.
    QDirIterator iterator(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        const QString path = iterator.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative.startsWith(".git/") && relative != ".git/index")
            continue;
        // The link test has to come first: isDir follows links, so a link to a folder would
        // otherwise be recorded as a plain folder. The "<x>" suffix makes a change of the
        // executable bit alone visible, as "echo\n" against "echo\n<x>".
        const QFileInfo info(path);
        if (info.isSymLink())
            state[relative] = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            state[relative] = "<folder>";
        else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            state[relative] = file.readAll() + (info.isExecutable() ? "<x>" : "");
        }
    }
    return state;
}

GCIndex indexOfCommit(const GCLiveRepository& repository, const TemporaryRepository& fixture, const QString& commit)
{
    // The ^{tree} suffix makes Git go from a commit to its tree, so a full id works here as well
    // as a name like "HEAD".
    return repository.createInMemoryIndexFromTree(fixture.revParse(commit + "^{tree}"));
}

// The message of the GCError a call throws, or "" when it throws nothing.
QString refusal(const std::function<void()>& body)
{
    // Callers look for a phrase in the result. The empty string contains none of those phrases, so
    // a write that wrongly goes through fails their check too.
    const GCFailure failure = failureOf(body);
    return failure.code == 0 ? QString() : failure.message;
}

// Runs `body` in a child process as an ordinary user when the tests run as root, for whom permission bits bind
// nothing; the folder is handed to that user first. Returns what the body returns.
int exitStatusWithoutPrivileges(const QString& folder, const std::function<int()>& body)
{
    if (geteuid() != 0)
        return exitStatusInChild(body);
    constexpr uid_t nobody = 65534;
    // FTW_PHYS keeps the walk from following links and lchown changes a link itself, so nothing
    // outside the folder changes owner. A non-zero result from lchown ends the walk early; 16
    // limits the directory descriptors held open at once.
    nftw(folder.toUtf8().constData(), [](const char* path, const struct stat*, int, FTW*) {
        return lchown(path, nobody, nobody);
    }, 16, FTW_PHYS);
    return exitStatusInChild([&] {
        // The group has to go first, because a process that has given up the root user may no
        // longer change its group. 99 lies outside the 0 to 2 that the caller's body returns, so a
        // failed switch cannot pass for an outcome of the write.
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            return 99;
        // The shut-out configuration folder is root's own; that user gets none at all.
        GCSetConfigurationSearchPath(folder + "/.git/no-configuration");
        return body();
    });
}

// Writes the working directory and the stage as the commit has them, with the branch moved there first.
void writeCommit(GCLiveRepository& repository, const TemporaryRepository& fixture, const QString& commit)
{
    // update-ref moves the branch without touching the index or the files, so the write alone has
    // to bring both in line. With main checked out, an empty git status afterwards proves that
    // files, index and commit agree.
    fixture.git({"update-ref", "refs/heads/main", commit});
    const GCIndex content = indexOfCommit(repository, fixture, commit);
    // The first argument is the content for the working directory, the second the one for the
    // stage; here they are the same.
    repository.updatingCacheWriteWorkingDirectory(content, content, changedPaths);
}

}

// Goes from "plain" to "nested" and back, so that the file "a" becomes the folder "a/" and then a
// file again. On the way x.sh gains and loses its executable bit, a link comes and goes, and a
// submodule entry appears and vanishes.
TEST(GCLiveRepositoryWrite, ReplacesFilesByFoldersAndBackWithModesAndLinks)
{
    TemporaryRepository fixture;
    const QString plain = fixture.commitFiles("Plain", {{"a", "file\n"}, {"x.sh", "echo\n"}, {"keep/k", "k\n"}});
    fixture.git({"checkout", "-q", "-b", "states"});
    // The file has to go before a folder of the same name can take its place.
    fixture.git({"rm", "-q", "a"});
    fixture.writeFile("a/b", "nested\n");
    ASSERT_EQ(chmod(fixture.filePath("x.sh").toUtf8().constData(), 0755), 0);
    ASSERT_EQ(symlink("a/b", fixture.filePath("l").toUtf8().constData()), 0);
    fixture.git({"add", "-A"});
    // 160000 is Git's mode for a submodule entry, and any commit id will do as its value. The
    // entry is added after "add -A", which would stage it as deleted because no folder "sub"
    // stands on disk.
    fixture.git({"update-index", "--add", "--cacheinfo", "160000," + plain + ",sub"});
    fixture.git({"commit", "-q", "-m", "Nested"});
    const QString nested = fixture.revParse("HEAD");
    fixture.git({"checkout", "-q", "main"});
    fixture.writeFile("untracked.txt", "stays untouched by git, kept in the snapshot\n");

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    fixture.removeFile("untracked.txt");  // gone before the write: nothing to delete, no failure
    repository->notifyWorkingDirectoryChanged();

    writeCommit(*repository, fixture, nested);
    // The empty folder "sub" does not show here, as Git takes it for a submodule that has not been
    // populated.
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString());
    EXPECT_EQ(fixture.readFile("a/b"), QByteArray("nested\n"));
    EXPECT_TRUE(QFileInfo(fixture.filePath("x.sh")).isExecutable());
    // symLinkTarget returns an absolute path, so the stored target "a/b" is compared in its full
    // form.
    EXPECT_EQ(QFileInfo(fixture.filePath("l")).symLinkTarget(), fixture.filePath("a/b"));
    ASSERT_TRUE(repository->workingDirectoryContent());
    // No new updateWorkingDirectoryCache call stands between the write and this line: the write
    // itself has to bring the cached content up to date.
    EXPECT_EQ(repository->workingDirectoryContent()->fileAtPath("l")->mode, GCFileMode::link);
    EXPECT_TRUE(QFileInfo(fixture.filePath("sub")).isDir());  // a submodule entry is a folder

    writeCommit(*repository, fixture, plain);
    // The folder "sub" is still there although its entry is gone. Git does not list empty folders
    // as untracked, so the status stays empty.
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString());
    EXPECT_EQ(fixture.readFile("a"), QByteArray("file\n"));
    EXPECT_FALSE(QFileInfo(fixture.filePath("x.sh")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(fixture.filePath("l")));
    EXPECT_EQ(fixture.readFile("keep/k"), QByteArray("k\n"));
    EXPECT_TRUE(QFileInfo(fixture.filePath("sub")).isDir());  // a submodule's folder is never deleted
}

// The two commits differ in "a" alone, so changedPaths does not list "b". Its index entry must
// still carry usable stat data although the write never touches that file.
TEST(GCLiveRepositoryWrite, WritesTheStageWithStatDataGitTrusts)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("First", {{"a", "1\n"}, {"b", "2\n"}});
    const QString second = fixture.commitFiles("Second", {{"a", "one\n"}});
    fixture.git({"reset", "-q", "--hard", first});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    sleep(1);  // out of the second in which the files were written, so that Git need not distrust their stat data
    writeCommit(*repository, fixture, second);

    // An mtime of 0:0 would mean an entry stored without stat data, which makes Git read the file
    // again to learn whether it changed.
    const QByteArray lines = fixture.git({"ls-files", "--debug", "b"}).toUtf8();
    EXPECT_FALSE(lines.contains("mtime: 0:0")) << lines.constData();
    // diff-files does not refresh the index first, so it would list an entry with stale stat data
    // even if the content were equal.
    EXPECT_EQ(fixture.git({"diff-files", "--name-only"}), QString());  // stat data alone says clean
}

TEST(GCLiveRepositoryWrite, WritesConflictMarkersForConflictedPaths)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"f.txt", "base\n"}, {"g.txt", "g\n"}});
    ASSERT_TRUE(fixture.stopMergeOnConflict("f.txt"));
    auto repository = GCLiveRepository::openExisting(fixture.path());
    // The index has to be read before the abort, which throws the conflict entries away.
    // Afterwards the working directory is back at the branch's own state, and the kept index
    // serves as the target.
    const GCIndex conflicted = repository->readRepositoryIndex();
    ASSERT_TRUE(conflicted.hasConflicts());
    fixture.git({"merge", "--abort"});
    repository->updateWorkingDirectoryCache();

    repository->updatingCacheWriteWorkingDirectory(conflicted, conflicted, changedPaths);
    const QByteArray content = fixture.readFile("f.txt");
    EXPECT_TRUE(content.startsWith("<<<<<<< ours\nours\n=======\ntheirs\n>>>>>>> theirs\n")) << content.constData();
    // UU comes from the conflict entries in the index, so it shows that the stage was written with
    // the conflict and not with a resolved file.
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString("UU f.txt"));
}

TEST(GCLiveRepositoryWrite, RefusesUnsafePathsWithNothingWritten)
{
    TemporaryRepository fixture;
    // The ignore rule covers the link "out" made below, so the link stands on disk without being
    // part of what Git tracks.
    fixture.commitFiles("Base", {{"a", "a\n"}, {".gitignore", "out\n"}});
    QTemporaryDir outside;
    ASSERT_EQ(symlink(outside.path().toUtf8().constData(), fixture.filePath("out").toUtf8().constData()), 0);
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    const GCIndex current = indexOfCommit(*repository, fixture, "HEAD");
    // copyFile and addFileEntry fill this index even though it is declared const.
    const GCIndex changed = repository->createInMemoryIndex();
    repository->copyFile("a", current, changed);
    repository->copyFile(".gitignore", current, changed);
    // hash-object -w stores the blob, so the entry is complete and its content can be found; what
    // is wrong with it is where its path leads.
    GCIndexFile evil {"out/evil", GCFileMode::blob, fixture.git({"hash-object", "-w", "--stdin"}, "evil\n"), {}};
    repository->addFileEntry(evil, changed);

    struct Case {
        const char* name;
        QList<QByteArray> toWrite;
        QList<QByteArray> toDelete;
    };
    // The first seven rows are wrong by their text alone. In "a/../../escape", for instance,
    // "a/.." is back at the root and the next ".." leaves it. "out/evil" reads like an ordinary
    // path and is wrong only because "out" is a link on disk.
    const QList<Case> cases {
        {"parent folder", {"../escape"}, {}},
        {"parent folder inside", {"a/../../escape"}, {}},
        {"git directory", {".git/config"}, {}},
        {"git directory in another case", {"sub/.GIT/hooks/pre-commit"}, {}},
        {"absolute path", {"/tmp/absolute"}, {}},
        {"deleting a parent", {}, {"../a"}},
        {"deleting in the git directory", {}, {".git/HEAD"}},
        {"through a symbolic link", {"out/evil"}, {}},
    };
    const auto before = folderState(fixture.path());
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The lists come from the row and not from a comparison of the indexes, so the write also
        // meets paths that the index does not hold, such as "../escape".
        const auto block = [&](const std::optional<GCIndex>&, const GCIndex&, QList<QByteArray>* toWrite,
                               QList<QByteArray>* toDelete, QList<QByteArray>*) {
            *toWrite = QList<QByteArray> {"a"} + row.toWrite;
            *toDelete = row.toDelete;
        };
        EXPECT_THROW(repository->updatingCacheWriteWorkingDirectory(changed, changed, block), GCError);
        EXPECT_EQ(folderState(fixture.path()), before);
        // folderState does not look behind links, so the folder that "out" points to needs a check
        // of its own.
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
    }
}

// Each change is made between the snapshot and the write and is not announced through
// notifyWorkingDirectoryChanged, so the write has to find it by looking at the disk.
TEST(GCLiveRepositoryWrite, NeverOverwritesAFileChangedSinceTheSnapshot)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("First", {{"a", "a\n"}, {"b", "b\n"}});
    const QString second = fixture.commitFiles("Second", {{"a", "a2\n"}, {"b", "b2\n"}, {"new", "new\n"}});
    fixture.git({"rm", "-q", "a"});
    const QString third = fixture.commitAll("Third");
    fixture.git({"reset", "-q", "--hard", first});

    struct Case {
        const char* name;
        QString target;
        std::function<void()> change;
    };
    // Going to the second commit writes "a", "b" and "new"; going to the third deletes "a" instead
    // of writing it. The last row alters the mode only, so comparing content would not be enough
    // to notice it.
    const QList<Case> cases {
        {"overwriting an edited file", second, [&] { fixture.writeFile("a", "edited by the user\n"); }},
        {"deleting an edited file", third, [&] { fixture.writeFile("a", "edited by the user\n"); }},
        {"overwriting a file made since", second, [&] { fixture.writeFile("new", "made by the user\n"); }},
        {"overwriting a file made executable", second, [&] { chmod(fixture.filePath("a").toUtf8().constData(), 0755); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fixture.git({"reset", "-q", "--hard", first});
        // reset --hard leaves untracked files in place, so the "new" made by the third row would
        // still be there for the fourth without this.
        fixture.git({"clean", "-q", "-f"});
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->updateWorkingDirectoryCache();
        row.change();
        const auto before = folderState(fixture.path());
        const GCIndex target = indexOfCommit(*repository, fixture, row.target);
        EXPECT_THROW(repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths), GCError);
        EXPECT_EQ(folderState(fixture.path()), before);
        // A refused write has to give up the index lock, or later Git commands would fail.
        // folderState skips this file, hence the separate check.
        EXPECT_FALSE(QFile::exists(fixture.gitDirectory() + "/index.lock"));
    }
}

TEST(GCLiveRepositoryWrite, NeverWritesThroughAHardLink)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("First", {{"a", "a\n"}});
    const QString second = fixture.commitFiles("Second", {{"a", "a2\n"}});
    fixture.git({"reset", "-q", "--hard", first});
    QTemporaryDir outside;
    const QString shared = outside.path() + "/shared";
    // Both names now share one inode. Writing into "a" in place would change "shared" as well, so
    // the write passes only if it puts a separate file at "a".
    ASSERT_EQ(::link(fixture.filePath("a").toUtf8().constData(), shared.toUtf8().constData()), 0);
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();

    writeCommit(*repository, fixture, second);
    EXPECT_EQ(fixture.readFile("a"), QByteArray("a2\n"));
    QFile outsideFile(shared);
    ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(outsideFile.readAll(), QByteArray("a\n"));
}

TEST(GCLiveRepositoryWrite, FailsWhileTheIndexIsLocked)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("First", {{"a", "a\n"}});
    const QString second = fixture.commitFiles("Second", {{"a", "a2\n"}});
    fixture.git({"reset", "-q", "--hard", first});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    // The mere existence of index.lock is what marks the index as taken, so an empty file is
    // enough.
    fixture.writeFile(".git/index.lock", "");
    const auto before = folderState(fixture.path());
    const GCIndex target = indexOfCommit(*repository, fixture, second);
    try {
        repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths);
        // Without this line a write that goes through would skip the catch block, and its success
        // would not be reported as such.
        ADD_FAILURE() << "the write did not fail";
    } catch (const GCError& error) {
        EXPECT_EQ(error.code(), -14);
    }
    EXPECT_EQ(folderState(fixture.path()), before);
    // The lock was there before the write and belongs to someone else, so the failed write must
    // leave it alone.
    EXPECT_TRUE(QFile::exists(fixture.gitDirectory() + "/index.lock"));
}

// A target that would write beneath a symbolic link it makes itself: the link, then a file "beneath" it.
TEST(GCLiveRepositoryWrite, NeverWritesBeneathALinkTheWriteMakes)
{
    struct Case {
        const char* name;
        QByteArray linkTarget;
        QByteArray payloadName;
    };
    QTemporaryDir outside;
    const QList<Case> cases {
        {"into the hooks", ".git/hooks", "post-checkout"},
        {"out of the work tree", "../outside", "payload"},
        {"to an absolute path", outside.path().toUtf8(), "payload"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryRepository fixture;
        fixture.commitFiles("Base", {{"a", "a\n"}});
        const QString gitDirectory = fixture.gitDirectory();
        // The tree is written raw because it holds the name "link" twice, as a link and as a
        // folder, which Git's own commands do not produce. Read as an index it gives "a", "link"
        // and "link/post-checkout"; if the link were made first, the last file would end up in
        // .git/hooks.
        const QString payload = writeLooseObject(gitDirectory, "blob", "#!/bin/sh\necho owned\n");
        const QString inner = writeRawTree(gitDirectory, {{"100755", row.payloadName, payload}});
        const QString tree = writeRawTree(gitDirectory, {{"100644", "a", fixture.revParse("HEAD:a")},
            {"120000", "link", writeLooseObject(gitDirectory, "blob", row.linkTarget)}, {"40000", "link", inner}});
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->updateWorkingDirectoryCache();
        const auto before = folderState(fixture.path());

        const GCIndex target = repository->createInMemoryIndexFromTree(tree);
        const QString message = refusal([&] { repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths); });
        EXPECT_TRUE(message.contains("both as a file and as a folder")) << message.toStdString();
        EXPECT_EQ(folderState(fixture.path()), before);
        // folderState leaves out .git/hooks, so the first row needs this check. The next two lines
        // do the same for the absolute target and for "../outside", which leads from the root of
        // the work tree to a sibling of it.
        EXPECT_FALSE(QFileInfo::exists(gitDirectory + "/hooks/" + row.payloadName));
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(fixture.path()).dir().filePath("outside")));
    }
}

//   B - A  link: adds the link "link" -> ".git/hooks"
//    `- H  hook: adds the executable "link/post-checkout"
// Both are ordinary, fsck-clean commits; the conflicted index of their merge must not become a hook.
TEST(GCLiveRepositoryWrite, TheConflictedMergeOfALinkAndAFolderOfTheSameNameIsRefused)
{
    TemporaryRepository fixture;
    const QString base = fixture.commitFiles("Base", {{"a", "a\n"}});
    fixture.git({"checkout", "-q", "-b", "hook"});
    fixture.writeFile("link/post-checkout", "#!/bin/sh\necho owned\n");
    ASSERT_EQ(chmod(fixture.filePath("link/post-checkout").toUtf8().constData(), 0755), 0);
    const QString hook = fixture.commitAll("Hook");
    // Leaving the branch removes link/post-checkout along with its folder, which frees the name
    // for the symbolic link.
    fixture.git({"checkout", "-q", "main"});
    ASSERT_EQ(symlink(".git/hooks", fixture.filePath("link").toUtf8().constData()), 0);
    const QString link = fixture.commitAll("Link");
    EXPECT_EQ(fixture.gitExitCode({"fsck", "--strict"}), 0);
    fixture.git({"checkout", "-q", "--detach", base});  // neither the link nor the folder stands on disk

    auto repository = GCLiveRepository::openExisting(fixture.path());
    std::optional<GCIndex> conflicted;
    // The callback keeps the conflicted index and hands back the commit it was given, resolving
    // nothing. The assertion after the merge proves that it was called, since "conflicted" stays
    // empty otherwise.
    const auto keepIndex = [&](const GCIndex& index, const std::optional<GCCommit>&, const GCCommit& commit,
                               const std::vector<GCCommit>&, const QString&) -> std::optional<GCCommit> {
        conflicted = index;
        return commit;
    };
    const GCCommit hookCommit = repository->findCommitWithSHA1(hook);
    const GCCommit linkCommit = repository->findCommitWithSHA1(link);
    repository->mergeCommit(hookCommit, linkCommit, repository->findCommitWithSHA1(base), "Merge\n", keepIndex);
    ASSERT_TRUE(conflicted);
    repository->updateWorkingDirectoryCache();
    const auto before = folderState(fixture.path());

    // One branch brings "link" and the other "link/post-checkout", and the two cannot stand on
    // disk together.
    const QString message = refusal([&] { repository->updatingCacheWriteWorkingDirectory(*conflicted, *conflicted, changedPaths); });
    EXPECT_TRUE(message.contains("both as a file and as a folder")) << message.toStdString();
    EXPECT_EQ(folderState(fixture.path()), before);
    EXPECT_FALSE(QFileInfo::exists(fixture.gitDirectory() + "/hooks/post-checkout"));
}

// Each case would have failed half way, after some files were written; now it fails before the first change.
TEST(GCLiveRepositoryWrite, ChecksWhatItCanBeforeTheFirstChange)
{
    struct Case {
        const char* name;
        std::function<GCIndex(GCLiveRepository&, const TemporaryRepository&, const QString& second)> target;
        const char* reason;
    };
    // In all three targets "a" changes to "a2\n" and sorts before the faulty entry. A write that
    // met the fault only on reaching it would already have replaced "a", and folderState would
    // differ.
    const QList<Case> cases {
        {"an over-long name", [](GCLiveRepository& repository, const TemporaryRepository& fixture, const QString& second) {
             const GCIndex target = indexOfCommit(repository, fixture, second);
             // The name has 301 bytes, while common file systems allow 255 for one path component.
             // The index accepts it, so the limit first matters on disk.
             repository.addFileEntry({"z" + QByteArray(300, 'x'), GCFileMode::blob, fixture.revParse(second + ":a"), {}}, target);
             return target;
         }, "File name too long"},
        {"a path twice", [](GCLiveRepository& repository, const TemporaryRepository& fixture, const QString& second) {
             const QString gitDirectory = fixture.gitDirectory();
             const QString z = fixture.revParse(second + ":z");
             // The entry "z" appears twice with the same blob, so the duplicate path itself is the
             // fault and not a clash of contents.
             return repository.createInMemoryIndexFromTree(writeRawTree(gitDirectory,
                 {{"100644", "a", fixture.revParse(second + ":a")}, {"100644", "z", z}, {"100644", "z", z}}));
         }, "twice"},
        {"a file mode Git does not know", [](GCLiveRepository& repository, const TemporaryRepository& fixture, const QString& second) {
             const QString gitDirectory = fixture.gitDirectory();
             return repository.createInMemoryIndexFromTree(writeRawTree(gitDirectory,
                 {{"100644", "a", fixture.revParse(second + ":a")}, {"0", "z", fixture.revParse(second + ":z")}}));
         }, "file mode"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryRepository fixture;
        const QString first = fixture.commitFiles("First", {{"a", "a\n"}, {"z", "z\n"}});
        const QString second = fixture.commitFiles("Second", {{"a", "a2\n"}, {"z", "z2\n"}});
        fixture.git({"reset", "-q", "--hard", first});
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->updateWorkingDirectoryCache();
        const auto before = folderState(fixture.path());
        const GCIndex target = row.target(*repository, fixture, second);
        const QString message = refusal([&] { repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths); });
        EXPECT_TRUE(message.contains(row.reason)) << message.toStdString();
        EXPECT_EQ(folderState(fixture.path()), before);
        EXPECT_FALSE(QFile::exists(fixture.gitDirectory() + "/index.lock"));
    }
}

// As root every permission check passes, so the write runs as an ordinary user in a child process there.
TEST(GCLiveRepositoryWrite, ReportsAPermissionItLacksBeforeTheFirstChange)
{
    struct Case {
        const char* name;
        std::function<void(TemporaryRepository&)> lockDown;
    };
    // Replacing a file by renaming another over it needs write permission on the folder alone, so
    // 0444 on "z" would not stop that by itself; a refusal is expected all the same. In the second
    // row the files in "d" stay readable, but "d/new" cannot be created there.
    const QList<Case> cases {
        {"a read-only file", [](TemporaryRepository& fixture) { chmod(fixture.filePath("z").toUtf8().constData(), 0444); }},
        {"a folder without write permission", [](TemporaryRepository& fixture) { chmod(fixture.filePath("d").toUtf8().constData(), 0555); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryRepository fixture;
        const QString first = fixture.commitFiles("First", {{"a", "a\n"}, {"d/k", "k\n"}, {"z", "z\n"}});
        const QString second = fixture.commitFiles("Second", {{"a", "a2\n"}, {"d/new", "new\n"}, {"z", "z2\n"}});
        fixture.git({"reset", "-q", "--hard", first});
        // The permissions are taken away only after the reset, which still has to write these
        // files itself.
        row.lockDown(fixture);
        const auto before = folderState(fixture.path());
        // Resolved before the child starts, so that the body needs no Git command of the fixture
        // once the folder has changed hands.
        const QString secondTree = fixture.revParse(second + "^{tree}");
        // 0: refused for want of permission; 1: written; 2: refused for another reason.
        const int outcome = exitStatusWithoutPrivileges(fixture.path(), [&] {
            auto repository = GCLiveRepository::openExisting(fixture.path());
            repository->updateWorkingDirectoryCache();
            const GCIndex target = repository->createInMemoryIndexFromTree(secondTree);
            const QString message = refusal([&] { repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths); });
            if (message.isEmpty())
                return 1;
            // Only a number comes back from the child, so the reason for the refusal is printed
            // here for whoever reads the test log.
            std::fprintf(stderr, "refused: %s\n", qPrintable(message));
            return message.contains("Permission denied") ? 0 : 2;
        });
        EXPECT_EQ(outcome, 0);
        EXPECT_EQ(folderState(fixture.path()), before);
    }
}

// Unlike Git's index.lock, which makes the write fail, a leftover lock under this other name is
// passed over, and it is gone once the write is done.
TEST(GCLiveRepositoryWrite, AStaleLockOfItsOwnDoesNotStopTheWrite)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("First", {{"a", "a\n"}});
    const QString second = fixture.commitFiles("Second", {{"a", "a2\n"}});
    fixture.git({"reset", "-q", "--hard", first});
    fixture.writeFile(".git/index.quilvo-write.lock", "left by a write that was killed");
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();

    writeCommit(*repository, fixture, second);
    EXPECT_EQ(fixture.readFile("a"), QByteArray("a2\n"));
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString());
    EXPECT_FALSE(QFile::exists(fixture.gitDirectory() + "/index.quilvo-write.lock"));
}

// Git never overwrites or deletes a file it does not track; the write does so only for paths whose content the
// caller says it kept.
TEST(GCLiveRepositoryWrite, LeavesUntrackedFilesAloneUnlessTheirContentIsKept)
{
    struct Case {
        const char* name;
        QList<QPair<QString, QByteArray>> untracked;
        QByteArray captured;
    };
    // "captured" is the path handed to the second attempt as one whose content is kept. In the
    // second row the target needs a file at "d", so the whole folder has to go, and "d/notes" with
    // it.
    const QList<Case> cases {
        {"at a path the target writes", {{"new", "the user's own\n"}}, "new"},
        {"in a folder the target turns into a file", {{"d/notes", "the user's own\n"}}, "d/notes"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryRepository fixture;
        const QString first = fixture.commitFiles("First", {{"a", "a\n"}, {"d/k", "k\n"}});
        // The folder is removed first so that commitFiles can create a file named "d".
        fixture.git({"rm", "-q", "-r", "d"});
        const QString second = fixture.commitFiles("Second", {{"a", "a2\n"}, {"new", "new\n"}, {"d", "now a file\n"}});
        fixture.git({"reset", "-q", "--hard", first});
        for (const auto& [path, content] : row.untracked)
            fixture.writeFile(path, content);
        // The untracked files exist before the snapshot, so they have not changed since; the
        // refusal below rests on their being untracked.
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->updateWorkingDirectoryCache();
        const auto before = folderState(fixture.path());
        const GCIndex target = indexOfCommit(*repository, fixture, second);

        const QString message = refusal([&] { repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths); });
        EXPECT_TRUE(message.contains("untracked")) << message.toStdString();
        EXPECT_EQ(folderState(fixture.path()), before);

        fixture.git({"update-ref", "refs/heads/main", second});
        // The same target as in the refused attempt; the list of kept paths is the only new
        // argument. The user's file now gives way, which the empty status confirms.
        repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths, {row.captured});
        EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString());
        EXPECT_EQ(fixture.readFile("a"), QByteArray("a2\n"));
    }
}

// A write whose target is what the working directory and the stage already hold, as a history edit that keeps
// the tree makes it: the index file keeps its bytes and its time, so Git's look at it stays what it was, staged,
// unstaged and untracked changes alike. A stage that differs in one entry is written.
TEST(GCLiveRepositoryWrite, AWriteThatChangesNothingLeavesTheIndexFileAsItIs)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Files", {{"a", "a\n"}, {"b", "b\n"}, {"c/d", "d\n"}});
    fixture.writeFile("a", "staged\n");
    fixture.git({"add", "a"});
    fixture.writeFile("b", "unstaged\n");
    fixture.writeFile("untracked", "u\n");
    // Brings the stat data in the index up to date beforehand, so that the status calls have no
    // reason to rewrite the file.
    fixture.git({"update-index", "-q", "--refresh"});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    // git status may itself refresh and rewrite the index, so it runs before the bytes and the
    // times are taken, and the second status runs after they were compared.
    const QString status = fixture.git({"status", "--porcelain"});
    const QString indexPath = fixture.gitDirectory() + "/index";
    struct stat before {};
    ASSERT_EQ(stat(indexPath.toLocal8Bit().constData(), &before), 0);
    const QByteArray bytes = fixture.readFile(".git/index");
    const GCIndex workingDirectory = *repository->workingDirectoryContent();
    const GCIndex stage = repository->readRepositoryIndexInMemory();

    repository->updatingCacheWriteWorkingDirectory(workingDirectory, stage, changedPaths);
    struct stat after {};
    ASSERT_EQ(stat(indexPath.toLocal8Bit().constData(), &after), 0);
    EXPECT_EQ(fixture.readFile(".git/index"), bytes);
    // Writing a new file and renaming it into place would give another inode even with identical
    // bytes, so this catches a rewrite that the comparison of contents misses.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), status);
    EXPECT_EQ(repository->workingDirectoryContent()->fileAtPath("b")->SHA1, workingDirectory.fileAtPath("b")->SHA1);

    // Even so, a locked index is not passed over.
    fixture.writeFile(".git/index.lock", "");
    EXPECT_EQ(failureOf([&] { repository->updatingCacheWriteWorkingDirectory(workingDirectory, stage, changedPaths); }).code, -14);
    // Has to go before the next write, which would otherwise fail for the lock and not reach the
    // stage.
    fixture.removeFile(".git/index.lock");

    // The entry is changed in a copy so that "stage" keeps describing the index on disk. Taking
    // the entry of "b" from the working directory has the effect of "git add b", while the files
    // themselves need no change.
    const GCIndex restaged = stage.inMemoryEntryCopy();
    repository->copyFile("b", workingDirectory, restaged);
    repository->updatingCacheWriteWorkingDirectory(workingDirectory, restaged, changedPaths);
    EXPECT_NE(fixture.readFile(".git/index"), bytes);
    // The first column is the stage against the commit, the second the working directory against
    // the stage. "b" has moved from the second column to the first, and "untracked" is still left
    // out of the index.
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString("M  a\nM  b\n?? untracked"));
}
