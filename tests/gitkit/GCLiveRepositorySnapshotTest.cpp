#include "gitkit/GCError.h"
#include "gitkit/GCFolderFileReads.h"
#include "gitkit/GCLiveRepository.h"
#include "runtime/BackgroundRelease.h"
#include "runtime/MainThreadScheduler.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Files = QList<QPair<QString, QByteArray>>;

std::optional<GCIndexFile> snapshotFile(const GCLiveRepository& repository, const char* path)
{
    return repository.workingDirectoryContent()->fileAtPath(QByteArray(path));
}

QList<QByteArray> snapshotPaths(const GCLiveRepository& repository)
{
    QList<QByteArray> paths;
    repository.workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) { paths.append(file.path); });
    return paths;
}

void setModificationTime(const QString& path, const struct timespec& time)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

struct stat statusOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

}

// Snapshot of the working directory ------------------------------------------------------------------------------

TEST(GCLiveRepositorySnapshot, HoldsTrackedAndUntrackedFilesButNotIgnoredOnes)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{".gitignore", "build/\n*.log\n"}, {"tracked.txt", "one\n"}, {"gone.txt", "x\n"},
                                   {"src/kept.c", "int a;\n"}});
    fixture.writeFile("tracked.txt", "one, edited\n");
    fixture.removeFile("gone.txt");
    fixture.writeFile("src/new/untracked.c", "int b;\n");
    fixture.writeFile("build/out.o", "binary");
    fixture.writeFile("build/deep/more.o", "binary");
    fixture.writeFile("debug.log", "noise");
    fixture.writeFile("src/trace.log", "noise");

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(snapshotPaths(*repository),
        (QList<QByteArray> {".gitignore", "src/kept.c", "src/new/untracked.c", "tracked.txt"}));
    EXPECT_TRUE(repository->workingDirectoryContent()->isInMemory());
    QStringList ignored = *repository->existingIgnoredPaths();
    ignored.sort();
    EXPECT_EQ(ignored, (QStringList {"build/", "debug.log", "src/trace.log"}));

    // Every blob named can be read and is what Git itself would store.
    repository->workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        EXPECT_EQ(repository->exportBlobWithSHA1(file.SHA1), fixture.readFile(QString::fromUtf8(file.path))) << file.path.constData();
        EXPECT_EQ(file.SHA1, fixture.git({"hash-object", QString::fromUtf8(file.path)})) << file.path.constData();
    });
}

TEST(GCLiveRepositorySnapshot, KeepsModesLinksAndCleanFilters)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{".gitattributes", "*.txt text eol=lf\n"}, {"plain.txt", "a\n"}});
    fixture.writeFile("plain.txt", "crlf\r\nline\r\n");
    fixture.writeFile("run.sh", "#!/bin/sh\n");
    ASSERT_EQ(chmod(fixture.filePath("run.sh").toUtf8().constData(), 0755), 0);
    ASSERT_EQ(symlink("plain.txt", fixture.filePath("link").toUtf8().constData()), 0);

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(snapshotFile(*repository, "run.sh")->mode, GCFileMode::executable);
    EXPECT_EQ(snapshotFile(*repository, "plain.txt")->mode, GCFileMode::blob);
    const auto link = snapshotFile(*repository, "link");
    EXPECT_EQ(link->mode, GCFileMode::link);
    EXPECT_EQ(repository->exportBlobWithSHA1(link->SHA1), QByteArray("plain.txt"));
    EXPECT_EQ(repository->exportBlobWithSHA1(snapshotFile(*repository, "plain.txt")->SHA1), QByteArray("crlf\nline\n"));
}

TEST(GCLiveRepositorySnapshot, TakesConflictedPathsAsTheFilesOnDisk)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"f.txt", "base\n"}});
    ASSERT_TRUE(fixture.stopMergeOnConflict("f.txt"));

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_FALSE(repository->workingDirectoryContent()->hasConflicts());
    EXPECT_EQ(snapshotFile(*repository, "f.txt")->SHA1, fixture.git({"hash-object", "f.txt"}));
    EXPECT_TRUE(fixture.readFile("f.txt").contains("<<<<<<<"));
}

