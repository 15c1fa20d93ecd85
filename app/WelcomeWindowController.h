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
    QListWidget* recentRepositoriesTableView() const { return m_recentRepositoriesTableView; }
    QLabel* noRecentsLabel() const { return m_noRecentsLabel; }

    /// Shows the window in front and gives it the keyboard.
    void showWindow();

    /// Reads the recent list again, and shows the example button emphasised and the no-recents label when the
    /// list is empty.
    void reloadRecentRepositories();

    /// Where the recent list comes from.
    std::function<QList<QUrl>()> recentDocumentURLs;
    /// Opens a folder of the recent list, on a double click or Return.
    std::function<void(const QUrl& folderURL)> onOpenRecentRepository;
    /// The example button's action.
    std::function<void()> onOpenSandboxRepository;

private:
    ClosableKeyAbleWindow* m_window = nullptr;
    QLabel* m_versionLabel = nullptr;
    FlatButton* m_openSandboxRepositoryButton = nullptr;
    QListWidget* m_recentRepositoriesTableView = nullptr;
    QLabel* m_noRecentsLabel = nullptr;
    BoundObservers observers;
};
