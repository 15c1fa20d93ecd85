// A program that installs the crash log in the folder given and then dies as told: "segv", "abort" or "exit".

#include "app/CrashLog.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>

// Outside an anonymous namespace, so that the backtrace can name it.
[[gnu::noinline]] void crashInAFunctionWithAName(const char* how);

void crashInAFunctionWithAName(const char* how)
{
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QCoreApplication application(argc, argv);
    if (!CrashLog::install(QString::fromLocal8Bit(argv[1]), "Quilvo crash test\n"))
        return 3;
    if (std::strcmp(argv[2], "exit") == 0) {
        CrashLog::uninstall();
        return 0;
    }
    crashInAFunctionWithAName(argv[2]);
    return 4;
}