TEST(GCLiveRepositorySnapshot, SeesChangesAfterAnUpdateAndReusesWhatDidNotChange)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a.txt", "a\n"}});
    fixture.writeFile("untracked.txt", "first\n");
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    const QString firstUntracked = snapshotFile(*repository, "untracked.txt")->SHA1;

    fixture.writeFile("untracked.txt", "second\n");  // the same size, possibly the same second
    fixture.writeFile("a.txt", "changed\n");
    repository->notifyWorkingDirectoryChanged();
    EXPECT_FALSE(repository->workingDirectoryContent());
    repository->updateWorkingDirectoryCache();
    EXPECT_NE(snapshotFile(*repository, "untracked.txt")->SHA1, firstUntracked);
    EXPECT_EQ(snapshotFile(*repository, "untracked.txt")->SHA1, fixture.git({"hash-object", "untracked.txt"}));
    EXPECT_EQ(snapshotFile(*repository, "a.txt")->SHA1, fixture.git({"hash-object", "a.txt"}));
}

TEST(GCLiveRepositorySnapshot, KeepsItsIndexWhenNothingChanged)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    const GCIndex first = *repository->workingDirectoryContent();

    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    EXPECT_EQ(*repository->workingDirectoryContent(), first);

    // Staging changes the repository index but not one file of the working directory.
    for (const auto& [change, changesFiles] : std::vector<std::pair<std::function<void()>, bool>> {
             {[&] { fixture.writeFile("new.txt", "new\n"); }, true},
             {[&] { fixture.writeFile("a.txt", "changed\n"); }, true},
             {[&] { fixture.git({"add", "a.txt"}); }, false},
             {[&] { fixture.removeFile("sub/b.txt"); }, true},
         }) {
        const GCIndex before = *repository->workingDirectoryContent();
        change();
        repository->notifyWorkingDirectoryChanged();
        repository->updateWorkingDirectoryCache();
        EXPECT_EQ(*repository->workingDirectoryContent() != before, changesFiles);
    }
    EXPECT_EQ(snapshotPaths(*repository), (QList<QByteArray> {"a.txt", "new.txt"}));
    EXPECT_EQ(snapshotFile(*repository, "a.txt")->SHA1, fixture.git({"hash-object", "a.txt"}));
}

// The ignore rules are asked about untracked paths only, and a folder that holds tracked files only when something
// untracked below it needs the answer; what they say still follows every rule file, as Git's own status has it.
TEST(GCLiveRepositorySnapshot, AsksTheIgnoreRulesOnlyAboutWhatIsUntracked)
{
    TemporaryRepository fixture;
    Files files {{".gitignore", "*.log\n"}, {"lib/.gitignore", "*.tmp\n"}};
    for (const QString folder : {"lib/a/b/", "lib/a/c/", "src/one/", "src/two/three/"})
        files.append({folder + QStringLiteral("file.c"), "int a;\n"});
    fixture.commitFiles("Base", files);
    // A folder ignored by an ancestor's rule that holds a tracked file.
    fixture.writeFile("lib/a/c/kept.tmp", "tracked all the same\n");
    fixture.git({"add", "-f", "lib/a/c/kept.tmp"});
    fixture.writeFile(".gitignore", "*.log\nc/\n");
    fixture.git({"commit", "-q", "-am", "Ignore c"});

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(repository->lastLookIgnoreQuestionCount(), 0u);
    EXPECT_TRUE(repository->existingIgnoredPaths()->isEmpty());

    fixture.writeFile("lib/a/b/new.c", "new\n");
    fixture.writeFile("lib/a/b/new.tmp", "scratch\n");
    fixture.writeFile("lib/a/c/d/inside.c", "below an ignored folder\n");
    fixture.writeFile("src/two/three/trace.log", "noise\n");
    fixture.writeFile("src/two/three/new.c", "new\n");
    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    // The four new files and the seven folders above them; lib/a/c/ being ignored settles lib/a/c/d/.
    EXPECT_EQ(repository->lastLookIgnoreQuestionCount(), 11u);
    const auto ignoredPaths = [&] {
        QStringList ignored = *repository->existingIgnoredPaths();
        ignored.sort();
        return ignored;
    };
    EXPECT_EQ(ignoredPaths(), (QStringList {"lib/a/b/new.tmp", "lib/a/c/d/", "src/two/three/trace.log"}));
    EXPECT_TRUE(snapshotFile(*repository, "lib/a/b/new.c"));
    EXPECT_TRUE(snapshotFile(*repository, "lib/a/c/kept.tmp"));

    // A nested rule file changed between two looks is honoured.
    fixture.writeFile("lib/.gitignore", "*.c\n");
    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(ignoredPaths(), (QStringList {"lib/a/b/new.c", "lib/a/c/d/", "src/two/three/trace.log"}));
    EXPECT_TRUE(snapshotFile(*repository, "lib/a/b/new.tmp"));
    EXPECT_TRUE(snapshotFile(*repository, "lib/a/b/file.c"));
    EXPECT_EQ(fixture.git({"status", "--porcelain", "--ignored", "--untracked-files=normal"}),
        QString(" M lib/.gitignore\n?? lib/a/b/new.tmp\n?? src/two/three/new.c\n!! lib/a/b/new.c\n!! lib/a/c/d/\n!! src/two/three/trace.log"));
}

