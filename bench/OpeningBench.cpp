// Opening generated histories shaped like real projects': the repository model's load as a document opens, the
// merged-in commits of every merge, and what the load keeps in memory.

#include "bench/BenchModel.h"
#include "bench/HistoryShapes.h"
#include "model/GitUpKitExtensions.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>

namespace {

enum class Shape { mergeHeavy, gitShaped };

/// The merge-heavy history (2,000 merges of one long-lived branch) or the one shaped like git's (25,000
/// first-parent commits, 15,000 merges, 1,000 tags, about 80,000 commits), made once.
QString historyPath(Shape shape)
{
    static std::map<Shape, std::unique_ptr<QTemporaryDir>> folders;
    auto& folder = folders[shape];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        bench::writeRepository(folder->path(), shape == Shape::mergeHeavy ? bench::mergeHeavyHistoryStream(2000)
                                                                          : bench::gitShapedHistoryStream(25'000, 15'000, 1'000));
    }
    return folder->path();
}

std::size_t allocatedBytes()
{
    return mallinfo2().uordblks;
}

// The document's read step: the model opened and loaded, as the window needs it for its first screen.
void BM_OpenRepositoryModel(benchmark::State& state)
{
    const QString path = historyPath(Shape(state.range(0)));
    std::size_t bytes = 0;
    std::size_t chain = 0;
    for (auto _ : state) {
        const std::size_t before = allocatedBytes();
        auto model = bench::openModel(path);
        bytes = allocatedBytes() - before;
        chain = model->cachedPhysicalHeadCommits().size();
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["first_parent_commits"] = double(chain);
    state.counters["MB_kept"] = double(bytes) / 1e6;
}
BENCHMARK(BM_OpenRepositoryModel)->ArgName("git_shaped")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The merged-in commits of every merge of the first-parent line: by the walk to the merge's first-parent line
// (the list of a branch merged again and again grows with every merge) beside the walk that stops at what the
// first parent already reaches.
void BM_MergedInCommitsOfEveryMerge(benchmark::State& state)
{
    const bool stopAtReached = state.range(1) != 0;
    const std::optional<GCRepository> repository(GCRepository::open(historyPath(Shape(state.range(0)))));
    const GCCommit tip = repository->lookupTipCommitForBranch(repository->findLocalBranchWithName(QStringLiteral("main")));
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
    const QString path = historyPath(Shape(state.range(0)));
    std::size_t listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<GCRepository> repository(GCRepository::open(path));
        GCCommit merge = repository->lookupTipCommitForBranch(repository->findLocalBranchWithName(QStringLiteral("main")));
        while (merge.parentCount() < 2)
            merge = repository->lookupParentsForCommit(merge).front();
        state.ResumeTiming();
        listed = secondaryAncestors(*repository, merge).size();
    }
    state.counters["commits_listed"] = double(listed);
}
BENCHMARK(BM_MergedInCommitsOfNewestMerge)->ArgName("git_shaped")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
