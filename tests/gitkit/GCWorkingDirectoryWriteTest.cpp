#include "gitkit/GCError.h"
#include "gitkit/GCLiveRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The paths that differ between two indexes, the simple way: changed or new files are written, vanished
// ones deleted; a conflict whose sides share one path is written, the sides of any other are left over.
void changedPaths(const std::optional<GCIndex>& oldIndex, const GCIndex& newIndex, QList<QByteArray>* toWrite,
    QList<QByteArray>* toDelete, QList<QByteArray>* otherConflicts)
{
    QMap<QByteArray, QPair<QString, GCFileMode>> oldFiles;
    if (oldIndex)
        oldIndex->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) { oldFiles[file.path] = {file.SHA1, file.mode}; });
    QSet<QByteArray> newPaths;
    newIndex.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        newPaths.insert(file.path);
        if (oldFiles.value(file.path) != qMakePair(file.SHA1, file.mode))
            toWrite->append(file.path);
    });
    for (const GCIndexConflict& conflict : newIndex.conflicts()) {
        newPaths.insert(conflict.path);
        if (conflict.isRenameConflict()) {
            for (const auto& side : {conflict.ancestorPath, conflict.ourPath, conflict.theirPath})
                if (side)
                    otherConflicts->append(*side);
        } else {
            toWrite->append(conflict.path);
        }
    }
    for (auto file = oldFiles.begin(); file != oldFiles.end(); ++file)
        if (!newPaths.contains(file.key()))
            toDelete->append(file.key());
}

// Everything in the folder (the Git directory's index included) as path -> content or link target.
QMap<QString, QByteArray> folderState(const QString& root)
{
    QMap<QString, QByteArray> state;
    QDirIterator iterator(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        const QString path = iterator.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative.startsWith(".git/") && relative != ".git/index")
            continue;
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
    return repository.createInMemoryIndexFromTree(fixture.revParse(commit + "^{tree}"));
}

// Writes the working directory and the stage as the commit has them, with the branch moved there first.
void writeCommit(GCLiveRepository& repository, const TemporaryRepository& fixture, const QString& commit)
{
    fixture.git({"update-ref", "refs/heads/main", commit});
    const GCIndex content = indexOfCommit(repository, fixture, commit);
    repository.updatingCacheWriteWorkingDirectory(content, content, changedPaths);
}

}

TEST(GCLiveRepositoryWrite, ReplacesFilesByFoldersAndBackWithModesAndLinks)
{
    TemporaryRepository fixture;
    const QString plain = fixture.commitFiles("Plain", {{"a", "file\n"}, {"x.sh", "echo\n"}, {"keep/k", "k\n"}});
    fixture.git({"checkout", "-q", "-b", "states"});
    fixture.git({"rm", "-q", "a"});
    fixture.writeFile("a/b", "nested\n");
    ASSERT_EQ(chmod(fixture.filePath("x.sh").toUtf8().constData(), 0755), 0);
    ASSERT_EQ(symlink("a/b", fixture.filePath("l").toUtf8().constData()), 0);
    fixture.git({"add", "-A"});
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
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString());
    EXPECT_EQ(fixture.readFile("a/b"), QByteArray("nested\n"));
    EXPECT_TRUE(QFileInfo(fixture.filePath("x.sh")).isExecutable());
    EXPECT_EQ(QFileInfo(fixture.filePath("l")).symLinkTarget(), fixture.filePath("a/b"));
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(repository->workingDirectoryContent()->fileAtPath("l")->mode, GCFileMode::link);
    EXPECT_TRUE(QFileInfo(fixture.filePath("sub")).isDir());  // a submodule entry is a folder

    writeCommit(*repository, fixture, plain);
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString());
    EXPECT_EQ(fixture.readFile("a"), QByteArray("file\n"));
    EXPECT_FALSE(QFileInfo(fixture.filePath("x.sh")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(fixture.filePath("l")));
    EXPECT_EQ(fixture.readFile("keep/k"), QByteArray("k\n"));
    EXPECT_TRUE(QFileInfo(fixture.filePath("sub")).isDir());  // a submodule's folder is never deleted
}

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

    const QByteArray lines = fixture.git({"ls-files", "--debug", "b"}).toUtf8();
    EXPECT_FALSE(lines.contains("mtime: 0:0")) << lines.constData();
    EXPECT_EQ(fixture.git({"diff-files", "--name-only"}), QString());  // stat data alone says clean
}

