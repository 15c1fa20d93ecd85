#include "bench/GeneratedRepository.h"
#include "gitkit/GCRepository.h"
#include "history/Understanding.h"
#include "model/GitUpKitExtensions.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

/// "main" with `length` commits and "feature" of 10 commits that grew out of main 100 commits below its tip.
struct JunctionFixture {
    explicit JunctionFixture(int length)
        : generated(10)
    {
        generated.commitChain("main", "main", length, 0, 0);
        generated.commitChain("feature", "main~100", 10, 1, 0);
        repository = GCRepository::open(generated.path());
        feature = repository->findLocalBranchWithName("feature");
        featureHistory = firstParentHistory(*feature);
    }

    GeneratedRepository generated;
    std::optional<GCRepository> repository;
    std::optional<GCLocalBranch> feature;
    std::vector<GCCommit> featureHistory;
};

const JunctionFixture& fixture(int length)
{
    static std::map<int, std::unique_ptr<JunctionFixture>> fixtures;
    auto& made = fixtures[length];
    if (!made)
        made = std::make_unique<JunctionFixture>(length);
    return *made;
}

// The branch's own history and main's line are read only down to where they meet.
void BM_CentralBranchJunction(benchmark::State& state)
{
    const JunctionFixture& repository = fixture(static_cast<int>(state.range(0)));
    const Understanding understanding(*repository.repository);
    for (auto _ : state)
        benchmark::DoNotOptimize(understanding.centralBranchJunction(*repository.feature));
}
BENCHMARK(BM_CentralBranchJunction)->ArgName("mainCommits")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The whole history given as a list (read beforehand): only its part above the junction is looked at.
void BM_JunctionForHistory(benchmark::State& state)
{
    const JunctionFixture& repository = fixture(static_cast<int>(state.range(0)));
    const Understanding understanding(*repository.repository);
    for (auto _ : state)
        benchmark::DoNotOptimize(understanding.junctionForHistory(repository.featureHistory));
}
BENCHMARK(BM_JunctionForHistory)->ArgName("mainCommits")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
