#include "bench/BenchModel.h"
#include "bench/GeneratedRepository.h"
#include "bench/HeapInUse.h"
#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"

#include <QFile>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <map>

namespace {

/// A repository whose "main" is a first-parent chain of `length` commits (one small file changed by each), made
/// once per length.
const GeneratedRepository& chainRepository(int length)
{
    static std::map<int, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[length];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        repository->commitChain("main", "main", length - 1, 0, 1);
    }
    return *repository;
}

using bench::openModel;

// The first load: the whole chain is read, with a lineage identifier registered for every commit.
void BM_ReloadGitDataWholeChain(benchmark::State& state)
{
    const int length = int(state.range(0));
    const QString path = chainRepository(length).path();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t before = bench::heapBytes();
        auto model = openModel(path);
        bytes = bench::heapBytes() - before;
        benchmark::DoNotOptimize(model->cachedPhysicalHeadCommits().size());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["commits"] = length;
    state.counters["time_per_commit"] = benchmark::Counter(double(length), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_commit"] = double(bytes) / length;
}
BENCHMARK(BM_ReloadGitDataWholeChain)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A reload after one new commit on the chain (HEAD moves onto it): the new commit is read, the rest of the chain
// comes from the cache.
void BM_ReloadGitDataAfterOneNewCommit(benchmark::State& state)
{
    const int length = int(state.range(0));
    GeneratedRepository repository(10);
    repository.commitChain("main", "main", length - 1, 0, 1);
    const auto model = openModel(repository.path());
    GCLiveRepository& live = model->liveRepository();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::commitOnTopOfHEAD(*model, "new", QByteArray::number(++step), QStringLiteral("new commit"));
        live.notifyRepositoryChanged();
        state.ResumeTiming();
        model->reloadGitData(true);
    }
    state.counters["chain_commits_read_per_reload"]
        = double(model->reloadStatistics().chainCommitsRead - length) / double(state.iterations());
}
BENCHMARK(BM_ReloadGitDataAfterOneNewCommit)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// A reload that finds nothing changed.
void BM_ReloadGitDataUnchanged(benchmark::State& state)
{
    const auto model = openModel(chainRepository(int(state.range(0))).path());
    for (auto _ : state)
        model->reloadGitData(true);
}
BENCHMARK(BM_ReloadGitDataUnchanged)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The journal of a write: the working directory and the stage captured as commits and the file replaced, on a
// 20,000-file tree where 200 files changed (half of them staged).
void BM_WriteRecoveryInfo(benchmark::State& state)
{
    const int fileCount = int(state.range(0));
    const int changedCount = int(state.range(1));
    static std::map<std::pair<int, int>, std::unique_ptr<bench::LargeRepository>> repositories;
    auto& repository = repositories[{fileCount, changedCount}];
    if (!repository) {
        repository = std::make_unique<bench::LargeRepository>(fileCount);
        // Capture commits are made by the configured user.
        bench::runGit(repository->path(), {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Ada Tester")});
        bench::runGit(repository->path(), {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("ada@example.com")});
        const int step = fileCount / changedCount;
        for (int changed = 0; changed < changedCount; ++changed) {
            QFile file(repository->path() + u'/' + QString::fromUtf8(bench::filePath(changed * step)));
            if (!file.open(QIODevice::Append))
                throw std::runtime_error("cannot change a file");
            file.write("changed\n");
            file.close();
            if (changed % 2 == 0)
                bench::runGit(repository->path(), {QStringLiteral("add"), QString::fromUtf8(bench::filePath(changed * step))});
        }
    }
    auto model = openModel(repository->path());
    model->captureRecoveryInfo();  // the working-directory snapshot is read once, as before every write
    for (auto _ : state) {
        model->writeRecoveryInfo(model->captureRecoveryInfo());
        state.PauseTiming();
        model->removeRecoveryInfo(false);
        state.ResumeTiming();
    }
    state.counters["files"] = fileCount;
    state.counters["changed"] = changedCount;
}
BENCHMARK(BM_WriteRecoveryInfo)->Args({20'000, 200})->Unit(benchmark::kMillisecond);

}
