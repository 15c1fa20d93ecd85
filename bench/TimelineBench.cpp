#include "bench/BenchModel.h"
#include "bench/BenchGit.h"
#include "bench/GeneratedRepository.h"
#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"
#include "timeline/TailJunctionReader.h"
#include "timeline/TimelineViewController.h"

#include <QApplication>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// "main" is a first-parent chain of `length` commits, each adding a file; "topic" (HEAD) grows 20 commits out of
// its parent, so the timeline has a junction with "main" one commit down the central branch. Nothing is checked
// out, so the working-directory row counts every file as deleted: a diff over all files, measured with the refresh.
const GeneratedRepository& longBranchRepository(int length)
{
    static std::map<int, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[length];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        repository->commitChain("main", "main", length - 21, 0, 1);
        repository->commitChain("topic", "main", 20, 3, 1);
        repository->commitChange("main", "main", 5, "central\n", "Central");
        runGitIn(repository->path(), {"symbolic-ref", "HEAD", "refs/heads/topic"});
    }
    return *repository;
}

using bench::openModel;

// The rows after one history edit (the branch's newest commit moved down by one), from the old rows: the row model
// read from the repository and the steps of the table update.
void BM_TimelineRowsAfterOneEdit(benchmark::State& state)
{
    const auto model = openModel(longBranchRepository(int(state.range(0))).path());
    TailJunctionReader readJunction;
    const auto reader = [&](const VirtualizedRepository& repository, const VirtualHistory& history) {
        return readJunction(repository, history);
    };
    const VirtualHistory unedited = model->history();
    const TimelineRowModel oldRows(TimelineRowModel::readSource(*model, unedited, {}, std::nullopt, reader));
    VirtualHistory edited = unedited;
    const std::vector<AnyCommit> projected = edited.projectedCommits();
    edited.apply(VirtualHistory::Operation::MoveCommit{projected[0], projected[2]});
    std::size_t steps = 0;
    for (auto _ : state) {
        const TimelineRowModel newRows(TimelineRowModel::readSource(*model, edited, {}, std::nullopt, reader));
        steps = CollectionDifference<TimelineRowModel::RowID>::between(oldRows, newRows).changeSteps().size();
        benchmark::DoNotOptimize(steps);
    }
    state.counters["rows"] = oldRows.rowCount();
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_TimelineRowsAfterOneEdit)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The pane's refresh after a new commit on the long branch: rows rebuilt, the table updated by steps, the selection
// kept. The repository model's own reload is not measured.
void BM_TimelineRefreshAfterNewCommit(benchmark::State& state)
{
    GeneratedRepository repository(10);
    repository.commitChain("main", "main", int(state.range(0)) - 1, 0, 1);
    const auto model = openModel(repository.path());
    TimelineViewController timeline({model->notificationCenter(), std::make_shared<ManualScheduler>()});
    timeline.setRepository(model);
    timeline.setup();
    timeline.resize(400, 800);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::commitOnTopOfHEAD(*model, "new", QByteArray::number(++step), QStringLiteral("new commit"));
        model->reloadGitData(false);
        state.ResumeTiming();
        timeline.refresh(true);
    }
    state.counters["rows"] = timeline.rows().rowCount();
}
BENCHMARK(BM_TimelineRefreshAfterNewCommit)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The first display: the pane made over a freshly opened repository model, set up and painted once.
void BM_TimelineFirstDisplay(benchmark::State& state)
{
    const auto model = openModel(longBranchRepository(int(state.range(0))).path());
    int rows = 0;
    for (auto _ : state) {
        TimelineViewController timeline({model->notificationCenter(), std::make_shared<ManualScheduler>()});
        timeline.setRepository(model);
        timeline.setup();
        timeline.resize(400, 800);
        benchmark::DoNotOptimize(timeline.grab());
        rows = timeline.rows().rowCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_TimelineFirstDisplay)->Arg(100'000)->Unit(benchmark::kMillisecond);

}
