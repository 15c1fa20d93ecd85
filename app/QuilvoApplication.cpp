/*
 * Connects the program-wide actions, the welcome and settings windows, the paused-rewrite badge
 * and the way the program ends. Construction fills the replaceable callbacks and makes the menu
 * actions. setDocumentController then routes folders, the example and the paused check to the
 * controller, and has to come before installMenus for New and Open to be in the File menu. Windows
 * that go lead through zero timers to one of two outcomes, the welcome window or quitting. quit
 * asks the documents first and then reaches endProgram, whose flag keeps the welcome window from
 * coming back.
 */
#include "app/QuilvoApplication.h"

#include "app/ClosableKeyAbleWindow.h"
#include "app/ExampleRepository.h"
#include "app/FeedbackEmail.h"
#include "app/HomeFolderPath.h"
#include "app/ProductLinks.h"
#include "app/QuilvoDocumentController.h"
#include "app/SettingsWindowController.h"
#include "app/WelcomeWindowController.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/UserDefaults.h"
#include "toolkit/AlertHost.h"
#include "toolkit/CanPresentError.h"
#include "toolkit/DesktopOpener.h"
#include "usage/TrackedCallSite.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace {

// Messages below warning level are off by default, so the "Opening folder" lines appear only when
// logging rules enable this category.
Q_LOGGING_CATEGORY(applicationLog, "quilvo.application", QtWarningMsg)

constexpr int attentionMilliseconds = 1000;

bool hasTitleBarOrCloseButton(const QWidget* window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        break;
    default:
        return false;
    }
    // Such windows get no decorations from the window manager whatever the other hints say, so
    // this is tested before the hints are read.
    if (flags.testFlag(Qt::FramelessWindowHint) || flags.testFlag(Qt::X11BypassWindowManagerHint))
        return false;
    // Custom decorations say what they have; the default decorations have both.
    if (!flags.testFlag(Qt::CustomizeWindowHint))
        return true;
    return flags.testFlag(Qt::WindowTitleHint) || flags.testFlag(Qt::WindowCloseButtonHint);
}

PausedRewriteBadge::Effects applicationBadgeEffects()
{
    return PausedRewriteBadge::Effects{
        [](const QIcon& icon) { QApplication::setWindowIcon(icon); },
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
        [] {
            // Alerts each visible user window for 1000 ms; a duration of 0 would keep the alert up
            // until the window becomes active.
            for (QWidget* window : QuilvoApplication::visibleUserWindows())
                QApplication::alert(window, attentionMilliseconds);
        },
    };
}

} // namespace

// The badge takes the window icon of this moment as its plain icon, so the application's icon must
// be set before this object is made. An icon set later would be replaced by the earlier one when a
// pause ends.
QuilvoApplication::QuilvoApplication(std::shared_ptr<NotificationCenter> notificationCenter, BuildInfo build,
                                     QObject* parent)
    : QObject(parent)
    , m_notificationCenter(std::move(notificationCenter))
    , m_build(std::move(build))
    , m_badge(QApplication::windowIcon(), applicationBadgeEffects())
{
    // Defaults for running without a document controller: nothing counts as paused, and making the
    // example throws, which openExampleRepository turns into an alert.
    hasPausedRewrite = [] { return false; };
    makeExampleRepository = []() -> QUrl {
        throw QuilvoError::informative(QStringLiteral("This version of Quilvo comes without the example repository."));
    };
    openWebPage = [](const QUrl& page) {
        openWithDesktop(page, [page](const QString& reason) {
            // The active window is looked up when the failure is reported, not when the page is
            // asked for, so no window pointer is held in between.
            QWidget* window = QApplication::activeWindow();
            CanPresentError::presentError(QuilvoError::informative(desktopOpeningFailureText(page, reason)),
                                          webPageFailureSummary, window);
        });
    };
    makeSettingsPanes = [this] { return standardSettingsPanes(m_notificationCenter, UserDefaults::standard()); };
    makeMenuActions();
}

QuilvoApplication::~QuilvoApplication() = default;

