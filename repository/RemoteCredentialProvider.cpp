/*
 * Answers credential requests that may come from another thread by running them on the
 * application's thread, where the store is read and the login sheet shown. beginOperation
 * registers a state under the repository handle and returns an Operation that holds the session;
 * requests find the state by that handle, and destroying the Operation removes it. Each password
 * request works on a copy and writes its URL's part back under the mutex. Typed credentials wait
 * in the state until saveTypedCredentials stores them, which has to happen while the Operation
 * exists.
 */
#include "repository/RemoteCredentialProvider.h"

#include "model/QuilvoError.h"

#include <QCoreApplication>
#include <QThread>

QString remoteDescriptionForMessages(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return QStringLiteral("for remote");
    return QStringLiteral("for remote \u201C%1\u201D").arg(host);
}

void runOnMainThread(const std::function<void()>& body)
{
    QCoreApplication* application = QCoreApplication::instance();
    // On the application's own thread a blocking queued call would wait for itself forever, so the
    // body runs directly there, as it does without an application.
    if (!application || QThread::currentThread() == application->thread()) {
        body();
        return;
    }
    // Returns only when the body has finished, which is why callers may capture locals by
    // reference. The application's event loop has to be running, and the caller must not hold
    // m_mutex, because the bodies take it themselves.
    QMetaObject::invokeMethod(application, body, Qt::BlockingQueuedConnection);
}

// The handle has to be copied into m_repository before it is moved into the session, and
// m_provider set before it is dereferenced. The order in which the members are declared decides
// this, not the order written here.
RemoteCredentialProvider::Operation::Operation(std::shared_ptr<RemoteCredentialProvider> provider,
                                               GCRepository repository)
    : m_provider(std::move(provider))
    , m_repository(repository)
    , m_session(std::move(repository), *m_provider, m_provider->sshFolder)
{
}

// The body runs before the members are destroyed, so the state is gone while the session still
// exists; a request arriving then is refused.
RemoteCredentialProvider::Operation::~Operation()
{
    m_provider->endOperation(m_repository);
}

void RemoteCredentialProvider::Operation::saveTypedCredentials()
{
    m_provider->saveTypedCredentials(m_repository);
}

RemoteCredentialProvider::RemoteCredentialProvider(std::weak_ptr<RepositoryDocumentHost> document,
                                                   std::shared_ptr<CredentialStore> store)
    : m_document(std::move(document))
    , m_store(std::move(store))
{
}

std::unique_ptr<RemoteCredentialProvider::Operation>
RemoteCredentialProvider::beginOperation(const GCRepository& temporaryRepository, bool allowUserInteraction)
{
    {
        const std::lock_guard lock(m_mutex);
        // Registered before the Operation creates its session, so that even an early request finds
        // its state.
        m_asyncOperationStateByAdHocGCRepository.insert(temporaryRepository, AsyncOperationState{allowUserInteraction, {}});
    }
    // shared_from_this() throws unless a shared_ptr already owns the provider. The Operation keeps
    // the provider alive through the pointer it gets.
    return std::unique_ptr<Operation>(new Operation(shared_from_this(), temporaryRepository));
}

void RemoteCredentialProvider::endOperation(const GCRepository& repository)
{
    const std::lock_guard lock(m_mutex);
    m_asyncOperationStateByAdHocGCRepository.remove(repository);
}

std::optional<RemoteCredentialProvider::AsyncOperationState>
RemoteCredentialProvider::asyncOperationState(const GCRepository& repository) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_asyncOperationStateByAdHocGCRepository.constFind(repository);
    if (found == m_asyncOperationStateByAdHocGCRepository.cend())
        return std::nullopt;
    // A copy, so the caller can use it after the lock is released; changes to it take effect only
    // through storeRemoteState.
    return *found;
}

void RemoteCredentialProvider::storeRemoteState(const GCRepository& repository, const QUrl& url,
                                                const RemoteState& state)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_asyncOperationStateByAdHocGCRepository.find(repository);
    // When the operation has ended meanwhile, the state is dropped rather than registered anew.
    if (found != m_asyncOperationStateByAdHocGCRepository.end())
        found->remoteStateByURL.insert(url, state);
}

