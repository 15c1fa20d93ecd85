#include "gitkit/GCLiveRepository.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/LetGoLate.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Each file of a snapshot by path: its id and mode.
std::map<QByteArray, QPair<QString, int>> filesOf(const GCLiveRepository& repository)
{
    std::map<QByteArray, QPair<QString, int>> files;
    repository.workingDirectoryContent()->enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        files[file.path] = {file.SHA1, static_cast<int>(file.mode)};
    });
    return files;
}

QStringList sortedIgnoredPaths(const GCLiveRepository& repository)
{
    QStringList paths = *repository.existingIgnoredPaths();
    paths.sort();
    return paths;
}

class CountingDelegate : public GCLiveRepositoryDelegate {
public:
    void repositoryDidChange(GCLiveRepository& repository) override
    {
        ++changes;
        sawContent = repository.workingDirectoryContent().has_value();
    }
    int changes = 0;
    bool sawContent = false;
};

// Lets the event loop run until the condition holds or five seconds have gone.
template <typename Condition>
bool processEventsUntil(const Condition& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// A look held up half way: a folder's rule file is a pipe that nobody writes to, and reading it waits for a writer.
class HeldLook {
public:
    explicit HeldLook(TemporaryRepository& fixture)
        : m_pipe(QFile::encodeName(fixture.filePath(QStringLiteral("held/.gitignore"))))
    {
        fixture.writeFile("held/new.txt", "new\n");
        EXPECT_EQ(mkfifo(m_pipe.constData(), 0600), 0);
    }

    /// Opening the pipe for writing, and closing it, lets a look waiting to read it go on with no rules.
    void release() const
    {
        const int writer = open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
    }

    /// Runs the step and answers whether it returned without the look being let go. A step that waits for the look
    /// would wait forever: after a while the look is let go, so that the test fails instead of hanging.
    bool returnsWhileHeld(const std::function<void()>& step) const
    {
        std::atomic<bool> returned {false};
        std::atomic<bool> released {false};
        std::thread watchdog([&] {
            for (int turn = 0; turn < 1000 && !returned; ++turn)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (!returned) {
                released = true;
                release();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        step();
        returned = true;
        watchdog.join();
        return !released;
    }

private:
    QByteArray m_pipe;
};

// Hears of nothing by itself: only the changes the test reports arrive.
class SilentWatcher : public GCChangeWatcher {
public:
    void addPaths(const QStringList&) override {}
    void removePaths(const QStringList&) override {}
    QStringList watchedPaths() const override { return {}; }
};

// Tracked, edited, untracked, ignored and filtered files in nested folders.
void makeMixedTree(TemporaryRepository& fixture)
{
    fixture.commitFiles("Base", {{".gitignore", "build/\n*.log\n"}, {".gitattributes", "*.txt text eol=lf\n"},
                                   {"a.txt", "a\n"}, {"src/one.c", "int one;\n"}, {"src/deep/two.c", "int two;\n"}});
    fixture.writeFile("a.txt", "edited\r\nwith crlf\r\n");
    fixture.writeFile("src/deep/two.c", "int two = 2;\n");
    fixture.writeFile("src/new/three.c", "int three;\n");
    fixture.writeFile("build/out.o", "binary");
    fixture.writeFile("trace.log", "noise");
}

// Starts the look ahead and lets it run: most likely it has ended when this returns, so that what changes next is
// missing from it.
std::unique_ptr<GCLiveRepository> lookingAhead(const TemporaryRepository& fixture)
{
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->startLookingAhead();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return repository;
}

}

TEST(GCLiveRepositoryLookAhead, TakesWhatALookOnTheCallingThreadFinds)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);

    auto ahead = GCLiveRepository::openExisting(fixture.path());
    ahead->startLookingAhead();
    EXPECT_TRUE(ahead->isLookingAhead());
    EXPECT_FALSE(ahead->workingDirectoryContent());
    ahead->updateWorkingDirectoryCache();
    EXPECT_FALSE(ahead->isLookingAhead());
    ASSERT_TRUE(ahead->workingDirectoryContent());

    auto here = GCLiveRepository::openExisting(fixture.path());
    here->updateWorkingDirectoryCache();
    ASSERT_TRUE(here->workingDirectoryContent());
    EXPECT_EQ(filesOf(*ahead), filesOf(*here));
    EXPECT_EQ(sortedIgnoredPaths(*ahead), sortedIgnoredPaths(*here));
    EXPECT_EQ(sortedIgnoredPaths(*ahead), (QStringList {"build/", "trace.log"}));
    EXPECT_EQ(filesOf(*ahead).at("a.txt").first, fixture.git({"hash-object", "a.txt"}));

    // Later looks build on it as on any other.
    fixture.writeFile("src/one.c", "int one = 1;\n");
    ahead->notifyWorkingDirectoryChanged();
    ahead->flushUpdateTimer();
    ASSERT_TRUE(ahead->workingDirectoryContent());
    EXPECT_EQ(filesOf(*ahead).at("src/one.c").first, fixture.git({"hash-object", "src/one.c"}));
}

// What changed after the look began, and was noticed, is read again before the snapshot is taken from it.
TEST(GCLiveRepositoryLookAhead, WhatChangedWhileItRanIsReadAgain)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);
    auto repository = lookingAhead(fixture);
    fixture.writeFile("src/one.c", "int one = 1;\n");
    fixture.removeFile("src/new/three.c");
    fixture.writeFile("late.txt", "late\n");
    repository->notifyWorkingDirectoryChanged();
    repository->flushUpdateTimer();
    // The writes above reach the repository's watcher too: each notice has the working directory read again.
    ASSERT_TRUE(processEventsUntil([&] { return !repository->isLookingAhead() && repository->workingDirectoryContent(); }));

    const auto files = filesOf(*repository);
    EXPECT_EQ(files.at("src/one.c").first, fixture.git({"hash-object", "src/one.c"}));
    EXPECT_EQ(files.at("late.txt").first, fixture.git({"hash-object", "late.txt"}));
    EXPECT_FALSE(files.contains("src/new/three.c"));
}

