#include "bench/AttributesTree.h"
#include "bench/HeapInUse.h"
#include "bench/HistoryShapes.h"
#include "bench/LargeRepository.h"
#include "gitkit/GCLiveRepository.h"

#include <QFile>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>

#include <map>
#include <memory>
#include <utility>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A first look at the working directory by a newly opened repository: every tracked file's stat data is
// checked against the index, nothing is hashed.
void BM_WorkingDirectorySnapshotCold(benchmark::State& state)
{
    const bench::LargeRepository repository(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto live = bench::openLiveRepository(repository.path());
        live->updateWorkingDirectoryCache();
        if (!live->workingDirectoryContent())
            state.SkipWithError("no snapshot");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkingDirectorySnapshotCold)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A first look at a tree as a clone or checkout leaves it: the index was written in the same second as the files,
// so their stat data cannot tell that they are unchanged and every file is read again.
void BM_WorkingDirectorySnapshotFreshCheckout(benchmark::State& state)
{
    const bench::LargeRepository repository(static_cast<int>(state.range(0)));
    const QByteArray index = QFile::encodeName(repository.path() + QStringLiteral("/.git/index"));
    for (auto _ : state) {
        state.PauseTiming();
        // An index older than its entries stands for one written in their second.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        if (utimensat(AT_FDCWD, index.constData(), times, 0) != 0)
            state.SkipWithError("cannot date the index");
        state.ResumeTiming();
        auto live = bench::openLiveRepository(repository.path());
        live->updateWorkingDirectoryCache();
        if (!live->workingDirectoryContent())
            state.SkipWithError("no snapshot");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkingDirectorySnapshotFreshCheckout)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first look at a tree shaped like libgit2's (15,606 files under "* text=auto") as `git clone` leaves it, every
// file as recent as the index: each file goes through the filters its attributes give. With `later` 1 the look is
// that of a later opening, after an earlier look verified the files and kept what it found.
void BM_WorkingDirectorySnapshotFreshCloneWithAttributes(benchmark::State& state)
{
    QTemporaryDir folder;
    bench::writeRepository(folder.path(), bench::attributesTreeStream(15606));
    const QByteArray index = QFile::encodeName(folder.path() + QStringLiteral("/.git/index"));
    const QString verifiedPath = folder.filePath(QStringLiteral("verified-files"));
    // The files and the index dated in one second a minute ago, as a clone leaves them.
    const QString work = folder.path() + u'/';
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    QDirIterator files(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.startsWith(work + QStringLiteral(".git/")))
            utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    utimensat(AT_FDCWD, index.constData(), times, 0);
    const bool later = state.range(0) != 0;
    std::size_t hashed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(verifiedPath);
        if (later) {
            auto earlier = bench::openLiveRepository(folder.path());
            earlier->setVerifiedFilesPath(verifiedPath);
            earlier->updateWorkingDirectoryCache();
        }
        state.ResumeTiming();
        auto live = bench::openLiveRepository(folder.path());
        live->setVerifiedFilesPath(verifiedPath);
        live->updateWorkingDirectoryCache();
        if (!live->workingDirectoryContent())
            state.SkipWithError("no snapshot");
        hashed = live->lastLookHashedFileCount();
    }
    state.counters["files_read"] = double(hashed);
}
BENCHMARK(BM_WorkingDirectorySnapshotFreshCloneWithAttributes)->ArgName("later")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The trees the looks are measured on: tracked files and untracked files beside them.
void lookArguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"tracked", "untracked"})->Args({20000, 5000})->Args({100000, 5000})->Unit(benchmark::kMillisecond);
}

// Made once for each size and shared by the looks and git status, so that their figures come from one tree.
std::shared_ptr<bench::LargeRepository> treeWithUntrackedFiles(const benchmark::State& state)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, std::shared_ptr<bench::LargeRepository>> trees;
    std::shared_ptr<bench::LargeRepository>& repository = trees[{state.range(0), state.range(1)}];
    if (!repository) {
        repository = std::make_shared<bench::LargeRepository>(static_cast<int>(state.range(0)));
        repository->addUntrackedFiles(static_cast<int>(state.range(1)));
    }
    return repository;
}