// Made on first use and wired to this object through callbacks. The recent list is bound to the
// controller present at that moment, so setDocumentController has to come before the first call
// for the window to take its list from there. onOpenFolder instead looks the controller up each
// time it is called.
WelcomeWindowController& QuilvoApplication::welcome()
{
    if (!m_welcome) {
        m_welcome = std::make_unique<WelcomeWindowController>(m_notificationCenter, m_build.shortVersion);
        m_welcome->onOpenSandboxRepository = [this] { openSandboxRepository(); };
        m_welcome->onOpenFolder = [this] {
            if (m_documentController)
                m_documentController->openDocument();
        };
        m_welcome->onWindowClosed = [this] { welcomeWindowDidClose(); };
        m_welcome->onOpenRecentRepository = [this](const QUrl& url) { openFolder(url); };
        // Addresses that are not local files are passed over: given one folder and one web
        // address, this opens the folder alone.
        m_welcome->onOpenURLs = [this](const QList<QUrl>& urls) {
            for (const QUrl& url : urls) {
                if (url.isLocalFile())
                    openFolder(url);
            }
        };
        // An action's shortcut works only once the action is attached to a widget, so the window
        // gets the list as it stands now.
        m_welcome->window()->addActions(m_menuActions);
        if (m_documentController) {
            m_welcome->recentDocumentURLs = [controller = m_documentController] {
                return controller->recentDocumentURLs();
            };
            m_welcome->onOpenRecentRepository = [controller = m_documentController](const QUrl& folderURL) {
                controller->openDocumentWithContentsOfURL(folderURL, true);
            };
            m_welcome->reloadRecentRepositories();
        }
    }
    return *m_welcome;
}

SettingsWindowController& QuilvoApplication::settings()
{
    // The panes are asked for once, on first use; replacing makeSettingsPanes after that has no
    // effect.
    if (!m_settings)
        m_settings = std::make_unique<SettingsWindowController>(makeSettingsPanes(), m_notificationCenter);
    return *m_settings;
}

void QuilvoApplication::updateDockBadge()
{
    m_badge.update(hasPausedRewrite());
}

void QuilvoApplication::openExampleRepository()
{
    QUrl folder;
    // Anything thrown has to stop here, because this also runs from a menu action and Qt does not
    // support exceptions passing through its signal delivery.
    try {
        folder = makeExampleRepository();
    } catch (...) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        CanPresentError::presentError(std::current_exception(), exampleRepositoryFailureSummary,
                                      windows.isEmpty() ? nullptr : windows.first());
        return;
    }
    // Noted before the folder is opened, so removeExampleCopies knows of the copy even when
    // opening fails.
    if (ExampleRepository::isTemporaryExample(folder))
        m_exampleCopies.append(folder);
    if (!m_documentController) {
        openFolder(folder);
        return;
    }
    qCInfo(applicationLog).noquote() << "Opening folder:" << folder.toLocalFile();
    m_documentController->openDocumentWithContentsOfURL(
        folder, true, [](const std::shared_ptr<RepositoryDocument>& document, bool, std::exception_ptr) {
            QuilvoDocumentController::selectOldestCommit(document);
        });
}

void QuilvoApplication::removeExampleCopies()
{
    // The list is emptied before the first removal, so a second call finds nothing and no folder
    // is removed twice.
    for (const QUrl& folder : std::exchange(m_exampleCopies, {}))
        ExampleRepository::removeCopy(folder);
}

void QuilvoApplication::showSettingsPane(const std::optional<QString>& paneIdentifier)
{
    settings().showWindow(paneIdentifier);
}

void QuilvoApplication::openFolder(const QUrl& folderURL)
{
    qCInfo(applicationLog).noquote() << "Opening folder:" << folderURL.toLocalFile();
    if (m_documentController) {
        m_documentController->openDocumentWithContentsOfURL(folderURL, true);
        return;
    }
    // Repository documents are not kept yet: say plainly that the folder was not opened. From a zero timer, so
    // that whoever handed the folder over is not held up by the alert.
    QTimer::singleShot(0, this, [folderURL] {
        Alert alert;
        alert.style = Alert::Style::Informational;
        alert.messageText = QStringLiteral("\u201C%1\u201D was not opened.").arg(QFileInfo(folderURL.toLocalFile()).fileName());
        alert.informativeText =
            QStringLiteral("This version of Quilvo does not open repositories yet. The folder is %1.")
                .arg(folderURL.toLocalFile());
        AlertHost::current().runModal(alert);
    });
}