// The program's own ignore rules added while the look ran hold in the snapshot taken from it.
TEST(GCLiveRepositoryLookAhead, OwnIgnoreRulesAddedWhileItRanHold)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);
    fixture.writeFile("kept-aside.txt", "the program's own\n");
    auto repository = lookingAhead(fixture);
    repository->addInternalIgnoreRules({"kept-aside.txt"});
    repository->flushUpdateTimer();
    // The notice does not wait for the look: the snapshot comes back through the event loop.
    ASSERT_TRUE(processEventsUntil([&] { return !repository->isLookingAhead() && repository->workingDirectoryContent(); }));

    EXPECT_FALSE(filesOf(*repository).contains("kept-aside.txt"));
    EXPECT_TRUE(sortedIgnoredPaths(*repository).contains("kept-aside.txt"));
}

// Nobody asks for the working directory: when the look ends, the snapshot is taken from it on the main thread and
// the delegate hears of a change, as views shown without the working directory wait for.
TEST(GCLiveRepositoryLookAhead, TheDelegateHearsWhenItEnds)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);
    CountingDelegate delegate;
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->setDelegate(&delegate);
    repository->startLookingAhead();
    ASSERT_TRUE(processEventsUntil([&] { return delegate.changes > 0; }));
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_TRUE(delegate.sawContent);
    EXPECT_FALSE(repository->isLookingAhead());
    EXPECT_EQ(filesOf(*repository).at("src/deep/two.c").first, fixture.git({"hash-object", "src/deep/two.c"}));

    // A look asked for first takes it; its end then tells nobody again.
    auto asked = GCLiveRepository::openExisting(fixture.path());
    CountingDelegate askedDelegate;
    asked->setDelegate(&askedDelegate);
    asked->startLookingAhead();
    asked->updateWorkingDirectoryCache();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(askedDelegate.changes, 0);
}

// Closing the repository while its look runs cancels the look, and its end reaches nothing.
TEST(GCLiveRepositoryLookAhead, ARepositoryClosedWhileItRunsIsLeftAlone)
{
    TemporaryRepository fixture;
    QList<QPair<QString, QByteArray>> files;
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 25; ++file)
            files.append({QStringLiteral("f%1/file%2.txt").arg(folder).arg(file), QByteArray("line\n").repeated(file + 1)});
    }
    fixture.commitFiles("Many", files);
    CountingDelegate delegate;
    {
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->setDelegate(&delegate);
        repository->startLookingAhead();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.changes, 0);
}

