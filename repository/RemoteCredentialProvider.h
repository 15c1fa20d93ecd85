#pragma once

#include "gitkit/GCRemoteCredentials.h"
#include "gitkit/GCRepository.h"
#include "repository/CredentialStore.h"
#include "repository/RemoteAuthenticationController.h"
#include "repository/RepositoryDocumentHost.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

/// Answers the credential requests of a repository model's remote operations: the keyring once per URL and
/// operation, then the login sheet on the document's window (when the operation may ask), and saves what the
/// user typed once the operation succeeded. Requests arrive on the operation's worker thread; the keyring, the
/// sheet and the alerts run on the main thread, reached by a blocking queued call.
class RemoteCredentialProvider final : public GCCredentialDelegate,
                                       public std::enable_shared_from_this<RemoteCredentialProvider> {
public:
    /// The credential progress of one remote URL within one operation.
    struct RemoteState {
        bool hasAttemptedReadingCredentialsFromKeychain = false;
        /// What the user last typed into the login sheet for the URL.
        std::optional<RemoteAuthenticationController::Credentials> lastUserProvidedCredentials;
    };

    /// The credential state of one running remote operation.
    struct AsyncOperationState {
        /// Whether the operation may ask the user (login sheet, SSH alert, keyring prompts).
        bool allowUserInteraction = false;
        QHash<QUrl, RemoteState> remoteStateByURL;
    };

    /// The credentials of one remote operation, from before its Git call until after it; its state goes with it.
    class Operation {
    public:
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

        /// The callback state to hand to the Git call.
        GCCredentialSession& session() { return m_session; }
        /// Saves what the user typed, once per URL, after the operation succeeded; failures are ignored.
        void saveTypedCredentials();

    private:
        friend class RemoteCredentialProvider;
        Operation(std::shared_ptr<RemoteCredentialProvider> provider, GCRepository repository);

        std::shared_ptr<RemoteCredentialProvider> m_provider;
        GCRepository m_repository;
        GCCredentialSession m_session;
    };

    RemoteCredentialProvider(std::weak_ptr<RepositoryDocumentHost> document, std::shared_ptr<CredentialStore> store);

    /// Records the state of an operation on its temporary repository; the state lives as long as the result.
    std::unique_ptr<Operation> beginOperation(const GCRepository& temporaryRepository, bool allowUserInteraction);

    /// The state recorded for the repository, if an operation runs on it.
    std::optional<AsyncOperationState> asyncOperationState(const GCRepository& repository) const;

    // Main thread -----------------------------------------------------------------------------------------------

    /// Answers one plain-text request; true when `username` and `password` hold the answer.
    bool provideCredentials(const GCRepository& repository, const QUrl& url, const std::optional<QString>& user,
                            QString& username, QString& password);
    /// Writes the URL's state into the repository's operation state, when the repository has one.
    void storeRemoteState(const GCRepository& repository, const QUrl& url, const RemoteState& state);
    /// Answers an SSH request once the agent and the usual keys failed: always no, with the no-valid-key alert
    /// when the operation may ask.
    bool provideSSHCredentials(const GCRepository& repository, const QString& url, const std::optional<QString>& user);

    // GCCredentialDelegate: any thread ----------------------------------------------------------------------------

    bool requiresPlainTextAuthenticationForURL(const GCRepository& repository, const QString& url,
                                               const std::optional<QString>& user, QString& username,
                                               QString& password) override;
    bool requiresSSHAuthenticationForURL(const GCRepository& repository, const QString& url,
                                         const std::optional<QString>& user, QString& username,
                                         QString& publicKeyPath, QString& privateKeyPath, QString& passphrase) override;

    /// Where SSH key files are looked for; the user's ~/.ssh unless a test sets it.
    std::optional<QString> sshFolder;

private:
    void endOperation(const GCRepository& repository);
    void saveTypedCredentials(const GCRepository& repository);

    std::weak_ptr<RepositoryDocumentHost> m_document;
    std::shared_ptr<CredentialStore> m_store;
    mutable std::mutex m_mutex;
    QHash<GCRepository, AsyncOperationState> m_asyncOperationStateByAdHocGCRepository;
};

/// "for remote", then the URL's host between typographic quotation marks when it has one.
QString remoteDescriptionForMessages(const QUrl& url);

/// Runs the body on the main thread and returns once it ran: at once on the main thread, else by a blocking
/// queued call (the main thread must not be waiting for the caller).
void runOnMainThread(const std::function<void()>& body);
