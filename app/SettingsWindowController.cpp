/*
 * Builds a settings dialog from a toolbar above a stack of panes, and makes each pane's widget
 * only when it is first selected. Opening the window and clicking a toolbar item both end in
 * selectPane, which creates the view if needed, marks its action, titles the window and fits its
 * size. Panes, views and toolbar actions are matched by index, so the three must keep the same
 * order. The selected index is -1 until the first selection, and readers treat that as the first
 * pane.
 */
#include "app/SettingsWindowController.h"

#include "app/GeneralSettingsViewController.h"
#include "app/GitSettingsViewController.h"
#include "gitkit/GCUserConfiguration.h"

#include "toolkit/NotificationBridges.h"

#include <QActionGroup>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int paneChangeMilliseconds = 150;
constexpr int minimumPaneWidth = 480;

} // namespace

// Only describes the panes; their widgets are made when makeView runs. The functions hold their
// own shared pointers, so the notification center and the defaults live at least as long as the
// list.
QList<SettingsPane> standardSettingsPanes(std::shared_ptr<NotificationCenter> notificationCenter,
                                          std::shared_ptr<UserDefaults> userDefaults)
{
    // Pictures of our own where the desktop's theme has none, so that the two panes never look alike.
    const QIcon generalIcon =
        QIcon::fromTheme(QStringLiteral("preferences-system"), QIcon(QStringLiteral(":/quilvo/settings/gearshape.svg")));
    const QIcon gitIcon =
        QIcon::fromTheme(QStringLiteral("vcs-normal"), QIcon(QStringLiteral(":/quilvo/settings/branch.svg")));
    return {
        SettingsPane{GeneralSettingsViewController::paneIdentifier, GeneralSettingsViewController::paneTitle,
                     generalIcon,
                     [notificationCenter, userDefaults]() -> QWidget* {
                         auto* defaults = new QSettings;
                         auto* pane = new GeneralSettingsViewController(notificationCenter, *defaults, userDefaults,
                                                                        ExternalToolController(), CLIToolController());
                         // The pane is given these settings by reference, so they must exist
                         // before it. Making them its child then frees them together with it.
                         defaults->setParent(pane);
                         return pane;
                     }},
        SettingsPane{GitSettingsViewController::paneIdentifier, GitSettingsViewController::paneTitle, gitIcon,
                     [notificationCenter]() -> QWidget* {
                         // The configuration is opened anew for each key read, so no copy of it is
                         // kept here.
                         return new GitSettingsViewController(notificationCenter, [](const QString& key) {
                             return GCUserConfiguration::forCurrentUser().readOption(key);
                         });
                     }},
    };
}

// The views are sized from m_panes and not from the parameter, which has been moved from by then.
// Each starts as null, meaning not made yet.
SettingsWindowController::SettingsWindowController(QList<SettingsPane> panes,
                                                   std::shared_ptr<NotificationCenter> notificationCenter,
                                                   QObject* parent)
    : QObject(parent)
    , m_panes(std::move(panes))
    , m_views(m_panes.size(), nullptr)
    , m_window(new QDialog)
{
    // At least one pane is required, since the first one is used when nothing was selected.
    Q_ASSERT(!m_panes.isEmpty());
    m_window->setObjectName(QStringLiteral("SettingsWindow"));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(m_window);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    m_toolbar->setVisible(m_panes.size() > 1);
    layout->addWidget(m_toolbar);
    m_stack = new QStackedWidget(m_window);
    layout->addWidget(m_stack);
    // The layout must not impose a minimum size of its own, because selectPane alone decides the
    // window's size and animates it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    // The group is exclusive by default, so checking one action unchecks the one before.
    m_paneActions = new QActionGroup(this);
    for (qsizetype index = 0; index < m_panes.size(); ++index) {
        const SettingsPane& pane = m_panes[index];
        const QIcon icon = pane.icon.isNull() ? m_window->style()->standardIcon(QStyle::SP_FileDialogDetailedView)
                                              : pane.icon;
        QAction* action = m_toolbar->addAction(icon, pane.title);
        action->setCheckable(true);
        action->setData(pane.identifier);
        m_paneActions->addAction(action);
        // Connected to triggered, which setChecked does not emit, so marking the action inside
        // selectPane does not call it again.
        connect(action, &QAction::triggered, this, [this, index] { selectPane(index); });
    }
    postWindowNotifications(m_window, std::move(notificationCenter));
}

SettingsWindowController::~SettingsWindowController()
{
    // The dialog has no parent, so it is deleted here, and its toolbar, stack and views go with
    // it.
    delete m_window;
}

QString SettingsWindowController::selectedPaneIdentifier() const
{
    return m_panes[qMax<qsizetype>(m_selected, 0)].identifier;
}

QWidget* SettingsWindowController::paneView(const QString& identifier) const
{
    for (qsizetype index = 0; index < m_panes.size(); ++index) {
        if (m_panes[index].identifier == identifier)
            return m_views[index];
    }
    // Null stands for an unknown identifier as well as for a pane not shown yet.
    return nullptr;
}

void SettingsWindowController::showWindow(const std::optional<QString>& paneIdentifier)
{
    qsizetype index = m_selected < 0 ? 0 : m_selected;
    if (paneIdentifier) {
        for (qsizetype candidate = 0; candidate < m_panes.size(); ++candidate) {
            if (m_panes[candidate].identifier == *paneIdentifier)
                index = candidate;
        }
    }
    selectPane(index);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SettingsWindowController::selectPane(qsizetype index)
{
    if (!m_views[index]) {
        m_views[index] = m_panes[index].makeView();
        m_stack->addWidget(m_views[index]);
    }
    m_paneActions->actions().at(index)->setChecked(true);
    m_window->setWindowTitle(m_panes[index].title);
    // Compared before m_selected is overwritten; afterwards the two would always be equal.
    const bool changed = m_selected != index;
    m_selected = index;
    m_stack->setCurrentWidget(m_views[index]);

    // Asked before the window is first shown too, when no child counts as visible yet.
    const int toolbarHeight = m_toolbar->isVisibleTo(m_window) ? m_toolbar->sizeHint().height() : 0;
    // A pane that asks for 400 by 300 under a toolbar 60 high gives a window of 480 by 360.
    const QSize target(qMax(m_views[index]->sizeHint().width(), minimumPaneWidth),
                       toolbarHeight + m_views[index]->sizeHint().height());
    // Each pane sets the window's size, which the user does not change: window managers then draw no resize
    // handle under the pane.
    if (changed && animatesPaneChanges && m_window->isVisible()) {
        // The last setFixedSize left the minimum and maximum equal, and the animation could not
        // change the size until both are lifted.
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        auto* animation = new QPropertyAnimation(m_window, "size", m_window);
        animation->setDuration(paneChangeMilliseconds);
        animation->setEndValue(target);
        // Fixes the size again at the end. The window is the receiver, so nothing runs if it is
        // deleted during the animation.
        connect(animation, &QAbstractAnimation::finished, m_window, [window = m_window, target] { window->setFixedSize(target); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        // Also taken when the pane is unchanged or the window is still hidden, where there is
        // nothing to animate.
        m_window->setFixedSize(target);
    }
}
