#pragma once

#include "app/BuildInfo.h"
#include "app/PausedRewriteBadge.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class FeedbackMailServices;
class NotificationCenter;
class QAction;
class QMainWindow;
class QMenu;
class QuilvoDocumentController;
class QWidget;
class SettingsWindowController;
class WelcomeWindowController;
struct SettingsPane;

/// The program's application object, made once by the process entry beside Qt's application and handed to whoever
/// needs it. It owns the windows that exist once per process (welcome and settings, made on first use), keeps the
/// paused-rewrite badge, and answers the application-wide actions.
class QuilvoApplication : public QObject {
    Q_OBJECT
public:
    static inline const QString exampleRepositoryFailureSummary = QStringLiteral("Couldn't create example repository.");
    static inline const QString webPageFailureSummary = QStringLiteral("Couldn't open the web page.");
    static inline const QString feedbackBody =
        QStringLiteral("Please describe your issue/feature request/observation in as much detail as you'd like!");

    QuilvoApplication(std::shared_ptr<NotificationCenter> notificationCenter, BuildInfo build,
                      QObject* parent = nullptr);
    ~QuilvoApplication() override;

    WelcomeWindowController& welcome();
    SettingsWindowController& settings();
    bool hasMadeSettingsWindow() const { return m_settings != nullptr; }
    const BuildInfo& build() const { return m_build; }
    const std::shared_ptr<NotificationCenter>& notificationCenter() const { return m_notificationCenter; }

    /// Checks whether some repository has a paused rewrite and updates the badge when that changed.
    void updateDockBadge();
    const PausedRewriteBadge& badge() const { return m_badge; }

    /// Makes the example repository and opens it with its branch's oldest commit selected; a failure is shown,
    /// never thrown.
    void openExampleRepository();
    /// The copies of the example repository made by this process, which it removes when it ends.
    const QList<QUrl>& exampleCopies() const { return m_exampleCopies; }
    /// Removes the copies of the example repository made by this process; never a folder the user opened.
    void removeExampleCopies();
    /// Shows the settings window at the pane, or at the pane shown last without one.
    void showSettingsPane(const std::optional<QString>& paneIdentifier = std::nullopt);

    /// Opens a repository folder handed to the program (arguments, another start, the welcome window). Every way
    /// in from outside ends here.
    void openFolder(const QUrl& folderURL);

    /// Hands folders, the example, the recent list and the paused-rewrite check to the documents' controller,
    /// and adds File > New and File > Open to the menus.
    void setDocumentController(QuilvoDocumentController* controller);
    QuilvoDocumentController* documentController() const { return m_documentController; }

    /// The windows that are visible and have a title bar or a close button, or are the welcome window's kind;
    /// in the given order. Borderless panels and pop-ups do not count.
    static QList<QWidget*> visibleUserWindows(const QList<QWidget*>& windows);
    /// The same for the program's top-level windows.
    static QList<QWidget*> visibleUserWindows();

    // The application-wide actions.
    void showHelp();
    void composeFeedbackEmail();
    void openSandboxRepository();
    void showSettingsWindow();
    void showWelcomeWindow();
    void showReleaseNotes();
    void openMastodonProfile();
    /// Asks every document whether it may close, closes them all once each said yes, and then ends the program.
    void quit();
    /// From now on the program never stays without a window: when the last visible window of any kind has gone
    /// and no repository is open, the welcome window shows. Closing the welcome window itself ends the program.
    void keepAWindowShown();

    /// The actions above as menu items with their shortcuts, for the windows' menus.
    QList<QAction*> menuActions() const { return m_menuActions; }
    /// Puts the application's File menu first and its Help menu last into the window's menu bar, around the
    /// window's own menus: Linux has no menu bar of the application's own. Close Window closes that window.
    void installMenus(QMainWindow& window);

    /// Whether some open repository has a paused rewrite.
    std::function<bool()> hasPausedRewrite;
    /// Makes the example repository's folder; throws when it cannot.
    std::function<QUrl()> makeExampleRepository;
    /// Opens a page in the browser and returns at once; when the desktop cannot open it, that is shown.
    std::function<void(const QUrl& page)> openWebPage;
    /// Where the feedback mail goes; the desktop's when not set.
    FeedbackMailServices* feedbackMailServices = nullptr;
    /// The settings window's panes, asked for when the window is first made.
    std::function<QList<SettingsPane>()> makeSettingsPanes;
    /// Called just before the program ends: later starts are no longer taken. False when some were taken that
    /// are still to be carried out; the program then goes on.
    std::function<bool()> stopTakingRequests;
    /// Ends the event loop; Qt's exit when not set.
    std::function<void()> endEventLoop;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeMenuActions();
    /// Fills the Open Recent menu from the recent list as it is now.
    void fillRecentMenu(QMenu& menu);
    /// The welcome window was closed: with no other window left to come back to, the program ends.
    void welcomeWindowDidClose();
    /// Once the current event is done: with no repository open and no window left, the welcome window shows.
    void showWelcomeWindowWhenNothingIsLeft();
    bool hasOpenDocuments() const;
    /// Ends the program unless a later start's request is still to be carried out.
    void endProgram();

    std::shared_ptr<NotificationCenter> m_notificationCenter;
    BuildInfo m_build;
    PausedRewriteBadge m_badge;
    std::unique_ptr<WelcomeWindowController> m_welcome;
    std::unique_ptr<SettingsWindowController> m_settings;
    QList<QAction*> m_menuActions;
    /// The menu actions by role, for laying out the menus.
    struct MenuActions {
        QAction* newDocument = nullptr;
        QAction* openDocument = nullptr;
        QAction* openExample = nullptr;
        QAction* showWelcome = nullptr;
        QAction* settings = nullptr;
        QAction* quit = nullptr;
        QAction* help = nullptr;
        QAction* releaseNotes = nullptr;
        QAction* feedback = nullptr;
        QAction* socialProfile = nullptr;
    } m_actions;
    QList<QUrl> m_exampleCopies;
    QuilvoDocumentController* m_documentController = nullptr;
    bool m_hasDocumentActions = false;
    bool m_keepsAWindowShown = false;
    bool m_ending = false;
};
