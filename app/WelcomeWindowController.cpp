/*
 * Builds the welcome window and keeps its recent list, drop target and corner style current. The
 * constructor sets an intro column beside a list in one root view, then subscribes to the window's
 * notifications: becoming key reloads the list, closing calls a callback. User actions go out
 * through std::function members, each tested before the call, so they may be set after
 * construction or left empty. Rows keep their URL and the source's order, which opening a row
 * relies on when it asks the source again.
 */
#include "app/WelcomeWindowController.h"

#include "app/HomeFolderPath.h"

#include "app/ClosableKeyAbleWindow.h"
#include "app/Compositor.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/FlatButton.h"
#include "toolkit/NotificationBridges.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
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

/// A one-line label that shows as much of its text as fits, the rest elided where the mode says.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
        : QLabel(text, parent)
        , m_mode(mode)
    {
        // A layout counts an ignored width as 0, so a long path adds nothing to the row's size
        // hint; the label takes the width that is left and elides its text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Replaces QLabel's own painting, so only plain text is drawn. The stored text stays whole and
    // is elided anew for the current width at each paint.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        painter.drawText(area, int(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), m_mode, area.width()));
    }

private:
    Qt::TextElideMode m_mode;
};

/// One row of the recent list: the folder's icon, its name and the folder that holds it; a path too long for the
/// row loses its middle, and the tool tip gives the whole of it.
QWidget* recentRepositoryCellView(const QUrl& url)
{
    // Has no parent yet; the list takes ownership when the caller sets it as an item's widget.
    auto* cell = new QWidget;
    cell->setObjectName(QStringLiteral("WelcomeWindowRecentRepositoryCellView"));
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(10, 4, 10, 4);
    auto* iconImage = new QLabel(cell);
    iconImage->setPixmap(QIcon::fromTheme(QStringLiteral("folder")).pixmap(32, 32));
    layout->addWidget(iconImage);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    const QString path = url.toLocalFile();
    cell->setToolTip(path);
    auto* nameLabel = new ElidingLabel(QFileInfo(path).fileName(), Qt::ElideRight, cell);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    QFont nameFont = nameLabel->font();
    nameFont.setBold(true);
    nameLabel->setFont(nameFont);
    auto* pathLabel = new ElidingLabel(abbreviatingHomeFolder(QFileInfo(path).path()), Qt::ElideMiddle, cell);
    pathLabel->setObjectName(QStringLiteral("pathLabel"));
    pathLabel->setForegroundRole(QPalette::PlaceholderText);
    labels->addWidget(nameLabel);
    labels->addWidget(pathLabel);
    layout->addLayout(labels, 1);
    return cell;
}

} // namespace

/// The window's content: moves the window when its background is dragged, as it has no title bar, and takes
/// dropped folders, outlined in the accent colour while a drag is over it.
class WelcomeWindowRootView : public QWidget {
public:
    WelcomeWindowRootView(WelcomeWindowController& controller, QWidget* parent)
        : QWidget(parent)
        , m_controller(controller)
    {
        setAcceptDrops(true);
    }

    bool showDropOutline = false;
    /// With see-through corners the view paints the window's whole background itself, rounded, and the recent
    /// list's panel within it.
    bool roundedCorners = false;
    QWidget* recentsPanel = nullptr;
    static constexpr qreal cornerRadius = 8;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The native handle is null until the window has been created. From here the window system
        // carries out the move.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
        QWidget::mousePressEvent(event);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Left unaccepted, the drag gets no drop here. URLs of any kind pass, not just folders.
        if (!event->mimeData()->hasUrls())
            return;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setDropOutline(true);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { setDropOutline(false); }
    void dropEvent(QDropEvent* event) override
    {
        setDropOutline(false);
        const QList<QUrl> urls = event->mimeData()->urls();
        if (urls.isEmpty())
            return;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (m_controller.onOpenURLs)
            m_controller.onOpenURLs(urls);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (roundedCorners) {
            // This painter ends with its block, before the drop outline's painter begins: a widget
            // can have just one active painter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath outline;
            outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
            painter.fillPath(outline, palette().color(QPalette::Window));
            if (recentsPanel) {
                // The panel reaches the window's edge, so its square corners are cut to the
                // outline. As a direct child of this view, its geometry needs no mapping.
                painter.setClipPath(outline);
                painter.fillRect(recentsPanel->geometry(), palette().color(QPalette::Base));
            }
        }
        if (!showDropOutline)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The accent colour is read at every paint, so a changed one shows at the next drag.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        // Half of the 3 pixel pen falls on each side of the path, so an inset of 2.5 keeps the
        // stroke between 1 and 4 pixels from the edge and nothing is cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 7, 7);
    }

private:
    void setDropOutline(bool shown)
    {
        showDropOutline = shown;
        update();
    }

