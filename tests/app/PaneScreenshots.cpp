// Shows the settings panes, the welcome window with and without recents and the recovery question of a folder
// whose write did not finish, and keeps a picture of each.
//   quilvo_pane_screenshots OUTPUT_FOLDER
#include "app/GeneralSettingsViewController.h"
#include "app/GitSettingsViewController.h"
#include "app/SettingsWindowController.h"
#include "app/WelcomeWindowController.h"
#include "app/ClosableKeyAbleWindow.h"
#include "app/QuilvoDocumentController.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/MainThreadScheduler.h"
#include "toolkit/AlertDialog.h"
#include "gitkit/GCUserConfiguration.h"
#include "runtime/NotificationCenter.h"
#include "runtime/UserDefaults.h"

#include <QApplication>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Waits until the window system shows the widget, then stores a picture of its whole top-level
// window, so a widget inside a window is kept with its surroundings. The window is hidden
// afterwards, not destroyed, and can be shown again for the next picture. A window that is not
// exposed in time gives false, with no line printed.
bool save(QWidget& widget, const QString& path)
{
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return false;
    // Exposure alone does not mean that the content is settled. These 300 ms keep the event loop
    // running, so pending layout and paint events are handled before the grab.
    QTest::qWait(300);
    const bool saved = widget.window()->grab().save(path);
    std::printf("%s %s\n", saved ? "Screenshot:" : "Failed:", qPrintable(path));
    widget.window()->hide();
    return saved;
}

/// Shows each modal alert, keeps its picture and answers with its last button.
class ScreenshotAlertHost : public AlertHost {
public:
    explicit ScreenshotAlertHost(QString path) : m_path(std::move(path)) { }
    // Never enters a modal loop: the dialog is shown just long enough for its picture, so the run
    // needs nobody to press a button.
    int runModal(const Alert& alert) override
    {
        AlertDialog dialog(alert);
        saved = save(dialog, m_path);
        // Responses count up from the first button. With two shown buttons the answer is
        // firstButtonResponse + 1, with a single one firstButtonResponse itself.
        return Alert::firstButtonResponse + int(alert.shownButtonTitles().size()) - 1;
    }
    // The completion runs before this returns, and the parent widget plays no part in it.
    void beginSheet(const Alert& alert, QWidget*, std::function<void(int)> completion) override
    {
        completion(runModal(alert));
    }
    // Holds the result for the latest alert and stays false when no alert came, which is how main
    // notices a question that was not asked.
    bool saved = false;

private:
    QString m_path;
};

// Blocks until the command ends. A program that cannot be started, a wait that runs out and a
// non-zero exit code all give false.
bool git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished() && process.exitCode() == 0;
}

