// The commit editor's file overview given very many files: the subject as the editor hands it over, then a file
// selected by its location, as the file details ask when they scroll to it. Also the first list of those files
// handed to the overview and the file details together, as the one event that shows it.

#include "editor/EditorFileDetailsViewController.h"
#include "editor/EditorFileOverviewViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QHBoxLayout>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

/// `count` untracked files in folders of 500 (`junk/d000/f000.txt` ...), none staged.
EditorFileOverviewViewController::Subject untrackedSubject(int count)
{
    EditorFileOverviewViewController::Subject subject;
    subject.editorSubjectIdentifier = EditorSubjectIdentifier::dough();
    std::vector<EditorViewFile> files;
    files.reserve(size_t(count));
    const EditorViewFile::Folder folder {std::make_shared<const QByteArray>("/work/untracked/")};
    for (int file = 0; file < count; ++file) {
        EditorViewFile viewFile;
        viewFile.path = QStringLiteral("junk/d%1/f%2.txt").arg(file / 500, 3, 10, QChar(u'0')).arg(file % 500, 3, 10, QChar(u'0')).toUtf8();
        viewFile.workingDirectory = folder;
        files.push_back(std::move(viewFile));
    }
    subject.files = std::move(files);
    return subject;
}

/// The overview in a window, as large as the editor's column.
struct ShownOverview {
    EditorFileOverviewViewController overview;
    ShownOverview()
    {
        overview.resize(400, 800);
        overview.setEditable(true);
        overview.show();
        QApplication::processEvents();
    }
    /// What the editor does with a new list: the subject, the editability and a refresh, then the first paint.
    void show(EditorFileOverviewViewController::Subject subject)
    {
        overview.setSubject(std::move(subject));
        overview.setEditable(true);
        overview.refresh();
        QApplication::processEvents();
    }
};

// From a new subject of that many files to the file near the end selected and shown.
void BM_FileOverviewNewSubjectAndSelect(benchmark::State& state)
{
    const EditorFileOverviewViewController::Subject subject = untrackedSubject(int(state.range(0)));
    const QUrl chosen = subject.files[subject.files.size() - 7].url();
    ShownOverview shown;
    for (auto _ : state) {
        state.PauseTiming();
        EditorFileOverviewViewController::Subject copy = subject;
        state.ResumeTiming();
        shown.show(std::move(copy));
        shown.overview.selectFile(chosen);
        QApplication::processEvents();
        state.PauseTiming();
        shown.show({});
        state.ResumeTiming();
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_FileOverviewNewSubjectAndSelect)->Arg(150'000)->Unit(benchmark::kMillisecond);

// The same subject after one file was staged, as after a click on its checkbox, then a file selected by location.
void BM_FileOverviewOneFileStagedAndSelect(benchmark::State& state)
{
    const EditorFileOverviewViewController::Subject subject = untrackedSubject(int(state.range(0)));
    EditorFileOverviewViewController::Subject staged = subject;
    std::vector<EditorViewFile> stagedFiles = subject.files;
    stagedFiles.front().stageStatus = EditorViewFile::StageStatus::all();
    staged.files = std::move(stagedFiles);
    const QUrl chosen = subject.files[subject.files.size() / 2 + 3].url();
    ShownOverview shown;
    shown.show(subject);
    bool stagedShown = false;
    for (auto _ : state) {
        state.PauseTiming();
        EditorFileOverviewViewController::Subject copy = stagedShown ? subject : staged;
        stagedShown = !stagedShown;
        state.ResumeTiming();
        shown.show(std::move(copy));
        shown.overview.selectFile(chosen);
        QApplication::processEvents();
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_FileOverviewOneFileStagedAndSelect)->Arg(150'000)->Unit(benchmark::kMillisecond);

// A click on the row in the middle of the list, then End, as far as the rows shown at the end are painted.
void BM_FileOverviewClickAndEnd(benchmark::State& state)
{
    ShownOverview shown;
    shown.show(untrackedSubject(int(state.range(0))));
    QAbstractItemView* list = shown.overview.tableView();
    list->setFocus();
    const int count = list->model()->rowCount();
    for (auto _ : state) {
        list->setCurrentIndex(list->model()->index(count / 2, 0));
        QApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        QApplication::processEvents();
        state.PauseTiming();
        if (list->currentIndex().row() != count - 1)
            state.SkipWithError("End did not reach the last row");
        list->setCurrentIndex(list->model()->index(0, 0));
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_FileOverviewClickAndEnd)->Arg(150'000)->Unit(benchmark::kMillisecond);

// The first list of that many files handed to the overview and the file details of a shown editor, as the editor
// does when the worker's list arrives: the time that one event takes, without the first file's diff (there is no
// repository to make it from).
void BM_FirstFileListOfManyFiles(benchmark::State& state)
{
    const EditorFileOverviewViewController::Subject subject = untrackedSubject(int(state.range(0)));
    QWidget window;
    window.resize(1400, 900);
    auto* overview = new EditorFileOverviewViewController(&window);
    auto* details = new EditorFileDetailsViewController(&window);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(overview, 1);
    layout->addWidget(details, 3);
    overview->setEditable(true);
    details->setEditable(true);
    details->setContextIsDough(true);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        overview->setSubject(subject);
        overview->setEditable(true);
        overview->refresh();
        details->setSubject({subject.editorSubjectIdentifier, subject.files});
        state.PauseTiming();
        if (overview->loadedCellCount() == 0 || details->madeChildren().empty())
            state.SkipWithError("the first rows were not shown");
        overview->setSubject({});
        details->setSubject({});
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_FirstFileListOfManyFiles)->Arg(150'000)->Unit(benchmark::kMillisecond);

} // namespace
