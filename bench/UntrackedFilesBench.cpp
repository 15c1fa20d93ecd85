// A working directory of very many untracked files: the longest time the event loop stood still in each step a user
// takes in its window, how soon the window lists every file beside the time `git status -uall` takes to list them,
// and what the list adds to the resident size of the window without it. The folder is UNTRACKED_FILES_REPOSITORY
// when set (a clone with its untracked files made beforehand); otherwise a repository of a few hundred tracked files
// with 150,000 untracked ones in 300 folders (`junk/d000/f000.txt` ...) is made once.

#include "app/QuilvoDocumentController.h"
#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "bench/WindowDocumentServices.h"
#include "bench/BenchGit.h"
#include "bench/HeapInUse.h"
#include "bench/MainThreadStall.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorViewController.h"
#include "runtime/FreeMemoryReturn.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"
#include "window/TimelineArea.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

constexpr int junkFolderCount = 300;
constexpr int junkFilesPerFolder = 500;
// Tracked in both the generated repository and a clone of libgit2.
constexpr const char* editedFile = "README.md";

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString repositoryPath()
{
    const QString given = qEnvironmentVariable("UNTRACKED_FILES_REPOSITORY");
    if (!given.isEmpty())
        return given;
    static QTemporaryDir directory;
    static bool made = false;
    if (made)
        return directory.path();
    const QString path = directory.path();
    const QProcessEnvironment environment = isolatedGitEnvironment();
    runGitIn(path, {"init", "-q", "-b", "main"}, {}, environment);
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 20; ++file)
            writeFile(path + QStringLiteral("/tracked/d%1/f%2.txt").arg(folder, 2, 10, QChar(u'0')).arg(file, 2, 10, QChar(u'0')),
                      QByteArray("tracked\n").repeated(file + 1));
    }
    writeFile(path + QStringLiteral("/README.md"), "A tracked tree beside many untracked files.\n");
    runGitIn(path, {"add", "-A"}, {}, environment);
    runGitIn(path, {"commit", "-q", "-m", "Tracked files"}, {}, environment);
    for (int folder = 0; folder < junkFolderCount; ++folder) {
        for (int file = 0; file < junkFilesPerFolder; ++file)
            writeFile(path + QStringLiteral("/junk/d%1/f%2.txt").arg(folder, 3, 10, QChar(u'0')).arg(file, 3, 10, QChar(u'0')),
                      QStringLiteral("junk %1 %2\n").arg(folder).arg(file).toUtf8());
    }
    made = true;
    return path;
}

struct OpenWindow {
    std::shared_ptr<RepositoryDocument> document;
    QWidget* window = nullptr;
    EditorViewController* editor = nullptr;
    TimelineArea* timeline = nullptr;

    QListView* fileList() const { return editor->fileOverviewViewController()->tableView(); }
    int listedCount() const { return fileList()->model()->rowCount(); }
    bool lookEnded() const { return !document->repository()->liveRepository().isLookingAhead(); }
};

// How long `git status -uall` takes to list the changed and untracked files, the second of two runs (the first
// reads the folders into the system's cache, as the window's look before it did), and how many it lists.
std::pair<qint64, int> gitStatusListing(const QString& path)
{
    std::pair<qint64, int> timed;
    for (int run = 0; run < 2; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray listing = runGitIn(path, {"status", "-uall", "--porcelain"});
        timed = {clock.elapsed(), int(listing.count('\n')) + (listing.isEmpty() ? 0 : 1)};
    }
    return timed;
}

