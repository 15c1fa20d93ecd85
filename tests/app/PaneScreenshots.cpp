// Shows the settings panes and the welcome window with and without recents, and keeps a picture of each.
//   quilvo_pane_screenshots OUTPUT_FOLDER
#include "app/GeneralSettingsViewController.h"
#include "app/GitSettingsViewController.h"
#include "app/WelcomeWindowController.h"
#include "app/ClosableKeyAbleWindow.h"
#include "gitkit/GCUserConfiguration.h"
#include "runtime/NotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool save(QWidget& widget, const QString& path)
{
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return false;
    QTest::qWait(300);
    const bool saved = widget.window()->grab().save(path);
    std::printf("%s %s\n", saved ? "Screenshot:" : "Failed:", qPrintable(path));
    widget.window()->hide();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QDir out(QApplication::arguments().value(1, QStringLiteral(".")));
    QTemporaryDir root;
    auto center = std::make_shared<NotificationCenter>();
    bool ok = true;

    {
        QFile gitconfig(root.filePath(QStringLiteral(".gitconfig")));
        gitconfig.open(QIODevice::WriteOnly);
        gitconfig.write("[user]\n\tname = Ada Lovelace\n[fetch]\n\tprune = true\n[init]\n\tdefaultBranch = main\n");
    }
    GitSettingsViewController gitPane(center, [files = QStringList{root.filePath(QStringLiteral(".gitconfig"))}](
                                                  const QString& key) {
        return GCUserConfiguration(files).readOption(key);
    });
    ok &= save(gitPane, out.filePath(QStringLiteral("git-pane.png")));

    QSettings defaults(root.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    defaults.setValue(automaticUpdateChecksKey, true);
    setTerminalApplicationIdentifier(defaults, QStringLiteral("tilix"));
    GeneralSettingsViewController generalPane(center, defaults, ExternalToolController(),
                                              CLIToolController(QApplication::applicationFilePath(),
                                                                root.filePath(QStringLiteral("bin/quilvo"))));
    ok &= save(generalPane, out.filePath(QStringLiteral("general-pane.png")));

    WelcomeWindowController welcome(center, QStringLiteral("1.0"));
    ok &= save(*welcome.window(), out.filePath(QStringLiteral("welcome-0-recents.png")));
    welcome.recentDocumentURLs = [] {
        return QList<QUrl>{QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral("Code/quilvo"))),
                           QUrl::fromLocalFile(QStringLiteral("/srv/git/website")),
                           QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral("notes")))};
    };
    welcome.reloadRecentRepositories();
    ok &= save(*welcome.window(), out.filePath(QStringLiteral("welcome-3-recents.png")));
    return ok ? 0 : 1;
}
