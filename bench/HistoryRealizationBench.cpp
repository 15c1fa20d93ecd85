#include "bench/GeneratedRepository.h"
#include "gitkit/GCRepository.h"
#include "history/VirtualHistory.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

/// A generated repository of `fileCount` files with a branch of `length` commits on top, each changing a file
/// of its own, so that every reordering applies cleanly.
struct RealizationFixture {
    RealizationFixture(int fileCount, int length)
        : generated(fileCount)
    {
        const QString tip = generated.commitChain("main", "main", length, 0, 1);
        repository = GCRepository::open(generated.path());
        GCCommit commit = repository->findCommitWithSHA1(tip);
        for (int index = 0; index < length; ++index) {
            branch.emplace_back(QUuid::createUuid(), commit, std::vector<GCCommit>{});
            commit = repository->lookupParentsForCommit(commit).front();
        }
    }

    VirtualHistory unedited() const { return VirtualHistory(repository, branch); }

    GeneratedRepository generated;
    std::optional<GCRepository> repository;
    std::vector<PhysicalCommit> branch;  // newest first
};

const RealizationFixture& fixture(int fileCount, int length)
{
    static std::map<std::pair<int, int>, std::unique_ptr<RealizationFixture>> fixtures;
    auto& made = fixtures[{fileCount, length}];
    if (!made)
        made = std::make_unique<RealizationFixture>(fileCount, length);
    return *made;
}

// Every commit of the branch is made anew: one in-memory cherry-pick per commit.
void BM_RealizeMoveOldestToTop(benchmark::State& state)
{
    const RealizationFixture& commits = fixture(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
    VirtualHistory history = commits.unedited();
    history.apply(VirtualHistory::Operation::MoveCommit{AnyCommit(commits.branch.back()), AnyCommit(commits.branch.front())});
    for (auto _ : state)
        benchmark::DoNotOptimize(history.realizeUncached());
}
BENCHMARK(BM_RealizeMoveOldestToTop)
    ->ArgNames({"commits", "files"})
    ->ArgsProduct({{10, 100, 1000}, {100, 20000}})
    ->Unit(benchmark::kMillisecond);

// The whole branch is in the rewritten range but only the newest commit changes: the others are reused.
void BM_RealizeRewordNewestOfThousand(benchmark::State& state)
{
    const RealizationFixture& commits = fixture(100, 1000);
    VirtualHistory history = commits.unedited();
    history.addFlag(VirtualHistory::CommitFlag::userEdited, AnyCommit(commits.branch.back()));
    history.apply(VirtualHistory::Operation::MutateCommit{AnyCommit(commits.branch.front()),
        VirtualHistory::CommitMutation::setMessage("Reworded")});
    for (auto _ : state)
        benchmark::DoNotOptimize(history.realizeUncached());
}
BENCHMARK(BM_RealizeRewordNewestOfThousand)->Unit(benchmark::kMillisecond);

// A hit of the shared cache: one hash and one comparison of the history.
void BM_RealizeCached(benchmark::State& state)
{
    const RealizationFixture& commits = fixture(100, 1000);
    VirtualHistory history = commits.unedited();
    history.apply(VirtualHistory::Operation::MoveCommit{AnyCommit(commits.branch.back()), AnyCommit(commits.branch.front())});
    history.realize();
    for (auto _ : state)
        benchmark::DoNotOptimize(history.realize());
}
BENCHMARK(BM_RealizeCached)->Unit(benchmark::kMicrosecond);

}