// Whatever the rules say, the look lists the files Git's own status lists, no more and no fewer: most names are
// settled by the rule files' text without asking libgit2, and that must never let an ignored file through.
TEST(GCLiveRepositorySnapshot, ListsTheUntrackedFilesGitListsUnderEveryKindOfRule)
{
    struct Case {
        const char* name;
        Files rules;  // committed; "info/exclude" and "excludes" go into the Git directory and beside the repository
        QStringList files;  // untracked
        bool ignoreCase = false;
    };
    const QList<Case> cases {
        {"negation", {{".gitignore", "*.log\n!keep.log\n"}}, {"a.log", "keep.log", "b.txt", "sub/keep.log", "sub/c.log"}},
        {"folder only", {{".gitignore", "build/\n"}}, {"build", "sub/build/x.o", "sub/builder/y"}},
        {"nested rule files", {{".gitignore", "*.log\n"}, {"a/.gitignore", "*.tmp\n!keep.tmp\nlocal\n"}},
         {"keep.tmp", "a/keep.tmp", "a/x.tmp", "a/b/keep.tmp", "a/b/y.tmp", "a/b/local", "local", "x.log", "a/z.log"}},
        {"excludes file", {{"excludes", "*.bak\n"}}, {"x.bak", "d/y.bak", "y.txt"}},
        {"info/exclude", {{"info/exclude", "secret*\n/top-only\n"}}, {"secret.txt", "dir/secret2", "top-only", "dir/top-only", "open"}},
        {"anchored and with a folder", {{".gitignore", "/root.txt\nsub/deep.txt\n"}},
         {"root.txt", "x/root.txt", "sub/deep.txt", "x/sub/deep.txt", "sub/other.txt"}},
        {"wildcards and escapes", {{".gitignore", "f?o\nb[ae]r\n**/deep/**\ntrail.txt   \nspace\\ \n\\#hash\n"}},
         {"foo", "bar", "bor", "x/deep/y", "deep.txt", "trail.txt", "space ", "#hash", "fo"}},
        {"carriage returns", {{".gitignore", "*.obj\r\nlone\rcr\n"}}, {"a.obj", "lone", "cr", "b.obj.txt"}},
        {"case ignored", {{".gitignore", "*.LOG\nREADME\n"}}, {"a.log", "b.Log", "readme", "c.txt"}, true},
        {"a rule for everything", {{"d/.gitignore", "*\n!*.c\n"}}, {"d/a.c", "d/b.h", "e/b.h"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryRepository fixture;
        QTemporaryDir outside;
        if (test.ignoreCase)
            fixture.git({"config", "core.ignorecase", "true"});
        Files committed;
        for (const auto& [path, content] : test.rules) {
            if (path == u"info/exclude") {
                QDir().mkpath(fixture.gitDirectory() + QStringLiteral("/info"));
                QFile file(fixture.gitDirectory() + QStringLiteral("/info/exclude"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
            } else if (path == u"excludes") {
                QFile file(outside.filePath(QStringLiteral("excludes")));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
                fixture.git({"config", "core.excludesFile", file.fileName()});
            } else {
                committed.append({path, content});
            }
        }
        committed.append({QStringLiteral("tracked"), "t\n"});
        fixture.commitFiles("Rules", committed);
        for (const QString& file : test.files)
            fixture.writeFile(file, "content\n");

        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->updateWorkingDirectoryCache();
        ASSERT_TRUE(repository->workingDirectoryContent());
        QStringList listed;
        for (const QByteArray& path : snapshotPaths(*repository))
            listed.append(QString::fromUtf8(path));
        listed.sort();
        QStringList git = fixture.git({"ls-files", "--cached", "--others", "--exclude-standard"}).split(u'\n', Qt::SkipEmptyParts);
        git.sort();
        EXPECT_EQ(listed.join(u' ').toStdString(), git.join(u' ').toStdString());
    }
}

// The first look builds its index while it walks, from the folders its threads finish in whatever order: a deep chain
// of folders that sorts first, many wide folders after it, and names that sort between a folder and what is in it.
TEST(GCLiveRepositorySnapshot, AFirstLookHoldsWhatGitWouldStageWhicheverFolderItFinishesFirst)
{
    TemporaryRepository fixture;
    Files committed {{".gitignore", "*.log\nbuild/\n"}, {"a/b/c/d/e/f/g/h/i/j/tracked", "deep\n"}, {"w07/tracked", "t\n"},
                     {"gone", "gone\n"}, {"a.txt", "dot\n"}};
    fixture.commitFiles("Base", committed);
    fixture.writeFile("w07/tracked", "changed\n");
    ASSERT_TRUE(QFile::remove(fixture.filePath("gone")));
    for (const char* path : {"a/b/c/d/e/f/g/h/i/j/new", "a/b/c/d/e/f/g/h/i/j.txt", "a/b/c/d/e/f/g/h/i/j0", "a0", "a-b/x", "ab",
                             "build/out.o", "w12/skip.log", "only-ignored/x.log", "z/y/x/w/v"})
        fixture.writeFile(QString::fromUtf8(path), QByteArray(path) + "\n");
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 25; ++file)
            fixture.writeFile(QStringLiteral("w%1/f%2").arg(folder, 2, 10, QChar(u'0')).arg(file), QByteArray::number(folder * 100 + file) + "\n");
    }
    ASSERT_TRUE(QDir().mkpath(fixture.filePath("empty/inside")));

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    QStringList looked;
    repository->workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        looked.append(file.SHA1 + u' ' + QString::fromUtf8(file.path));
    });
    fixture.git({"add", "-A"});
    QStringList staged;
    for (const QString& line : fixture.git({"ls-files", "--stage"}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
        staged.append(fields[1] + u' ' + line.section(u'\t', 1));
    }
    EXPECT_EQ(looked.size(), 40 * 25 + 11);
    EXPECT_EQ(looked.join(u'\n').toStdString(), staged.join(u'\n').toStdString());
}

// A file rewritten in place with the same size, its modification time then put back (`touch -r`), keeps every stat
// field but its change time: whichever record vouched for the file before, the look reads it again.
struct RewrittenInPlaceCase {
    const char* name;
    // Makes a record of `a.txt` ("one\n") that vouches for it, and returns the repository that looks next.
    std::function<std::unique_ptr<GCLiveRepository>(TemporaryRepository&, const QString& verifiedFilesPath)> record;
};

class RewrittenInPlace : public testing::TestWithParam<RewrittenInPlaceCase> { };

TEST_P(RewrittenInPlace, IsReadAgainThoughOnlyItsChangeTimeTellsIt)
{
    TemporaryRepository fixture;
    QTemporaryDir kept;
    const QString verifiedFilesPath = kept.filePath("verified-files");
    fixture.commitFiles("Base", {{"a.txt", "one\n"}});
    // Long enough ago that its stat data can vouch for it.
    setModificationTime(fixture.filePath("a.txt"), {std::time(nullptr) - 10, 0});
    const struct stat recorded = statusOf(fixture.filePath("a.txt"));
    std::unique_ptr<GCLiveRepository> repository = GetParam().record(fixture, verifiedFilesPath);
    const QString recordedID = fixture.git({"hash-object", "a.txt"});

    // The clock that dates changes ticks in steps of a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    fixture.writeFile("a.txt", "two\n");
    setModificationTime(fixture.filePath("a.txt"), recorded.st_mtim);
    const struct stat rewritten = statusOf(fixture.filePath("a.txt"));
    ASSERT_EQ(rewritten.st_ino, recorded.st_ino);
    ASSERT_EQ(rewritten.st_size, recorded.st_size);

    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    const QString lookedID = snapshotFile(*repository, "a.txt")->SHA1;
    EXPECT_NE(lookedID, recordedID);
    EXPECT_EQ(lookedID, fixture.git({"hash-object", "a.txt"}));
}

INSTANTIATE_TEST_SUITE_P(GCLiveRepositorySnapshot, RewrittenInPlace,
    testing::Values(
        // The repository index, refreshed after the file was dated back.
        RewrittenInPlaceCase {"VouchedForByTheIndex",
            [](TemporaryRepository& fixture, const QString&) {
                fixture.git({"update-index", "--refresh"});
                return GCLiveRepository::openExisting(fixture.path());
            }},
        // The previous look, of a file the index does not track.
        RewrittenInPlaceCase {"VouchedForByThePreviousLook",
            [](TemporaryRepository& fixture, const QString&) {
                fixture.git({"rm", "-q", "--cached", "a.txt"});
                auto repository = GCLiveRepository::openExisting(fixture.path());
                repository->updateWorkingDirectoryCache();
                return repository;
            }},
        // What an earlier look of another repository object verified, while the index's stat data of the file is
        // that of another time.
        RewrittenInPlaceCase {"VouchedForByTheVerifiedFiles",
            [](TemporaryRepository& fixture, const QString& verifiedFilesPath) {
                {
                    auto earlier = GCLiveRepository::openExisting(fixture.path());
                    earlier->setVerifiedFilesPath(verifiedFilesPath);
                    earlier->updateWorkingDirectoryCache();
                }
                // What it verified is written off the main thread.
                waitForBackgroundReleases();
                EXPECT_TRUE(QFile::exists(verifiedFilesPath));
                auto repository = GCLiveRepository::openExisting(fixture.path());
                repository->setVerifiedFilesPath(verifiedFilesPath);
                return repository;
            }}),
    [](const testing::TestParamInfo<RewrittenInPlaceCase>& info) { return std::string(info.param.name); });

// One look after another keeps nothing, though each reads a file the index does not have on a repository handle of
// its own.
TEST(GCLiveRepositorySnapshot, LooksOneAfterAnotherKeepNoMemory)
{
    // A deep working directory, so that a copy of its path kept by each look stands well above the allocator's noise.
    QTemporaryDir base;
    QString folder = base.path();
    for (const char letter : {'a', 'b', 'c', 'd'})
        folder += u'/' + QString(200, QLatin1Char(letter));
    ASSERT_TRUE(QDir().mkpath(folder));
    runGit(folder, {"init", "-q"});
    QFile file(folder + "/a.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\n");
    file.close();
    runGit(folder, {"add", "a.txt"});
    runGit(folder, {"commit", "-q", "-m", "Base"});
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("two\n");
    file.close();
    // Dated ahead, so that no look trusts its stat data and each hashes it again.
    setModificationTime(file.fileName(), {std::time(nullptr) + 3600, 0});

    auto repository = GCLiveRepository::openExisting(folder);
    const auto look = [&] {
        repository->notifyWorkingDirectoryChanged();
        repository->flushUpdateTimer();
        ASSERT_TRUE(repository->workingDirectoryContent());
        ASSERT_EQ(repository->lastLookHashedFileCount(), 1u);
    };
    constexpr int looks = 400;
    // The path alone is some 850 bytes.
    EXPECT_LT(heapKeptByRounds(20, looks, look), looks * 100) << "bytes kept over " << looks << " looks";
}

// A closed repository lets go of its look at a large working directory a slice at a time on later turns of its
// scheduler, a folder of more files than a slice among the rest; once those have run, nothing of the look is left.
TEST(GCLiveRepositorySnapshot, AClosedRepositoryLetsGoOfALargeLookOnLaterTurns)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a.txt", "a\n"}});
    for (int file = 0; file < 4500; ++file)
        fixture.writeFile(QStringLiteral("large/file%1.txt").arg(file), "x\n");
    for (int file = 0; file < 3000; ++file)
        fixture.writeFile(QStringLiteral("small/d%1/file%2.txt").arg(file / 10).arg(file % 10), "x\n");
    const auto scheduler = std::make_shared<ManualScheduler>();
    const auto lookAndClose = [&] {
        GCLiveRepository::Environment environment;
        environment.scheduler = scheduler;
        auto repository = GCLiveRepository::openExisting(fixture.path(), std::move(environment));
        repository->updateWorkingDirectoryCache();
        ASSERT_TRUE(repository->workingDirectoryContent());
        ASSERT_EQ(repository->workingDirectoryContent()->entryCount(), 7501u);
        repository.reset();
        EXPECT_GT(scheduler->pendingCount(), 0) << "the look is let go of on later turns";
        scheduler->advance(std::chrono::seconds(1));
        EXPECT_EQ(scheduler->pendingCount(), 0);
    };
    EXPECT_LT(heapKeptByRounds(1, 2, lookAndClose), 64 * 1024) << "bytes kept by two looks";
}

