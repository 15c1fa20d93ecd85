/*
 * Times lookups, reads and writes on throwaway repositories through the gitkit classes. Each
 * benchmark first builds a fixture: an empty bare repository is created, fast-import fills it, and
 * the exported marks become a list of SHA-1s from which the benchmarks pick their commits. The
 * fixture is declared before any repository opened on it, so its folder is removed only after that
 * repository is closed. Setup stands outside the timed loops or between a pause and a resume.
 */
#include "bench/BenchGit.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCReferenceTransform.h"
#include "gitkit/GCRepository.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// A bare repository with a first-parent line of `commits` commits on "main" and `branches` branches
// "topic/N" spread over it, written in one pass by fast-import. Returns the SHA-1s, oldest first.
QStringList importRepository(const QString& folder, int commits, int branches)
{
    // The names repeat after 100 commits: numbers 1 and 101 both give file1.txt.
    QByteArray stream = numberedChainStream(
        "refs/heads/main", commits, [](int number) -> QByteArray { return "file" + QByteArray::number(number % 100) + ".txt"; }, "-0530");
    // Marks count from 1, and the remainder wraps the branches round the line: with 1000 commits,
    // topic/0 and topic/1000 both start at mark 1, topic/999 at mark 1000.
    for (int branch = 0; branch < branches; ++branch)
        stream += "reset refs/heads/topic/" + QByteArray::number(branch) + "\nfrom :" + QByteArray::number(1 + branch % commits) + "\n\n";
    runGitIn(folder, {QStringLiteral("fast-import"), QStringLiteral("--quiet"), QStringLiteral("--export-marks=marks")}, stream);
    QFile marks(folder + QStringLiteral("/marks"));
    if (!marks.open(QIODevice::ReadOnly))
        throw std::runtime_error("no marks");
    QStringList sha1s(commits);
    // A line reads ":1 <sha>", so mark 1 fills slot 0. Marks must stay within 1 to `commits`,
    // because the slot is not checked. The empty piece after the last newline has one part and is
    // skipped.
    for (const QByteArray& line : marks.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            sha1s[parts[0].mid(1).toInt() - 1] = QString::fromLatin1(parts[1]);
    }
    return sha1s;
}

struct Repository {
    explicit Repository(int commits, int branches = 0)
    {
        // The repository has to exist before fast-import can write into it.
        GCRepository::create(folder.path(), true);
        sha1s = importRepository(folder.path(), commits, branches);
    }
    QTemporaryDir folder;
    QStringList sha1s;
};

}

// Looking a commit up by SHA-1 on a freshly opened repository (cold object cache) and then again (warm).
static void BM_FindCommitWithSHA1(benchmark::State& state)
{
    const Repository fixture(int(state.range(0)));
    const bool warm = state.range(1) != 0;
    std::optional<GCRepository> repository = GCRepository::open(fixture.folder.path());
    qsizetype index = 0;
    for (auto _ : state) {
        // Cold iterations replace the repository with a newly opened one, untimed, so no lookup
        // profits from objects loaded by the previous one.
        if (!warm) {
            state.PauseTiming();
            repository = GCRepository::open(fixture.folder.path());
            state.ResumeTiming();
        }
        const GCCommit commit = repository->findCommitWithSHA1(fixture.sha1s[index]);
        benchmark::DoNotOptimize(commit.id());
        // 7919 and 10000 share no factor, so the steps (0, 7919, 5838, ...) reach every commit
        // once before any repeats, in an order far from that of the history.
        index = (index + 7919) % fixture.sha1s.size();
    }
}
BENCHMARK(BM_FindCommitWithSHA1)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

static void BM_FindCommitWithSHA1Prefix(benchmark::State& state)
{
    const Repository fixture(10000);
    const GCRepository repository = GCRepository::open(fixture.folder.path());
    qsizetype index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(repository.findCommitWithSHA1Prefix(fixture.sha1s[index].left(10)).id());
        index = (index + 7919) % fixture.sha1s.size();
    }
}
BENCHMARK(BM_FindCommitWithSHA1Prefix)->Unit(benchmark::kMicrosecond);

