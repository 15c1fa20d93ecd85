#include "gitkit/GCError.h"
#include "gitkit/GCLiveRepository.h"
#include "gitkit/GCObjectWriteBatch.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

// A repository as a fresh clone has it (every object packed, none loose) with an edited file, untracked files in
// folders, a link and a file that the clean filters change.
class WorkingDirectoryObjectsTest : public ::testing::Test {
protected:
    WorkingDirectoryObjectsTest()
    {
        fixture.commitFiles("Base", {{".gitattributes", "*.crlf text eol=lf\n"}, {"tracked.txt", "one\n"}, {"kept.crlf", "a\n"}});
        fixture.git({"config", "user.name", "Test"});
        fixture.git({"config", "user.email", "test@example.com"});
        fixture.git({"repack", "-adq"});
        fixture.git({"prune-packed"});
        fixture.writeFile("tracked.txt", "one, edited\n");
        for (int file = 0; file < 6; ++file)
            fixture.writeFile(QStringLiteral("folder%1/untracked%2.txt").arg(file % 2).arg(file), QByteArray::number(file) + "\n");
        fixture.writeFile("new.crlf", "crlf\r\nline\r\n");
        EXPECT_EQ(symlink("tracked.txt", QFile::encodeName(fixture.filePath("link")).constData()), 0);
        objectsBefore = fixture.objectFiles();
    }

    std::unique_ptr<GCLiveRepository> openAndLook() const
    {
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->updateWorkingDirectoryCache();
        EXPECT_TRUE(repository->workingDirectoryContent());
        return repository;
    }

    QString snapshotSHA1(const GCLiveRepository& repository, const char* path) const
    {
        return repository.workingDirectoryContent()->fileAtPath(QByteArray(path))->SHA1;
    }

    // What git itself reads of the object, or nothing when the object database lacks it.
    std::optional<QByteArray> storedContent(const QString& sha1) const
    {
        if (fixture.gitExitCode({"cat-file", "-e", sha1}) != 0)
            return std::nullopt;
        return fixture.gitBytes({"cat-file", "blob", sha1});
    }

    // git's own check of every object and of the index.
    bool isSound() const { return fixture.gitExitCode({"fsck", "--full", "--no-progress", "--no-dangling"}) == 0; }

    TemporaryRepository fixture;
    QMap<QString, QString> objectsBefore;
};

}

void commitSnapshot(GCLiveRepository& repository);

// Looking ----------------------------------------------------------------------------------------------------------

TEST_F(WorkingDirectoryObjectsTest, LooksLeaveTheObjectDatabaseAsItWasAndStillReadEveryChangedFile)
{
    auto repository = openAndLook();
    EXPECT_EQ(fixture.objectFiles(), objectsBefore) << "the first look";
    EXPECT_EQ(storedContent(snapshotSHA1(*repository, "folder1/untracked5.txt")), std::nullopt);

    // The program reads them as stored blobs all the same, each as Git would store it.
    const QList<QPair<const char*, QByteArray>> expected {{"tracked.txt", "one, edited\n"}, {"folder0/untracked0.txt", "0\n"},
        {"folder1/untracked5.txt", "5\n"}, {"new.crlf", "crlf\nline\n"}, {"link", "tracked.txt"}};
    for (const auto& [path, content] : expected)
        EXPECT_EQ(repository->exportBlobWithSHA1(snapshotSHA1(*repository, path)), content) << path;
    const GCDiff diff = repository->diffIndex(*repository->workingDirectoryContent(), repository->readRepositoryIndex(),
        std::nullopt, 0, 3, 3);
    EXPECT_EQ(diff.deltaCount(), 9u);

    // A refresh after an edit.
    fixture.writeFile("folder0/untracked2.txt", "2, edited\n");
    fixture.writeFile("tracked.txt", "one, edited again\n");
    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(repository->exportBlobWithSHA1(snapshotSHA1(*repository, "folder0/untracked2.txt")), QByteArray("2, edited\n"));
    EXPECT_EQ(fixture.objectFiles(), objectsBefore) << "a refresh";

    // Opening, with the look started ahead on a thread of its own.
    repository.reset();
    auto reopened = GCLiveRepository::openExisting(fixture.path());
    reopened->startLookingAhead();
    reopened->finishLookingAhead();
    ASSERT_TRUE(reopened->workingDirectoryContent());
    EXPECT_EQ(reopened->exportBlobWithSHA1(snapshotSHA1(*reopened, "tracked.txt")), QByteArray("one, edited again\n"));
    EXPECT_EQ(fixture.objectFiles(), objectsBefore) << "opening";
}

