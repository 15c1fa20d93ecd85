#pragma once

#include "toolkit/BoundObserver.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class ClosableKeyAbleWindow;
class FlatButton;
class QLabel;
class QListWidget;
class WelcomeWindowRootView;

/// The window shown when no repository window is open: the program's icon and version, the button that opens
/// the example repository and the list of recently opened repositories.
class WelcomeWindowController : public QObject {
    Q_OBJECT
public:
    static inline const QString windowTitle = QStringLiteral("Welcome to Quilvo");

    WelcomeWindowController(std::shared_ptr<NotificationCenter> notificationCenter,
                            std::optional<QString> shortVersion, QObject* parent = nullptr);
    ~WelcomeWindowController() override;

    ClosableKeyAbleWindow* window() const { return m_window; }
    QLabel* versionLabel() const { return m_versionLabel; }
    FlatButton* openSandboxRepositoryButton() const { return m_openSandboxRepositoryButton; }
    FlatButton* openFolderButton() const { return m_openFolderButton; }
    QListWidget* recentRepositoriesTableView() const { return m_recentRepositoriesTableView; }
    QLabel* noRecentsLabel() const { return m_noRecentsLabel; }

    /// Shows the window in front and gives it the keyboard.
    void showWindow();

    /// Reads the recent list again, and shows the example button emphasised and the no-recents label when the
    /// list is empty.
    void reloadRecentRepositories();

    /// Where the recent list comes from.
    std::function<QList<QUrl>()> recentDocumentURLs;
    /// Opens the recent repository of the selected row; nothing without a selection or for a row no longer in
    /// the list.
    void openRecentRepository();
    QWidget* rootView() const { return m_rootView; }

    /// Rounded, see-through corners where a compositor can show them; a plain opaque window otherwise.
    void setRoundedCorners(bool rounded);
    bool hasRoundedCorners() const;

    /// Opens a repository chosen in the recent list.
    std::function<void(const QUrl& url)> onOpenRecentRepository;
    /// Opens what was dropped on the window.
    std::function<void(const QList<QUrl>& urls)> onOpenURLs;
    /// The example button's action.
    std::function<void()> onOpenSandboxRepository;
    /// The "Open…" button's action: choosing a folder to open.
    std::function<void()> onOpenFolder;
    /// The window was closed (not merely hidden).
    std::function<void()> onWindowClosed;

private:
    ClosableKeyAbleWindow* m_window = nullptr;
    QLabel* m_versionLabel = nullptr;
    FlatButton* m_openSandboxRepositoryButton = nullptr;
    FlatButton* m_openFolderButton = nullptr;
    QListWidget* m_recentRepositoriesTableView = nullptr;
    QLabel* m_noRecentsLabel = nullptr;
    QWidget* m_rootView = nullptr;
    BoundObservers observers;
};