// The controller is borrowed, not owned: it is kept as a plain pointer and captured in callbacks,
// so it has to live as long as those can be called.
void QuilvoApplication::setDocumentController(QuilvoDocumentController* controller)
{
    m_documentController = controller;
    if (!controller) {
        hasPausedRewrite = [] { return false; };
        return;
    }
    // Reads the documents as they are at each call. One paused rewrite among them is enough, and a
    // document without a repository counts as not paused. The icon follows only when
    // updateDockBadge is called.
    hasPausedRewrite = [controller] {
        const auto& documents = controller->documents();
        return std::any_of(documents.begin(), documents.end(), [](const auto& document) {
            return document->repository() && document->repository()->pendingRewrite().has_value();
        });
    };
    makeExampleRepository = &QuilvoDocumentController::makeExampleRepository;
    controller->onFirstDocumentAdded = [this] {
        // Tests the pointer instead of calling welcome(), which would make the window merely to
        // hide it.
        if (m_welcome)
            m_welcome->window()->hide();
    };
    // The welcome window comes back once the last repository window is gone and nothing else is shown.
    controller->onLastDocumentRemoved = [this] { showWelcomeWindowWhenNothingIsLeft(); };

    // A later call with another controller must not add the actions twice. The existing ones look
    // the controller up when triggered, so they follow the change and do nothing while it is null.
    if (m_hasDocumentActions)
        return;
    m_hasDocumentActions = true;
    const auto add = [this](const QString& title, QKeySequence::StandardKey shortcut,
                            void (QuilvoDocumentController::*member)()) {
        auto* action = new QAction(title, this);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, [this, member] {
            if (m_documentController)
                (m_documentController->*member)();
        });
        // Each action goes to the front, so adding Open and then New leaves New, Open and then the
        // actions made in the constructor.
        m_menuActions.prepend(action);
        return action;
    };
    m_actions.openDocument = add(QStringLiteral("Open\u2026"), QKeySequence::Open, &QuilvoDocumentController::openDocument);
    m_actions.newDocument = add(QStringLiteral("New\u2026"), QKeySequence::New, &QuilvoDocumentController::newDocument);
}

QList<QWidget*> QuilvoApplication::visibleUserWindows(const QList<QWidget*>& windows)
{
    QList<QWidget*> visible;
    for (QWidget* window : windows) {
        // Qt counts a minimised window as visible, so one is enough to keep the program from
        // seeming windowless.
        if (window->isVisible()
            && (hasTitleBarOrCloseButton(window) || qobject_cast<ClosableKeyAbleWindow*>(window)))
            visible.append(window);
    }
    return visible;
}

QList<QWidget*> QuilvoApplication::visibleUserWindows()
{
    return visibleUserWindows(QApplication::topLevelWidgets());
}

void QuilvoApplication::showHelp()
{
    Usage::recordUserAction(Usage::trackedActionFor(Usage::TrackedCallSite::showHelp));
    openWebPage(helpPageURL);
}

void QuilvoApplication::composeFeedbackEmail()
{
    QWidget* active = QApplication::activeWindow();
    // A list of one serves as the test: an active pop-up or borderless panel drops out of it, and
    // the mail is then composed without a window.
    QWidget* window = active && !visibleUserWindows({active}).isEmpty() ? active : nullptr;
    ::composeFeedbackEmail(feedbackBody, window, m_build,
                           feedbackMailServices ? *feedbackMailServices : FeedbackMailServices::desktop());
}

void QuilvoApplication::openSandboxRepository()
{
    openExampleRepository();
}

void QuilvoApplication::showSettingsWindow()
{
    showSettingsPane(std::nullopt);
}

void QuilvoApplication::showWelcomeWindow()
{
    welcome().showWindow();
}

