/*
 * Times the transfer of a 10,000-commit branch from a local bare repository into an empty one,
 * first through gitkit and then through the git command. Both benchmarks share one remote, built
 * on first use. Each iteration fetches into a new clone, because a second fetch into the same one
 * would find the commits already there.
 */
#include "bench/BenchGit.h"
#include "gitkit/GCRepository.h"

#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int remoteCommitCount = 10000;

// A bare remote with a first-parent line of 10,000 commits on "main", made once by fast-import.
const QTemporaryDir& remoteFolder()
{
    // The lambda runs only on the first call; the static pointer then keeps the folder until the
    // program exits.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto made = std::make_unique<QTemporaryDir>();
        runGitIn(made->path(), {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare")});
        // File names repeat every 100 commits: numbers 7 and 107 both give file7.txt.
        runGitIn(made->path(), {QStringLiteral("fast-import"), QStringLiteral("--quiet")},
                 numberedChainStream("refs/heads/main", remoteCommitCount,
                                     [](int number) { return "file" + QByteArray::number(number % 100) + ".txt"; }));
        return made;
    }();
    return *folder;
}

// An empty repository whose "origin" is the remote's file:// URL.
std::unique_ptr<QTemporaryDir> emptyClone()
{
    auto clone = std::make_unique<QTemporaryDir>();
    runGitIn(clone->path(), {QStringLiteral("init"), QStringLiteral("--quiet")});
    runGitIn(clone->path(), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                             QUrl::fromLocalFile(remoteFolder().path()).toString()});
    return clone;
}

// gitkit's fetch of every remote, as remote operations run it.
void BM_FetchTenThousandCommitsIntoAnEmptyClone(benchmark::State& state)
{
    // Builds the remote up front, which emptyClone() would otherwise do in the first iteration.
    remoteFolder();
    for (auto _ : state) {
        state.PauseTiming();
        const std::unique_ptr<QTemporaryDir> clone = emptyClone();
        const GCRepository repository = GCRepository::open(clone->path());
        state.ResumeTiming();
        benchmark::DoNotOptimize(repository.fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, true, true));
    }
}
// The fixed count replaces the library's own search for an iteration count, so a run makes five
// clones.
BENCHMARK(BM_FetchTenThousandCommitsIntoAnEmptyClone)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same fetch by `git fetch`, the peer.
void BM_GitFetchTenThousandCommitsIntoAnEmptyClone(benchmark::State& state)
{
    remoteFolder();
    for (auto _ : state) {
        state.PauseTiming();
        const std::unique_ptr<QTemporaryDir> clone = emptyClone();
        state.ResumeTiming();
        // Opening the repository is part of the measured command here, while the gitkit benchmark
        // opens it with the timer paused.
        runGitIn(clone->path(), {QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("--prune"), QStringLiteral("origin")});
    }
}
BENCHMARK(BM_GitFetchTenThousandCommitsIntoAnEmptyClone)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
