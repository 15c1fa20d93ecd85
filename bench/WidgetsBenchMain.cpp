// The entry point of the benchmarks that measure widgets: they need Qt's widget application and its fonts, not a
// display, so they run offscreen unless told otherwise.

#include "bench/RunBenchmarks.h"
#include "runtime/FreeMemoryReturn.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before any thread starts, as the program does.
    FreeMemoryReturn::setUpAllocator(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