// A look held up half way: closing the repository does not wait for it, and once it can go on, it stops without
// reading the folders it had not reached.
TEST(GCLiveRepositoryLookAhead, ClosingCancelsTheLookWithoutWaitingForIt)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"tracked.txt", "tracked\n"}});
    const HeldLook held(fixture);
    QStringList lateFiles;
    for (int file = 0; file < 20; ++file) {
        const QString path = QStringLiteral("late/deeper/file%1.txt").arg(file);
        fixture.writeFile(path, QStringLiteral("reached only after the held folder %1\n").arg(file).toUtf8());
        lateFiles.append(path);
    }

    const int runningBefore = GCLiveRepository::runningLooksAhead();
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->startLookingAhead();
    ASSERT_TRUE(repository->isLookingAhead());
    EXPECT_TRUE(held.returnsWhileHeld([&] { repository.reset(); }));

    ASSERT_TRUE(processEventsUntil([&] {
        held.release();
        return GCLiveRepository::runningLooksAhead() == runningBefore;
    }));
    // A look that went on would have stored every file it found that the stage does not have.
    for (const QString& path : lateFiles) {
        const QString id = fixture.git({"hash-object", path});
        EXPECT_NE(fixture.gitExitCode({"cat-file", "-e", id}), 0) << path.toStdString();
    }
}

// A change noticed while the look runs is told without waiting for the look; the look, once it ends, reads again
// what changed before the snapshot is taken from it.
TEST(GCLiveRepositoryLookAhead, AChangeNoticedWhileItRunsDoesNotWaitForIt)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"tracked.txt", "tracked\n"}, {"src/one.c", "int one;\n"}});
    const HeldLook held(fixture);
    CountingDelegate delegate;
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->setDelegate(&delegate);
    repository->startLookingAhead();
    fixture.writeFile("src/one.c", "int one = 1;\n");
    fixture.writeFile("late.txt", "late\n");
    repository->notifyWorkingDirectoryChanged();
    EXPECT_TRUE(held.returnsWhileHeld([&] { repository->flushUpdateTimer(); }));
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_TRUE(repository->isLookingAhead());
    EXPECT_FALSE(repository->workingDirectoryContent());

    ASSERT_TRUE(processEventsUntil([&] {
        held.release();
        return !repository->isLookingAhead() && repository->workingDirectoryContent();
    }));
    const auto files = filesOf(*repository);
    EXPECT_EQ(files.at("src/one.c").first, fixture.git({"hash-object", "src/one.c"}));
    EXPECT_EQ(files.at("late.txt").first, fixture.git({"hash-object", "late.txt"}));
    EXPECT_GE(delegate.changes, 2);
}

// A bare repository has nothing to look at ahead.
TEST(GCLiveRepositoryLookAhead, NothingStartsWithoutAWorkingDirectory)
{
    TemporaryRepository bare(QStringLiteral("main"), true);
    auto repository = GCLiveRepository::openExisting(bare.path());
    repository->startLookingAhead();
    EXPECT_FALSE(repository->isLookingAhead());
}

// A mixed tree whose repository reads it again on a thread after every change, its first look made.
struct LooksAgainOnAThread {
    explicit LooksAgainOnAThread(GCLiveRepository::Environment environment = {})
    {
        makeMixedTree(fixture);
        repository = GCLiveRepository::openExisting(fixture.path(), std::move(environment));
        repository->setDelegate(&delegate);
        repository->setBackgroundLookEntryCount(1);
        repository->updateWorkingDirectoryCache();
    }

    TemporaryRepository fixture;
    CountingDelegate delegate;
    std::unique_ptr<GCLiveRepository> repository;
};

