/*
 * Times two gitkit paths on throwaway repositories: opening an empty one, and diffing a commit on
 * a large text file and then making its patch. The repositories are set up before the timed loops,
 * so git processes and file writes stay out of the figures.
 */
#include "bench/LargeRepository.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCDiff.h"
#include "gitkit/GCRepository.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

#include <benchmark/benchmark.h>

static void BM_OpenRepository(benchmark::State& state)
{
    QTemporaryDir folder;
    GCRepository::create(folder.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(GCRepository::open(folder.path()));
}
BENCHMARK(BM_OpenRepository);

// The diff of a commit that changes one line in fifty of a 1.9 MB file, and its patch read line by line: libgit2's
// buffers for a file this size are large blocks of the allocator.
static void BM_DiffAndPatchOfALargeFile(benchmark::State& state)
{
    QTemporaryDir folder;
    bench::runGit(folder.path(), {QStringLiteral("init"), QStringLiteral("-q")});
    const auto commitLines = [&](int changedEvery) {
        QByteArray content;
        for (int line = 0; line < 40'000; ++line) {
            const bool changed = changedEvery > 0 && line % changedEvery == 0;
            content += QByteArray("line ") + QByteArray::number(line) + (changed ? " changed" : " as it was")
                + QByteArray(30, 'x') + '\n';
        }
        QFile file(folder.filePath(QStringLiteral("large.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            throw std::runtime_error("cannot write the file");
        // Closing flushes Qt's buffer, so that git add reads the complete file.
        file.close();
        bench::runGit(folder.path(), {QStringLiteral("add"), QStringLiteral("large.txt")});
        bench::runGit(folder.path(), {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Lines")});
    };
    // The order matters: the plain version becomes the parent and the marked one HEAD, which gives
    // front() below a parent to return.
    commitLines(0);
    commitLines(50);
    const GCRepository repository = GCRepository::open(folder.path());
    const GCCommit commit = repository.findCommitWithSHA1(bench::runGit(folder.path(), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}));
    const GCCommit parent = repository.findCommitWithSHA1(commit.parentSHA1s().front());
    std::size_t lines = 0;
    for (auto _ : state) {
        const GCDiff diff = repository.diffCommit(commit, parent, std::nullopt, 0, 0, 3);
        // Index 0 is enough, since large.txt is the only file in either commit.
        const GCDiffPatch patch = repository.makePatchForDiffDelta(diff.deltaAtIndex(0));
        lines = patch.lines().size();
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_DiffAndPatchOfALargeFile)->Unit(benchmark::kMillisecond);
