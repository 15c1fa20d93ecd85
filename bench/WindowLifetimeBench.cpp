// The memory a repository window gives back: a history shaped like git's opened as a document, its window shown
// until its first part is read and drawn, then closed as the user closes it, five times in one process. The
// resident size after each close should stay where the first close left it.

#include "app/QuilvoDocumentController.h"
#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "bench/WindowDocumentServices.h"
#include "bench/HistoryShapes.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

/// The process's resident size, in megabytes.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/statm");
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

void runEventLoopFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Five openings and closings of the git-shaped history. With `trim` 1 the allocator is also asked to return its
// free memory after each close, beyond what the program does itself.
void BM_OpenAndCloseWindowResidentSize(benchmark::State& state)
{
    const QString path = bench::generatedHistoryPath(bench::HistoryShape::gitShaped);
    const bool trim = state.range(0) != 0;
    QTemporaryDir defaultsFolder;
    QSettings defaults(defaultsFolder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    DocumentServices services = bench::windowDocumentServices();
    QuilvoDocumentController controller(services, defaults);

    constexpr int cycles = 5;
    std::vector<double> afterClose;
    double whileOpen = 0;
    for (auto _ : state) {
        afterClose.clear();
        for (int cycle = 0; cycle < cycles; ++cycle) {
            std::shared_ptr<RepositoryDocument> document;
            controller.openRepository(QUrl::fromLocalFile(path), true, true,
                                      [&](const std::shared_ptr<RepositoryDocument>& opened, bool, std::exception_ptr) {
                                          document = opened;
                                      });
            if (!document || !document->window())
                throw std::runtime_error("the generated history did not open");
            QWidget* window = document->window();
            window->resize(1200, 800);
            window->show();
            runEventLoopFor(2000);
            whileOpen = residentMegabytes();
            document.reset();
            window->close();
            runEventLoopFor(200);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!controller.documents().empty())
                throw std::runtime_error("the window's document did not close");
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
BENCHMARK(BM_OpenAndCloseWindowResidentSize)->ArgName("trim")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