static void BM_ReadCommitFields(benchmark::State& state)
{
    const Repository fixture(1000);
    const GCRepository repository = GCRepository::open(fixture.folder.path());
    // The newest commit has a parent, so the parent list read below is not empty.
    const GCCommit commit = repository.findCommitWithSHA1(fixture.sha1s.last());
    for (auto _ : state) {
        benchmark::DoNotOptimize(commit.SHA1());
        benchmark::DoNotOptimize(commit.message());
        benchmark::DoNotOptimize(commit.author());
        benchmark::DoNotOptimize(commit.committer());
        benchmark::DoNotOptimize(commit.parentSHA1s());
    }
}
BENCHMARK(BM_ReadCommitFields);

static void BM_ListLocalBranches(benchmark::State& state)
{
    const Repository fixture(1000, int(state.range(0)));
    const GCRepository repository = GCRepository::open(fixture.folder.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(repository.listLocalBranches().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListLocalBranches)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

static void BM_LookupHEAD(benchmark::State& state)
{
    const Repository fixture(1000, 1000);
    const GCRepository repository = GCRepository::open(fixture.folder.path());
    // The commit is dereferenced unchecked, so HEAD must resolve to one.
    for (auto _ : state)
        benchmark::DoNotOptimize(repository.lookupHEAD().commit->id());
}
BENCHMARK(BM_LookupHEAD)->Unit(benchmark::kMicrosecond);

static void BM_CopyCommit(benchmark::State& state)
{
    const Repository fixture(1000);
    const GCRepository repository = GCRepository::open(fixture.folder.path());
    // The identity goes into the fixture's own config and leaves the user's settings alone.
    repository.writeConfigOptionForLevel(GCConfigLevel::local, QStringLiteral("user.name"), QStringLiteral("Bench"));
    repository.writeConfigOptionForLevel(GCConfigLevel::local, QStringLiteral("user.email"), QStringLiteral("bench@example.com"));
    const GCCommit commit = repository.findCommitWithSHA1(fixture.sha1s.last());
    int counter = 0;
    for (auto _ : state) {
        // A new message each time gives each copy its own object ID; an identical commit would
        // already be in the object store.
        const QString message = QStringLiteral("Copy %1\n").arg(++counter);
        benchmark::DoNotOptimize(repository.copyCommit(commit, message, std::nullopt, std::nullopt, true).id());
    }
}
BENCHMARK(BM_CopyCommit)->Unit(benchmark::kMicrosecond);

// One transform moving `n` branches back and forth among 10,000 (locks, checks, reflog entries, writes).
static void BM_ReferenceTransform(benchmark::State& state)
{
    const int moved = int(state.range(0));
    const Repository fixture(1000, 10000);
    const GCRepository repository = GCRepository::open(fixture.folder.path());
    const GCCommit one = repository.findCommitWithSHA1(fixture.sha1s[0]);
    const GCCommit two = repository.findCommitWithSHA1(fixture.sha1s[1]);
    bool toTwo = true;
    for (auto _ : state) {
        state.PauseTiming();
        GCReferenceTransform transform(repository, QStringLiteral("Quilvo: benchmark"));
        for (int index = 0; index < moved; ++index) {
            // Steps of 1000 among 10000 branches allow at most ten moves, topic/0 to topic/9000.
            // All of these start at the first commit.
            const GCLocalBranch branch = repository.findLocalBranchWithName(QStringLiteral("topic/%1").arg(index * 1000));
            transform.setDirectTarget(toTwo ? two : one, branch);
        }
        state.ResumeTiming();
        repository.applyReferenceTransform(transform);
        // Switching the target makes every transform a real move: the first goes from `one` to
        // `two`, the next back.
        toTwo = !toTwo;
    }
}
BENCHMARK(BM_ReferenceTransform)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
