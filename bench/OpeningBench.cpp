// Opening generated histories shaped like real projects': the repository model's load as a document opens, the
// merged-in commits of every merge, and what the load keeps in memory.

#include "bench/BenchModel.h"
#include "bench/HeapInUse.h"
#include "bench/HistoryShapes.h"
#include "model/GitUpKitExtensions.h"

#include <benchmark/benchmark.h>

namespace {

using Shape = bench::HistoryShape;

/// The generated history that the benchmark's first argument names.
QString historyPath(const benchmark::State& state)
{
    return bench::generatedHistoryPath(Shape(state.range(0)));
}

/// The tip of a generated history's "main".
GCCommit mainTip(const GCRepository& repository)
{
    return repository.lookupTipCommitForBranch(repository.findLocalBranchWithName(QStringLiteral("main")));
}

/// Closes a model outside the measured time: closing is not what is measured.
void closeUntimed(benchmark::State& state, std::shared_ptr<VirtualizedRepository>& model)
{
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
}

// The document's read step: the model opened and loaded, as the window needs it for its first screen. With
// `first_screen` 0 the whole first-parent chain is read before the model is handed out, as it once was; with 1 the
// program's first part (a first screen of rows and more), the rest following in parts on later turns.
void BM_OpenRepositoryModel(benchmark::State& state)
{
    const QString path = historyPath(state);
    const std::size_t firstRead = state.range(1) != 0 ? VirtualizedRepository::Services().firstHeadChainReadLength
                                                      : std::numeric_limits<std::size_t>::max();
    std::size_t bytes = 0;
    std::size_t chain = 0;
    for (auto _ : state) {
        const std::size_t before = bench::heapBytes();
        auto model = bench::openModel(path, firstRead);
        bytes = bench::heapBytes() - before;
        chain = model->cachedPhysicalHeadCommits().size();
        closeUntimed(state, model);
    }
    state.counters["first_parent_commits"] = double(chain);
    state.counters["MB_kept"] = double(bytes) / 1e6;
}
BENCHMARK(BM_OpenRepositoryModel)
    ->ArgNames({"git_shaped", "first_screen"})
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// What the parts after the first screen read in all, here at once: the rest of the first-parent chain.
void BM_ReadRestOfHeadChain(benchmark::State& state)
{
    const QString path = historyPath(state);
    std::size_t chain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = bench::openModel(path, VirtualizedRepository::Services().firstHeadChainReadLength);
        state.ResumeTiming();
        model->finishReadingHeadChain();
        chain = model->cachedPhysicalHeadCommits().size();
        closeUntimed(state, model);
    }
    state.counters["first_parent_commits"] = double(chain);
}
BENCHMARK(BM_ReadRestOfHeadChain)->ArgName("git_shaped")->Arg(1)->Unit(benchmark::kMillisecond);

// The merged-in commits of every merge of the first-parent line: by the walk to the merge's first-parent line
// (the list of a branch merged again and again grows with every merge) beside the walk that stops at what the
// first parent already reaches.
void BM_MergedInCommitsOfEveryMerge(benchmark::State& state)
{
    const bool stopAtReached = state.range(1) != 0;
    const std::optional<GCRepository> repository(GCRepository::open(historyPath(state)));
    const GCCommit tip = mainTip(*repository);
    std::vector<GCCommit> line{tip};
    for (const GCCommit& ancestor : firstParentAncestors(*repository, tip))
        line.push_back(ancestor);
    const QSet<GCCommit> mainLine(line.begin(), line.end());
    std::size_t listed = 0;
    for (auto _ : state) {
        listed = 0;
        for (const GCCommit& commit : line) {
            if (commit.parentCount() < 2)
                continue;
            if (stopAtReached) {
                listed += secondaryAncestors(*repository, commit).size();
                continue;
            }
            // The walk to the main line alone.
            GCCommit current = repository->lookupParentsForCommit(commit)[1];
            ++listed;
            for (std::vector<GCCommit> parents = repository->lookupParentsForCommit(current);
                 !parents.empty() && !mainLine.contains(parents.front());
                 parents = repository->lookupParentsForCommit(current)) {
                current = parents.front();
                ++listed;
            }
        }
    }
    state.counters["commits_listed"] = double(listed);
}
BENCHMARK(BM_MergedInCommitsOfEveryMerge)
    ->ArgNames({"git_shaped", "stop_at_reached"})
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The merged-in commits of the newest merge on a freshly opened repository, as a timeline opening it asks for them.
void BM_MergedInCommitsOfNewestMerge(benchmark::State& state)
{
    const QString path = historyPath(state);
    std::size_t listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<GCRepository> repository(GCRepository::open(path));
        GCCommit merge = mainTip(*repository);
        while (merge.parentCount() < 2)
            merge = repository->lookupParentsForCommit(merge).front();
        state.ResumeTiming();
        listed = secondaryAncestors(*repository, merge).size();
    }
    state.counters["commits_listed"] = double(listed);
}
BENCHMARK(BM_MergedInCommitsOfNewestMerge)->ArgName("git_shaped")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A reload after one new commit on top of HEAD, as when a commit is made in a terminal beside the open window: the
// model's reload with its notice, then the look-ups the window makes first on the new history (the new tip's place
// and the history's hash). HEAD goes back to "main" at the end, so that the other benchmarks open the history as
// generated.
void BM_ReloadAfterOneNewCommit(benchmark::State& state)
{
    const auto model = bench::openModel(historyPath(state));
    GCLiveRepository& live = model->liveRepository();
    const GCLocalBranch main = live.findLocalBranchWithName(QStringLiteral("main"));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::commitOnTopOfHEAD(*model, "reload-" + QByteArray::number(step % 7), QByteArray::number(step + 1),
                                 QStringLiteral("New commit"));
        ++step;
        live.notifyRepositoryChanged();
        state.ResumeTiming();
        model->reloadGitData(true);
        const VirtualHistory history = model->history();
        benchmark::DoNotOptimize(history.projectedIndex(model->cachedPhysicalHeadCommits().front().lineageID()));
        benchmark::DoNotOptimize(std::hash<VirtualHistory>()(history));
    }
    live.setHEADToReference(main, QStringLiteral("bench: back to main"));
    state.counters["first_parent_commits"] = double(model->cachedPhysicalHeadCommits().size());
    state.counters["chain_commits_read_per_reload"]
        = double(model->reloadStatistics().chainCommitsRead - model->cachedPhysicalHeadCommits().size() + state.iterations())
        / double(state.iterations());
}
BENCHMARK(BM_ReloadAfterOneNewCommit)->ArgName("git_shaped")->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
