#include "GeneratedRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCObjectWriteBatch.h"
#include "gitkit/GCRepository.h"

#include <benchmark/benchmark.h>

namespace {

const GCRepository::ConflictHandler refuseConflicts = [](const GCIndex&, const std::optional<GCCommit>&, const GCCommit&,
                                                         const std::vector<GCCommit>&, const QString&) -> std::optional<GCCommit> {
    return std::nullopt;
};

}

// Picks a commit that changes one file onto a sibling that changed another, in a tree of range(0) files.
static void BM_CherryPickOneFileInMemory(benchmark::State& state)
{
    const int fileCount = int(state.range(0));
    GeneratedRepository generated(fileCount);
    const QString base = generated.revParse("main");
    const QString theirs = generated.commitChange("theirs", base, 7, "theirs\n", "Theirs");
    const QString ours = generated.commitChange("main", base, fileCount - 3, "ours\n", "Ours");
    const GCRepository repository = GCRepository::open(generated.path());
    const GCCommit picked = repository.findCommitWithSHA1(theirs);
    const GCCommit onto = repository.findCommitWithSHA1(ours);
    const GCCommit ancestor = repository.findCommitWithSHA1(base);
    int iteration = 0;
    // A new message each time, so that every iteration writes its commit.
    for (auto _ : state)
        benchmark::DoNotOptimize(repository.cherryPickCommit(picked, onto, ancestor, QString("Picked %1").arg(++iteration), refuseConflicts));
}
BENCHMARK(BM_CherryPickOneFileInMemory)->Arg(20000)->Unit(benchmark::kMillisecond);

// Copies every file of an index of range(0) entries into a new in-memory index, one entry at a time.
static void BM_CopyIndexFileByFile(benchmark::State& state)
{
    GeneratedRepository generated(int(state.range(0)));
    const GCRepository repository = GCRepository::open(generated.path());
    const GCIndex source = repository.createInMemoryIndexForCommit(repository.findCommitWithSHA1(generated.revParse("main")));
    for (auto _ : state) {
        const GCIndex copy = repository.createInMemoryIndex();
        source.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) { repository.copyFile(file.path, source, copy); });
        benchmark::DoNotOptimize(copy.entryCount());
    }
}
BENCHMARK(BM_CopyIndexFileByFile)->Arg(100000)->Unit(benchmark::kMillisecond);

// For comparison: reading the same tree into a new in-memory index.
static void BM_IndexFromTree(benchmark::State& state)
{
    GeneratedRepository generated(int(state.range(0)));
    const GCRepository repository = GCRepository::open(generated.path());
    const GCCommit commit = repository.findCommitWithSHA1(generated.revParse("main"));
    for (auto _ : state)
        benchmark::DoNotOptimize(repository.createInMemoryIndexForCommit(commit).entryCount());
}
BENCHMARK(BM_IndexFromTree)->Arg(100000)->Unit(benchmark::kMillisecond);

namespace {

// A branch of 100 commits, each changing another file, and a new base that changed one more file; the replay
// picks every commit of the branch onto the new base in order, as a rebase does.
struct ReplaySetup {
    GeneratedRepository generated;
    GCRepository repository;
    std::vector<GCCommit> branch;  // oldest first
    GCCommit newBase;

    explicit ReplaySetup(int fileCount)
        : generated(fileCount)
        , repository(GCRepository::open(generated.path()))
        , newBase(makeCommits(fileCount))
    {
    }

    GCCommit makeCommits(int fileCount)
    {
        const QString base = generated.revParse("main");
        generated.commitChain("topic", base, 100, 1, fileCount / 101);
        const QString onto = generated.commitChange("main", base, 0, "new base\n", "New base");
        for (QString sha1 = generated.revParse("topic"); sha1 != base; sha1 = repository.findCommitWithSHA1(sha1).parentSHA1s().value(0))
            branch.insert(branch.begin(), repository.findCommitWithSHA1(sha1));
        return repository.findCommitWithSHA1(onto);
    }

    /// Picks every commit of the branch onto the new base with `pick(commit, onto, parent, message)`; returns the tip.
    template <typename Pick>
    GCCommit replay(int round, Pick&& pick) const
    {
        GCCommit tip = newBase;
        for (const GCCommit& commit : branch) {
            const GCCommit parent = repository.findCommitWithSHA1(commit.parentSHA1s().value(0));
            tip = pick(commit, tip, parent, QString("Replayed %1").arg(round));
        }
        return tip;
    }

    /// The replay through gitkit's cherry-pick, which tries the quick merge first.
    GCCommit replayByCherryPick(int round) const
    {
        return replay(round, [this](const GCCommit& commit, const GCCommit& onto, const GCCommit& parent, const QString& message) {
            return repository.cherryPickCommit(commit, onto, parent, message, refuseConflicts);
        });
    }
};

}

static void BM_Replay100CommitsQuickMerge(benchmark::State& state)
{
    ReplaySetup setup(int(state.range(0)));
    int round = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.replayByCherryPick(++round));
}
BENCHMARK(BM_Replay100CommitsQuickMerge)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same replay with the new objects kept in memory and written as one pack at the end.
static void BM_Replay100CommitsQuickMergeInOneBatch(benchmark::State& state)
{
    ReplaySetup setup(int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        ++round;
        GCObjectWriteBatch batch(setup.repository);
        const GCCommit tip = setup.replayByCherryPick(round);
        batch.flush();
        benchmark::DoNotOptimize(tip);
    }
}
BENCHMARK(BM_Replay100CommitsQuickMergeInOneBatch)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same replay through libgit2's merge of whole trees into an index.
static void BM_Replay100CommitsLibgit2Merge(benchmark::State& state)
{
    ReplaySetup setup(int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        ++round;
        benchmark::DoNotOptimize(setup.replay(round,
            [&](const GCCommit& commit, const GCCommit& onto, const GCCommit& parent, const QString& message) {
                const GCIndex merged = setup.repository.mergeTrees(parent.treeSHA1(), onto.treeSHA1(), commit.treeSHA1());
                return setup.repository.createCommitFromIndex(merged, {onto}, message);
            }));
    }
}
BENCHMARK(BM_Replay100CommitsLibgit2Merge)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