    WelcomeWindowController& m_controller;
};

namespace {

/// Return opens the selected row; the keypad's Enter is a different key and does not.
class ReturnOpensFilter : public QObject {
public:
    ReturnOpensFilter(WelcomeWindowController& controller, QObject* parent)
        : QObject(parent)
        , m_controller(controller)
    {
    }

protected:
    // Returning true ends the key press. With the list focused, its filter takes the key before
    // the window's filter can, so a row opens once; with the focus elsewhere, an unhandled Return
    // rises to the window's filter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return && !(key->modifiers() & Qt::KeypadModifier)) {
                m_controller.openRecentRepository();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    WelcomeWindowController& m_controller;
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

    auto* root = new WelcomeWindowRootView(*this, m_window);
    m_rootView = root;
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
    // Each button calls its handler as it stands at the click, so handlers set after the window is made are used.
    const auto makeButton = [this, intro](const char* name, const QString& title, const char* icon,
                                          std::function<void()> WelcomeWindowController::*handler) {
        auto* button = new FlatButton(intro);
        button->setObjectName(QLatin1String(name));
        button->setTitle(title);
        button->setImage(QIcon::fromTheme(QLatin1String(icon)));
        connect(button, &QAbstractButton::clicked, this, [this, handler] {
            if (this->*handler)
                (this->*handler)();
        });
        return button;
    };
    m_openSandboxRepositoryButton = makeButton("openSandboxRepositoryButton", QStringLiteral("Open Example Repository"),
                                               "folder-open", &WelcomeWindowController::onOpenSandboxRepository);
    // There is no menu bar here to reach File > Open from.
    m_openFolderButton = makeButton("openFolderButton", QStringLiteral("Open\u2026"), "document-open",
                                    &WelcomeWindowController::onOpenFolder);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_openSandboxRepositoryButton, 1);
    buttons->addWidget(m_openFolderButton);
    introLayout->addLayout(buttons);
    // The stretch factors 3 and 2 share out the width: 720 gives 432 for this column and 288 for
    // the recent list, as long as the size hints fit.
    columns->addWidget(intro, 3);

    auto* recents = new QWidget(root);
    recents->setAutoFillBackground(true);
    recents->setBackgroundRole(QPalette::Base);
    auto* recentsLayout = new QStackedLayout(recents);
    recentsLayout->setStackingMode(QStackedLayout::StackAll);
    m_recentRepositoriesTableView = new QListWidget(recents);
    m_recentRepositoriesTableView->setObjectName(QStringLiteral("recentRepositoriesTableView"));
    m_recentRepositoriesTableView->setFrameShape(QFrame::NoFrame);
    recentsLayout->addWidget(m_recentRepositoriesTableView);
    m_recentRepositoriesTableView->installEventFilter(new ReturnOpensFilter(*this, this));
    m_window->installEventFilter(new ReturnOpensFilter(*this, this));
    connect(m_recentRepositoriesTableView, &QListWidget::itemDoubleClicked, this, [this] { openRecentRepository(); });
    m_noRecentsLabel = new QLabel(QStringLiteral("No Recent Repositories"), recents);
    m_noRecentsLabel->setAlignment(Qt::AlignCenter);
    m_noRecentsLabel->setForegroundRole(QPalette::PlaceholderText);
    // The label lies over the whole list, so presses must pass through it to the rows.
    m_noRecentsLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    recentsLayout->addWidget(m_noRecentsLabel);
    // A stacked layout puts its current widget, here the list added first, on top, so the label
    // has to be brought forward.
    m_noRecentsLabel->raise();
    columns->addWidget(recents, 2);
    root->recentsPanel = recents;
    // Needs the root view, its panel and the list, all set by now, and comes before the window is
    // first shown, since translucency is settled when the native window is made.
    setRoundedCorners(compositorRuns());