// A look when nothing changed, by the repository that looked before (the watcher reported something).
void BM_WorkingDirectorySnapshotWarm(benchmark::State& state)
{
    const auto repository = treeWithUntrackedFiles(state);
    auto live = bench::openLiveRepository(repository->path());
    live->updateWorkingDirectoryCache();
    for (auto _ : state) {
        live->notifyWorkingDirectoryChanged();
        live->updateWorkingDirectoryCache();
        if (!live->workingDirectoryContent())
            state.SkipWithError("no snapshot");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkingDirectorySnapshotWarm)->Apply(lookArguments)->UseRealTime();

// A look after one file was edited, by the repository that looked before. The file alternates between two
// contents of one size, so each look hashes exactly one file.
void BM_WorkingDirectorySnapshotOneChangedFile(benchmark::State& state)
{
    const auto repository = treeWithUntrackedFiles(state);
    auto live = bench::openLiveRepository(repository->path());
    live->updateWorkingDirectoryCache();
    QFile file(repository->path() + u'/' + QString::fromUtf8(bench::filePath(static_cast<int>(state.range(0)) / 2)));
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot write the file");
            break;
        }
        file.write(flip ? "edited content A\n" : "edited content B\n");
        file.close();
        flip = !flip;
        state.ResumeTiming();
        live->notifyWorkingDirectoryChanged();
        live->updateWorkingDirectoryCache();
        if (!live->workingDirectoryContent())
            state.SkipWithError("no snapshot");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkingDirectorySnapshotOneChangedFile)->Apply(lookArguments)->UseRealTime();

// `git status --porcelain --ignored` over the same tree, for comparison (a process start included).
void BM_GitStatus(benchmark::State& state)
{
    const auto repository = treeWithUntrackedFiles(state);
    for (auto _ : state)
        bench::runGit(repository->path(), {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--ignored")});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GitStatus)->Apply(lookArguments)->UseRealTime();

// The loose objects of a repository: what looks must not add to.
int looseObjectCount(const QString& repositoryPath)
{
    int count = 0;
    QDirIterator objects(repositoryPath + QStringLiteral("/.git/objects"), QDir::Files, QDirIterator::Subdirectories);
    while (objects.hasNext()) {
        const QString path = objects.next();
        count += !path.contains(QStringLiteral("/pack/")) && !path.contains(QStringLiteral("/info/"));
    }
    return count;
}

// The same tree untracked: the first look hashes every file, later looks reuse their own stat data. Counted: the
// heap the repository holds with its look (KB) and the loose objects in the repository afterwards.
void BM_WorkingDirectorySnapshotUntracked(benchmark::State& state)
{
    const bench::LargeRepository repository(static_cast<int>(state.range(0)));
    QFile::remove(repository.path() + QStringLiteral("/.git/index"));
    const bool warm = state.range(1) != 0;
    const double heapBefore = bench::heapMegabytes();
    auto live = bench::openLiveRepository(repository.path());
    live->updateWorkingDirectoryCache();
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            live.reset();
            live = bench::openLiveRepository(repository.path());
            state.ResumeTiming();
        }
        live->notifyWorkingDirectoryChanged();
        live->updateWorkingDirectoryCache();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["heldKB"] = std::max(0.0, bench::heapMegabytes() - heapBefore) * 1e6 / 1024;
    state.counters["looseObjects"] = looseObjectCount(repository.path());
}
BENCHMARK(BM_WorkingDirectorySnapshotUntracked)->Args({20000, 0})->Args({20000, 1})->ArgNames({"files", "warm"})->Unit(benchmark::kMillisecond);

// The first look by a newly opened repository at a few hundred tracked files beside `files` untracked ones in
// folders of 500, as a build or a download leaves them: every untracked file is read and hashed. Counted: the heap
// the repository holds with its look (MB), and how long `git status -uall` takes on the same tree (ms).
void BM_WorkingDirectorySnapshotManyUntracked(benchmark::State& state)
{
    static std::map<std::int64_t, std::shared_ptr<bench::LargeRepository>> trees;
    std::shared_ptr<bench::LargeRepository>& repository = trees[state.range(0)];
    if (!repository) {
        repository = std::make_shared<bench::LargeRepository>(400);
        repository->addUntrackedFiles(static_cast<int>(state.range(0)), 500);
    }
    std::unique_ptr<GCLiveRepository> live;
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        live.reset();
        const double heapBefore = bench::heapMegabytes();
        live = bench::openLiveRepository(repository->path());
        state.ResumeTiming();
        live->updateWorkingDirectoryCache();
        if (!live->workingDirectoryContent())
            state.SkipWithError("no snapshot");
        // Blocks the allocator maps on their own count too: which ones it maps depends on what was freed before.
        held = std::max(0.0, bench::heapMegabytes() - heapBefore);
    }
    live.reset();
    QElapsedTimer clock;
    clock.start();
    bench::runGit(repository->path(), {QStringLiteral("status"), QStringLiteral("-uall"), QStringLiteral("--porcelain")});
    state.counters["heldMB"] = held;
    state.counters["gitStatusMs"] = double(clock.elapsed());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkingDirectorySnapshotManyUntracked)->ArgName("files")->Arg(150000)->Unit(benchmark::kMillisecond)->UseRealTime();

}
