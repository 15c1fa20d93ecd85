// Files that attributes send through filters, looked at as a fresh clone or checkout leaves them (every file as
// recent as the index): the snapshot holds what `git add` would store, and a later look, also by a repository
// opened anew, does not read again the files an earlier look verified.

#include "gitkit/GCFileDescriptor.h"
#include "gitkit/GCFolderFileReads.h"
#include "gitkit/GCLiveRepository.h"
#include "gitkit/GCWorkingDirectoryScan.h"
#include "runtime/BackgroundRelease.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Files = QList<QPair<QString, QByteArray>>;

const QByteArray attributes = "* text=auto\n*.bat text eol=crlf\n*.sh text eol=lf\n*.png binary\n";

// Many files in several folders, so that the look reads them on several threads at once.
Files manyTextFiles()
{
    Files files;
    for (int number = 0; number < 160; ++number) {
        const QString folder = QStringLiteral("src/part%1/").arg(number % 8);
        files.append({folder + QStringLiteral("file%1.c").arg(number), "int value = " + QByteArray::number(number) + ";\n"});
    }
    return files;
}

// Every file of the working directory outside the Git directory, relative.
QStringList workingFiles(const TemporaryRepository& fixture)
{
    QStringList paths;
    QDirIterator iterator(fixture.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir root(fixture.path());
    while (iterator.hasNext()) {
        const QString path = root.relativeFilePath(iterator.next());
        if (!path.startsWith(QStringLiteral(".git/")))
            paths.append(path);
    }
    paths.sort();
    return paths;
}

void setModificationTime(const QString& path, std::time_t seconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

// Checks every file out again as a clone does, then dates the files and the index in one second `age` seconds
// ago: the index cannot vouch for any file, as right after `git clone`.
void checkOutAfresh(TemporaryRepository& fixture, std::time_t age)
{
    for (const QString& path : workingFiles(fixture))
        fixture.removeFile(path);
    fixture.git({"checkout", "--quiet", "--force", "HEAD", "--", "."});
    const std::time_t written = std::time(nullptr) - age;
    for (const QString& path : workingFiles(fixture))
        setModificationTime(fixture.filePath(path), written);
    setModificationTime(fixture.gitDirectory() + "/index", written);
}

/// The repository opened anew, keeping its verified files at the path, once its first look and the writes it handed
/// over (off the main thread, as writes the program's end waits for) are done.
std::unique_ptr<GCLiveRepository> openAndLook(const TemporaryRepository& fixture, const QString& verifiedPath)
{
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->setVerifiedFilesPath(verifiedPath);
    repository->updateWorkingDirectoryCache();
    EXPECT_TRUE(waitForBackgroundWrites(std::chrono::seconds(60)));
    EXPECT_TRUE(repository->workingDirectoryContent());
    return repository;
}

/// Expects the look's id and blob of every file of the working directory to be what `git add --all` then stores.
void expectWhatGitAddStores(TemporaryRepository& fixture, GCLiveRepository& repository)
{
    QMap<QString, QString> looked;
    QMap<QString, QByteArray> read;
    for (const QString& path : workingFiles(fixture)) {
        const auto file = repository.workingDirectoryContent()->fileAtPath(path.toUtf8());
        ASSERT_TRUE(file) << path.toStdString();
        looked.insert(path, file->SHA1);
        // Every blob can be read before git writes its own.
        read.insert(path, repository.exportBlobWithSHA1(file->SHA1));
    }
    fixture.git({"add", "--all"});
    for (auto file = looked.cbegin(); file != looked.cend(); ++file) {
        EXPECT_EQ(file.value(), fixture.revParse(":" + file.key())) << file.key().toStdString();
        EXPECT_EQ(read.value(file.key()), fixture.gitBytes({"cat-file", "blob", ":" + file.key()})) << file.key().toStdString();
    }
}

struct FilteredCase {
    const char* name;
    // Commits made before the fresh checkout, each a list of files.
    QList<Files> commits;
    std::function<void(TemporaryRepository&)> afterCheckout;
};

class FilteredFiles : public testing::TestWithParam<FilteredCase> { };

TEST_P(FilteredFiles, AreHashedAsGitAddWouldStoreThem)
{
    TemporaryRepository fixture;
    fixture.git({"config", "core.autocrlf", "false"});
    for (const Files& commit : GetParam().commits)
        fixture.commitFiles("Commit", commit);
    checkOutAfresh(fixture, 0);
    GetParam().afterCheckout(fixture);

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    expectWhatGitAddStores(fixture, *repository);
}

INSTANTIATE_TEST_SUITE_P(GCWorkingDirectoryFilters, FilteredFiles,
    testing::Values(
        FilteredCase {"CheckedOutUnchanged",
            {manyTextFiles() + Files {{".gitattributes", attributes}, {"run.bat", "echo one\necho two\n"},
                {"build.sh", "make\n"}, {"logo.png", QByteArray("\x89PNG\r\n\x1a\n\0\r\n", 11)},
                {"data.bin", QByteArray("raw\0bytes\r\n", 11)}}},
            [](TemporaryRepository&) { }},
        // Text committed with CRLF before the attributes came: Git keeps it as it is.
        FilteredCase {"CommittedWithCRLFBeforeTextAuto",
            {{{"windows.txt", "one\r\ntwo\r\n"}}, {{".gitattributes", attributes}}},
            [](TemporaryRepository&) { }},
        FilteredCase {"ChangedAfterCheckout",
            {manyTextFiles() + Files {{".gitattributes", attributes}, {"run.bat", "echo one\n"}, {"build.sh", "make\n"},
                {"notes.txt", "first\nsecond\n"}, {"logo.png", QByteArray("\x89PNG\r\n\0", 7)}}},
            [](TemporaryRepository& fixture) {
                // The same size, other bytes.
                fixture.writeFile("src/part1/file1.c", "int value = 9;\n");
                // Line ends that the attributes turn back into the stored ones.
                fixture.writeFile("notes.txt", "first\r\nsecond\r\n");
                fixture.writeFile("run.bat", "echo one\n");
                fixture.writeFile("build.sh", "make\r\n");
                // A binary pattern keeps every byte.
                fixture.writeFile("logo.png", QByteArray("\x89PNG\n\n\0", 7));
                // Text with another line's worth.
                fixture.writeFile("src/part2/file2.c", "int value = 2;\r\nint more = 3;\r\n");
            }},
        // Only a carriage return before a line feed and "$Id" are what the filters change.
        FilteredCase {"IdentsAndLoneCarriageReturns",
            {{{".gitattributes", "* text=auto\n*.id ident\n*.raw text\n*.bin -text\n"}, {"version.id", "$Id$\nkept\n"},
                {"plain.id", "no keyword\n"}, {"lone.raw", "one\rtwo\n"}, {"pairs.raw", "one\r\ntwo\r\n"},
                {"pairs.bin", QByteArray("\0one\r\ntwo\r\n", 11)}}},
            [](TemporaryRepository& fixture) {
                fixture.writeFile("plain.id", "now $Id: 0123 $ here\n");
                fixture.writeFile("lone.raw", "one\rthree\n");
            }},
        FilteredCase {"UntrackedBesideTracked",
            {{{".gitattributes", attributes}, {"kept.txt", "kept\n"}}},
            [](TemporaryRepository& fixture) {
                fixture.writeFile("new.txt", "new\r\nlines\r\n");
                fixture.writeFile("new.bat", "echo new\n");
                QFile::link(QStringLiteral("kept.txt"), fixture.filePath("link.txt"));
            }}),
    [](const testing::TestParamInfo<FilteredCase>& info) { return std::string(info.param.name); });

// Files waiting on the disk are asked for ahead of their reading, several at once: each still gets its own content's
// id, the untracked and changed ones too, in folders of more files than are asked for at once.
TEST(GCWorkingDirectoryFilters, FilesAskedForAheadAreHashedAsGitAddWouldStoreThem)
{
    TemporaryRepository fixture;
    fixture.git({"config", "core.autocrlf", "false"});
    Files files = manyTextFiles() + Files {{".gitattributes", attributes}, {"run.bat", "echo one\necho two\n"}};
    for (int number = 0; number < 100; ++number)
        files.append({QStringLiteral("wide/file%1.txt").arg(number), "line " + QByteArray::number(number) + "\n"});
    fixture.commitFiles("Base", files);
    checkOutAfresh(fixture, 10);
    for (int number = 0; number < 100; number += 7)
        fixture.writeFile(QStringLiteral("wide/file%1.txt").arg(number), "changed " + QByteArray::number(number) + "\n");
    for (int number = 0; number < 70; ++number)
        fixture.writeFile(QStringLiteral("wide/new%1.txt").arg(number), QByteArray(number * 97, char('a' + number % 26)));
    fixture.writeFile("wide/new.bat", "echo new\n");
    QFile::link(QStringLiteral("file1.txt"), fixture.filePath("wide/link.txt"));

    GCAlwaysReadAhead() = true;
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    GCAlwaysReadAhead() = false;
    ASSERT_TRUE(repository->workingDirectoryContent());
    const QStringList paths = workingFiles(fixture);
    EXPECT_EQ(repository->lastLookHashedFileCount(), std::size_t(paths.size()));
    // All but the link, which is read as one.
    EXPECT_EQ(repository->lastLookReadAheadFileCount(), std::size_t(paths.size() - 1));
    expectWhatGitAddStores(fixture, *repository);
}

struct WholeReadCase {
    const char* name;
    std::size_t size;
    std::size_t inMemory;  // bytes from the start read before, the rest dropped from memory
    bool waited;
};

void PrintTo(const WholeReadCase& readCase, std::ostream* stream)
{
    *stream << readCase.name;
}

class WholeFileRead : public testing::TestWithParam<WholeReadCase> { };

// A file read whole tells whether the system had to read it from the disk, and reads it all whatever part of it was
// in memory.
TEST_P(WholeFileRead, ReadsEveryByteAndTellsAFileNotInMemory)
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath("file"));
    QByteArray bytes(qsizetype(GetParam().size), '\0');
    for (qsizetype at = 0; at < bytes.size(); ++at)
        bytes[at] = char(at * 7 % 251);
    {
        const GCFileDescriptor file(open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_EQ(write(file.get(), bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ASSERT_EQ(fsync(file.get()), 0);
        ASSERT_EQ(posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED), 0);
    }
    const GCFileDescriptor folderDescriptor(open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY));
    if (GetParam().size > 0) {
        const GCFileDescriptor file(open(path.constData(), O_RDONLY));
        std::string start(GetParam().inMemory, '\0');
        ASSERT_EQ(read(file.get(), start.data(), start.size()), ssize_t(start.size()));
        ASSERT_EQ(posix_fadvise(file.get(), off_t(start.size()), 0, POSIX_FADV_DONTNEED), 0);
        // Which pages are in memory, asked without reading any.
        const long pageSize = sysconf(_SC_PAGESIZE);
        void* mapped = mmap(nullptr, GetParam().size, PROT_READ, MAP_SHARED, file.get(), 0);
        ASSERT_NE(mapped, MAP_FAILED);
        std::vector<unsigned char> pages((GetParam().size + std::size_t(pageSize) - 1) / std::size_t(pageSize));
        ASSERT_EQ(mincore(mapped, GetParam().size, pages.data()), 0);
        munmap(mapped, GetParam().size);
        for (std::size_t page = 0; page < pages.size(); ++page) {
            if (bool(pages[page] & 1) != (page * std::size_t(pageSize) < GetParam().inMemory))
                GTEST_SKIP() << "The system keeps the folder's files in memory.";
        }
    }
    struct stat status;
    ASSERT_EQ(stat(path.constData(), &status), 0);
    std::string content = "left from the file before";
    bool waited = false;
    ASSERT_TRUE(GCReadWholeFile(folderDescriptor.get(), "file", status, content, &waited));
    EXPECT_EQ(QByteArray::fromStdString(content), bytes);
    EXPECT_EQ(waited, GetParam().waited);
}

INSTANTIATE_TEST_SUITE_P(GCWorkingDirectoryFilters, WholeFileRead,
    testing::Values(WholeReadCase {"Empty", 0, 0, false},
        WholeReadCase {"SmallOnDisk", 100, 0, true},
        WholeReadCase {"LargeOnDisk", 5 * 4096 + 10, 0, true},
        WholeReadCase {"FirstPageInMemory", 5 * 4096 + 10, 4096, false},
        WholeReadCase {"AllInMemory", 3 * 4096, 3 * 4096, false}),
    [](const testing::TestParamInfo<WholeReadCase>& info) { return std::string(info.param.name); });

// Files whose bytes no filter could change are hashed as they are, without looking up their attributes: in a fresh
// clone those are nearly all of them.
TEST(GCWorkingDirectoryFilters, OnlyFilesAFilterCouldChangeGoThroughTheFilters)
{
    TemporaryRepository fixture;
    fixture.git({"config", "core.autocrlf", "false"});
    fixture.commitFiles("Base", manyTextFiles() + Files {{".gitattributes", attributes + "*.id ident\n"},
        {"run.bat", "echo one\necho two\n"}, {"version.id", "$Id$\n"}, {"logo.png", QByteArray("\x89PNG\r\x1a\n\0\r", 8)}});
    checkOutAfresh(fixture, 10);

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(repository->lastLookHashedFileCount(), std::size_t(workingFiles(fixture).size()));
    // run.bat is checked out with CRLF, version.id with its id filled in.
    EXPECT_EQ(repository->lastLookFilteredFileCount(), 2u);
    EXPECT_EQ(fixture.git({"status", "--porcelain"}), QString());
    repository->workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        EXPECT_EQ(file.SHA1, fixture.revParse(":" + QString::fromUtf8(file.path))) << file.path.toStdString();
    });
}