/// A repository with saved changes to three files and a branch that moved on since they were saved.
bool saveRecoveryScene(const QString& folder, const std::shared_ptr<NotificationCenter>& center)
{
    QDir().mkpath(folder);
    const auto write = [&folder](const char* name, const QByteArray& content) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    };
    write("README.md", "# Website\n");
    write("index.html", "<h1>Hello</h1>\n");
    // The chain stops at the first failing command. The name and email are set in the repository
    // itself, so the commit does not depend on the user's own git configuration.
    bool ok = git(folder, {"init", "-q", "-b", "main"}) && git(folder, {"config", "user.name", "Ada Lovelace"})
        && git(folder, {"config", "user.email", "ada@example.com"}) && git(folder, {"add", "-A"})
        && git(folder, {"commit", "-q", "-m", "First"});
    // After the commit, two tracked files are changed and a new one is added: the three files of
    // the scene.
    write("README.md", "# Website\n\nBuilt with care.\n");
    write("index.html", "<h1>Hello, world</h1>\n");
    write("style.css", "h1 { color: teal; }\n");
    const auto model = VirtualizedRepository::make(QUrl::fromLocalFile(folder), {}, false,
                                                   {center, std::make_shared<ManualScheduler>(), {}});
    // Has to come before the reset below, which throws away the changes to tracked files that are
    // captured here.
    model->writeRecoveryInfo(model->captureRecoveryInfo());
    // The empty commit moves the branch past the commit the changes were saved on, without
    // touching a file.
    ok = ok && git(folder, {"reset", "-q", "--hard"}) && git(folder, {"commit", "-q", "--allow-empty", "-m", "Later"});
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Without an argument the pictures go to the current directory. The folder has to exist, as
    // saving a picture does not create it.
    const QDir out(QApplication::arguments().value(1, QStringLiteral(".")));
    QTemporaryDir root;
    auto center = std::make_shared<NotificationCenter>();
    bool ok = true;

    {
        // The inner block closes the file, and so flushes it, before the git pane reads it.
        QFile gitconfig(root.filePath(QStringLiteral(".gitconfig")));
        gitconfig.open(QIODevice::WriteOnly);
        gitconfig.write("[user]\n\tname = Ada Lovelace\n[fetch]\n\tprune = true\n[init]\n\tdefaultBranch = main\n");
    }
    // Options are looked up in this one file only, so the picture does not vary with the
    // configuration of whoever runs the program.
    GitSettingsViewController gitPane(center, [files = QStringList{root.filePath(QStringLiteral(".gitconfig"))}](
                                                  const QString& key) {
        return GCUserConfiguration(files).readOption(key);
    });
    // Using &= instead of && means that a failed picture does not keep the later ones from being
    // taken, while the exit code still reports it.
    ok &= save(gitPane, out.filePath(QStringLiteral("git-pane.png")));

    QSettings defaults(root.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    defaults.setValue(automaticUpdateChecksKey, true);
    setTerminalApplicationIdentifier(defaults, QStringLiteral("tilix"));
    GeneralSettingsViewController generalPane(center, defaults, UserDefaults::makeTemporary(), ExternalToolController(),
                                              CLIToolController(QApplication::applicationFilePath(),
                                                                root.filePath(QStringLiteral("bin/quilvo"))));
    ok &= save(generalPane, out.filePath(QStringLiteral("general-pane.png")));

    // The settings window as the program makes it, at each pane: the toolbar's two pictures differ.
    SettingsWindowController settings(standardSettingsPanes(center, UserDefaults::makeTemporary()), center);
    // Without the animation, a picture cannot catch the window half way between the sizes of two
    // panes.
    settings.animatesPaneChanges = false;
    for (const QString& pane : {QStringLiteral("general"), QStringLiteral("git")}) {
        settings.showWindow(pane);
        ok &= save(*settings.window(), out.filePath(QStringLiteral("settings-window-%1.png").arg(pane)));
    }

    WelcomeWindowController welcome(center, QStringLiteral("1.0"));
    ok &= save(*welcome.window(), out.filePath(QStringLiteral("welcome-0-recents.png")));
    welcome.recentDocumentURLs = [] {
        return QList<QUrl>{QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral("Code/quilvo"))),
                           QUrl::fromLocalFile(QStringLiteral("/srv/git/website")),
                           QUrl::fromLocalFile(QDir::home().filePath(QStringLiteral("notes")))};
    };
    // Makes the window ask the function set above for its list, so that the second picture has the
    // three folders.
    welcome.reloadRecentRepositories();
    ok &= save(*welcome.window(), out.filePath(QStringLiteral("welcome-3-recents.png")));

    const QString website = root.filePath(QStringLiteral("website"));
    ok &= saveRecoveryScene(website, center);
    ScreenshotAlertHost recoveryQuestion(out.filePath(QStringLiteral("recovery-question.png")));
    // Must be in place before the repository is opened, since opening it is what asks the recovery
    // question.
    AlertHost::Replacement replacement(recoveryQuestion);
    DocumentServices services;
    services.notificationCenter = center;
    services.scheduler = std::make_shared<ManualScheduler>();
    QuilvoDocumentController documents(services, defaults);
    documents.openRepository(QUrl::fromLocalFile(website), false, true, {});
    ok &= recoveryQuestion.saved;
    return ok ? 0 : 1;
}
