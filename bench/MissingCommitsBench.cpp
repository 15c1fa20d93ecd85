// The missing-commit list of two long chains that share most of their commits, and the reference snapshots that
// undoing changes made outside the program takes between actions.

#include "bench/BenchModel.h"
#include "bench/GeneratedRepository.h"
#include "bench/LargeRepository.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"

#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

using bench::openModel;

/// "main" and "other" are chains of `length` commits that share all but their newest `ownCount`.
const GeneratedRepository& divergedChains(int length, int ownCount)
{
    static std::map<std::pair<int, int>, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[{length, ownCount}];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        repository->commitChain("main", "main", length - ownCount - 1, 0, 1);
        repository->commitChain("other", "main", ownCount, 1, 3);
        repository->commitChain("main", "main", ownCount, 2, 3);
    }
    return *repository;
}

// HEAD's history against the other branch's chain: both chains are read and paired from their roots.
void BM_MissingCommitsFromHistory(benchmark::State& state)
{
    const int length = int(state.range(0));
    const int ownCount = int(state.range(1));
    const GeneratedRepository& repository = divergedChains(length, ownCount);
    auto model = openModel(repository.path());
    const GCCommit otherTip = model->liveRepository().findCommitWithSHA1(repository.revParse("other"));
    std::size_t operations = 0;
    for (auto _ : state)
        operations = model->missingCommitsFromHistory(otherTip).size();
    if (operations != std::size_t(ownCount))
        state.SkipWithError("unexpected number of operations");
    state.counters["commits"] = length;
}
BENCHMARK(BM_MissingCommitsFromHistory)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

// HEAD's history against a tip that merged it: the other chain is inserted and HEAD's own commits, which the tip
// reaches through its merge, are left out. What the walk for them costs follows the commits of both sides since
// they parted, not the history's length.
void BM_MissingCommitsFromMergingTip(benchmark::State& state)
{
    const int length = int(state.range(0));
    const int ownCount = int(state.range(1));
    const GeneratedRepository& repository = divergedChains(length, ownCount);
    static const QString merge = [&] {
        const QString sha1 = bench::runGit(repository.path(), {QStringLiteral("commit-tree"), QStringLiteral("other^{tree}"),
                                                               QStringLiteral("-p"), QStringLiteral("other"), QStringLiteral("-p"),
                                                               QStringLiteral("main"), QStringLiteral("-m"), QStringLiteral("Merge main")})
                                 .trimmed();
        bench::runGit(repository.path(), {QStringLiteral("update-ref"), QStringLiteral("refs/heads/merged"), sha1});
        return sha1;
    }();
    auto model = openModel(repository.path());
    const GCCommit mergeTip = model->liveRepository().findCommitWithSHA1(merge);
    std::size_t operations = 0;
    for (auto _ : state)
        operations = model->missingCommitsFromHistory(mergeTip).size();
    if (operations != std::size_t(2 * ownCount + 1))
        state.SkipWithError("unexpected number of operations");
    state.counters["commits"] = length;
}
BENCHMARK(BM_MissingCommitsFromMergingTip)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

// The pairing alone, with both chains already read.
void BM_MissingCommitsPairing(benchmark::State& state)
{
    const int length = int(state.range(0));
    const int ownCount = int(state.range(1));
    const GeneratedRepository& repository = divergedChains(length, ownCount);
    auto model = openModel(repository.path());
    const std::vector<AnyCommit> history = model->history().projectedCommits();
    const GCCommit otherTip = model->liveRepository().findCommitWithSHA1(repository.revParse("other"));
    std::vector<GCCommit> otherChain = firstParentAncestors(model->liveRepository(), otherTip);
    otherChain.insert(otherChain.begin(), otherTip);
    const std::vector<PhysicalCommit> otherCommits = model->physicalCommits(otherChain);
    for (auto _ : state)
        benchmark::DoNotOptimize(model->missingCommits(history, otherCommits).size());
}
BENCHMARK(BM_MissingCommitsPairing)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

/// A short chain with `branchCount` branches and as many tags.
const GeneratedRepository& manyReferences(int branchCount)
{
    static std::map<int, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[branchCount];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        const QString tip = repository->commitChain("main", "main", 10, 0, 1);
        QByteArray updates;
        for (int index = 0; index < branchCount; ++index) {
            updates += "create refs/heads/branch" + QByteArray::number(index) + ' ' + tip.toUtf8() + '\n';
            updates += "create refs/tags/tag" + QByteArray::number(index) + ' ' + tip.toUtf8() + '\n';
        }
        bench::runGit(repository->path(), {QStringLiteral("update-ref"), QStringLiteral("--stdin")}, updates);
        bench::runGit(repository->path(), {QStringLiteral("pack-refs"), QStringLiteral("--all")});
    }
    return *repository;
}

// Leaving and entering the working phase once, with one branch moved outside in between: the reference snapshot,
// its comparison and the stage copy.
void BM_ExternalChangesRoundTrip(benchmark::State& state)
{
    const GeneratedRepository& repository = manyReferences(int(state.range(0)));
    auto model = openModel(repository.path());
    GCLiveRepository& live = model->liveRepository();
    const GCCommit tip = live.findCommitWithSHA1(repository.revParse("main"));
    const GCCommit parent = live.findCommitWithSHA1(repository.revParse("main~1"));
    bool moved = false;
    for (auto _ : state) {
        state.PauseTiming();
        bench::runGit(repository.path(), {QStringLiteral("update-ref"), QStringLiteral("refs/heads/branch7"),
                                          (moved ? tip : parent).SHA1()});
        moved = !moved;
        state.ResumeTiming();
        model->setIsKey(true);
        model->registerExternalChangesUndo();
        model->setIsKey(false);
        model->refreshExternalChangesUndoSnapshot();
        // As after a write: the reference snapshot is taken again.
        model->takeRefExternalChangesUndoSnapshot();
    }
    state.counters["references"] = double(state.range(0)) * 2;
}
BENCHMARK(BM_ExternalChangesRoundTrip)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace
