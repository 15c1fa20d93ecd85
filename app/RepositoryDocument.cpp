/*
 * Opens one repository folder, shows it in a window and takes both down again. readFromURL() has
 * to run first: it builds the model, puts any questions the folder's state raises, and ends either
 * with m_repository set or with m_shouldAbortOpening, which makeWindowControllers() turns into a
 * deferred close. From then on the window's events lead: its first exposure releases the reads the
 * model holds back, activation asks for a fetch, and an accepted close event ends in close().
 * Callbacks handed to the scheduler refer to the document or its controller weakly, because either
 * may be gone when they run.
 */
#include "app/RepositoryDocument.h"

#include "app/ProductLinks.h"

#include "app/QuilvoDocumentController.h"
#include "app/RemoteLoginViewController.h"
#include "gitkit/GCError.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/FreeMemoryReturn.h"
#include "toolkit/AlertHost.h"
#include "toolkit/CanPresentError.h"
#include "toolkit/IdentityValueAlert.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

namespace {

using namespace std::chrono_literals;

constexpr MainThreadScheduler::Duration pendingOperationWarningDelay = 100ms;
// Upper bound on the wait for the window's first exposure; the reads begin after this time even if
// no exposure comes.
constexpr std::chrono::milliseconds openingReadsLongestHold = 2000ms;

bool sameURL(const std::optional<QUrl>& a, const std::optional<QUrl>& b)
{
    return a.has_value() == b.has_value() && (!a || a->adjusted(QUrl::StripTrailingSlash) == b->adjusted(QUrl::StripTrailingSlash));
}

// The host of an SSH remote, written as a URL ("ssh://git@host:22/path") or in the short form "git@host:path".
QString sshRemoteHost(const QString& remoteURL)
{
    if (remoteURL.contains(QStringLiteral("://")))
        return QUrl(remoteURL).host();
    // "git@host:path" is cut to "git@host" and then to "host". Field -1 is the last one, so a
    // remote without a user, "host:path", still gives "host".
    const QString beforeColon = remoteURL.section(QLatin1Char(':'), 0, 0);
    return beforeColon.section(QLatin1Char('@'), -1);
}

} // namespace

// One slot for the whole process, as is the one below: a second request made before the first is
// used replaces it.
RepositoryDocument::Request RepositoryDocument::initializationRequest;
RepositoryDocument::Request RepositoryDocument::recoveryRestoreRequest;

bool RepositoryDocument::consumeInitializationRequest(const std::optional<QUrl>& folderURL)
{
    // A request for another folder is left in place, to be found when that folder is opened.
    if (!initializationRequest.flag || !sameURL(initializationRequest.url, folderURL))
        return false;
    // Reset on use, so that one request answers one opening.
    initializationRequest = {};
    return true;
}

// The members are built from m_services and not from the parameter, which has been moved from by
// then; m_services must therefore stay declared ahead of them. The presenter gets a function
// instead of a window because the window is made later.
RepositoryDocument::RepositoryDocument(DocumentServices services, QuilvoDocumentController& controller)
    : m_services(std::move(services))
    , m_controller(controller)
    , m_automaticFetch(m_services.clock, m_services.fetcher)
    , m_undoManager(std::make_shared<UndoManager>(m_services.scheduler))
    , m_remoteLoginPresenter(std::make_unique<RemoteLoginSheetPresenter>([this] { return m_window.data(); }))
{
}

RepositoryDocument::~RepositoryDocument()
{
    if (m_services.notificationCenter)
        m_services.notificationCenter->removeObserver(m_changeObserver);
    // Does nothing if the window is already gone. After close() its deferred deletion may still be
    // pending; deleting it here first is fine, as Qt drops the events posted to a destroyed
    // object.
    delete m_window.data();
}

