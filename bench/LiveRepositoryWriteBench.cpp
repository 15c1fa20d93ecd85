#include "bench/LargeRepository.h"
#include "gitkit/GCLiveRepository.h"
#include "model/IndexSnapshot.h"

#include <benchmark/benchmark.h>

namespace {

// Writing the working directory and stage between two commits that differ in `changed` of 20,000 files,
// back and forth; the snapshot is read again after each write.
void BM_WriteChangedPaths(benchmark::State& state)
{
    const bench::LargeRepository repository(20000, static_cast<int>(state.range(0)));
    auto live = bench::openLiveRepository(repository.path());
    const GCIndex main = live->createInMemoryIndexForCommit(live->findCommitWithSHA1(bench::runGit(repository.path(), {"rev-parse", "main"})));
    const GCIndex changed = live->createInMemoryIndexForCommit(live->findCommitWithSHA1(bench::runGit(repository.path(), {"rev-parse", "changed"})));
    live->updateWorkingDirectoryCache();
    bool toChanged = true;
    for (auto _ : state) {
        const GCIndex& target = toChanged ? changed : main;
        live->updatingCacheWriteWorkingDirectory(target, target, changedPathsBetweenIndexes);
        toChanged = !toChanged;
    }
}
BENCHMARK(BM_WriteChangedPaths)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same change made by `git checkout`, for comparison (a process start included).
void BM_GitCheckoutChangedPaths(benchmark::State& state)
{
    const bench::LargeRepository repository(20000, static_cast<int>(state.range(0)));
    bool toChanged = true;
    for (auto _ : state) {
        bench::runGit(repository.path(), {"checkout", "-q", toChanged ? "changed" : "main"});
        toChanged = !toChanged;
    }
}
BENCHMARK(BM_GitCheckoutChangedPaths)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three lists for two indexes of `count` entries, one in a hundred of them changed.
void BM_ChangedPathsBetweenIndexes(benchmark::State& state)
{
    QTemporaryDir folder;
    const GCRepository repository = GCRepository::create(folder.path());
    const GCIndex oldIndex = repository.createInMemoryIndex();
    const GCIndex newIndex = repository.createInMemoryIndex();
    const QString first(40, u'a');
    const QString second(40, u'b');
    for (int number = 0; number < state.range(0); ++number) {
        repository.addFileEntry({bench::filePath(number), GCFileMode::blob, first, {}}, oldIndex);
        repository.addFileEntry({bench::filePath(number), GCFileMode::blob, number % 100 == 0 ? second : first, {}}, newIndex);
    }
    for (auto _ : state) {
        QList<QByteArray> toWrite;
        QList<QByteArray> toDelete;
        QList<QByteArray> otherConflicts;
        changedPathsBetweenIndexes(oldIndex, newIndex, &toWrite, &toDelete, &otherConflicts);
        benchmark::DoNotOptimize(toWrite);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChangedPathsBetweenIndexes)->Arg(100000)->Unit(benchmark::kMillisecond);

}
