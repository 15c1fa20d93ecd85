#include "app/AppDelegate.h"
#include "app/BuildInfo.h"
#include "app/CrashLog.h"
#include "app/CrashReportWindow.h"
#include "app/FolderArguments.h"
#include "app/ProductLinks.h"
#include "app/QuilvoApplication.h"
#include "app/SingleInstance.h"
#include "app/WidgetGeometryReport.h"
#include "gitkit/GCLibrary.h"
#include "repository/WorkerThread.h"
#include "runtime/BackgroundRelease.h"
#include "runtime/FreeMemoryReturn.h"
#include "runtime/NotificationCenter.h"
#include "toolkit/NotificationBridges.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QSettings>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

QByteArray crashReportHeader(const BuildInfo& build)
{
    return QStringLiteral("Quilvo %1 (Build %2)\nQt %3\n")
        .arg(build.shortVersion.value_or(QStringLiteral("?")), build.buildNumber.value_or(QStringLiteral("?")),
             QString::fromLatin1(qVersion()))
        .toUtf8();
}

QCommandLineOption exampleOption()
{
    return QCommandLineOption(QStringLiteral("example"),
                              QStringLiteral("Opens a fresh copy of the example repository, removed again when Quilvo "
                                             "ends."));
}

/// The program's own options and arguments.
void describeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Quilvo, a Git client for editing the history of a branch."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(exampleOption());
    parser.addPositionalArgument(QStringLiteral("folders"),
                                 QStringLiteral("Repository folders, or files in them, to open. Without any, the "
                                                "welcome window shows."),
                                 QStringLiteral("[FOLDER...]"));
}

/// Prints the usage or the version and ends the program when either is asked for, as a command-line program does:
/// without a display, which the application object would need.
void answerUsageOrVersion(int& argc, char** argv)
{
    bool asked = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        if (argument == "--")
            break;
        asked = asked || argument == "-h" || argument == "--help" || argument == "-v" || argument == "--version";
    }
    if (!asked)
        return;
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    describeCommandLine(parser);
    // Qt's own options (a display, a style) are unknown here and left aside.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

// What Qt says while it opens the display, held until it is known whether it could.
QList<QString>& displayOpeningMessages()
{
    static QList<QString> messages;
    return messages;
}

/// Qt aborts the program when no display can be opened, which leaves a core dump behind; the program says what it
/// needs and ends with a failure instead.
void endWithoutADisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        displayOpeningMessages().append(qFormatLogMessage(type, context, message));
        return;
    }
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x11.isEmpty() && wayland.isEmpty()) {
        std::fprintf(stderr, "quilvo: Quilvo needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
    } else {
        std::fprintf(stderr, "quilvo: Quilvo needs a graphical display, and none could be opened.\n");
        for (const QString& said : std::as_const(displayOpeningMessages()))
            std::fprintf(stderr, "%s\n", qPrintable(said));
    }
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

/// The program, from its start to the end of its event loop and of everything it made.
int run(int argc, char** argv)
{
    const BuildInfo build = BuildInfo::current();
    QApplication::setOrganizationName(QStringLiteral("Quilvo"));
    QApplication::setApplicationName(QStringLiteral("Quilvo"));
    QApplication::setApplicationVersion(build.shortVersion.value_or(QString()));
    answerUsageOrVersion(argc, argv);

    const QtMessageHandler messageHandler = qInstallMessageHandler(endWithoutADisplay);
    QApplication qtApplication(argc, argv);
    qInstallMessageHandler(messageHandler);
    for (const QString& said : std::exchange(displayOpeningMessages(), {}))
        std::fprintf(stderr, "%s\n", qPrintable(said));
    QApplication::setDesktopFileName(QStringLiteral("quilvo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quilvo/app/quilvo.svg")));

    // Qt has taken its own options out; what is left is ours and names folders.
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(qtApplication);
    const FolderArguments arguments = FolderArguments::parse(parser.positionalArguments(), QDir::currentPath());
    for (const QString& rejected : arguments.rejected)
        std::fprintf(stderr, "quilvo: \u201C%s\u201D is not a folder; it was not opened.\n", qPrintable(rejected));

    const SingleInstance::Request request{arguments.folders, parser.isSet(exampleOption())};
    SingleInstance singleInstance;
    switch (singleInstance.start(SingleInstance::defaultServerName(), request)) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::unreachable:
        std::fprintf(stderr, "quilvo: another Quilvo of yours is running but does not answer; nothing was opened.\n");
        return 1;
    case SingleInstance::Role::instance:
        break;
    }
    // The program ends by Quit only: closing the last window brings back the welcome window.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's accessibility and menus ask the session bus on the main thread as the first window is made; reached here
    // on a thread, it is there by then. Without one to reach, looking for it starts a process and waits for it.
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
    // Git's library, whose start reads the system's certificates, and the fonts, which the first window's text
    // needs, are made ready beside it.
    QThreadPool::globalInstance()->start([] {
        GCInitializeLibrary();
        QFontDatabase::families();
    });

    const QString crashFolder = CrashLog::defaultFolder();
    CrashLog::removeAbandonedFiles(crashFolder);
    CrashLog::install(crashFolder, crashReportHeader(build));

    auto notificationCenter = std::make_shared<NotificationCenter>();
    postApplicationActivation(&qtApplication, notificationCenter);
    EventLoopScheduler scheduler;
    QSettings defaults;
    QuilvoApplication application(notificationCenter, build);

    AppDelegate::Environment environment;
    environment.scheduler = &scheduler;
    environment.notificationCenter = notificationCenter;
    environment.defaults = &defaults;
    environment.build = build;
    environment.crashReporting = CrashReporter::Configuration{crashFolder, configuredCrashReportUploadURL(),
                                                              privacyPolicyPageURL};
    environment.crashReportPresenter = std::make_shared<CrashReportWindowPresenter>();
    environment.crashReportUploader = std::make_shared<NetworkCrashReportUploader>();
    environment.singleInstance = &singleInstance;
    AppDelegate delegate(application, std::move(environment));
    QObject::connect(&qtApplication, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             delegate.applicationDidBecomeActive();
                     });

    delegate.applicationWillFinishLaunching();
    delegate.handleRequest(request);
    delegate.applicationDidFinishLaunching();
    WidgetGeometryReport::installFromEnvironment(&qtApplication);
    application.keepAWindowShown();

    const int result = QApplication::exec();
    // Whatever ended the loop, a later start is no longer told that this one will open its folder.
    singleInstance.stopAccepting();
    application.removeExampleCopies();
    CrashLog::uninstall();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all: the program may start itself again here, before anything of it runs twice.
    FreeMemoryReturn::setUpAllocator(argv);
    const int result = run(argc, argv);
    // Files of the program's own that the windows handed over are still being written: a write cut short leaves a
    // temporary file (which the next opening removes) in place of the new content. A disk that does not answer does
    // not hold the end for long.
    waitForBackgroundWrites(std::chrono::seconds(10));
    // Everything of the program's is closed and written by now. A diff that libgit2 cannot stop may still be running
    // for a window that is gone; the process ends without waiting for it.
    if (abandonableWorkCount() > 0) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