QString RepositoryDocument::quotedName() const
{
    const QString name = m_folderURL ? QFileInfo(m_folderURL->toLocalFile()).fileName() : QString();
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

void RepositoryDocument::readFromURL(const QUrl& folderURL)
{
    // Set before the read, since makeModel() dereferences it and the texts of the alerts name it.
    m_folderURL = folderURL;
    read();
}

// Called by read() with false to open what is there and, if that finds no repository, with true to
// create one. A failure leaves as an exception, which read() turns into an alert. The document
// must already be owned by a shared_ptr, or the model would get an empty weak reference to it.
std::shared_ptr<VirtualizedRepository> RepositoryDocument::makeModel(bool createNew)
{
    VirtualizedRepository::Services services {m_services.notificationCenter, m_services.scheduler,
        m_services.makeLiveRepositoryEnvironment ? m_services.makeLiveRepositoryEnvironment() : GCLiveRepository::Environment {},
        m_services.credentialsProvider};
    // The window comes up while the working directory is read; its changes fill in when the look ends. That look
    // and the tags' read begin once the window is on screen: on two cores they would hold it up.
    services.readsWorkingDirectoryAhead = true;
    // Has to be matched by a later call of the model's releaseOpeningReads(), which the document
    // makes once its window is exposed or the wait has run out.
    services.holdsOpeningReads = true;
    return VirtualizedRepository::make(*m_folderURL, weak_from_this(), createNew, std::move(services));
}

void RepositoryDocument::read()
{
    // Nothing to open and no name to show, so the opening is given up without an alert.
    if (!m_folderURL) {
        m_shouldAbortOpening = true;
        return;
    }
    const QString folder = m_folderURL->toLocalFile();
    const QString couldNotOpen = QStringLiteral("Couldn't open ") + quotedName();
    std::shared_ptr<VirtualizedRepository> repository;
    try {
        repository = makeModel(false);
    } catch (const GCError& error) {
        const QFileInfo gitEntry(QDir(folder).filePath(QStringLiteral(".git")));
        // Only a folder without any Git directory is offered a new repository; a damaged one hears what failed.
        if (dynamic_cast<const GCNotARepositoryError*>(&error) && !gitEntry.exists()) {
            // A matching request stands in for the user's "Initialize", so the question is
            // skipped.
            if (!consumeInitializationRequest(m_folderURL)) {
                Alert question;
                question.messageText = QStringLiteral("Initialize repository?");
                question.informativeText = quotedName()
                    + QStringLiteral(" is not a Git repository. Do you want to initialize it? Existing files will not "
                                     "be modified.");
                question.buttonTitles = {QStringLiteral("Initialize"), QStringLiteral("Cancel")};
                if (AlertHost::current().runModal(question) != Alert::firstButtonResponse) {
                    m_shouldAbortOpening = true;
                    return;
                }
            }
            // This runs inside the handler of the first failure; std::current_exception() below
            // gives the error of the creation, the innermost one being handled.
            try {
                repository = makeModel(true);
            } catch (...) {
                m_shouldAbortOpening = true;
                presentError(std::current_exception(), QStringLiteral("Couldn't initialize ") + quotedName());
                return;
            }
            // Makes makeWindowControllers() show the new repository's window and bring it to the
            // front itself.
            m_forceWindowKey = true;
        } else {
            m_shouldAbortOpening = true;
            // Decides only which message is shown: the opening has already been given up. The
            // model is asked for only when no "shallow" file lies in the .git directory.
            if (QFileInfo::exists(QDir(gitEntry.filePath()).filePath(QStringLiteral("shallow")))
                || GCRepository::isShallowRepositoryAt(folder))
                presentError(std::make_exception_ptr(QuilvoError::notImplemented(QStringLiteral("Opening shallow clones"))),
                             couldNotOpen);
            else
                presentError(std::current_exception(), couldNotOpen);
            return;
        }
    } catch (...) {
        m_shouldAbortOpening = true;
        presentError(std::current_exception(), couldNotOpen);
        return;
    }

    // The model was made without an error but is still refused. It is held only by the local
    // variable so far, so returning drops it.
    if (repository->liveRepository().isBare()) {
        presentError(std::make_exception_ptr(QuilvoError::notImplemented(QStringLiteral("Opening bare repositories"))),
                     couldNotOpen);
        m_shouldAbortOpening = true;
        return;
    }

    // Damage is reported without giving up the opening: what could be read is still shown.
    if (const QStringList damage = repository->takeDamageFound(); !damage.isEmpty())
        presentDamageFound(damage);

    // The file's presence is enough to ask; its contents are not looked at.
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git/info/sparse-checkout")))) {
        Alert question;
        question.messageText = QStringLiteral("Sparse checkout is not supported");
        question.informativeText = quotedName()
            + QStringLiteral(" seems to be using sparse checkouts. Quilvo has not been tested in this situation, and "
                             "making changes might have unexpected results.");
        question.buttonTitles = {QStringLiteral("Open Anyway"), QStringLiteral("Cancel")};
        // Pressing Return must not accept the risk by accident; "Open Anyway" has to be chosen
        // deliberately.
        question.returnChoosesFirstButton = false;
        if (AlertHost::current().runModal(question) != Alert::firstButtonResponse) {
            m_shouldAbortOpening = true;
            return;
        }
    }

    // Set before the recovery steps, which are passed no model and work on the document's own.
    m_repository = repository;
    if (recoveryRestoreRequest.flag && sameURL(recoveryRestoreRequest.url, m_folderURL)) {
        // Reset before the restore runs, so that a later opening of the folder offers recovery
        // instead of restoring unasked.
        recoveryRestoreRequest = {};
        restoreFromRecoveryInfo();
    } else {
        offerRecovery();
    }
    // Either recovery step may have given up the opening. The model is dropped here, so the close
    // that follows finds none to release.
    if (m_shouldAbortOpening) {
        m_repository.reset();
        return;
    }
    try {
        m_repository->releaseCaptureReferencesNoJournalNames();
    } catch (...) {
        // What a killed write left keeps only objects alive; the opening goes on, and the next one tries again.
    }

    // The working directory's .gitattributes as the file is: the look at the working directory that would hold it is
    // still under way as the window opens, and so is the read of the stage.
    if (m_repository->liveRepository().attributesFileUsesGitLFS()) {
        // A notice only: its answer is ignored and the opening goes on.
        Alert notice;
        notice.style = Alert::Style::Informational;
        notice.messageText = QStringLiteral("Git\u00A0LFS is not fully supported");
        notice.informativeText = QStringLiteral("Quilvo has not been fully tested with Git\u00A0LFS. Manipulating "
                                                "branches in ")
            + quotedName() + QStringLiteral(" might result in unexpected changes.");
        AlertHost::current().runModal(notice);
    }

    // The fetch learns of the model only once the opening has been accepted; it is first asked to
    // fetch when the window becomes active.
    m_automaticFetch.repository = m_repository;
    // The function holds the controller and not this document, so the warning still comes if the
    // document is closed within the delay.
    m_services.scheduler->schedule(pendingOperationWarningDelay,
                                   [controller = QPointer<QuilvoDocumentController>(&m_controller)] {
                                       if (controller)
                                           controller->warnAboutPendingGitOperations();
                                   });
}