TEST(GCLiveRepositorySnapshot, KeepsTheFailureOfAnUpdate)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a.txt", "a\n"}});
    auto repository = GCLiveRepository::openExisting(fixture.path());
    QFile index(fixture.gitDirectory() + "/index");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write("not an index at all, just some bytes");
    index.close();

    repository->updateWorkingDirectoryCache();
    EXPECT_FALSE(repository->workingDirectoryContent());
    EXPECT_FALSE(repository->existingIgnoredPaths());
    ASSERT_TRUE(repository->workingDirectoryContentUpdateError());
    EXPECT_EQ(repository->workingDirectoryContentUpdateError()->domain(), QString(GCErrorDomain));
}

// Files removed while the look reads them, as a build's cleaning does, or replaced by folders, are not there for the
// look, which still ends: with attributes (whose files go through the filters) or without, reading ahead or not.
TEST(GCLiveRepositorySnapshot, ALookEndsThoughFilesGoWhileItReadsThem)
{
    constexpr int filesPerFolder = 3000;
    for (const bool attributes : {false, true}) {
        for (const bool readAhead : {false, true}) {
            SCOPED_TRACE(testing::Message() << "attributes " << attributes << ", read ahead " << readAhead);
            TemporaryRepository fixture;
            Files committed {{"kept.txt", "kept\n"}};
            if (attributes)
                committed.append(qMakePair(QStringLiteral(".gitattributes"), QByteArray("*.txt text\n")));
            fixture.commitFiles("Base", committed);
            for (int folder = 0; folder < 2; ++folder) {
                ASSERT_TRUE(QDir().mkpath(fixture.filePath(QStringLiteral("build%1").arg(folder))));
                for (int number = 0; number < filesPerFolder; ++number)
                    fixture.writeFile(QStringLiteral("build%1/f%2.txt").arg(folder).arg(number), "output " + QByteArray::number(number));
            }
            std::atomic<bool> stop {false};
            // Every third file is replaced by a folder of the same name.
            std::thread cleaning([&] {
                for (int number = 0; number < filesPerFolder && !stop; ++number) {
                    const QString path = fixture.filePath(QStringLiteral("build1/f%1.txt").arg(number));
                    QFile::remove(path);
                    if (number % 3 == 0)
                        QDir().mkdir(path);
                }
            });
            GCAlwaysReadAhead() = readAhead;
            auto repository = GCLiveRepository::openExisting(fixture.path());
            repository->updateWorkingDirectoryCache();
            GCAlwaysReadAhead() = false;
            stop = true;
            cleaning.join();
            ASSERT_TRUE(repository->workingDirectoryContent());
            EXPECT_TRUE(repository->workingDirectoryContent()->fileAtPath("kept.txt"));
            EXPECT_TRUE(repository->workingDirectoryContent()->fileAtPath("build0/f0.txt"));
            // Each file the look holds was there, with the content it was found with.
            repository->workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
                if (!file.path.startsWith("build1/"))
                    return;
                const QByteArray number = file.path.mid(int(std::strlen("build1/f")), file.path.size() - int(std::strlen("build1/f.txt")));
                const QByteArray content = "output " + number;
                const QByteArray blob = "blob " + QByteArray::number(content.size()) + '\0' + content;
                EXPECT_EQ(file.SHA1, QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()))
                    << file.path.toStdString();
            });
        }
    }
}