// With core.safecrlf set, the line-end check decides whether a file can be stored at all: every file of a text
// pattern goes through the filters.
TEST(GCWorkingDirectoryFilters, StrictLineEndChecksSendTextThroughTheFilters)
{
    TemporaryRepository fixture;
    fixture.git({"config", "core.autocrlf", "false"});
    fixture.commitFiles("Base", {{".gitattributes", "*.txt text\n"}, {"a.txt", "a\n"}, {"b.txt", "b\n"}});
    checkOutAfresh(fixture, 10);
    fixture.git({"config", "core.safecrlf", "true"});

    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(repository->lastLookFilteredFileCount(), 3u);
    EXPECT_EQ(repository->workingDirectoryContent()->fileAtPath("a.txt")->SHA1, fixture.revParse(":a.txt"));
}

// An earlier look's verification, kept in a file, spares a later look by a repository opened anew.
TEST(GCWorkingDirectoryFilters, ALaterLookTrustsWhatAnEarlierLookVerified)
{
    TemporaryRepository fixture;
    fixture.git({"config", "core.autocrlf", "false"});
    fixture.commitFiles("Base", manyTextFiles() + Files {{".gitattributes", attributes}, {"run.bat", "echo one\n"}});
    // Written ten seconds ago, in the second the index was written in.
    checkOutAfresh(fixture, 10);
    const qsizetype fileCount = workingFiles(fixture).size();
    QTemporaryDir kept;
    const QString verifiedPath = kept.filePath("verified-files");

    const auto look = [&] { return openAndLook(fixture, verifiedPath); };
    EXPECT_EQ(look()->lastLookHashedFileCount(), std::size_t(fileCount));
    EXPECT_TRUE(QFile::exists(verifiedPath));
    EXPECT_EQ(look()->lastLookHashedFileCount(), 0u);

    // A file changed since is read again, and found changed.
    fixture.writeFile("src/part3/file3.c", "int value = 8;\n");
    setModificationTime(fixture.filePath("src/part3/file3.c"), std::time(nullptr) - 5);
    {
        const auto repository = look();
        EXPECT_EQ(repository->lastLookHashedFileCount(), 1u);
        EXPECT_EQ(repository->workingDirectoryContent()->fileAtPath("src/part3/file3.c")->SHA1,
            fixture.git({"hash-object", "src/part3/file3.c"}));
    }

    // Another id staged for a file leaves the file alone but makes what was verified of it no longer serve.
    const QString other = fixture.git({"hash-object", "-w", "--stdin"}, "int value = 7;\n");
    fixture.git({"update-index", "--cacheinfo", "100644," + other + ",src/part4/file4.c"});
    {
        const auto repository = look();
        // This file, and the one changed above, which nothing can vouch for while the index holds other content.
        EXPECT_EQ(repository->lastLookHashedFileCount(), 2u);
        EXPECT_EQ(repository->workingDirectoryContent()->fileAtPath("src/part4/file4.c")->SHA1,
            fixture.git({"hash-object", "src/part4/file4.c"}));
    }

    // Once the index vouches for every file (git add wrote it anew), there is nothing left to keep.
    fixture.git({"add", "--all"});
    EXPECT_EQ(look()->lastLookHashedFileCount(), 0u);
    EXPECT_FALSE(QFile::exists(verifiedPath));
}