// A working directory as large as the threshold is read again on a thread after a change: the notice waits for the
// look, and the window is not held up meanwhile.
TEST(GCLiveRepositoryLookAhead, ALargeWorkingDirectoryIsReadAgainOnAThread)
{
    LooksAgainOnAThread looks;
    TemporaryRepository& fixture = looks.fixture;
    CountingDelegate& delegate = looks.delegate;
    GCLiveRepository* repository = looks.repository.get();
    const HeldLook held(fixture);
    fixture.writeFile("src/one.c", "int one = 1;\n");
    repository->notifyWorkingDirectoryChanged();
    EXPECT_TRUE(held.returnsWhileHeld([&] { repository->flushUpdateTimer(); }));
    EXPECT_EQ(delegate.changes, 0);
    EXPECT_TRUE(repository->isLookingAhead());
    EXPECT_FALSE(repository->workingDirectoryContent());

    ASSERT_TRUE(processEventsUntil([&] {
        held.release();
        return delegate.changes > 0;
    }));
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_TRUE(delegate.sawContent);
    const auto files = filesOf(*repository);
    EXPECT_EQ(files.at("src/one.c").first, fixture.git({"hash-object", "src/one.c"}));
    EXPECT_EQ(files.at("held/new.txt").first, fixture.git({"hash-object", "held/new.txt"}));

    // A smaller one is read again at once.
    fixture.removeFile("held/.gitignore");
    repository->setBackgroundLookEntryCount(1'000);
    fixture.writeFile("src/one.c", "int one = 2;\n");
    repository->notifyWorkingDirectoryChanged();
    repository->flushUpdateTimer();
    EXPECT_FALSE(repository->isLookingAhead());
    EXPECT_EQ(delegate.changes, 2);
    EXPECT_EQ(filesOf(*repository).at("src/one.c").first, fixture.git({"hash-object", "src/one.c"}));
}

// The stage read on the look's thread after a change spares the window a read of a large index, and serves only
// while the index file is the one it read.
TEST(GCLiveRepositoryLookAhead, TheStageReadBesideALookServesOnlyTheIndexFileItRead)
{
    LooksAgainOnAThread looks;
    TemporaryRepository& fixture = looks.fixture;
    CountingDelegate& delegate = looks.delegate;
    GCLiveRepository* repository = looks.repository.get();
    const QByteArray indexPath = QFile::encodeName(fixture.path() + "/.git/index");
    const auto stageAfterLook = [&](const QByteArray& content) {
        fixture.writeFile("src/one.c", content);
        fixture.git({"add", "src/one.c"});
        const int changes = delegate.changes;
        repository->notifyWorkingDirectoryChanged();
        repository->flushUpdateTimer();
        return processEventsUntil([&] { return delegate.changes > changes; });
    };

    ASSERT_TRUE(stageAfterLook("int one = 1;\n"));
    const std::optional<GCIndexFileStamp> stamp = GCIndexFileStamp::read(indexPath);
    ASSERT_TRUE(stamp && stamp->hasChecksum());
    const std::optional<GCIndex> stage = repository->takeStageReadWithLook(*stamp);
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->isInMemory());
    EXPECT_EQ(stage->fileAtPath("src/one.c")->SHA1, fixture.git({"hash-object", "src/one.c"}));
    EXPECT_EQ(stage->entryCount(), std::size_t(fixture.git({"ls-files", "--stage"}).split(u'\n', Qt::SkipEmptyParts).size()));
    EXPECT_FALSE(repository->takeStageReadWithLook(*stamp));

    ASSERT_TRUE(stageAfterLook("int one = 2;\n"));
    fixture.git({"reset", "-q", "src/one.c"});
    EXPECT_FALSE(repository->takeStageReadWithLook(*GCIndexFileStamp::read(indexPath)));
}

// A look started held reads nothing, not the stage either, until it is let go: a file written and staged meanwhile,
// with no notice of it, is in what it finds.
TEST(GCLiveRepositoryLookAhead, AHeldLookReadsNothingUntilItIsLetGo)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);
    CountingDelegate delegate;
    auto repository = GCLiveRepository::openExisting(fixture.path(), {std::make_unique<SilentWatcher>(), nullptr});
    repository->setDelegate(&delegate);
    repository->startLookingAhead(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.changes, 0);
    EXPECT_TRUE(repository->isReadingStageAtOpening());
    fixture.writeFile("late.txt", "late\n");
    fixture.git({"add", "late.txt"});

    repository->releaseLookAhead();
    ASSERT_TRUE(processEventsUntil([&] { return delegate.changes > 0; }));
    EXPECT_EQ(filesOf(*repository).at("late.txt").first, fixture.git({"hash-object", "late.txt"}));
    const std::optional<std::pair<GCIndexFileStamp, GCIndex>> stage = repository->takeStageReadAtOpening();
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->second.fileAtPath("late.txt"));
}

