// What the repository window computes whenever the repository changes: the title's changed-file count, the branch
// pop-up's content and the validation of every command.

#include "bench/BenchModel.h"
#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"
#include "window/BranchList.h"
#include "window/CommandRouter.h"
#include "window/RefComboBoxDataSource.h"
#include "window/RepositoryCommands.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using bench::openModel;

// A repository of `fileCount` files with three of them changed, and `branchCount` extra local branches.
bench::LargeRepository& repository(int fileCount, int branchCount)
{
    static std::map<std::pair<int, int>, std::unique_ptr<bench::LargeRepository>> repositories;
    auto& made = repositories[{fileCount, branchCount}];
    if (!made) {
        made = std::make_unique<bench::LargeRepository>(fileCount);
        for (int number : {0, fileCount / 2, fileCount - 1}) {
            QFile file(made->path() + u'/' + QString::fromUtf8(bench::filePath(number)));
            if (!file.open(QIODevice::Append))
                throw std::runtime_error("cannot change a file");
            file.write("changed\n");
        }
        QByteArray refs;
        const QString head = bench::runGit(made->path(), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        for (int branch = 0; branch < branchCount; ++branch)
            refs += "create refs/heads/topic" + QByteArray::number(branch) + " " + head.toUtf8() + "\n";
        if (branchCount > 0)
            bench::runGit(made->path(), {QStringLiteral("update-ref"), QStringLiteral("--stdin")}, refs);
    }
    return *made;
}

void BM_WindowTitleSuffix(benchmark::State& state)
{
    const auto model = openModel(repository(int(state.range(0)), 0).path());
    RepositoryWindowController::titleSuffix(*model);  // the working-directory snapshot is read once
    for (auto _ : state)
        benchmark::DoNotOptimize(RepositoryWindowController::titleSuffix(*model));
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_WindowTitleSuffix)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_BranchListContent(benchmark::State& state)
{
    const auto model = openModel(repository(100, int(state.range(0))).path());
    for (auto _ : state)
        benchmark::DoNotOptimize(BranchListContent::read(*model));
    state.counters["branches"] = double(state.range(0));
}
BENCHMARK(BM_BranchListContent)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);

// The branch sheets' list answers every question from the repository afresh: a completion that matches no
// branch name and goes on to the SHA-1 look-up is the dearest.
void BM_BranchComboBoxCompletion(benchmark::State& state)
{
    const auto model = openModel(repository(100, int(state.range(0))).path());
    RefComboBoxDataSource source;
    source.setRepository(model);
    const QString sha1Prefix = model->liveRepository().history().HEADCommit()->SHA1().left(8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.completedString(QStringLiteral("TOPIC99")));
        benchmark::DoNotOptimize(source.completedString(sha1Prefix));
    }
    state.counters["branches"] = double(state.range(0));
}
BENCHMARK(BM_BranchComboBoxCompletion)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);

void BM_ValidateAllCommands(benchmark::State& state)
{
    const auto model = openModel(repository(int(state.range(0)), 100).path());
    RepositoryViewController view;
    view.setRepository(model);
    for (auto _ : state) {
        for (const RepositoryCommands::Command& command : RepositoryCommands::viewCommands)
            benchmark::DoNotOptimize(view.validateCommand(command.command()));
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_ValidateAllCommands)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// What every key pressed in a window costs: its router validates every command in one pass, where the pull reads
// the branch's upstream and the fetch and pushes the remotes, in a configuration of `entries` entries more.
void BM_ValidateAllCommandsWithAnUpstream(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<bench::LargeRepository>> repositories;
    auto& made = repositories[int(state.range(0))];
    if (!made) {
        made = std::make_unique<bench::LargeRepository>(100);
        bench::runGit(made->path(), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                                     QStringLiteral("https://example.com/origin.git")});
        bench::runGit(made->path(), {QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), QStringLiteral("HEAD")});
        bench::runGit(made->path(), {QStringLiteral("branch"), QStringLiteral("--set-upstream-to=origin/main")});
        QFile config(made->path() + QStringLiteral("/.git/config"));
        if (!config.open(QIODevice::Append))
            throw std::runtime_error("cannot write the configuration");
        config.write("[alias]\n");
        for (int entry = 0; entry < state.range(0); ++entry)
            config.write("\ta" + QByteArray::number(entry) + " = log\n");
    }
    const auto model = openModel(made->path());
    RepositoryViewController view;
    view.setRepository(model);
    CommandRouter router;
    router.targets = [&view] { return std::vector<CommandTarget*>{&view}; };
    for (const RepositoryCommands::Command& command : RepositoryCommands::viewCommands)
        router.addCommand(command.command(), QString::fromUtf8(command.title));
    if (!router.action("pullBranch:") || (router.validateAll(), !router.action("pullBranch:")->isEnabled()))
        throw std::runtime_error("the branch has no upstream");
    for (auto _ : state)
        router.validateAll();
    state.counters["entries"] = double(state.range(0));
}
BENCHMARK(BM_ValidateAllCommandsWithAnUpstream)->Arg(10)->Arg(1'000)->Unit(benchmark::kMicrosecond);

} // namespace