TEST(GCLiveRepositoryWrite, WritesConflictMarkersForConflictedPaths)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"f.txt", "base\n"}, {"g.txt", "g\n"}});
    fixture.git({"checkout", "-q", "-b", "other"});
    fixture.commitFiles("Theirs", {{"f.txt", "theirs\n"}});
    fixture.git({"checkout", "-q", "main"});
    fixture.commitFiles("Ours", {{"f.txt", "ours\n"}});
    ASSERT_NE(fixture.gitExitCode({"merge", "-q", "other"}), 0);
    auto repository = GCLiveRepository::openExisting(fixture.path());
    const GCIndex conflicted = repository->readRepositoryIndex();
    ASSERT_TRUE(conflicted.hasConflicts());
    fixture.git({"merge", "--abort"});
    repository->updateWorkingDirectoryCache();

    repository->updatingCacheWriteWorkingDirectory(conflicted, conflicted, changedPaths);
    const QByteArray content = fixture.readFile("f.txt");
    EXPECT_TRUE(content.startsWith("<<<<<<< ours\nours\n=======\ntheirs\n>>>>>>> theirs\n")) << content.constData();
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString("UU f.txt"));
}

TEST(GCLiveRepositoryWrite, RefusesUnsafePathsWithNothingWritten)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a", "a\n"}, {".gitignore", "out\n"}});
    QTemporaryDir outside;
    ASSERT_EQ(symlink(outside.path().toUtf8().constData(), fixture.filePath("out").toUtf8().constData()), 0);
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    const GCIndex current = indexOfCommit(*repository, fixture, "HEAD");
    const GCIndex changed = repository->createInMemoryIndex();
    repository->copyFile("a", current, changed);
    repository->copyFile(".gitignore", current, changed);
    GCIndexFile evil {"out/evil", GCFileMode::blob, fixture.git({"hash-object", "-w", "--stdin"}, "evil\n"), {}};
    repository->addFileEntry(evil, changed);

    struct Case {
        const char* name;
        QList<QByteArray> toWrite;
        QList<QByteArray> toDelete;
    };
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
        const auto block = [&](const std::optional<GCIndex>&, const GCIndex&, QList<QByteArray>* toWrite,
                               QList<QByteArray>* toDelete, QList<QByteArray>*) {
            *toWrite = QList<QByteArray> {"a"} + row.toWrite;
            *toDelete = row.toDelete;
        };
        EXPECT_THROW(repository->updatingCacheWriteWorkingDirectory(changed, changed, block), GCError);
        EXPECT_EQ(folderState(fixture.path()), before);
        EXPECT_TRUE(QDir(outside.path()).isEmpty());
    }
}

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
    const QList<Case> cases {
        {"overwriting an edited file", second, [&] { fixture.writeFile("a", "edited by the user\n"); }},
        {"deleting an edited file", third, [&] { fixture.writeFile("a", "edited by the user\n"); }},
        {"overwriting a file made since", second, [&] { fixture.writeFile("new", "made by the user\n"); }},
        {"overwriting a file made executable", second, [&] { chmod(fixture.filePath("a").toUtf8().constData(), 0755); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fixture.git({"reset", "-q", "--hard", first});
        fixture.git({"clean", "-q", "-f"});
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->updateWorkingDirectoryCache();
        row.change();
        const auto before = folderState(fixture.path());
        const GCIndex target = indexOfCommit(*repository, fixture, row.target);
        EXPECT_THROW(repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths), GCError);
        EXPECT_EQ(folderState(fixture.path()), before);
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
    fixture.writeFile(".git/index.lock", "");
    const auto before = folderState(fixture.path());
    const GCIndex target = indexOfCommit(*repository, fixture, second);
    try {
        repository->updatingCacheWriteWorkingDirectory(target, target, changedPaths);
        ADD_FAILURE() << "the write did not fail";
    } catch (const GCError& error) {
        EXPECT_EQ(error.code(), -14);
    }
    EXPECT_EQ(folderState(fixture.path()), before);
    EXPECT_TRUE(QFile::exists(fixture.gitDirectory() + "/index.lock"));
}
