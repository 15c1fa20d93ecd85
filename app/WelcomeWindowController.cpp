#include "app/WelcomeWindowController.h"

#include "app/ClosableKeyAbleWindow.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/FlatButton.h"
#include "toolkit/NotificationBridges.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int iconSize = 128;

/// The window's content: moves the window when its background is dragged, as it has no title bar.
class WelcomeWindowRootView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
        QWidget::mousePressEvent(event);
    }
};

} // namespace

WelcomeWindowController::WelcomeWindowController(std::shared_ptr<NotificationCenter> notificationCenter,
                                                 std::optional<QString> shortVersion, QObject* parent)
    : QObject(parent)
    , m_window(new ClosableKeyAbleWindow)
{
    m_window->setObjectName(QStringLiteral("WelcomeWindow"));
    m_window->setWindowTitle(windowTitle);
    m_window->resize(720, 420);

    auto* root = new WelcomeWindowRootView(m_window);
    auto* windowLayout = new QVBoxLayout(m_window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(root);
    auto* columns = new QHBoxLayout(root);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* intro = new QWidget(root);
    auto* introLayout = new QVBoxLayout(intro);
    introLayout->setContentsMargins(32, 40, 32, 32);
    introLayout->setSpacing(8);
    auto* appIconImageView = new QLabel(intro);
    appIconImageView->setPixmap(QApplication::windowIcon().pixmap(iconSize, iconSize));
    appIconImageView->setAlignment(Qt::AlignCenter);
    introLayout->addWidget(appIconImageView);
    auto* nameLabel = new QLabel(QStringLiteral("Quilvo"), intro);
    QFont nameFont = nameLabel->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 2.2);
    nameFont.setBold(true);
    nameLabel->setFont(nameFont);
    nameLabel->setAlignment(Qt::AlignCenter);
    introLayout->addWidget(nameLabel);
    m_versionLabel = new QLabel(QStringLiteral("Version ") + shortVersion.value_or(QStringLiteral("?")), intro);
    m_versionLabel->setAlignment(Qt::AlignCenter);
    m_versionLabel->setForegroundRole(QPalette::PlaceholderText);
    introLayout->addWidget(m_versionLabel);
    introLayout->addStretch();
    m_openSandboxRepositoryButton = new FlatButton(intro);
    m_openSandboxRepositoryButton->setTitle(QStringLiteral("Open Example Repository"));
    m_openSandboxRepositoryButton->setImage(QIcon::fromTheme(QStringLiteral("folder-open")));
    introLayout->addWidget(m_openSandboxRepositoryButton);
    connect(m_openSandboxRepositoryButton, &QAbstractButton::clicked, this, [this] {
        if (onOpenSandboxRepository)
            onOpenSandboxRepository();
    });
    columns->addWidget(intro, 3);

    auto* recents = new QWidget(root);
    recents->setAutoFillBackground(true);
    recents->setBackgroundRole(QPalette::Base);
    auto* recentsLayout = new QStackedLayout(recents);
    recentsLayout->setStackingMode(QStackedLayout::StackAll);
    m_recentRepositoriesTableView = new QListWidget(recents);
    m_recentRepositoriesTableView->setFrameShape(QFrame::NoFrame);
    recentsLayout->addWidget(m_recentRepositoriesTableView);
    m_noRecentsLabel = new QLabel(QStringLiteral("No Recent Repositories"), recents);
    m_noRecentsLabel->setAlignment(Qt::AlignCenter);
    m_noRecentsLabel->setForegroundRole(QPalette::PlaceholderText);
    m_noRecentsLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    recentsLayout->addWidget(m_noRecentsLabel);
    m_noRecentsLabel->raise();
    columns->addWidget(recents, 2);

    postWindowNotifications(m_window, notificationCenter);
    reloadRecentRepositories();
    connect(m_recentRepositoriesTableView, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (onOpenRecentRepository)
            onOpenRecentRepository(item->data(Qt::UserRole).toUrl());
    });
    observers = {
        BoundObserver(this, NSWindowDidBecomeKeyNotification, m_window, {}, notificationCenter,
                      [](WelcomeWindowController& controller, const Notification&) {
                          controller.reloadRecentRepositories();
                      }),
    };
}

WelcomeWindowController::~WelcomeWindowController()
{
    delete m_window;
}

void WelcomeWindowController::showWindow()
{
    if (!m_window->isVisible() && !m_window->testAttribute(Qt::WA_Moved)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void WelcomeWindowController::reloadRecentRepositories()
{
    const QList<QUrl> urls = recentDocumentURLs ? recentDocumentURLs() : QList<QUrl>();
    m_recentRepositoriesTableView->clear();
    for (const QUrl& url : urls) {
        auto* item = new QListWidgetItem(url.fileName(), m_recentRepositoriesTableView);
        item->setData(Qt::UserRole, url);
        item->setToolTip(url.toLocalFile());
    }
    m_openSandboxRepositoryButton->setEmphasized(urls.isEmpty());
    m_openSandboxRepositoryButton->updateAppearance();
    m_noRecentsLabel->setHidden(!urls.isEmpty());
}