/// A repository of two files checked out ten seconds ago, and the place of the list of its verified files.
class VerifiedFilesOfTwoFiles : public ::testing::Test {
protected:
    VerifiedFilesOfTwoFiles()
    {
        fixture.commitFiles("Base", {{".gitattributes", attributes}, {"a.txt", "a\n"}});
        checkOutAfresh(fixture, 10);
    }

    TemporaryRepository fixture;
    QTemporaryDir kept;
    const QString verifiedPath = kept.filePath("verified-files");
};

// A write of the file cut short by the program's end leaves a temporary file beside it (where the file system gives it
// a name): the next opening removes it, and the file stays and serves.
TEST_F(VerifiedFilesOfTwoFiles, ATemporaryFileThatAnEndedWriteLeftIsRemovedAtTheNextOpening)
{
    EXPECT_EQ(openAndLook(fixture, verifiedPath)->lastLookHashedFileCount(), 2u);
    QFile verified(verifiedPath);
    ASSERT_TRUE(verified.open(QIODevice::ReadOnly));
    const QByteArray content = verified.readAll();
    verified.close();

    // Named as the write names its temporary file, and half written.
    QTemporaryFile leftover(verifiedPath);
    leftover.setAutoRemove(false);
    ASSERT_TRUE(leftover.open());
    // Asking for the name gives the file one where it would otherwise have none.
    const QString leftoverPath = leftover.fileName();
    leftover.write(content.left(content.size() / 2));
    leftover.close();
    ASSERT_TRUE(QFile::exists(leftoverPath));
    const QString unrelated = verifiedPath + ".old";
    QFile(unrelated).open(QIODevice::WriteOnly);

    EXPECT_EQ(openAndLook(fixture, verifiedPath)->lastLookHashedFileCount(), 0u);
    EXPECT_FALSE(QFile::exists(leftoverPath)) << qPrintable(leftoverPath);
    EXPECT_TRUE(QFile::exists(unrelated));
    ASSERT_TRUE(verified.open(QIODevice::ReadOnly));
    EXPECT_EQ(verified.readAll(), content);
}

// A file of the program's own that is damaged or of another format is no reason to trust anything.
TEST_F(VerifiedFilesOfTwoFiles, ADamagedVerifiedFileIsIgnored)
{
    QFile damaged(verifiedPath);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not what the program writes");
    damaged.close();

    const auto repository = openAndLook(fixture, verifiedPath);
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(repository->lastLookHashedFileCount(), 2u);
    EXPECT_EQ(repository->workingDirectoryContent()->fileAtPath("a.txt")->SHA1, fixture.revParse(":a.txt"));
}

} // namespace
