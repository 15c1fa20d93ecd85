// What the Merge and Rebase sheets recompute on every keystroke in their source box, on a long branch that shares
// all but its newest commits with the source.

#include "bench/BenchModel.h"
#include "bench/GeneratedRepository.h"
#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"
#include "window/MergeBranchViewController.h"
#include "window/RebaseBranchViewController.h"
#include "toolkit/NicerComboBox.h"

#include <QUrl>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using bench::openModel;

/// "feature" (checked out) and "main" are chains of `length` commits that share all but their newest `ownCount`.
const GeneratedRepository& divergedBranches(int length, int ownCount)
{
    static std::map<std::pair<int, int>, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[{length, ownCount}];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        repository->commitChain("main", "main", length - ownCount - 1, 0, 1);
        repository->commitChain("feature", "main", ownCount, 1, 3);
        repository->commitChain("main", "main", ownCount, 2, 3);
        bench::runGit(repository->path(), {QStringLiteral("symbolic-ref"), QStringLiteral("HEAD"),
                                           QStringLiteral("refs/heads/feature")});
    }
    return *repository;
}

// The preview sentence, its source changing between "main" and main's parent at every step: the missing-commit
// list of both chains, then the sentence.
void BM_RebaseSheetPreview(benchmark::State& state)
{
    const GeneratedRepository& repository = divergedBranches(int(state.range(0)), int(state.range(1)));
    const auto model = openModel(repository.path());
    RebaseBranchViewController sheet(model);
    const QString sources[] = {QStringLiteral("main"), repository.revParse(QStringLiteral("main~1"))};
    std::size_t step = 0;
    for (auto _ : state) {
        sheet.sourceComboBox()->setEditText(sources[step++ % 2]);
        sheet.updatePreview();
    }
    if (!sheet.preview().rebaseEnabled)
        state.SkipWithError("no rebase to preview");
    state.counters["commits"] = double(state.range(0));
}
BENCHMARK(BM_RebaseSheetPreview)->Args({10'000, 100})->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

// Typing on while the text keeps naming the same commit, on an unchanged history.
void BM_RebaseSheetPreviewOfTheSameSource(benchmark::State& state)
{
    const GeneratedRepository& repository = divergedBranches(int(state.range(0)), int(state.range(1)));
    const auto model = openModel(repository.path());
    RebaseBranchViewController sheet(model);
    sheet.sourceComboBox()->setEditText(QStringLiteral("main"));
    sheet.updatePreview();
    for (auto _ : state)
        sheet.updatePreview();
    state.counters["commits"] = double(state.range(0));
}
BENCHMARK(BM_RebaseSheetPreviewOfTheSameSource)->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

// The Merge button's state for "main": both tips and their merge base.
void BM_MergeSheetRefresh(benchmark::State& state)
{
    const GeneratedRepository& repository = divergedBranches(int(state.range(0)), int(state.range(1)));
    const auto model = openModel(repository.path());
    MergeBranchViewController sheet(model);
    sheet.sourceComboBox()->setEditText(QStringLiteral("main"));
    for (auto _ : state)
        sheet.refreshHeadAndButton();
    state.counters["commits"] = double(state.range(0));
}
BENCHMARK(BM_MergeSheetRefresh)->Args({10'000, 100})->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

} // namespace