void QuilvoApplication::showReleaseNotes()
{
    openWebPage(releaseNotesPageURL);
}

void QuilvoApplication::openMastodonProfile()
{
    openWebPage(socialProfilePageURL);
}

// The actions belong to this object and are shared by the menus of several windows. The
// application-wide context lets a key work whichever of them has the focus; an empty key sequence
// means no shortcut.
void QuilvoApplication::makeMenuActions()
{
    const auto add = [this](const QString& title, const QKeySequence& shortcut, void (QuilvoApplication::*member)()) {
        auto* action = new QAction(title, this);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, member);
        m_menuActions.append(action);
        return action;
    };
    m_actions.settings = add(QStringLiteral("Settings\u2026"), QKeySequence(QStringLiteral("Ctrl+,")),
                             &QuilvoApplication::showSettingsWindow);
    m_actions.showWelcome = add(QStringLiteral("Welcome to Quilvo"), QKeySequence(QStringLiteral("Shift+Ctrl+1")),
                                &QuilvoApplication::showWelcomeWindow);
    m_actions.openExample =
        add(QStringLiteral("Open Example Repository"), {}, &QuilvoApplication::openSandboxRepository);
    m_actions.help = add(QStringLiteral("Quilvo Help"), QKeySequence::HelpContents, &QuilvoApplication::showHelp);
    m_actions.releaseNotes = add(QStringLiteral("Release Notes"), {}, &QuilvoApplication::showReleaseNotes);
    m_actions.feedback = add(QStringLiteral("Send Feedback\u2026"), {}, &QuilvoApplication::composeFeedbackEmail);
    m_actions.socialProfile = add(QStringLiteral("Quilvo on Mastodon"), {}, &QuilvoApplication::openMastodonProfile);
    // Spelled out: some desktops' key schemes have no Quit key, and the menu promises Ctrl+Q everywhere.
    m_actions.quit = add(QStringLiteral("Quit Quilvo"), QKeySequence(Qt::CTRL | Qt::Key_Q), &QuilvoApplication::quit);
}

void QuilvoApplication::installMenus(QMainWindow& window)
{
    QMenuBar* bar = window.menuBar();
    if (bar->objectName().isEmpty())
        bar->setObjectName(QStringLiteral("menuBar"));
    // The menus are children of the bar and go with its window, while the shared actions in them
    // live on.
    auto* file = new QMenu(QStringLiteral("File"), bar);
    file->menuAction()->setObjectName(QStringLiteral("file"));
    // Both are null until a document controller has been set, and are then left out.
    for (QAction* action : {m_actions.newDocument, m_actions.openDocument}) {
        if (action)
            file->addAction(action);
    }
    QMenu* recent = file->addMenu(QStringLiteral("Open Recent"));
    recent->menuAction()->setObjectName(QStringLiteral("openRecent"));
    // Filling also decides whether the submenu is enabled. A disabled submenu cannot be opened, so
    // its own signal could not revive it once there are recent folders; the File menu's signal
    // does that.
    fillRecentMenu(*recent);
    connect(recent, &QMenu::aboutToShow, this, [this, recent] { fillRecentMenu(*recent); });
    // The submenu's own entry shows only whether there is anything to open; it is filled again as it opens.
    connect(file, &QMenu::aboutToShow, this, [this, recent] { fillRecentMenu(*recent); });
    file->addAction(m_actions.openExample);
    file->addAction(m_actions.showWelcome);
    file->addSeparator();
    // Unlike the shared actions, this one belongs to the window and has a window-wide shortcut.
    // With two windows open, Ctrl+W therefore closes the one with the focus and is not ambiguous
    // between them.
    auto* close = new QAction(QStringLiteral("Close Window"), &window);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, &window, [target = &window] { target->close(); });
    file->addAction(close);
    window.addAction(close);
    file->addSeparator();
    file->addAction(m_actions.settings);
    file->addSeparator();
    file->addAction(m_actions.quit);
    // Taken before File is inserted, so the first entry is the window's own. Inserting before null
    // appends, which covers a bar that is still empty.
    const QList<QAction*> windowMenus = bar->actions();
    bar->insertMenu(windowMenus.isEmpty() ? nullptr : windowMenus.first(), file);

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->menuAction()->setObjectName(QStringLiteral("help"));
    help->addAction(m_actions.help);
    help->addAction(m_actions.releaseNotes);
    help->addSeparator();
    help->addAction(m_actions.feedback);
    help->addAction(m_actions.socialProfile);
    // Shortcuts work while the menus are closed.
    window.addActions(m_menuActions);
}