void RepositoryDocument::makeWindowControllers()
{
    if (m_shouldAbortOpening) {
        // close() removes this document from its controller, so it waits for a later turn instead
        // of running beneath the caller.
        m_services.scheduler->schedule(MainThreadScheduler::Duration{0},
                                       [document = weak_from_this()] {
                                           if (const auto strong = document.lock())
                                               strong->close();
                                       });
        return;
    }
    m_window = m_services.makeWindow ? m_services.makeWindow(*this) : makeRepositoryWindow(*this);
    // Installed before the window is shown below, so that its first activation reaches
    // eventFilter().
    m_window->installEventFilter(this);
    // The observer below hears only of later changes; a rewrite already paused when the folder was
    // opened needs this first call.
    updateChangeCount();
    m_changeObserver = m_services.notificationCenter->addObserver(
        VirtualizedRepository::gitDataDidChangeNotification, m_repository.get(),
        [document = weak_from_this()](const Notification&) {
            if (const auto strong = document.lock())
                strong->updateChangeCount();
        });
    if (m_forceWindowKey) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
    // By the next turn whoever opened the document has shown its window, or is not going to.
    QMetaObject::invokeMethod(this, [this] { releaseOpeningReadsOnceOnScreen(); }, Qt::QueuedConnection);
}

