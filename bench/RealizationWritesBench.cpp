#include "bench/BenchGit.h"
#include "bench/GeneratedRepository.h"
#include "gitkit/GCOwnPacks.h"
#include "gitkit/GCRepository.h"
#include "history/VirtualHistory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <numeric>

namespace {

constexpr int fileCount = 20000;
constexpr int realizationCount = 1000;

double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

int packCount(const QString& repositoryPath)
{
    return int(QDir(repositoryPath + "/.git/objects/pack").entryList({"*.pack"}, QDir::Files).size());
}

// Opens the repository anew (nothing of it cached) and looks up every commit of the branch by full SHA-1 and by
// a 12-digit prefix, and the same number of ids that exist nowhere, as every object write asks first.
double lookUpMilliseconds(const QString& path, const QStringList& commitSHA1s)
{
    return millisecondsOf([&] {
        const GCRepository repository = GCRepository::open(path);
        for (const QString& sha1 : commitSHA1s) {
            benchmark::DoNotOptimize(repository.findCommitWithSHA1(sha1));
            benchmark::DoNotOptimize(repository.findCommitWithSHA1Prefix(sha1.left(12)));
            QString missing = sha1;
            missing[0] = missing[0] == QChar('0') ? QChar('1') : QChar('0');
            try {
                benchmark::DoNotOptimize(repository.findCommitWithSHA1(missing));
            } catch (const std::exception&) {
            }
        }
    });
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double>& values, std::size_t from, std::size_t count)
{
    return std::accumulate(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(from + count), 0.0) / double(count);
}

// A user rewording the oldest commit of a branch again and again (a new message each time, as previews of an
// edit do): every realisation writes a new copy of each commit of the branch. Reports the time of the first
// and of the last realisation (with the means of the first and last ten, the medians of the first and last
// hundred, and the slowest, which merges packs), the packs left behind, and a commit
// look-up after them against the same look-up in a fresh clone. With `waits` set, each realisation also waits
// for the merge of packs that it started, as when the merge ran inline: the slowest realisation then holds it.
void BM_SuccessiveRealizationsWithWrites(benchmark::State& state)
{
    const int length = int(state.range(0));
    const bool waitsForMerges = state.range(1) != 0;
    GeneratedRepository generated(fileCount);
    const QString tip = generated.commitChain("main", "main", length, 0, 97);
    runGitIn(generated.path(), {"gc", "-q"});
    const GCRepository repository = GCRepository::open(generated.path());
    std::vector<PhysicalCommit> branch;
    QStringList commitSHA1s;
    GCCommit commit = repository.findCommitWithSHA1(tip);
    for (int index = 0; index < length; ++index) {
        branch.emplace_back(QUuid::createUuid(), commit, std::vector<GCCommit>{});
        commitSHA1s.append(commit.SHA1());
        commit = repository.lookupParentsForCommit(commit).front();
    }

    std::vector<double> times;
    for (auto _ : state) {
        for (int number = 0; number < realizationCount; ++number) {
            VirtualHistory history(repository, branch);
            history.apply(VirtualHistory::Operation::MutateCommit{
                AnyCommit(branch.back()), VirtualHistory::CommitMutation::setMessage("Reworded " + QString::number(number) + "\n")});
            times.push_back(millisecondsOf([&] {
                benchmark::DoNotOptimize(history.realizeUncached());
                if (waitsForMerges)
                    GCOwnPacks::finishBackgroundMerges(repository);
            }));
        }
    }

    GCOwnPacks::finishBackgroundMerges(repository);
    // The first look-up on each, then the best of five more, which the machine's other work disturbs least.
    QTemporaryDir cloneFolder;
    runGitIn(cloneFolder.path(), {"clone", "-q", "--no-local", generated.path(), "clone"});
    const QString clone = cloneFolder.path() + "/clone";
    const double lookUp = lookUpMilliseconds(generated.path(), commitSHA1s);
    const double freshLookUp = lookUpMilliseconds(clone, commitSHA1s);
    double bestLookUp = lookUp;
    double bestFreshLookUp = freshLookUp;
    for (int round = 0; round < 5; ++round) {
        bestLookUp = std::min(bestLookUp, lookUpMilliseconds(generated.path(), commitSHA1s));
        bestFreshLookUp = std::min(bestFreshLookUp, lookUpMilliseconds(clone, commitSHA1s));
    }

    state.counters["first_ms"] = times.front();
    state.counters["last_ms"] = times.back();
    state.counters["first10_ms"] = mean(times, 0, 10);
    state.counters["last10_ms"] = mean(times, times.size() - 10, 10);
    state.counters["first100_median_ms"] = median({times.begin(), times.begin() + 100});
    state.counters["last100_median_ms"] = median({times.end() - 100, times.end()});
    state.counters["slowest_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["packs"] = packCount(generated.path());
    state.counters["lookup_ms"] = lookUp;
    state.counters["fresh_lookup_ms"] = freshLookUp;
    state.counters["best_lookup_ms"] = bestLookUp;
    state.counters["best_fresh_lookup_ms"] = bestFreshLookUp;
}
BENCHMARK(BM_SuccessiveRealizationsWithWrites)
    ->ArgNames({"commits", "waits"})
    ->Args({10, 0})
    ->Args({120, 0})
    ->Args({120, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}
