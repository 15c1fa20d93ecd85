#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "model/GitUpKitExtensions.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// A repository whose branch "chain" is a first-parent line of `count` commits, each changing one file;
// fast-import writes it in one pass.
void importChain(const QString& folder, int count)
{
    QByteArray stream;
    stream.reserve(count * 160);
    for (int number = 1; number <= count; ++number) {
        const QByteArray message = "Commit " + QByteArray::number(number) + "\n";
        const QByteArray content = QByteArray::number(number) + "\n";
        stream += "commit refs/heads/chain\nmark :" + QByteArray::number(number) + "\n";
        stream += "committer Ada Tester <ada@example.com> " + QByteArray::number(1700000000 + number) + " +0000\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message;
        if (number > 1)
            stream += "from :" + QByteArray::number(number - 1) + "\n";
        stream += "M 644 inline file.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), {QStringLiteral("fast-import"), QStringLiteral("--quiet")});
    git.write(stream);
    git.closeWriteChannel();
    if (!git.waitForFinished(-1) || git.exitCode() != 0)
        throw std::runtime_error(git.readAllStandardError().toStdString());
}

void BM_FirstParentAncestors(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir folder;
    const GCRepository repository = GCRepository::create(folder.path(), true);
    importChain(folder.path(), count);
    const GCCommit tip = repository.lookupTipCommitForBranch(repository.findLocalBranchWithName(QStringLiteral("chain")));
    for (auto _ : state) {
        const std::vector<GCCommit> ancestors = firstParentAncestors(repository, tip);
        if (ancestors.size() != size_t(count - 1))
            state.SkipWithError("wrong number of ancestors");
        benchmark::DoNotOptimize(ancestors.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per commit"] = benchmark::Counter(double(state.iterations() * count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstParentAncestors)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same walk on a freshly opened repository: libgit2's object cache is empty, as after opening a document.
void BM_FirstParentAncestorsFreshlyOpened(benchmark::State& state)
{
    const int count = int(state.range(0));
    QTemporaryDir folder;
    GCRepository::create(folder.path(), true);
    importChain(folder.path(), count);
    for (auto _ : state) {
        const GCRepository repository = GCRepository::open(folder.path());
        const GCCommit tip = repository.lookupTipCommitForBranch(repository.findLocalBranchWithName(QStringLiteral("chain")));
        benchmark::DoNotOptimize(firstParentAncestors(repository, tip).data());
    }
    state.counters["per commit"] = benchmark::Counter(double(state.iterations() * count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstParentAncestorsFreshlyOpened)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