// Whoever waits for a held look, or for its read of the stage, lets it go rather than waiting for ever.
TEST(GCLiveRepositoryLookAhead, WaitingForAHeldLookLetsItGo)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);
    fixture.writeFile("staged.txt", "staged\n");
    fixture.git({"add", "staged.txt"});
    for (const bool stageFirst : {true, false}) {
        SCOPED_TRACE(stageFirst ? "the stage first" : "the working directory");
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->startLookingAhead(true);
        LetGoLate letGoLate(*repository);
        if (stageFirst) {
            const std::optional<std::pair<GCIndexFileStamp, GCIndex>> stage = repository->takeStageReadAtOpening();
            ASSERT_TRUE(stage);
            EXPECT_TRUE(stage->second.fileAtPath("staged.txt"));
        }
        repository->updateWorkingDirectoryCache();
        EXPECT_FALSE(letGoLate.hadToLetGo());
        ASSERT_TRUE(repository->workingDirectoryContent());
        EXPECT_TRUE(filesOf(*repository).contains("staged.txt"));
    }
}

// A held look of a repository closed before it was let go ends without reading anything.
TEST(GCLiveRepositoryLookAhead, AHeldLookOfAClosedRepositoryEnds)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);
    const int runningBefore = GCLiveRepository::runningLooksAhead();
    CountingDelegate delegate;
    {
        auto repository = GCLiveRepository::openExisting(fixture.path());
        repository->setDelegate(&delegate);
        repository->startLookingAhead(true);
        EXPECT_EQ(GCLiveRepository::runningLooksAhead(), runningBefore + 1);
    }
    EXPECT_TRUE(processEventsUntil([&] { return GCLiveRepository::runningLooksAhead() == runningBefore; }));
    EXPECT_EQ(delegate.changes, 0);
}

// As a window opens, the first look reads the stage before anything else: the window takes it without waiting for
// the working directory, once. A stage with conflicts is left to the caller, who reads it as it reads any.
TEST(GCLiveRepositoryLookAhead, TheFirstLookReadsTheStageBeforeTheWorkingDirectory)
{
    TemporaryRepository fixture;
    makeMixedTree(fixture);
    fixture.writeFile("staged.txt", "staged\n");
    fixture.git({"add", "staged.txt"});
    const HeldLook held(fixture);
    auto repository = GCLiveRepository::openExisting(fixture.path());
    EXPECT_FALSE(repository->readsStageAtOpening());
    repository->startLookingAhead();
    ASSERT_TRUE(repository->readsStageAtOpening());

    std::optional<std::pair<GCIndexFileStamp, GCIndex>> read;
    EXPECT_TRUE(held.returnsWhileHeld([&] { read = repository->takeStageReadAtOpening(); }));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first, GCIndexFileStamp::read(QFile::encodeName(fixture.gitDirectory() + "/index")));
    EXPECT_TRUE(read->second.isInMemory());
    EXPECT_EQ(read->second.fileAtPath("staged.txt")->SHA1, fixture.git({"rev-parse", ":staged.txt"}));
    EXPECT_EQ(read->second.entryCount(), std::size_t(fixture.git({"ls-files", "--stage"}).split(u'\n').size()));
    EXPECT_TRUE(repository->isLookingAhead());
    EXPECT_FALSE(repository->readsStageAtOpening());
    EXPECT_FALSE(repository->isReadingStageAtOpening());
    EXPECT_FALSE(repository->takeStageReadAtOpening());
    held.release();
    repository->updateWorkingDirectoryCache();
    EXPECT_TRUE(repository->workingDirectoryContent());

    TemporaryRepository conflicted;
    conflicted.commitFiles("Base", {{"a.txt", "base\n"}});
    ASSERT_TRUE(conflicted.stopMergeOnConflict("a.txt"));
    auto merging = GCLiveRepository::openExisting(conflicted.path());
    merging->startLookingAhead();
    EXPECT_FALSE(merging->takeStageReadAtOpening());
    merging->updateWorkingDirectoryCache();
    EXPECT_TRUE(merging->workingDirectoryContent());
}

