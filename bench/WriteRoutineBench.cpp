/*
 * Times the move of a branch between two tips that differ in 1,000 of 20,000 files, first as one
 * whole write, then as its journal, reference and working-directory parts, with `git reset --keep`
 * as the yardstick. The benchmarks share one generated repository, built on first use and kept
 * until the process ends. Those that move something alternate direction with a flag, so that each
 * round has a real difference to write.
 */
#include "bench/BenchModel.h"
#include "bench/LargeRepository.h"
#include "gitkit/GCReferenceTransform.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"

#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

constexpr int fileCount = 20'000;
constexpr int chainLength = 1'000;

/// A 20,000-file tree under a chain of 1,000 commits on "main", each changing one file, and the same chain
/// rewritten (other content in each of those files) on "rewritten": the write moves main between the two tips.
class RewrittenBranchRepository {
public:
    RewrittenBranchRepository()
    {
        // An empty configuration folder for the library, and no system or global file for the git
        // processes started later, keep the machine's own settings out of the repository and the
        // timings.
        GCSetConfigurationSearchPath(m_configuration.path());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
        bench::runGit(path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        bench::runGit(path(), {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Ada Tester")});
        bench::runGit(path(), {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("ada@example.com")});
        // Mark :1 names this commit inside the stream, for both chains to start from.
        QByteArray stream = "commit refs/heads/base\nmark :1\ncommitter Ada Tester <ada@example.com> 1700000000 +0000\n"
                            "data 5\nBase\n";
        for (int number = 0; number < fileCount; ++number) {
            const QByteArray content = "content of file " + QByteArray::number(number) + "\n";
            // fast-import takes exactly the announced number of bytes, so the size is measured on
            // the content, line break included: "content of file 7" and its line break give 18.
            stream += "M 644 inline " + bench::filePath(number) + "\ndata " + QByteArray::number(content.size()) + "\n"
                + content + "\n";
        }
        appendChain(stream, "main", "first");
        appendChain(stream, "rewritten", "second");
        bench::runGit(path(), {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
        // fast-import writes only objects and references; the checkout fills the stage and the
        // folder.
        bench::runGit(path(), {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("main")});
        // Git cannot rely on the timestamp of a file written as late as the index itself. The
        // pause puts more than a second between the checkout and the refresh.
        QProcess::execute(QStringLiteral("sleep"), {QStringLiteral("1.1")});
        bench::runGit(path(), {QStringLiteral("update-index"), QStringLiteral("-q"), QStringLiteral("--refresh")});
    }

    QString path() const { return m_folder.path(); }

private:
    static void appendChain(QByteArray& stream, const QByteArray& branch, const QByteArray& version)
    {
        // One file in 20 is changed: commit 3 changes file 60 and the last one, 999, file 19,980.
        // No file comes up twice in a chain, so the two tips differ in exactly 1,000 files.
        const int step = fileCount / chainLength;
        for (int index = 0; index < chainLength; ++index) {
            const QByteArray content = version + " change of file " + QByteArray::number(index * step) + "\n";
            const QByteArray message = "Change " + QByteArray::number(index) + "\n";
            stream += "commit refs/heads/" + branch + "\ncommitter Ada Tester <ada@example.com> "
                + QByteArray::number(1700000001 + index) + " +0000\ndata " + QByteArray::number(message.size()) + "\n"
                + message;
            // Only the first commit names its parent; fast-import puts each later one on the
            // branch's current tip.
            if (index == 0)
                stream += "from :1\n";
            stream += "M 644 inline " + bench::filePath(index * step) + "\ndata " + QByteArray::number(content.size())
                + "\n" + content + "\n";
        }
    }

    QTemporaryDir m_configuration;
    QTemporaryDir m_folder;
};

const RewrittenBranchRepository& rewrittenBranchRepository()
{
    // Built by the first benchmark that asks, before its timed loop. The temporary folders go when
    // this object is destroyed at exit.
    static const RewrittenBranchRepository repository;
    return repository;
}

using bench::openModel;

struct Tips {
    GCCommit original;
    GCCommit rewritten;
};

Tips tips(const VirtualizedRepository& model)
{
    const GCRepository& repository = model.liveRepository();
    // Both tips are looked up before the timing starts and stay fixed while main moves between
    // them.
    return {repository.lookupTipCommitForBranch(repository.findLocalBranchWithName(QStringLiteral("main"))),
            repository.lookupTipCommitForBranch(repository.findLocalBranchWithName(QStringLiteral("rewritten")))};
}

// The whole write: main moved to the rewritten tip and back, the (clean) working directory and stage carried over.
void BM_WriteRewrittenBranch(benchmark::State& state)
{
    auto model = openModel(rewrittenBranchRepository().path());
    const Tips tip = tips(*model);
    const LocalBranch main(model->liveRepository(), QStringLiteral("main"));
    bool toRewritten = true;
    for (auto _ : state) {
        BranchTipAssignments assignments;
        // The target comes first and the other tip second: (rewritten, original) in the first
        // round, (original, rewritten) in the next.
        assignments.foregroundAssignment = {main, toRewritten ? tip.rewritten : tip.original,
                                            toRewritten ? tip.original : tip.rewritten};
        model->write(HeadRef::branch(main), assignments, std::nullopt,
                     VirtualizedRepository::PhysicalDoughMutation::primary(), std::nullopt, QStringLiteral("bench"), nullptr);
        toRewritten = !toRewritten;
    }
}
BENCHMARK(BM_WriteRewrittenBranch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The journal part: the working directory and stage captured as commits, the file written and removed.
void BM_WriteJournalPart(benchmark::State& state)
{
    auto model = openModel(rewrittenBranchRepository().path());
    for (auto _ : state) {
        // Captured, written and removed within one round, so no round finds the file of the one
        // before.
        model->writeRecoveryInfo(model->captureRecoveryInfo());
        model->removeRecoveryInfo(false);
    }
}
BENCHMARK(BM_WriteJournalPart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference part: one transform with its reflog entry, and HEAD.
void BM_WriteTransformPart(benchmark::State& state)
{
    auto model = openModel(rewrittenBranchRepository().path());
    const Tips tip = tips(*model);
    GCLiveRepository& repository = model->liveRepository();
    const HeadRef main = HeadRef::branch(LocalBranch(repository, QStringLiteral("main")));
    bool toRewritten = true;
    for (auto _ : state) {
        GCReferenceTransform transform(repository, QStringLiteral("Quilvo: bench"));
        // The branch is looked up in each round because the round before has moved it.
        transform.setDirectTarget(toRewritten ? tip.rewritten : tip.original,
                                  repository.findLocalBranchWithName(QStringLiteral("main")));
        repository.applyReferenceTransform(transform);
        setHEAD(repository, main, QStringLiteral("Quilvo: bench"));
        toRewritten = !toRewritten;
    }
    // Puts main back after any number of rounds. Only references moved here, so the files and
    // stage still belong to the original tip, and the next benchmark on this repository needs main
    // there too.
    GCReferenceTransform transform(repository, QStringLiteral("Quilvo: bench"));
    transform.setDirectTarget(tip.original, repository.findLocalBranchWithName(QStringLiteral("main")));
    repository.applyReferenceTransform(transform);
}
BENCHMARK(BM_WriteTransformPart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The working-directory part: the 1,000 files that differ between the tips written, and the stage.
void BM_WriteWorkingDirectoryPart(benchmark::State& state)
{
    auto model = openModel(rewrittenBranchRepository().path());
    const Tips tip = tips(*model);
    GCLiveRepository& repository = model->liveRepository();
    // Both indexes are made before the loop, which leaves the writing alone to be timed.
    const GCIndex original = repository.createInMemoryIndexForCommit(tip.original);
    const GCIndex rewritten = repository.createInMemoryIndexForCommit(tip.rewritten);
    bool toRewritten = true;
    for (auto _ : state) {
        const GCIndex& target = toRewritten ? rewritten : original;
        model->writeWorkingDirectoryAndStage(target, target);
        toRewritten = !toRewritten;
    }
    // After an odd number of rounds the flag is false and the rewritten files are on disk; one
    // more write, outside the timing, brings back those of the original tip.
    if (!toRewritten)
        model->writeWorkingDirectoryAndStage(original, original);
}
BENCHMARK(BM_WriteWorkingDirectoryPart)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: `git reset --keep` between the same tips on a clone (a process start included).
void BM_GitResetKeep(benchmark::State& state)
{
    QTemporaryDir clone;
    bench::runGit(clone.path(), {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--no-local"),
                                 rewrittenBranchRepository().path(), QStringLiteral(".")});
    bench::runGit(clone.path(), {QStringLiteral("branch"), QStringLiteral("-q"), QStringLiteral("rewritten"),
                                 QStringLiteral("origin/rewritten")});
    // The reset moves main itself, so the way back needs the SHA-1 noted beforehand. The branch
    // "rewritten" stays put and can go by its name.
    const QString original = bench::runGit(clone.path(), {QStringLiteral("rev-parse"), QStringLiteral("main")});
    bool toRewritten = true;
    for (auto _ : state) {
        bench::runGit(clone.path(), {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--keep"),
                                     toRewritten ? QStringLiteral("rewritten") : original});
        toRewritten = !toRewritten;
    }
}
// Wall-clock time, as the work happens in a child process whose processor time this thread's clock
// doesn't count.
BENCHMARK(BM_GitResetKeep)->Unit(benchmark::kMillisecond)->UseRealTime();

}