// Tries the store once per URL and operation, then the sheet if the operation may ask. On a
// refusal, username and password are left as they were.
bool RemoteCredentialProvider::provideCredentials(const GCRepository& repository, const QUrl& url,
                                                  const std::optional<QString>& user, QString& username,
                                                  QString& password)
{
    using Outcome = RemoteAuthenticationController::AuthenticationAttemptOutcome;
    // Without its document the request is refused: there is no one to ask and nowhere to tell.
    const std::shared_ptr<RepositoryDocumentHost> document = m_document.lock();
    if (!document)
        return false;
    const QString summary = QStringLiteral("Couldn't get credentials %1.").arg(remoteDescriptionForMessages(url));

    const std::optional<AsyncOperationState> operationState = asyncOperationState(repository);
    if (!operationState) {
        document->presentError(
            std::make_exception_ptr(QuilvoError::unexpectedState(QStringLiteral("No async operation state"))), summary);
        return false;
    }
    // Worked on as a copy, so the mutex is not held while the store or the sheet waits for the
    // user.
    RemoteState state = operationState->remoteStateByURL.value(url);
    RemoteAuthenticationController controller(url, user, *m_store);

    std::optional<Outcome> keychainOutcome;
    if (!state.hasAttemptedReadingCredentialsFromKeychain) {
        keychainOutcome = controller.readStoredCredentials(operationState->allowUserInteraction);
        // Marked even when the read failed, so that a stored password the remote refused is not
        // offered again in this operation.
        state.hasAttemptedReadingCredentialsFromKeychain = true;
    }

    // Both ways to end the request store the state first; without that the next request would
    // start over with the store.
    const auto refuse = [&] {
        storeRemoteState(repository, url, state);
        return false;
    };
    const auto answer = [&](const RemoteAuthenticationController::Credentials& credentials) {
        username = credentials.username;
        password = credentials.password;
        storeRemoteState(repository, url, state);
        return true;
    };

    if (operationState->allowUserInteraction) {
        if (keychainOutcome && keychainOutcome->credentials())
            return answer(*keychainOutcome->credentials());
        // Only a cancel stops here. A missing item or a failed read leads to the sheet if there is
        // one.
        if (keychainOutcome && keychainOutcome->isCancelledByUser())
            return refuse();
        if (RemoteLoginPresenter* presenter = document->remoteLoginPresenter()) {
            // Typed credentials from an earlier request mean that the remote asked again after
            // getting them, so the sheet shows the error and their account.
            if (state.lastUserProvidedCredentials)
                controller.setUsername(state.lastUserProvidedCredentials->username);
            const Outcome outcome =
                controller.requestCredentialsFromUser(*presenter, state.lastUserProvidedCredentials.has_value());
            if (const auto* credentials = outcome.credentials()) {
                // Kept for two later uses: filling in the sheet when the remote asks again, and
                // saveTypedCredentials. A new entry replaces the old one, so only the last one
                // typed can be saved.
                state.lastUserProvidedCredentials = *credentials;
                return answer(*credentials);
            }
            if (const auto* error = outcome.error())
                document->presentError(*error, summary);
            return refuse();
        }
    }

    // Reached when the operation may not ask or the document has no presenter. An absent outcome
    // means that an earlier request already used up the one look-up.
    if (!keychainOutcome)
        return refuse();
    if (const auto* credentials = keychainOutcome->credentials())
        return answer(*credentials);
    // Nothing found and a cancel carry no error and are refused without a message.
    if (const auto* error = keychainOutcome->error())
        document->presentError(*error, summary);
    return refuse();
}

// Refuses on every path: the alert informs the user but supplies no key for this request.
bool RemoteCredentialProvider::provideSSHCredentials(const GCRepository& repository, const QString& url,
                                                     const std::optional<QString>& user)
{
    const std::optional<AsyncOperationState> operationState = asyncOperationState(repository);
    if (!operationState || !operationState->allowUserInteraction)
        return false;
    if (const std::shared_ptr<RepositoryDocumentHost> document = m_document.lock())
        document->presentNoValidSSHKeyAlert(url, user);
    return false;
}

bool RemoteCredentialProvider::requiresPlainTextAuthenticationForURL(const GCRepository& repository,
                                                                     const QString& url,
                                                                     const std::optional<QString>& user,
                                                                     QString& username, QString& password)
{
    bool answered = false;
    // The calling thread waits here for as long as the login sheet is open.
    runOnMainThread([&] {
        try {
            answered = provideCredentials(repository, QUrl(url), user, username, password);
        } catch (...) {
            // An exception must not cross the event loop; the request is refused.
            answered = false;
        }
    });
    return answered;
}

bool RemoteCredentialProvider::requiresSSHAuthenticationForURL(const GCRepository& repository, const QString& url,
                                                               const std::optional<QString>& user, QString&,
                                                               QString&, QString&, QString&)
{
    bool answered = false;
    runOnMainThread([&] {
        try {
            answered = provideSSHCredentials(repository, url, user);
        } catch (...) {
            answered = false;
        }
    });
    return answered;
}

void RemoteCredentialProvider::saveTypedCredentials(const GCRepository& repository)
{
    // Loops over a copy, so the mutex is free while the store works.
    const std::optional<AsyncOperationState> operationState = asyncOperationState(repository);
    if (!operationState)
        return;
    for (auto entry = operationState->remoteStateByURL.cbegin(); entry != operationState->remoteStateByURL.cend();
         ++entry) {
        // Credentials that came from the store are not recorded in the state, so only typed ones
        // are written.
        if (!entry->lastUserProvidedCredentials)
            continue;
        // Each URL is saved in its own call with its own catch, so a failure for one does not keep
        // the others from being saved.
        runOnMainThread([&] {
            try {
                RemoteAuthenticationController(entry.key(), std::nullopt, *m_store)
                    .saveCredentials(*entry->lastUserProvidedCredentials, false);
            } catch (...) {
                // An item already there for the account stays; the typed credentials served this operation.
            }
        });
    }
}
