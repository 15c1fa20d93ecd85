#pragma once

#include "gitkit/GCLiveRepository.h"
#include "repository/AutomaticFetchController.h"
#include "repository/RepositoryDocumentHost.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

class MainThreadScheduler;
class NotificationCenter;
class QCloseEvent;
class QuilvoDocumentController;
class RemoteCredentialsProvider;
class RemoteLoginSheetPresenter;
class RepositoryDocument;
class RepositoryWindowController;
class VirtualizedRepository;

/// What every document of the process shares.
struct DocumentServices {
    std::shared_ptr<NotificationCenter> notificationCenter;
    std::shared_ptr<MainThreadScheduler> scheduler;
    /// Each live repository's change watcher and timer; the real ones when not set.
    std::function<GCLiveRepository::Environment()> makeLiveRepositoryEnvironment;
    /// Answers the credential requests of remote operations; every request is refused when not set.
    std::shared_ptr<RemoteCredentialsProvider> credentialsProvider;
    /// The remote work of the automatic fetch; all remotes are fetched when not set.
    AutomaticFetchController::Operation fetcher;
    /// The time of the automatic fetch's attempts.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    /// Makes the document's window; the repository window when not set.
    std::function<QWidget*(RepositoryDocument& document)> makeWindow;
    /// Shows the user's current changes in the window, after a restore.
    std::function<void(RepositoryDocument& document)> revealCurrentChanges;
    /// Gives what the allocator keeps free back to the system, once a closed document's repository is gone; the
    /// allocator's own trim when not set.
    std::function<void()> returnFreeMemory;
};

