#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"

#include <QFile>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

// A 20,000-file repository with an identity, for the commits.
std::unique_ptr<bench::LargeRepository> committingRepository(int fileCount)
{
    auto repository = std::make_unique<bench::LargeRepository>(fileCount);
    bench::runGit(repository->path(), {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Ada Tester")});
    bench::runGit(repository->path(), {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("ada@example.com")});
    return repository;
}

// Changes one file and stages it with git, outside the measurement.
void stageOneChange(const bench::LargeRepository& repository, int step)
{
    const QString path = QString::fromUtf8(bench::filePath(step % 20'000));
    QFile file(repository.path() + u'/' + path);
    if (!file.open(QIODevice::Append) || file.write("changed " + QByteArray::number(step) + "\n") < 0)
        throw std::runtime_error("cannot change a file");
    file.close();
    bench::runGit(repository.path(), {QStringLiteral("add"), path});
}

// Committing one staged change through the model: the stage's tree written, the commit made, and the write
// routine's journal and reference transaction; the working directory is not written.
void BM_CommitStage(benchmark::State& state)
{
    const auto repository = committingRepository(int(state.range(0)));
    VirtualizedRepository::Services services {std::make_shared<NotificationCenter>(), std::make_shared<ManualScheduler>(),
        {std::make_unique<bench::IdleWatcher>(), std::make_unique<bench::IdleTimer>()}};
    const auto model = VirtualizedRepository::make(QUrl::fromLocalFile(repository->path()), {}, false, std::move(services));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stageOneChange(*repository, ++step);
        model->liveRepository().notifyRepositoryChanged();
        model->reloadGitData(false);
        state.ResumeTiming();
        model->commitStage(QStringLiteral("Change ") + QString::number(step));
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_CommitStage)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The peer: `git commit` of the same kind of change, process start included.
void BM_GitCommit(benchmark::State& state)
{
    const auto repository = committingRepository(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stageOneChange(*repository, ++step);
        state.ResumeTiming();
        bench::runGit(repository->path(), {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                           QStringLiteral("Change ") + QString::number(step)});
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_GitCommit)->Arg(20'000)->Unit(benchmark::kMillisecond);

}
