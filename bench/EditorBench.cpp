#include "bench/BenchModel.h"
#include "bench/GeneratedRepository.h"
#include "bench/HeapInUse.h"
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

/// 1,000 files checked out on "main", `goneCount` of them deleted from the working directory, and 150,000 untracked
/// ones beside them in 300 folders (`junk/d000/f000.txt` ...); made once per shape.
const GeneratedRepository& untrackedRepository(int goneCount)
{
    static std::map<int, std::unique_ptr<GeneratedRepository>> repositories;
    auto& repository = repositories[goneCount];
    if (!repository) {
        repository = std::make_unique<GeneratedRepository>(1'000);
        bench::runGit(repository->path(), {"checkout", "-q", "-f", "main"});
        for (int gone = 0; gone < goneCount; ++gone)
            QFile::remove(repository->path() + "/" + QString::fromUtf8(GeneratedRepository::filePath(gone * 7)));
        for (int folder = 0; folder < 300; ++folder) {
            const QString folderPath = repository->path() + QStringLiteral("/junk/d%1").arg(folder, 3, 10, QChar(u'0'));
            QDir().mkpath(folderPath);
            for (int number = 0; number < 500; ++number) {
                QFile file(folderPath + QStringLiteral("/f%1.txt").arg(number, 3, 10, QChar(u'0')));
                if (!file.open(QIODevice::WriteOnly) || file.write(QStringLiteral("junk %1 %2\n").arg(folder).arg(number).toUtf8()) < 0)
                    throw std::runtime_error("cannot write an untracked file");
            }
        }
    }
    return *repository;
}

// The file list of a working directory of 150,000 untracked files, with none or a few tracked files gone (which an
// untracked file may have been renamed from), and the heap it holds once built.
void BM_UntrackedFileList(benchmark::State& state)
{
    const int goneCount = int(state.range(0));
    auto editor = std::make_unique<EditorViewController>();
    editor->setRepository(openModel(untrackedRepository(goneCount).path()));
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    const std::size_t expected = 150'000 + std::size_t(goneCount);
    if (editor->currentFiles().size() != expected)
        state.SkipWithError("unexpected file list");
    double listHeap = 0;
    for (auto _ : state) {
        const double before = bench::heapMegabytes();
        std::vector<EditorViewFile> files = editor->viewFiles();
        listHeap = std::max(listHeap, bench::heapMegabytes() - before);
        if (files.size() != expected)
            state.SkipWithError("unexpected file list");
        state.PauseTiming();
        files.clear();
        files.shrink_to_fit();
        state.ResumeTiming();
    }
    state.counters["gone"] = goneCount;
    state.counters["listHeapMB"] = listHeap;
}
BENCHMARK(BM_UntrackedFileList)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(5);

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
