/*
 * Measures edits, hashing and comparison of a VirtualHistory over one long linear branch. The
 * repository and its commit list are built once and shared read-only; a benchmark that edits works
 * on its own VirtualHistory made from them. Index 0 of the list is the tip and the last index the
 * root, and the choice of commits in each benchmark rests on that order.
 */
#include "bench/BenchGit.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "history/VirtualHistory.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int historyLength = 100'000;

/// A repository with one linear branch of 100,000 commits, made once, and its commits newest first.
struct LongHistory {
    LongHistory()
    {
        // git fast-import writes the whole branch in one pack, far faster than one object at a time.
        QByteArray stream;
        for (int index = 0; index < historyLength; ++index) {
            const QByteArray message = "Commit " + QByteArray::number(index) + "\n";
            // Marks start at 1 because fast-import reserves mark 0. The commit at index 1 thus
            // gets mark :2 and names :1, the commit before it, as its parent.
            stream += "commit refs/heads/main\nmark :" + QByteArray::number(index + 1)
                + "\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata " + QByteArray::number(message.size())
                + "\n" + message;
            if (index > 0)
                stream += "from :" + QByteArray::number(index) + "\n";
            stream += "\n";
        }
        runGitIn(folder.path(), {"init", "-q", "-b", "main"});
        runGitIn(folder.path(), {"fast-import", "--quiet"}, stream);
        const QString tip = QString::fromLatin1(runGitIn(folder.path(), {"rev-parse", "main"}));

        repository = GCRepository::open(folder.path());
        commits.reserve(historyLength);
        GCCommit commit = repository->findCommitWithSHA1(tip);
        // Walks from the tip by first parent and stops after adding the root, the one commit
        // without parents.
        while (true) {
            commits.emplace_back(QUuid::createUuid(), commit, std::vector<GCCommit>{});
            std::vector<GCCommit> parents = repository->lookupParentsForCommit(commit);
            if (parents.empty())
                break;
            commit = parents.front();
        }
    }

    VirtualHistory unedited() const { return VirtualHistory(repository, commits); }

    // Declared before the repository so that it is destroyed after it: the folder is removed only
    // once the repository object is gone.
    QTemporaryDir folder;
    // Optional because it can be opened only after the constructor body has run the import.
    std::optional<GCRepository> repository;
    std::vector<PhysicalCommit> commits;
};

const LongHistory& longHistory()
{
    // Built on the first call and kept until the program ends. Callers fetch it before their timed
    // loop, so the slow import is not measured.
    static const LongHistory history;
    return history;
}

// Moving the oldest commit above its child rewrites the whole branch: the cost of widening to the bottom.
void BM_ApplyMoveAtTheBottom(benchmark::State& state)
{
    const LongHistory& fixture = longHistory();
    const VirtualHistory history = fixture.unedited();
    // The last index holds "Commit 0", the root, and the one before it "Commit 1", its child.
    const AnyCommit oldest = fixture.commits[historyLength - 1];
    const AnyCommit child = fixture.commits[historyLength - 2];
    for (auto _ : state) {
        // apply changes the history in place, so each round edits a new copy; the copy is part of
        // the measured time.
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
        // Each round needs a history that has not been hashed yet. Building one passes the list of
        // 100,000 commits, so the clock is stopped meanwhile.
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
    // Hashes once before the loop, so that the timed calls are all repeats on the same object.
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
    // Copied after the edit, so the two are equal and the comparison finds no difference at which
    // it could stop early.
    const VirtualHistory two = one;
    for (auto _ : state)
        benchmark::DoNotOptimize(one == two);
}
BENCHMARK(BM_CompareEditedCopies)->Unit(benchmark::kMicrosecond);

}