// A blob whose file changed since the look is no longer to be had: the program reads none in its place, and a
// write that would record it refuses, naming the file, before it writes anything.
TEST_F(WorkingDirectoryObjectsTest, AFileChangedSinceTheLookIsRefusedByAWriteThatWouldRecordIt)
{
    auto repository = openAndLook();
    const QString untracked = snapshotSHA1(*repository, "folder0/untracked0.txt");
    fixture.writeFile("folder0/untracked0.txt", "changed behind the look\n");
    EXPECT_EQ(errorCode([&] { repository->exportBlobWithSHA1(untracked); }), GCErrorCodeNotFound);
    const GCFailure failure = failureOf([&] {
        repository->createCommitFromIndex(*repository->workingDirectoryContent(), {}, QStringLiteral("Snapshot"));
    });
    EXPECT_EQ(failure.code, GCErrorCodeNotFound);
    EXPECT_TRUE(failure.message.contains("folder0/untracked0.txt")) << failure.message.toStdString();
    EXPECT_EQ(fixture.objectFiles().size() - objectsBefore.size(), 0) << "no tree or commit is written";
}

// Files of one content are one blob: it stays to be had while any of them still holds it, and a write that cannot
// have it names one of them.
TEST_F(WorkingDirectoryObjectsTest, ABlobOfSeveralFilesIsReadFromAnyThatStillHoldsIt)
{
    fixture.writeFile("folder0/same.txt", "same\n");
    fixture.writeFile("folder1/same.txt", "same\n");
    fixture.writeFile("same.txt", "same\n");
    auto repository = openAndLook();
    const QString same = snapshotSHA1(*repository, "folder0/same.txt");
    ASSERT_EQ(snapshotSHA1(*repository, "folder1/same.txt"), same);

    fixture.writeFile("folder0/same.txt", "changed behind the look\n");
    fixture.writeFile("same.txt", "changed behind the look\n");
    EXPECT_EQ(repository->exportBlobWithSHA1(same), QByteArray("same\n"));

    // A later look finds another blob in the edited files; the one left still gives the first.
    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    EXPECT_EQ(repository->exportBlobWithSHA1(snapshotSHA1(*repository, "same.txt")), QByteArray("changed behind the look\n"));
    EXPECT_EQ(repository->exportBlobWithSHA1(same), QByteArray("same\n"));
    fixture.writeFile("folder1/same.txt", "also changed\n");
    EXPECT_EQ(errorCode([&] { repository->exportBlobWithSHA1(same); }), GCErrorCodeNotFound);
    const GCFailure failure = failureOf([&] {
        repository->createCommitFromIndex(*repository->workingDirectoryContent(), {}, QStringLiteral("Snapshot"));
    });
    EXPECT_TRUE(failure.message.contains("folder1/same.txt")) << failure.message.toStdString();
}