TEST(GCLiveRepositorySnapshot, InternalIgnoreRulesMatchPathsLiterally)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a.txt", "a\n"}});
    fixture.writeFile("star*.txt", "1");
    fixture.writeFile("starry.txt", "2");
    fixture.writeFile("cache/data.bin", "3");
    auto repository = GCLiveRepository::openExisting(fixture.path());
    const QByteArray exclude = fixture.readFile(".git/info/exclude");

    repository->addInternalIgnoreRules({"star*.txt", "cache/"});
    repository->updateWorkingDirectoryCache();
    EXPECT_EQ(snapshotPaths(*repository), (QList<QByteArray> {"a.txt", "starry.txt"}));

    repository->resetInternalIgnoreRules();
    repository->updateWorkingDirectoryCache();
    EXPECT_EQ(snapshotPaths(*repository), (QList<QByteArray> {"a.txt", "cache/data.bin", "star*.txt", "starry.txt"}));
    EXPECT_EQ(fixture.readFile(".git/info/exclude"), exclude);
}

// Files as recent as the index (a fresh clone or checkout) are read again, and read as Git stores them ----------

struct RecentFilesCase {
    const char* name;
    QList<QPair<QString, QByteArray>> committed;
    std::function<void(TemporaryRepository&)> afterCommit;
};

