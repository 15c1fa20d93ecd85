#include "bench/BenchModel.h"
#include "bench/GeneratedRepository.h"
#include "bench/LargeRepository.h"
#include "editor/EditorFileActions.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorViewController.h"
#include "repository/VirtualizedRepository.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>

namespace {

/// `fileCount` files checked out on "main", `changedCount` of them (spread evenly) changed in the working directory
/// and half of those staged; made once per shape.
const GeneratedRepository& changedRepository(int fileCount, int changedCount)
{
    static std::map<std::pair<int, int>, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[{fileCount, changedCount}];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(fileCount);
        bench::runGit(repository->path(), {"checkout", "-q", "-f", "main"});
        QStringList staged;
        const int stride = fileCount / changedCount;
        for (int changed = 0; changed < changedCount; ++changed) {
            const QByteArray path = GeneratedRepository::filePath(changed * stride);
            QFile file(repository->path() + "/" + QString::fromUtf8(path));
            if (!file.open(QIODevice::Append))
                throw std::runtime_error("cannot change " + path.toStdString());
            file.write("changed\n");
            if (changed % 2 == 0)
                staged << QString::fromUtf8(path);
        }
        bench::runGit(repository->path(), QStringList {"add", "--"} + staged);
    }
    return *repository;
}

using bench::openModel;

/// An editor showing the working directory of the repository of that shape.
std::unique_ptr<EditorViewController> doughEditor(int fileCount, int changedCount)
{
    auto editor = std::make_unique<EditorViewController>();
    editor->setRepository(openModel(changedRepository(fileCount, changedCount).path()));
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    return editor;
}

// The working directory's file list of one refresh: three diffs, the merge by path and the sort. The working
// directory's snapshot is taken once, before the loop, as the live repository keeps it between changes.
void BM_WorkingDirectoryFileList(benchmark::State& state)
{
    const int fileCount = int(state.range(0));
    const int changedCount = int(state.range(1));
    const std::unique_ptr<EditorViewController> editor = doughEditor(fileCount, changedCount);
    if (editor->currentFiles().size() != std::size_t(changedCount))
        state.SkipWithError("unexpected file list");
    for (auto _ : state)
        benchmark::DoNotOptimize(editor->viewFiles().size());
    state.counters["files"] = fileCount;
    state.counters["changed"] = changedCount;
}
BENCHMARK(BM_WorkingDirectoryFileList)
    ->Args({10'000, 10})
    ->Args({10'000, 1'000})
    ->Args({100'000, 10})
    ->Args({100'000, 1'000})
    ->Unit(benchmark::kMillisecond);

/// A repository of one commit with `count` untracked files beside it, in folders of 500 (`junk/d000/f000.txt` ...);
/// made once per count.
const GeneratedRepository& untrackedRepository(int count)
{
    static std::map<int, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[count];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(10);
        bench::runGit(repository->path(), {"checkout", "-q", "-f", "main"});
        for (int file = 0; file < count; ++file) {
            const QString folder = repository->path() + QStringLiteral("/junk/d%1").arg(file / 500, 3, 10, QChar(u'0'));
            if (file % 500 == 0)
                QDir().mkpath(folder);
            QFile written(folder + QStringLiteral("/f%1.txt").arg(file % 500, 3, 10, QChar(u'0')));
            if (!written.open(QIODevice::WriteOnly) || written.write("untracked " + QByteArray::number(file) + "\n") < 0)
                throw std::runtime_error("cannot write an untracked file");
        }
    }
    return *repository;
}

double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

// The file list of a working directory of that many untracked files, as the editor's worker builds it, and the heap
// the list holds once built.
void BM_UntrackedFileList(benchmark::State& state)
{
    const int count = int(state.range(0));
    // A copy of a real project with the untracked files in it may stand in, as the window's benchmark uses it.
    const QString given = qEnvironmentVariable("UNTRACKED_FILES_REPOSITORY");
    auto editor = std::make_unique<EditorViewController>();
    editor->setRepository(openModel(given.isEmpty() ? untrackedRepository(count).path() : given));
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    if (editor->viewFiles().size() < std::size_t(count))
        state.SkipWithError("unexpected file list");
    double heldMB = 0;
    for (auto _ : state) {
        const double before = heapMegabytes();
        std::vector<EditorViewController::ViewFile> files = editor->viewFiles();
        state.PauseTiming();
        heldMB = heapMegabytes() - before;
        files = {};
        state.ResumeTiming();
    }
    state.counters["files"] = count;
    state.counters["heldMB"] = heldMB;
}
BENCHMARK(BM_UntrackedFileList)->Arg(150'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A whole refresh of the editor for the working directory: the subject, the file list and every pane.
void BM_WorkingDirectoryRefresh(benchmark::State& state)
{
    const int fileCount = int(state.range(0));
    const std::unique_ptr<EditorViewController> editor = doughEditor(fileCount, 1'000);
    for (auto _ : state)
        editor->updateSubjectDisplay();
    state.counters["files"] = fileCount;
}
BENCHMARK(BM_WorkingDirectoryRefresh)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Opening the file menu with every changed file selected: the titles and enabled states of all its commands, with
// the desktop's own look-up of the application for each file.
void BM_FileMenuValidation(benchmark::State& state)
{
    const int fileCount = int(state.range(0));
    const int changedCount = int(state.range(1));
    const std::unique_ptr<EditorViewController> editor = doughEditor(fileCount, changedCount);
    editor->fileOverviewViewController()->tableView()->selectAll();
    QMenu* menu = editor->fileActionMenu(editor.get());
    for (auto _ : state)
        editor->fileActions().validateMenu(*menu);
    state.counters["files"] = fileCount;
    state.counters["selected"] = changedCount;
}
BENCHMARK(BM_FileMenuValidation)->Args({100'000, 1})->Args({100'000, 1'000})->Unit(benchmark::kMillisecond);

} // namespace