    postWindowNotifications(m_window, notificationCenter);
    // No source can be set yet, so this puts the window in its empty state: button emphasised,
    // label shown. The actual list is read when the window becomes key.
    reloadRecentRepositories();
    observers = {
        BoundObserver(this, NSWindowDidBecomeKeyNotification, m_window, {}, notificationCenter,
                      [](WelcomeWindowController& controller, const Notification&) {
                          controller.reloadRecentRepositories();
                      }),
        // The window's notifications see its close first and post only an accepted one; a filter of the window's
        // events would not see it at all.
        BoundObserver(this, NSWindowWillCloseNotification, m_window, {}, notificationCenter,
                      [](WelcomeWindowController& controller, const Notification&) {
                          if (controller.onWindowClosed)
                              controller.onWindowClosed();
                      }),
    };
}

void WelcomeWindowController::setRoundedCorners(bool rounded)
{
    auto* root = static_cast<WelcomeWindowRootView*>(m_rootView);
    root->roundedCorners = rounded;
    // Square panels would paint over the rounded corners; the root view paints their background instead.
    m_window->setAttribute(Qt::WA_TranslucentBackground, rounded);
    root->recentsPanel->setAutoFillBackground(!rounded);
    QPalette listPalette = m_recentRepositoriesTableView->palette();
    // The list's viewport fills itself with Base, so that has to be transparent for the rounded
    // painting beneath to show. Square corners put the window's own Base back.
    listPalette.setColor(QPalette::Base, rounded ? QColor(Qt::transparent) : m_window->palette().color(QPalette::Base));
    m_recentRepositoriesTableView->setPalette(listPalette);
    root->update();
}

bool WelcomeWindowController::hasRoundedCorners() const
{
    return static_cast<WelcomeWindowRootView*>(m_rootView)->roundedCorners;
}

WelcomeWindowController::~WelcomeWindowController()
{
    // Takes all the views along while the controller's members still exist, as the root view
    // refers to the controller. Nothing else may delete the window, or it would be deleted twice.
    delete m_window;
}

void WelcomeWindowController::showWindow()
{
    // Centres the window just once: move() itself sets WA_Moved, so a window shown again keeps its
    // place. Without a screen the step is left out and tried again at the next showing.
    if (!m_window->isVisible() && !m_window->testAttribute(Qt::WA_Moved)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            // The available geometry leaves out panels. With 1920 by 1040 at the origin, a 720 by
            // 420 frame goes to 600, 310.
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
    // Deletes the rows with their cells, and the selection goes with them, so after a reload a row
    // has to be selected again before it can be opened.
    m_recentRepositoriesTableView->clear();
    for (const QUrl& url : urls) {
        // Made with the list as its parent, the item is appended, so row numbers match the
        // positions in the source's list.
        auto* item = new QListWidgetItem(m_recentRepositoriesTableView);
        item->setData(Qt::UserRole, url);
        item->setData(Qt::AccessibleTextRole, QFileInfo(url.toLocalFile()).fileName());
        QWidget* cell = recentRepositoryCellView(url);
        // The list does not size rows by their widgets; without this hint a row would be about as
        // low as an empty line of text.
        item->setSizeHint(cell->sizeHint());
        m_recentRepositoriesTableView->setItemWidget(item, cell);
    }
    m_openSandboxRepositoryButton->setEmphasized(urls.isEmpty());
    m_openSandboxRepositoryButton->updateAppearance();
    m_noRecentsLabel->setHidden(!urls.isEmpty());
}

void WelcomeWindowController::openRecentRepository()
{
    const QListWidgetItem* item = m_recentRepositoriesTableView->currentItem();
    // A row can be current without being selected, for example when the list has just got the
    // focus; nothing opens then.
    if (!item || !item->isSelected())
        return;
    // The list may have changed since it was shown: only a row that is still in it opens.
    const QList<QUrl> urls = recentDocumentURLs ? recentDocumentURLs() : QList<QUrl>();
    const int row = m_recentRepositoriesTableView->row(item);
    // The position must match too. If A, B, C were shown and the source now gives X, A, B, row 1
    // holds A instead of B, so nothing opens.
    if (row < 0 || row >= urls.size() || urls[row] != item->data(Qt::UserRole).toUrl())
        return;
    // The URL comes from the local list and not from the item, so it stays valid even if the
    // handler reloads the rows.
    if (onOpenRecentRepository)
        onOpenRecentRepository(urls[row]);
}
