// A history shaped like git's opened as a document and its window closed as the user closes it, again and again in
// one process: the memory the window gives back (the resident size after each close should stay where the first
// close left it), and how long the event loop stands still as it opens and closes.

#include "app/QuilvoDocumentController.h"
#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "bench/WindowDocumentServices.h"
#include "bench/HistoryShapes.h"
#include "bench/MainThreadStall.h"
#include "runtime/BackgroundRelease.h"
#include "runtime/FreeMemoryReturn.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::residentMegabytes;

void runEventLoopFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void runEventLoopUntil(const std::function<bool()>& done, const char* what)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60'000)
            throw std::runtime_error(std::string("waited a minute for ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// `cycles` openings and closings of the git-shaped history, or of the repository that WINDOW_LIFETIME_REPOSITORY
// names (a clone of git.git, say). Each window stays open two seconds once its tags and first look are in; each close
// is measured once the program has given back what the window held. With `trim` 1 the allocator is also asked to
// return its free memory after each close, beyond what the program does itself.
void BM_OpenAndCloseWindowResidentSize(benchmark::State& state)
{
    const QString given = qEnvironmentVariable("WINDOW_LIFETIME_REPOSITORY");
    const QString path = given.isEmpty() ? bench::generatedHistoryPath(bench::HistoryShape::gitShaped) : given;
    const bool trim = state.range(0) != 0;
    QTemporaryDir defaultsFolder;
    QSettings defaults(defaultsFolder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    DocumentServices services = bench::windowDocumentServices();
    QuilvoDocumentController controller(services, defaults);

    const int cycles = int(state.range(1));
    std::vector<double> afterClose;
    double whileOpen = 0;
    for (auto _ : state) {
        afterClose.clear();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            std::shared_ptr<RepositoryDocument> document = bench::openAndShow(controller, path, QSize(1200, 800));
            QWidget* window = document->window();
            runEventLoopUntil(
                [&] {
                    const std::shared_ptr<VirtualizedRepository> model = document->repository();
                    return model->areTagsLoaded() && !model->liveRepository().isLookingAhead();
                },
                "the window's tags and first look");
            runEventLoopFor(2000);
            whileOpen = residentMegabytes();
            document.reset();
            window->close();
            // Until the program has given back what the window held, as it does once the main thread is quiet.
            runEventLoopUntil([&] { return controller.documents().empty() && FreeMemoryReturn::underWay() == 0; },
                              "the window to close");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            waitForBackgroundReleases();
            if (trim)
                malloc_trim(0);
            afterClose.push_back(residentMegabytes());
        }
    }
    state.counters["MB_open"] = whileOpen;
    state.counters["MB_after_first_close"] = afterClose.front();
    state.counters["MB_after_last_close"] = afterClose.back();
    state.counters["MB_growth_per_later_cycle"] = (afterClose.back() - afterClose.front()) / double(cycles - 1);
}
BENCHMARK(BM_OpenAndCloseWindowResidentSize)
    ->ArgNames({"trim", "cycles"})
    ->Args({0, 5})
    ->Args({1, 5})
    ->Args({0, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The longest time the event loop stood still while the git-shaped history's window opened (until its tags and the
// look at its working directory are in) and while it closed, over three rounds.
void BM_OpenAndCloseWindowLongestStall(benchmark::State& state)
{
    const QString path = bench::generatedHistoryPath(bench::HistoryShape::gitShaped);
    QTemporaryDir defaultsFolder;
    QSettings defaults(defaultsFolder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    DocumentServices services = bench::windowDocumentServices();
    QuilvoDocumentController controller(services, defaults);
    constexpr int limit = 60'000;
    qint64 longestOpen = 0;
    qint64 longestClose = 0;
    for (auto _ : state) {
        std::shared_ptr<RepositoryDocument> document;
        const qint64 open = bench::longestStallNanoseconds(
            [&] { document = bench::openAndShow(controller, path, QSize(1400, 900)); },
            [&] {
                const std::shared_ptr<VirtualizedRepository> model = document->repository();
                return model->areTagsLoaded() && !model->liveRepository().isLookingAhead();
            },
            limit);
        const qint64 close = bench::longestStallNanoseconds(
            [&] {
                QWidget* window = document->window();
                document.reset();
                window->close();
            },
            [&] { return controller.documents().empty() && FreeMemoryReturn::underWay() == 0; }, limit);
        longestOpen = std::max(longestOpen, open);
        longestClose = std::max(longestClose, close);
        state.SetIterationTime(double(std::max(open, close)) / 1e9);
    }
    state.counters["openMs"] = double(longestOpen) / 1e6;
    state.counters["closeMs"] = double(longestClose) / 1e6;
}
BENCHMARK(BM_OpenAndCloseWindowLongestStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
