#include "app/SettingsWindowController.h"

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

QWidget* emptyPaneView()
{
    auto* view = new QWidget;
    view->setMinimumSize(minimumPaneWidth, 160);
    return view;
}

} // namespace

QList<SettingsPane> standardSettingsPanes()
{
    const QIcon generalIcon = QIcon::fromTheme(QStringLiteral("preferences-system"));
    const QIcon gitIcon = QIcon::fromTheme(QStringLiteral("vcs-normal"),
                                           QIcon::fromTheme(QStringLiteral("applications-development")));
    return {
        SettingsPane{QStringLiteral("general"), QStringLiteral("General"), generalIcon, emptyPaneView},
        SettingsPane{QStringLiteral("git"), QStringLiteral("Git"), gitIcon, emptyPaneView},
    };
}

SettingsWindowController::SettingsWindowController(QList<SettingsPane> panes,
                                                   std::shared_ptr<NotificationCenter> notificationCenter,
                                                   QObject* parent)
    : QObject(parent)
    , m_panes(std::move(panes))
    , m_views(m_panes.size(), nullptr)
    , m_window(new QDialog)
{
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
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    m_paneActions = new QActionGroup(this);
    for (qsizetype index = 0; index < m_panes.size(); ++index) {
        const SettingsPane& pane = m_panes[index];
        const QIcon icon = pane.icon.isNull() ? m_window->style()->standardIcon(QStyle::SP_FileDialogDetailedView)
                                              : pane.icon;
        QAction* action = m_toolbar->addAction(icon, pane.title);
        action->setCheckable(true);
        action->setData(pane.identifier);
        m_paneActions->addAction(action);
        connect(action, &QAction::triggered, this, [this, index] { selectPane(index); });
    }
    postWindowNotifications(m_window, std::move(notificationCenter));
}

SettingsWindowController::~SettingsWindowController()
{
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
    const bool changed = m_selected != index;
    m_selected = index;
    m_stack->setCurrentWidget(m_views[index]);

    const int toolbarHeight = m_toolbar->isVisible() ? m_toolbar->sizeHint().height() : 0;
    const QSize target(qMax(m_views[index]->sizeHint().width(), minimumPaneWidth),
                       toolbarHeight + m_views[index]->sizeHint().height());
    if (changed && animatesPaneChanges && m_window->isVisible()) {
        auto* animation = new QPropertyAnimation(m_window, "size", m_window);
        animation->setDuration(paneChangeMilliseconds);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_window->resize(target);
    }
}
