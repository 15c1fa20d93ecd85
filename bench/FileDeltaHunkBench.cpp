/*
 * Times two operations of FileDeltaHunk: merging staged with unstaged lines, and building the
 * hunks of a file from its staged and unstaged deltas. The first benchmark makes its lines in
 * memory, while the second needs a real repository, so it writes three versions of one file as
 * successive commits in a temporary folder. Those commits play HEAD, the stage and the working
 * directory, and two diffs that share the stage version supply the deltas. All of this setup runs
 * before the timed loops.
 */
#include "bench/BenchGit.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCDiff.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"
#include "model/FileDeltaHunk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using Line = FileDeltaHunk::Line;

// Staged deletions against unstaged additions after the same stage line, with no text in common:
// the worst case of the reverted-block search.
void BM_RevertedBlockWithoutMatches(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<Line> staged;
    std::vector<Line> unstaged;
    // Deleted lines carry only the first line number and added lines only the second; the words
    // "deleted" and "added" keep every pair of texts different.
    for (int number = 1; number <= count; ++number) {
        staged.push_back(Line{QStringLiteral("deleted line %1\n").arg(number), number, std::nullopt, true, Line::Change::deleted, {}, {}});
        unstaged.push_back(Line{QStringLiteral("added line %1\n").arg(number), std::nullopt, number, false, Line::Change::added, {}, {}});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(FileDeltaHunk::mergeLines(staged, unstaged));
}
BENCHMARK(BM_RevertedBlockWithoutMatches)->Arg(2000)->Unit(benchmark::kMillisecond);

QString git(const QString& folder, const QStringList& arguments)
{
    return QString::fromUtf8(runGitIn(folder, arguments, {}, isolatedGitEnvironment()));
}

// Replaces the whole of file.txt, commits it and returns what rev-parse gives for the new HEAD.
// The text must differ from the previous commit's, since git refuses a commit without changes.
QString commitText(const QString& folder, const QByteArray& text, const QString& message)
{
    QFile file(QDir(folder).filePath(QStringLiteral("file.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("could not write the file");
    file.write(text);
    // Closing flushes the buffered text, so that `git add` reads the complete file.
    file.close();
    git(folder, {QStringLiteral("add"), QStringLiteral("file.txt")});
    git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    return git(folder, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
}

// A file of 20,000 lines with 1,000 staged and 1,000 unstaged changes scattered through it.
void BM_ScatteredStagedAndUnstagedChanges(benchmark::State& state)
{
    // Declared before the repository objects so that the folder is removed only after they are
    // destroyed.
    QTemporaryDir folder;
    git(folder.path(), {QStringLiteral("init"), QStringLiteral("-q")});
    QList<QByteArray> lines;
    for (int number = 1; number <= 20'000; ++number)
        lines << "line " + QByteArray::number(number) + "\n";
    const QString head = commitText(folder.path(), lines.join(), QStringLiteral("HEAD"));
    for (int change = 0; change < 1'000; ++change)
        lines[change * 20] = "staged " + QByteArray::number(change) + "\n";
    const QString stage = commitText(folder.path(), lines.join(), QStringLiteral("stage"));
    // The staged edits stay in the list, and these fall halfway between them at indexes 10, 30,
    // ... 19,990, leaving nine untouched lines on either side.
    for (int change = 0; change < 1'000; ++change)
        lines[change * 20 + 10] = "unstaged " + QByteArray::number(change) + "\n";
    const QString workdir = commitText(folder.path(), lines.join(), QStringLiteral("workdir"));

    const GCRepository repository = GCRepository::open(folder.path());
    const GCIndex headIndex = repository.createInMemoryIndexForCommit(repository.findCommitWithSHA1(head));
    const GCIndex stageIndex = repository.createInMemoryIndexForCommit(repository.findCommitWithSHA1(stage));
    const GCIndex workdirIndex = repository.createInMemoryIndexForCommit(repository.findCommitWithSHA1(workdir));
    // The newer side comes first in both calls.
    const GCDiff stagedDiff = repository.diffIndex(stageIndex, headIndex, std::nullopt, 0, 0, 3);
    const GCDiff unstagedDiff = repository.diffIndex(workdirIndex, stageIndex, std::nullopt, 0, 0, 3);
    // Each diff has a delta at index 0 because file.txt, the only file committed, differs between
    // the versions.
    const GCDiffDelta stagedDelta = stagedDiff.deltaAtIndex(0);
    const GCDiffDelta unstagedDelta = unstagedDiff.deltaAtIndex(0);
    size_t hunkCount = 0;
    for (auto _ : state) {
        const auto hunks = FileDeltaHunk::hunks(stagedDelta, unstagedDelta, repository, 3, true);
        hunkCount = hunks ? hunks->size() : 0;
        benchmark::DoNotOptimize(hunks);
    }
    state.counters["hunks"] = double(hunkCount);
}
BENCHMARK(BM_ScatteredStagedAndUnstagedChanges)->Unit(benchmark::kMillisecond);

}