void RepositoryDocument::releaseOpeningReadsOnceOnScreen()
{
    if (m_openingReadsReleased)
        return;
    // Null until the widget has a native window, which it gets when first shown. The reads are
    // held only for a window that is visible but not yet exposed; in the other cases there is no
    // frame to wait for, or it has already come.
    QWindow* platformWindow = m_window ? m_window->windowHandle() : nullptr;
    if (!platformWindow || !m_window->isVisible() || platformWindow->isExposed()) {
        releaseOpeningReads();
        return;
    }
    // Expose events go to the platform window and not to the widget, hence a second filter beside
    // the one on m_window.
    m_exposureAwaited = platformWindow;
    platformWindow->installEventFilter(this);
    // A display that never shows the window (one on a desktop not in view, say) would otherwise hold the reads
    // until something waits for them. A timer of the document's own, which goes with it.
    QTimer::singleShot(openingReadsLongestHold, this, [this] { releaseOpeningReads(); });
}

void RepositoryDocument::releaseOpeningReads()
{
    // Several exposures and the timer can each lead here; the first call does the work and the
    // others return.
    if (std::exchange(m_openingReadsReleased, true))
        return;
    if (m_exposureAwaited)
        m_exposureAwaited->removeEventFilter(this);
    m_exposureAwaited.clear();
    // The document may have been closed during the wait, which leaves no model to release.
    if (m_repository)
        m_repository->releaseOpeningReads();
}