// Thousands of blobs stored by a write and forgotten leave room for those that later looks find, each still read
// from its own file.
TEST_F(WorkingDirectoryObjectsTest, LooksAfterAWriteOfThousandsOfBlobsStillReadEachFile)
{
    constexpr int fileCount = 3000;
    for (int file = 0; file < fileCount; ++file)
        fixture.writeFile(QStringLiteral("many%1/file%2.txt").arg(file % 3).arg(file), "file " + QByteArray::number(file) + "\n");
    auto repository = openAndLook();
    commitSnapshot(*repository);
    EXPECT_TRUE(isSound());

    for (int file = 0; file < fileCount; file += 100)
        fixture.writeFile(QStringLiteral("many%1/file%2.txt").arg(file % 3).arg(file), "edited " + QByteArray::number(file) + "\n");
    fixture.writeFile("many0/new.txt", "new\n");
    repository->notifyWorkingDirectoryChanged();
    repository->updateWorkingDirectoryCache();
    ASSERT_TRUE(repository->workingDirectoryContent());
    for (int file = 0; file < fileCount; file += 100) {
        const QByteArray path = QStringLiteral("many%1/file%2.txt").arg(file % 3).arg(file).toUtf8();
        EXPECT_EQ(repository->exportBlobWithSHA1(snapshotSHA1(*repository, path.constData())), "edited " + QByteArray::number(file) + "\n") << path.constData();
    }
    fixture.writeFile("many0/new.txt", "changed behind the look\n");
    const GCFailure failure = failureOf([&] {
        repository->createCommitFromIndex(*repository->workingDirectoryContent(), {}, QStringLiteral("Snapshot"));
    });
    EXPECT_TRUE(failure.message.contains("many0/new.txt")) << failure.message.toStdString();
}

// Writing ----------------------------------------------------------------------------------------------------------

// Each write that records the look's blobs stores them first, so that git finds every object it needs.
struct RecordingWrite {
    const char* name;
    std::function<void(GCLiveRepository&)> write;
};

void PrintTo(const RecordingWrite& write, std::ostream* out) { *out << write.name; }

class RecordingWriteTest : public WorkingDirectoryObjectsTest, public ::testing::WithParamInterface<RecordingWrite> {
};

TEST_P(RecordingWriteTest, StoresEveryBlobItRecords)
{
    auto repository = openAndLook();
    GetParam().write(*repository);
    EXPECT_TRUE(isSound());
    for (const char* path : {"tracked.txt", "folder0/untracked0.txt", "folder1/untracked5.txt", "new.crlf", "link"}) {
        const QString sha1 = snapshotSHA1(*repository, path);
        EXPECT_EQ(storedContent(sha1), repository->exportBlobWithSHA1(sha1)) << path;
    }
}

void commitSnapshot(GCLiveRepository& repository)
{
    const GCCommit commit = repository.createCommitFromIndex(*repository.workingDirectoryContent(), {}, QStringLiteral("Snapshot"));
    repository.setDetachedHEADToCommit(commit, QStringLiteral("test: snapshot"));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RecordingWriteTest,
    ::testing::Values(
        RecordingWrite {"commit", commitSnapshot},
        RecordingWrite {"commitInABatch",
            [](GCLiveRepository& repository) {
                GCObjectWriteBatch batch(repository);
                const GCCommit commit = repository.createCommitFromIndex(*repository.workingDirectoryContent(), {}, QStringLiteral("Snapshot"));
                batch.flush();
                repository.setDetachedHEADToCommit(commit, QStringLiteral("test: snapshot"));
            }},
        RecordingWrite {"stage",
            [](GCLiveRepository& repository) {
                repository.updateRepositoryIndex([&](const GCIndex& stage) {
                    repository.workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
                        repository.copyFile(file.path, *repository.workingDirectoryContent(), stage);
                    });
                });
            }},
        RecordingWrite {"workingDirectoryAndStage",
            [](GCLiveRepository& repository) {
                const GCIndex snapshot = *repository.workingDirectoryContent();
                repository.updatingCacheWriteWorkingDirectory(snapshot, snapshot,
                    [](const std::optional<GCIndex>&, const GCIndex&, QList<QByteArray>*, QList<QByteArray>*, QList<QByteArray>*) { });
            }},
        RecordingWrite {"tree", [](GCLiveRepository& repository) {
                            const QString tree = repository.writeTreeFromIndex(*repository.workingDirectoryContent());
                            const GCSignature signature = repository.defaultSignature();
                            repository.setDetachedHEADToCommit(
                                repository.createCommitFromTree(tree, {}, signature, signature, QStringLiteral("Tree")),
                                QStringLiteral("test: tree"));
                        }}),
    [](const ::testing::TestParamInfo<RecordingWrite>& info) { return std::string(info.param.name); });
