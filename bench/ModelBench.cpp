/*
 * Times the walk from a branch tip through its first-parent ancestors on a generated linear
 * history. Each benchmark creates a repository in a temporary folder, imports the chain into it
 * and then looks up the tip of "chain". One benchmark repeats the walk on a single open
 * repository; the other puts the opening and the tip look-up inside the timed loop too.
 */
#include "bench/BenchGit.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "model/GitUpKitExtensions.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A repository whose branch "chain" is a first-parent line of `count` commits, each changing one file;
// fast-import writes it in one pass.
void importChain(const QString& folder, int count)
{
    runGitIn(folder, {QStringLiteral("fast-import"), QStringLiteral("--quiet")},
        numberedChainStream("refs/heads/chain", count, [](int) -> QByteArray { return "file.txt"; }));
}

void BM_FirstParentAncestors(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Declared before the repository, so it is destroyed after it: the folder is removed only once
    // the repository object is gone.
    QTemporaryDir folder;
    const GCRepository repository = GCRepository::create(folder.path(), true);
    importChain(folder.path(), count);
    const GCCommit tip = repository.lookupTipCommitForBranch(repository.findLocalBranchWithName(QStringLiteral("chain")));
    for (auto _ : state) {
        const std::vector<GCCommit> ancestors = firstParentAncestors(repository, tip);
        // The walk leaves out the tip itself, so a chain of 10000 commits must give 9999
        // ancestors.
        if (ancestors.size() != size_t(count - 1))
            state.SkipWithError("wrong number of ancestors");
        benchmark::DoNotOptimize(ancestors.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Rate and invert together give time per commit: 5 iterations over 10000 commits in 0.1 s show
    // as 2 µs.
    state.counters["per commit"] = benchmark::Counter(double(state.iterations() * count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstParentAncestors)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same walk on a freshly opened repository: libgit2's object cache is empty, as after opening a document.
void BM_FirstParentAncestorsFreshlyOpened(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir folder;
    // Only the repository on disk is needed here, so the returned object is dropped at once.
    GCRepository::create(folder.path(), true);
    importChain(folder.path(), count);
    for (auto _ : state) {
        // Scoped to one iteration, so its destruction is timed as well.
        const GCRepository repository = GCRepository::open(folder.path());
        const GCCommit tip = repository.lookupTipCommitForBranch(repository.findLocalBranchWithName(QStringLiteral("chain")));
        benchmark::DoNotOptimize(firstParentAncestors(repository, tip).data());
    }
    state.counters["per commit"] = benchmark::Counter(double(state.iterations() * count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstParentAncestorsFreshlyOpened)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