// The repository's handle takes the index the first look's handle read, so that the first diff does not read it on
// the main thread; a stage changed while the look ran is still what the handle sees.
TEST(GCLiveRepositoryLookAhead, TheHandleSeesAStageChangedWhileTheFirstLookRan)
{
    TemporaryRepository fixture;
    fixture.commitFiles("Base", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    const HeldLook held(fixture);
    auto repository = GCLiveRepository::openExisting(fixture.path());
    repository->startLookingAhead();
    ASSERT_TRUE(held.returnsWhileHeld([&] { repository->takeStageReadAtOpening(); }));
    // The look has read its handle's index by the time it waits at the held folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fixture.git({"update-index", "--chmod=+x", "a.txt"});

    held.release();
    repository->updateWorkingDirectoryCache();
    const std::optional<GCIndexFile> a = repository->keptRepositoryIndex().fileAtPath("a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mode, GCFileMode::executable);
    EXPECT_TRUE(repository->keptRepositoryIndex().fileAtPath("b.txt"));
}

// Whoever needs the snapshot while the look runs waits for it and takes it; the delegate still hears of the change.
TEST(GCLiveRepositoryLookAhead, ALookAgainTakenEarlyIsStillTold)
{
    LooksAgainOnAThread looks({std::make_unique<SilentWatcher>(), nullptr});
    TemporaryRepository& fixture = looks.fixture;
    CountingDelegate& delegate = looks.delegate;
    GCLiveRepository* repository = looks.repository.get();
    fixture.writeFile("late.txt", "late\n");
    repository->notifyWorkingDirectoryChanged();
    repository->flushUpdateTimer();
    ASSERT_TRUE(repository->isLookingAhead());
    repository->updateWorkingDirectoryCache();
    EXPECT_EQ(filesOf(*repository).at("late.txt").first, fixture.git({"hash-object", "late.txt"}));
    ASSERT_TRUE(processEventsUntil([&] { return delegate.changes > 0; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(delegate.changes, 1);
}

// libgit2 keeps some 20 kB for good for each entry of the configuration each time it opens a repository of format
// version 1. Looks one after another, on the calling thread or ahead on a thread of their own, keep nothing of it:
// the handles they hash files on are opened once. Kept from one look to the next, those handles still hash by the
// configuration as it is then.
class GCLiveRepositoryLooksOnFormatVersionOne : public testing::TestWithParam<bool> {};

TEST_P(GCLiveRepositoryLooksOnFormatVersionOne, KeepNoMemoryAndFollowTheConfiguration)
{
    const bool onAThread = GetParam();
    TemporaryRepository fixture;
    // An attributes file in the tree: every file is looked up for its filters.
    fixture.commitFiles("Base", {{".gitattributes", "*.bin binary\n"}, {"a.txt", "one\n"}});
    fixture.git({"config", "core.repositoryformatversion", "1"});
    for (int entry = 0; entry < 10; ++entry)
        fixture.git({"config", QStringLiteral("quilvo.entry%1").arg(entry), "value"});
    fixture.git({"config", "core.autocrlf", "true"});
    fixture.writeFile("a.txt", "two\r\n");
    // Dated ahead, so that no look trusts its stat data and each hashes it again.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(fixture.filePath("a.txt")).constData(), times, 0), 0);

    auto repository = GCLiveRepository::openExisting(fixture.path());
    if (onAThread)
        repository->setBackgroundLookEntryCount(1);
    repository->updateWorkingDirectoryCache();
    const auto look = [&] {
        repository->notifyWorkingDirectoryChanged();
        repository->flushUpdateTimer();
        ASSERT_EQ(repository->isLookingAhead(), onAThread);
        ASSERT_TRUE(processEventsUntil([&] { return !repository->isLookingAhead() && repository->workingDirectoryContent(); }));
        ASSERT_EQ(repository->lastLookFilteredFileCount(), 1u);
    };
    constexpr int looks = 20;
    EXPECT_LT(heapKeptByRounds(2, looks, look), looks * 1024) << "bytes kept over " << looks << " looks";

    fixture.git({"config", "core.autocrlf", "false"});
    look();
    EXPECT_EQ(filesOf(*repository).at("a.txt").first, fixture.git({"hash-object", "a.txt"}));
}

INSTANTIATE_TEST_SUITE_P(, GCLiveRepositoryLooksOnFormatVersionOne, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "AheadOnAThread" : "OnTheCallingThread";
                         });
