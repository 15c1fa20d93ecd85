#include "app/AppDelegate.h"
#include "app/BuildInfo.h"
#include "app/CrashLog.h"
#include "app/CrashReportWindow.h"
#include "app/FolderArguments.h"
#include "app/ProductLinks.h"
#include "app/QuilvoApplication.h"
#include "app/SingleInstance.h"
#include "app/WidgetGeometryReport.h"
#include "runtime/NotificationCenter.h"
#include "toolkit/NotificationBridges.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSettings>

#include <cstdio>

namespace {

QByteArray crashReportHeader(const BuildInfo& build)
{
    return QStringLiteral("Quilvo %1 (Build %2)\nQt %3\n")
        .arg(build.shortVersion.value_or(QStringLiteral("?")), build.buildNumber.value_or(QStringLiteral("?")),
             QString::fromLatin1(qVersion()))
        .toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qtApplication(argc, argv);
    const BuildInfo build = BuildInfo::current();
    QApplication::setOrganizationName(QStringLiteral("Quilvo"));
    QApplication::setApplicationName(QStringLiteral("Quilvo"));
    QApplication::setApplicationVersion(build.shortVersion.value_or(QString()));
    QApplication::setDesktopFileName(QStringLiteral("quilvo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quilvo/app/quilvo.svg")));

    // Qt has taken its own options out; what is left names folders.
    const FolderArguments arguments = FolderArguments::parse(qtApplication.arguments().mid(1), QDir::currentPath());
    for (const QString& rejected : arguments.rejected)
        std::fprintf(stderr, "quilvo: \u201C%s\u201D is not a folder; it was not opened.\n", qPrintable(rejected));

    const QString serverName = SingleInstance::defaultServerName();
    if (SingleInstance::forward(serverName, arguments.folders))
        return 0;
    SingleInstance singleInstance;
    if (!singleInstance.listen(serverName))
        std::fprintf(stderr, "quilvo: later starts cannot reach this one: %s\n", qPrintable(serverName));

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
    // A first start without folders shows the example repository, for trying the program out; the welcome window
    // comes once it is closed, and with later starts.
    if (arguments.folders.isEmpty() && arguments.rejected.isEmpty()) {
        application.openExampleRepository();
    } else {
        QList<QUrl> folders;
        for (const QString& folder : arguments.folders)
            folders.append(QUrl::fromLocalFile(folder));
        delegate.openURLs(folders);
    }
    delegate.applicationDidFinishLaunching();
    WidgetGeometryReport::installFromEnvironment(&qtApplication);

    const int result = QApplication::exec();
    CrashLog::uninstall();
    return result;
}