class RecentFiles : public testing::TestWithParam<RecentFilesCase> { };

TEST_P(RecentFiles, AreHashedAsGitWouldStoreThem)
{
    TemporaryRepository fixture;
    fixture.git({"config", "core.autocrlf", "false"});
    fixture.commitFiles("Base", GetParam().committed);
    // An index dated in the second its files were written in cannot vouch for them, to Git or to us.
    struct timespec written = {std::numeric_limits<time_t>::max(), 0};
    for (const auto& [path, content] : GetParam().committed) {
        struct stat status;
        ASSERT_EQ(lstat(QFile::encodeName(fixture.filePath(path)).constData(), &status), 0);
        written = std::min(written, status.st_mtim, [](const timespec& one, const timespec& other) { return one.tv_sec < other.tv_sec; });
    }
    GetParam().afterCommit(fixture);
    const QByteArray index = QFile::encodeName(fixture.gitDirectory() + "/index");
    const struct timespec times[2] = {{0, UTIME_OMIT}, written};
    ASSERT_EQ(utimensat(AT_FDCWD, index.constData(), times, 0), 0);

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    // What Git itself would store for each file.
    fixture.git({"add", "-A"});
    for (const auto& [path, content] : GetParam().committed) {
        const auto file = snapshotFile(*repository, path.toUtf8().constData());
        ASSERT_TRUE(file) << path.toStdString();
        EXPECT_EQ(file->SHA1, fixture.revParse(":" + path)) << path.toStdString();
        EXPECT_EQ(fixture.git({"cat-file", "-t", file->SHA1}), QString("blob")) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(GCLiveRepositorySnapshot, RecentFiles,
    testing::Values(
        RecentFilesCase {"Unchanged", {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}}, [](TemporaryRepository&) { }},
        RecentFilesCase {"ChangedKeepingTheirSize", {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}},
            [](TemporaryRepository& fixture) { fixture.writeFile("a.txt", "c\n"); }},
        // Line endings committed as they were, later asked to be converted: the raw bytes still match the
        // index, the converted ones do not.
        RecentFilesCase {"UnderAnUntrackedAttributesFile", {{"a.txt", "x\r\n"}},
            [](TemporaryRepository& fixture) { fixture.writeFile(".gitattributes", "*.txt text\n"); }},
        RecentFilesCase {"UnderAnAttributesFileCommittedLater", {{"a.txt", "x\r\n"}},
            [](TemporaryRepository& fixture) { fixture.commitFiles("Attributes", {{".gitattributes", "*.txt text\n"}}); }},
        RecentFilesCase {"UnderTheRepositorysOwnAttributes", {{"a.txt", "x\r\n"}},
            [](TemporaryRepository& fixture) { fixture.writeFile(".git/info/attributes", "*.txt text\n"); }},
        RecentFilesCase {"UnderAutomaticLineEndingConversion", {{"a.txt", "x\r\n"}},
            [](TemporaryRepository& fixture) { fixture.git({"config", "core.autocrlf", "true"}); }}),
    [](const testing::TestParamInfo<RecentFilesCase>& info) { return std::string(info.param.name); });