/// One repository folder opened in the program, with its model and its window. Its read runs the checks and
/// questions of opening; a document whose opening was given up closes itself from a zero timer. It saves nothing:
/// changes reach the repository through the model.
class RepositoryDocument : public QObject,
                           public RepositoryDocumentHost,
                           public std::enable_shared_from_this<RepositoryDocument> {
    Q_OBJECT
public:
    /// A request for one folder, made before that folder is opened and used by its read.
    struct Request {
        bool flag = false;
        std::optional<QUrl> url;
    };
    /// Set by File > New: initialise this folder without asking when it is not a repository.
    static Request initializationRequest;
    /// Set by the model before it reopens a folder after a failed write: restore it at once.
    static Request recoveryRestoreRequest;
    /// Whether the initialisation request is for this folder; it is then reset.
    static bool consumeInitializationRequest(const std::optional<QUrl>& folderURL);

    RepositoryDocument(DocumentServices services, QuilvoDocumentController& controller);
    ~RepositoryDocument() override;

    /// Keeps the folder and runs the read; every failure is shown by the read and ends in shouldAbortOpening.
    void readFromURL(const QUrl& folderURL);
    /// Makes the window, or schedules closing when opening was given up.
    void makeWindowControllers();
    /// Closes the window and leaves the controller.
    void close();

    const std::optional<QUrl>& folderURL() const { return m_folderURL; }
    const std::shared_ptr<VirtualizedRepository>& repository() const { return m_repository; }
    bool shouldAbortOpening() const { return m_shouldAbortOpening; }
    bool forceWindowKey() const { return m_forceWindowKey; }
    QWidget* window() const { return m_window; }
    const AutomaticFetchController& automaticFetch() const { return m_automaticFetch; }
    /// The folder's name as the texts show it, between typographic quotation marks.
    QString quotedName() const;

    /// The window became or stopped being the active window.
    void mainWindowStatusDidChange();
    /// Tells the user no SSH key worked for the remote, on the window.
    void presentNoValidSSHKeyAlert(const QString& remoteURL, const std::optional<QString>& userName) override;

    // Recovery and closing (RepositoryDocumentRecovery.cpp)

    /// Offers the journal of an unfinished write back: restore, discard or decide later. May give up the opening.
    void offerRecovery();
    /// Restores the journal at once, as the model asked when it reopened the folder after a failed write.
    void restoreFromRecoveryInfo();
    /// The names of the files a saved commit changes, as a list of at most `limit` names; nothing without any.
    std::optional<QString> describeSavedChanges(const GCCommit& commit, int limit) const;
    /// Tells that the restore succeeded, and what it kept of another program's work: the branches and the detached
    /// HEAD it left, the branches it created again.
    void showRestoreSucceededAlert(const VirtualizedRepository::RecoveryInfo& info,
                                   const VirtualizedRepository::OutsideChanges& outside);
    /// Asks on the window whether the paused rewrite may be thrown away, and answers later; aborts nothing.
    void confirmAbortingPendingRewrite(const QString& reason, std::function<void(bool mayAbort)> completion);
    /// The edited mark shows exactly while a rewrite is paused.
    void updateChangeCount();
    /// Answers, possibly later, whether the document may close: with a paused rewrite only once the user chose to
    /// abort it and it was aborted.
    void canClose(std::function<void(bool mayClose)> answer);
    /// Asks, possibly later, whether the document may close, and aborts nothing: yes at once without a paused
    /// rewrite, otherwise the answer to the window's "Abort rewrite?" question.
    void confirmClosing(std::function<void(bool mayAbort)> answer);
    /// Aborts the paused rewrite, if any, so that the document can close; a failure is shown and answers false.
    bool abortPausedRewriteForClosing();
    bool hasPausedRewrite() const;

    // RepositoryDocumentHost
    std::shared_ptr<UndoManager> undoManager() const override { return m_undoManager; }
    void presentError(const std::exception_ptr& error, const QString& summary) override;
    void presentDamageFound(const QStringList& damage) override;
    std::optional<QString> runIdentityValueAlert(const QString& message, const QString& informativeText,
                                                 const QString& buttonTitle, const QString& defaultValue) override;
    std::optional<QUrl> documentURL() const override { return m_folderURL; }
    void closeDocument() override { close(); }
    std::function<void(const QUrl& folderURL)> recoveryReopener() const override;
    /// The login sheet on the window, or nothing while there is no window.
    RemoteLoginPresenter* remoteLoginPresenter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void read();
    void offerDiscardingUnusableRecoveryInfo();
    void removeRecoveryInfoOrAbortOpening();
    /// "Discard Saved Changes": the locks the interrupted write left and the journal go; a failure gives up the opening.
    void discardSavedChangesOrAbortOpening();
    /// Restores the journal and answers what it kept of another program's work; a failure is shown, gives up the
    /// opening and answers nothing.
    std::optional<VirtualizedRepository::OutsideChanges> restoreOrAbortOpening(const VirtualizedRepository::RecoveryInfo& info);
    void revealCurrentChanges();
    /// Holds a close of the window while a paused rewrite waits for the user's answer.
    bool holdWindowClose(QCloseEvent& event);
    void abortPausedRewrite();
    std::shared_ptr<VirtualizedRepository> makeModel(bool createNew);
    /// Lets the model's reads held at opening begin once the window has been drawn on screen the first time, or at
    /// once when it is not shown.
    void releaseOpeningReadsOnceOnScreen();
    void releaseOpeningReads();

    DocumentServices m_services;
    QuilvoDocumentController& m_controller;
    std::optional<QUrl> m_folderURL;
    std::shared_ptr<VirtualizedRepository> m_repository;
    AutomaticFetchController m_automaticFetch;
    bool m_shouldAbortOpening = false;
    bool m_forceWindowKey = false;
    bool m_closed = false;
    bool m_closeConfirmed = false;
    bool m_closeCheckRunning = false;
    NotificationCenter::ObserverToken m_changeObserver;
    std::shared_ptr<UndoManager> m_undoManager;
    QPointer<QWidget> m_window;
    // The platform window whose first exposure lets the opening's reads begin; none once they have.
    QPointer<QWindow> m_exposureAwaited;
    bool m_openingReadsReleased = false;
    std::unique_ptr<RemoteLoginSheetPresenter> m_remoteLoginPresenter;
};

/// The document's repository window, attached to the document. `prepare` runs on the window before it is attached,
/// so that the panes it installs hear of each change of the repository before the window itself does.
RepositoryWindowController* makeRepositoryWindow(RepositoryDocument& document,
                                                 const std::function<void(RepositoryWindowController&)>& prepare = {});
