/*
 * Leaves a text report behind when the process dies of a fatal signal. install opens a file and
 * prepares the shared state while the process is still healthy; handleFatalSignal fills that file
 * and renames it to a report, and uninstall closes and deletes it. removeAbandonedFiles sorts out
 * what processes that have since ended left in the folder. There is one global state, so a process
 * has one installation at a time.
 */
#include "app/CrashLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::array fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int maximumFrames = 128;
constexpr size_t alternateStackSize = 256 * 1024;
const QString runningPrefix = QStringLiteral("running-");

// Everything the handler touches, prepared in advance.
struct HandlerState {
    // -1 means not installed; install, uninstall and the handler all go by this value.
    int fd = -1;
    QByteArray runningPath;
    QByteArray reportPath;
    QByteArray header;
    void* alternateStack = nullptr;
};
HandlerState state;

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        // write may take fewer bytes than offered, and the loop then sends the rest. An error or a
        // zero gives up, so the handler cannot spin on a full disk.
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

void handleFatalSignal(int signal)
{
    const int fd = state.fd;
    if (fd >= 0) {
        writeAll(fd, state.header.constData(), size_t(state.header.size()));
        writeText(fd, "Signal: ");
        writeText(fd, signalName(signal));
        writeText(fd, "\n\nBacktrace:\n");
        void* frames[maximumFrames];
        const int count = backtrace(frames, maximumFrames);
        // Writes straight to the descriptor, whereas backtrace_symbols would allocate memory for
        // its result.
        backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
        ::rename(state.runningPath.constData(), state.reportPath.constData());
    }
    // The handler was reset on entry: raising again ends the process the way the signal would have.
    ::raise(signal);
}

bool isRunning(pid_t pid)
{
    // Signal 0 delivers nothing and only probes. EPERM means that the process exists but belongs
    // to another user. Zero and negative numbers address process groups, so they are ruled out
    // first.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

QString CrashLog::defaultFolder()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path counts as unset, so the folder does not depend on the current directory.
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/quilvo/crashes");
}

bool CrashLog::install(const QString& folder, const QByteArray& header)
{
    if (state.fd >= 0 || !QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString pid = QString::number(::getpid());
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir dir(folder);
    // For process 4321 this is running-4321.log; removeAbandonedFiles reads the number back from
    // the name.
    state.runningPath = QFile::encodeName(dir.filePath(runningPrefix + pid + QStringLiteral(".log")));
    state.reportPath = QFile::encodeName(dir.filePath(QStringLiteral("quilvo-") + stamp + QLatin1Char('-') + pid
                                                      + reportSuffix));
    state.header = header;
    // O_TRUNC empties a leftover of an earlier process with the same number, O_NOFOLLOW refuses a
    // symbolic link at this place, and O_CLOEXEC keeps the descriptor from programs started later.
    state.fd = ::open(state.runningPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state.fd < 0)
        return false;

    // Loads the unwinder now: its first use may allocate, which a handler must not do.
    void* frames[1];
    backtrace(frames, 1);

    // A stack overflow leaves no stack for the handler; it runs on its own.
    state.alternateStack = std::malloc(alternateStackSize);
    stack_t stack{};
    stack.ss_sp = state.alternateStack;
    stack.ss_size = alternateStackSize;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = handleFatalSignal;
    sigemptyset(&action.sa_mask);
    // The raise at the end of handleFatalSignal relies on SA_RESETHAND to find the default action;
    // SA_ONSTACK puts the handler on the stack set up above.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    // The handlers go in last, when the file, the paths and the stack they use are ready.
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
    return true;
}

void CrashLog::uninstall()
{
    if (state.fd < 0)
        return;
    // The default actions come back before the file is closed; otherwise a signal in between would
    // make the handler write to a closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
    ::close(state.fd);
    ::unlink(state.runningPath.constData());
    state = HandlerState{};
}

void CrashLog::removeAbandonedFiles(const QString& folder)
{
    const QFileInfoList files =
        QDir(folder).entryInfoList({runningPrefix + QStringLiteral("*.log")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        // "running-4321.log" has the base name "running-4321", and cutting the prefix leaves
        // "4321".
        const QString pidText = file.completeBaseName().mid(runningPrefix.size());
        bool isNumber = false;
        const pid_t pid = pid_t(pidText.toLongLong(&isNumber));
        // The file of this very process is passed over too, as its number is running. A number
        // meanwhile reused by another process keeps its file until a later call.
        if (!isNumber || isRunning(pid))
            continue;
        // A file with text was written by a handler that did not get as far as naming it: still a report.
        if (file.size() == 0)
            QFile::remove(file.filePath());
        else
            QFile::rename(file.filePath(),
                          QDir(folder).filePath(QStringLiteral("quilvo-")
                                                + file.lastModified().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                                + QLatin1Char('-') + pidText + reportSuffix));
    }
}