void QuilvoApplication::fillRecentMenu(QMenu& menu)
{
    // Clearing deletes the earlier items, which the menu owns, along with their connections, so
    // repeated filling leaves no duplicates.
    menu.clear();
    const QList<QUrl> recents = m_documentController ? m_documentController->recentDocumentURLs() : QList<QUrl>();
    for (const QUrl& folder : recents) {
        QAction* item = menu.addAction(abbreviatingHomeFolder(folder.toLocalFile()));
        connect(item, &QAction::triggered, this, [this, folder] { openFolder(folder); });
    }
    menu.setEnabled(!recents.isEmpty());
}

void QuilvoApplication::welcomeWindowDidClose()
{
    // Without a repository window or another window of the program to come back to, nothing would be left on
    // the screen to quit from; closing the welcome window then ends the program.
    QTimer::singleShot(0, this, [this] {
        // Runs after the close has been handled, when the closed window no longer counts as
        // visible. An open document keeps the program going even if none of its windows is
        // visible.
        if (visibleUserWindows().isEmpty() && !hasOpenDocuments())
            quit();
    });
}

void QuilvoApplication::keepAWindowShown()
{
    // Only the first call installs the filter. On the application object it sees the events of all
    // objects in the main thread.
    if (std::exchange(m_keepsAWindowShown, true))
        return;
    qApp->installEventFilter(this);
}

bool QuilvoApplication::eventFilter(QObject* watched, QEvent* event)
{
    // Any window that goes (settings, an alert, a repository window) may have been the last one on the screen. A
    // spontaneous hide is the desktop's (a minimised window), and the welcome window's own going ends the program
    // instead.
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Child widgets get hide events too when their window goes; isWindow drops them, so one
        // closed window asks for one check.
        if (widget->isWindow() && !(m_welcome && widget == m_welcome->window()))
            showWelcomeWindowWhenNothingIsLeft();
    }
    // The filter only watches: the event goes on to its receiver in either case.
    return QObject::eventFilter(watched, event);
}

void QuilvoApplication::showWelcomeWindowWhenNothingIsLeft()
{
    QTimer::singleShot(0, this, [this] {
        // The conditions are read when the timer fires, so a window opened in the same step as
        // another closed is counted. Several hides may queue several checks; once the first has
        // brought up the welcome window, the later ones find it visible and do nothing.
        if (!m_ending && !hasOpenDocuments() && visibleUserWindows().isEmpty())
            welcome().showWindow();
    });
}

bool QuilvoApplication::hasOpenDocuments() const
{
    return m_documentController && !m_documentController->documents().empty();
}

void QuilvoApplication::quit()
{
    // Every document may hold the quit: a paused rewrite is aborted only when its window's question says so.
    if (!m_documentController) {
        endProgram();
        return;
    }
    // The answer may come after this object is gone, hence the guarded pointer. If one document
    // refuses, allClosed is false and the program goes on.
    m_documentController->closeAllDocuments([application = QPointer<QuilvoApplication>(this)](bool allClosed) {
        if (allClosed && application)
            application->endProgram();
    });
}

void QuilvoApplication::endProgram()
{
    // Asked before anything is marked as ending: on false the program goes on with m_ending still
    // unset, so the welcome window can still appear when no other window is left.
    if (stopTakingRequests && !stopTakingRequests())
        return;
    // Set before the loop is told to end, so that windows hidden during the shutdown, or checks
    // already queued, do not bring up the welcome window.
    m_ending = true;
    if (endEventLoop) {
        endEventLoop();
        return;
    }
    // Not Qt's quit: that first closes every visible window again and gives up the quit when one stays open.
    QCoreApplication::exit(0);
}
