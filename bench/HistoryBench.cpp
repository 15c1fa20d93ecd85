#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "history/VirtualHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int historyLength = 100'000;

/// A repository with one linear branch of 100,000 commits, made once, and its commits newest first.
struct LongHistory {
    LongHistory()
    {
        repository = GCRepository::create(folder.path());
        const GCSignature signature{"Bench", "bench@example.com", QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
        // Every commit points at the empty tree; written once by hand since a new repository has no tree yet.
        QProcess git;
        git.setWorkingDirectory(folder.path());
        git.start("git", {"hash-object", "-t", "tree", "-w", "--stdin"});
        git.closeWriteChannel();
        git.waitForFinished();
        const QString emptyTree = QString::fromLatin1(git.readAllStandardOutput()).trimmed();

        std::vector<GCCommit> oldestFirst;
        oldestFirst.reserve(historyLength);
        for (int index = 0; index < historyLength; ++index) {
            std::vector<GCCommit> parents;
            if (!oldestFirst.empty())
                parents.push_back(oldestFirst.back());
            oldestFirst.push_back(repository->createCommitFromTree(emptyTree, parents, signature, signature,
                QStringLiteral("Commit %1\n").arg(index)));
        }
        for (auto commit = oldestFirst.rbegin(); commit != oldestFirst.rend(); ++commit)
            commits.emplace_back(QUuid::createUuid(), *commit, std::vector<GCCommit>{});
    }

    VirtualHistory unedited() const { return VirtualHistory(repository, commits); }

    QTemporaryDir folder;
    std::optional<GCRepository> repository;
    std::vector<PhysicalCommit> commits;
};

const LongHistory& longHistory()
{
    static const LongHistory history;
    return history;
}

// Moving the oldest commit above its child rewrites the whole branch: the cost of widening to the bottom.
void BM_ApplyMoveAtTheBottom(benchmark::State& state)
{
    const LongHistory& fixture = longHistory();
    const VirtualHistory history = fixture.unedited();
    const AnyCommit oldest = fixture.commits[historyLength - 1];
    const AnyCommit child = fixture.commits[historyLength - 2];
    for (auto _ : state) {
        VirtualHistory edited = history;
        edited.apply(VirtualHistory::Operation::MoveCommit{oldest, child});
        benchmark::DoNotOptimize(edited.commitInsertions().size());
    }
}
BENCHMARK(BM_ApplyMoveAtTheBottom)->Unit(benchmark::kMillisecond);

// The same edit near the tip: its cost follows the edit, not the length of the branch.
void BM_ApplyMoveAtTheTop(benchmark::State& state)
{
    const LongHistory& fixture = longHistory();
    const VirtualHistory history = fixture.unedited();
    const AnyCommit tip = fixture.commits[0];
    const AnyCommit third = fixture.commits[2];
    for (auto _ : state) {
        VirtualHistory edited = history;
        edited.apply(VirtualHistory::Operation::MoveCommit{tip, third});
        benchmark::DoNotOptimize(edited.commitInsertions().size());
    }
}
BENCHMARK(BM_ApplyMoveAtTheTop)->Unit(benchmark::kMicrosecond);

void BM_HashFirstTime(benchmark::State& state)
{
    const LongHistory& fixture = longHistory();
    for (auto _ : state) {
        state.PauseTiming();
        const VirtualHistory history = fixture.unedited();
        state.ResumeTiming();
        benchmark::DoNotOptimize(std::hash<VirtualHistory>{}(history));
    }
}
BENCHMARK(BM_HashFirstTime)->Unit(benchmark::kMillisecond);

void BM_HashMemoised(benchmark::State& state)
{
    const VirtualHistory history = longHistory().unedited();
    std::hash<VirtualHistory>{}(history);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::hash<VirtualHistory>{}(history));
}
BENCHMARK(BM_HashMemoised)->Unit(benchmark::kMicrosecond);

void BM_CompareEditedCopies(benchmark::State& state)
{
    const LongHistory& fixture = longHistory();
    VirtualHistory one = fixture.unedited();
    one.apply(VirtualHistory::Operation::MoveCommit{AnyCommit(fixture.commits[0]), AnyCommit(fixture.commits[2])});
    const VirtualHistory two = one;
    for (auto _ : state)
        benchmark::DoNotOptimize(one == two);
}
BENCHMARK(BM_CompareEditedCopies)->Unit(benchmark::kMicrosecond);

}