bool RepositoryDocument::eventFilter(QObject* watched, QEvent* event)
{
    // Qt also sends Expose when a window stops being exposed, so the event alone does not prove
    // that it is on screen.
    if (watched == m_exposureAwaited && event->type() == QEvent::Expose && m_exposureAwaited->isExposed()) {
        // After this event, which draws the window's first frame.
        QMetaObject::invokeMethod(this, [this] { releaseOpeningReads(); }, Qt::QueuedConnection);
        return false;
    }
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Both events share one handler, which asks the window whether it is active.
            mainWindowStatusDidChange();
            break;
        case QEvent::Close:
            // Returning true keeps the event from the window, which therefore stays open while the
            // user's answer is awaited.
            if (holdWindowClose(static_cast<QCloseEvent&>(*event)))
                return true;
            // Closing the window closes the document, once the event is done with the window.
            m_services.scheduler->schedule(MainThreadScheduler::Duration{0}, [document = weak_from_this()] {
                if (const auto strong = document.lock())
                    strong->close();
            });
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void RepositoryDocument::close()
{
    if (m_closed)
        return;
    // Set before the teardown, so that anything it triggers which calls close() again returns at
    // once.
    m_closed = true;
    m_services.notificationCenter->removeObserver(m_changeObserver);
    if (m_window) {
        // Removed before hiding, so that the deactivation this causes no longer reaches the
        // document. The deletion is deferred because close() may have been called from one of the
        // window's own events.
        m_window->removeEventFilter(this);
        m_window->hide();
        m_window->deleteLater();
    }
    if (m_repository) {
        // The allocator keeps what a closed repository freed for later use rather than returning it. Tasks that
        // outlive the window (a fetch, a file's diff being made) may hold the model for seconds: what they free
        // then would be kept, so it is given back once the model and its handle are gone.
        std::function<void()> returnFreeMemory = m_services.returnFreeMemory;
        if (!returnFreeMemory)
            returnFreeMemory = FreeMemoryReturn::onAThread;
        // Weak, so that waiting does not keep alive what it waits for, and taken before the reset
        // below. The Git handle is watched separately because it is shared on its own and may
        // outlast the model.
        const std::weak_ptr<VirtualizedRepository> model = m_repository;
        const std::weak_ptr<git_repository> handle = m_repository->liveRepository().sharedHandle();
        FreeMemoryReturn::whenQuiet(
            m_services.scheduler, [model, handle] { return model.expired() && handle.expired(); },
            std::move(returnFreeMemory));
        m_repository.reset();
    }
    // Comes last: the controller may give up its reference to the document here, so no member
    // should be used afterwards.
    m_controller.removeDocument(*this);
}

std::function<void(const QUrl& folderURL)> RepositoryDocument::recoveryReopener() const
{
    // The returned function holds the controller and not the document, so it still works after
    // this document has closed.
    return [controller = QPointer<QuilvoDocumentController>(&m_controller)](const QUrl& folderURL) {
        if (!controller)
            return;
        // Stored before the folder is opened, because the read of that opening is what looks for
        // it.
        recoveryRestoreRequest = {true, folderURL};
        controller->openDocumentWithContentsOfURL(folderURL, true);
    };
}

void RepositoryDocument::mainWindowStatusDidChange()
{
    if (!m_repository || !m_window)
        return;
    if (m_window->isActiveWindow()) {
        // The key flag makes this run once for each change to active; further activation events
        // only ask for a fetch.
        if (!m_repository->isKey()) {
            m_repository->setIsKey(true);
            m_repository->liveRepository().flushUpdateTimer();
            m_repository->registerExternalChangesUndo();
        }
        // The fetch goes on by itself; it holds the model, not this document.
        m_automaticFetch.fetchIfNeeded();
    } else if (m_repository->isKey()) {
        // Counterpart of the activation branch: the snapshot is refreshed on leaving and the undo
        // registered on return, so the two enclose the time the window was not active.
        m_repository->setIsKey(false);
        m_repository->refreshExternalChangesUndoSnapshot();
    }
}

void RepositoryDocument::presentNoValidSSHKeyAlert(const QString& remoteURL, const std::optional<QString>& userName)
{
    if (!m_window)
        return;
    const QString host = sshRemoteHost(remoteURL);
    // "git" is the usual account of hosting services and tells the user nothing, so it is left out
    // like a missing name. With "anna" the text reads: with “host” as “anna” was found.
    const QString userPart = !userName || *userName == QStringLiteral("git")
        ? QString()
        : QStringLiteral(" as \u201C%1\u201D").arg(*userName);
    Alert alert;
    alert.messageText = QStringLiteral("No valid SSH key found");
    // Both values go into one arg() call, which replaces them in a single pass; a "%2" inside the
    // host would stay as it is.
    alert.informativeText =
        QStringLiteral("The operation could not be completed because no SSH key for authenticating with \u201C%1\u201D%2 "
                       "was found.\n\nPlease ensure a recognized key is properly configured in your ~/.ssh folder, or "
                       "configure your SSH agent for use with Quilvo.")
            .arg(host, userPart);
    alert.link = Alert::Link{QStringLiteral("SSH authentication help \u23F5"), sshAuthenticationHelpPageURL};
    AlertHost::current().beginSheet(alert, m_window, [](int) {});
}

RemoteLoginPresenter* RepositoryDocument::remoteLoginPresenter()
{
    return m_window ? m_remoteLoginPresenter.get() : nullptr;
}

void RepositoryDocument::presentDamageFound(const QStringList& damage)
{
    presentError(std::make_exception_ptr(QuilvoError::informative(damage.join(u'\n'))),
                 QStringLiteral("Some of ") + quotedName() + QStringLiteral(" couldn't be read"));
}

void RepositoryDocument::presentError(const std::exception_ptr& error, const QString& summary)
{
    // m_window is null throughout read(), so failures of the opening are presented without a
    // window to attach to.
    CanPresentError::presentError(error, summary, m_window);
}

std::optional<QString> RepositoryDocument::runIdentityValueAlert(const QString& message, const QString& informativeText,
                                                                 const QString& buttonTitle, const QString& defaultValue)
{
    // The leading :: is needed: without it the name finds this member, which takes no window.
    return ::runIdentityValueAlert(message, informativeText, buttonTitle, defaultValue, m_window);
}

RepositoryWindowController* makeRepositoryWindow(RepositoryDocument& document,
                                                 const std::function<void(RepositoryWindowController&)>& prepare)
{
    auto* window = new RepositoryWindowController;
    if (prepare)
        prepare(*window);
    // The model is taken as it stands, so the document must have been read successfully before
    // this is called.
    RepositoryWindowController::Document content{document.folderURL(), document.repository(), {}};
    // A strong reference would keep the document alive for as long as the window holds this
    // callback. If the document is gone the answer is false, so the caller is not left waiting and
    // nothing is aborted.
    content.confirmAbortingPendingRewrite = [weakDocument = document.weak_from_this()](
                                                const QString& reason, std::function<void(bool)> answer) {
        if (const std::shared_ptr<RepositoryDocument> strong = weakDocument.lock())
            strong->confirmAbortingPendingRewrite(reason, std::move(answer));
        else
            answer(false);
    };
    window->setDocument(std::move(content));
    return window;
}
