#include "GeneratedRepository.h"

#include "gitkit/GCCommit.h"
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
    for (auto _ : state)
        benchmark::DoNotOptimize(repository.cherryPickCommit(picked, onto, ancestor, "Picked", refuseConflicts));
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
