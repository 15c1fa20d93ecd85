#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class NotificationCenter;
class UserDefaults;
class QActionGroup;
class QStackedWidget;
class QToolBar;

/// One pane of the settings window: its identifier, its toolbar item and the view made the first time it shows.
struct SettingsPane {
    QString identifier;
    QString title;
    QIcon icon;
    std::function<QWidget*()> makeView;
};

/// The settings window: a dialog with a toolbar of panes (icon above title), showing one pane at a time. The
/// toolbar is hidden when there is a single pane; changing panes resizes the window to the pane, animated.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    SettingsWindowController(QList<SettingsPane> panes, std::shared_ptr<NotificationCenter> notificationCenter,
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;

    QDialog* window() const { return m_window; }
    QToolBar* toolbar() const { return m_toolbar; }
    /// The identifier of the pane shown; the first pane's until another is chosen.
    QString selectedPaneIdentifier() const;
    /// The view of a pane, once it was shown; none before.
    QWidget* paneView(const QString& identifier) const;

    /// Shows the window at the pane, or at the pane shown last when none is given (unknown identifiers too).
    void showWindow(const std::optional<QString>& paneIdentifier = std::nullopt);

    bool animatesPaneChanges = true;

private:
    void selectPane(qsizetype index);

    QList<SettingsPane> m_panes;
    QList<QWidget*> m_views;
    qsizetype m_selected = -1;
    QDialog* m_window = nullptr;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_paneActions = nullptr;
    QStackedWidget* m_stack = nullptr;
};

/// The panes of the program's settings window, General then Git; the usage-data consent goes to the defaults object.
QList<SettingsPane> standardSettingsPanes(std::shared_ptr<NotificationCenter> notificationCenter,
                                          std::shared_ptr<UserDefaults> userDefaults);