// Opens the window on the folder without its untracked files (moved aside for the while) until the look at it
// has ended and its list is shown, and answers the resident size and the heap in use then.
std::pair<double, double> residentSizeOfTheWindowWithoutTheUntrackedFiles(QuilvoDocumentController& controller, const QString& path)
{
    const QString junk = path + QStringLiteral("/junk");
    const QString aside = path + QStringLiteral(".junk-aside");
    if (!QDir().rename(junk, aside))
        throw std::runtime_error("cannot move the untracked files aside");
    std::shared_ptr<RepositoryDocument> document = bench::openAndShow(controller, path, QSize(1400, 900));
    QWidget* window = document->window();
    auto* editor = window->findChild<EditorViewController*>();
    QElapsedTimer waited;
    waited.start();
    while ((document->repository()->liveRepository().isLookingAhead()
            || editor->fileOverviewViewController()->tableView()->model()->rowCount() == 0)
           && waited.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::pair<double, double> resident {bench::residentMegabytes(), bench::heapMegabytes()};
    document.reset();
    window->close();
    while (!controller.documents().empty() && waited.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!QDir().rename(aside, junk))
        throw std::runtime_error("cannot move the untracked files back");
    return resident;
}

// Sends a key press and its release to the widget, as the keyboard would.
void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Opening the window, selecting another row of the timeline and then the working directory's, clicking a file of
// the list and going to its end, staging one file, discarding the changes of another and closing the window. Each
// step's longest stall is a counter; the manual time is the longest of all. Beside them: the time from the start of
// the opening until every changed file is listed and `git status -uall`'s time in the same run, and the resident
// size the list adds to the window.
void BM_UntrackedFilesLongestStall(benchmark::State& state)
{
    const QString path = repositoryPath();
    const QString edited = path + u'/' + QString::fromLatin1(editedFile);
    QTemporaryDir defaultsFolder;
    QSettings defaults(defaultsFolder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    DocumentServices services = bench::windowDocumentServices();
    QuilvoDocumentController controller(services, defaults);
    constexpr int limit = 120'000;
    std::map<std::string, qint64> longest;
    const auto measure = [&longest](const std::string& step, const std::function<void()>& start,
                                    const std::function<bool()>& done) {
        // A step ends once the memory it freed is given back: the trim holds up whoever allocates meanwhile.
        const qint64 stall = bench::longestStallNanoseconds(
            start, [&done] { return done() && FreeMemoryReturn::underWay() == 0; }, limit);
        longest[step] = std::max(longest[step], stall);
        return stall;
    };
    int listed = 0;
    qint64 listedAfter = -1;
    double residentWhenListed = 0;
    double residentWithoutThem = 0;
    double heapWhenListed = 0;
    double heapWithoutThem = 0;
    std::pair<qint64, int> gitStatus;
    for (auto _ : state) {
        runGitIn(path, {"reset", "-q"});
        writeFile(edited, "edited before the window opened\n");
        std::tie(residentWithoutThem, heapWithoutThem) = residentSizeOfTheWindowWithoutTheUntrackedFiles(controller, path);
        gitStatus = gitStatusListing(path);
        OpenWindow shown;
        QElapsedTimer sinceOpening;
        qint64 iterationLongest = 0;
        const auto record = [&iterationLongest](qint64 stall) { iterationLongest = std::max(iterationLongest, stall); };
        record(measure("open", [&] {
            sinceOpening.start();
            shown.document = bench::openAndShow(controller, path, QSize(1400, 900));
            shown.window = shown.document->window();
            auto* view = shown.window->findChild<RepositoryViewController*>();
            shown.timeline = view->timelineViewController();
            shown.editor = shown.window->findChild<EditorViewController*>();
        }, [&] {
            if (listedAfter < 0 && shown.editor && shown.listedCount() >= gitStatus.second) {
                listedAfter = sinceOpening.elapsed();
                residentWhenListed = bench::residentMegabytes();
                heapWhenListed = bench::heapMegabytes();
            }
            return shown.lookEnded() && shown.listedCount() > 0;
        }));
        listed = shown.listedCount();
        record(measure("selectDraft", [&] {
            shown.timeline->setSelection(TimelineSelection{TimelineSelection::None{}});
            shown.timeline->selectWorkingDirectoryRow();
        }, [&] { return shown.listedCount() == listed; }));
        record(measure("clickAndEnd", [&] {
            shown.fileList()->setFocus();
            shown.fileList()->setCurrentIndex(shown.fileList()->model()->index(listed / 2, 0));
            QApplication::processEvents();
            pressKey(shown.fileList(), Qt::Key_End);
        }, [] { return true; }));
        const QUrl firstJunk = shown.editor->fileURLForPath("junk/d000/f000.txt");
        // Each change ends when the list built after the look that follows it is shown.
        const auto listShown = [&] {
            return shown.document->repository()->liveRepository().workingDirectoryContent().has_value()
                && EditorViewController::runningFileListBuilds() == 0;
        };
        record(measure("stageOne", [&] { shown.editor->setFilesStaged({firstJunk}, true); }, listShown));
        record(measure("discardOne", [&] { shown.editor->discardFilesStageToWorkdirChanges({editedFile}); }, listShown));
        record(measure("close", [&] {
            QWidget* window = shown.window;
            shown = {};
            window->close();
        }, [&] { return controller.documents().empty(); }));
        state.SetIterationTime(double(iterationLongest) / 1e9);
    }
    runGitIn(path, {"reset", "-q"});
    runGitIn(path, {"checkout", "-q", "--", editedFile});
    for (const auto& [step, stall] : longest)
        state.counters[step + "Ms"] = double(stall) / 1e6;
    state.counters["files"] = listed;
    state.counters["gitStatusFiles"] = gitStatus.second;
    state.counters["gitStatusMs"] = double(gitStatus.first);
    state.counters["listedMs"] = double(listedAfter);
    state.counters["listedVsGitStatus"] = gitStatus.first > 0 ? double(listedAfter) / double(gitStatus.first) : 0;
    state.counters["windowWithoutThemMB"] = residentWithoutThem;
    state.counters["listMB"] = residentWhenListed - residentWithoutThem;
    state.counters["listHeapMB"] = heapWhenListed - heapWithoutThem;
}
BENCHMARK(BM_UntrackedFilesLongestStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
