/*
 * Answers credential requests for a remote from the stored item first and the login sheet second.
 * provideCredentials copies the URL's progress out of the model's operation state, lets
 * provideRemoteCredentials update the copy, and stores it back, so that the next request for that
 * URL in the operation knows what was already tried. A repeated request is taken as a sign of
 * refusal: the store is skipped and the sheet opens with the refused account filled in. Saving is
 * a separate step that needs no operation state.
 */
#include "repository/KeyringCredentialsProvider.h"

#include "model/QuilvoError.h"

namespace {

QString credentialsSummary(const QUrl& url)
{
    return QStringLiteral("Couldn't get credentials %1.").arg(remoteDescriptionForMessages(url));
}

}  // namespace

QString remoteDescriptionForMessages(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return QStringLiteral("for remote");
    return QStringLiteral("for remote \u201C%1\u201D").arg(host);
}

void presentMissingOperationState(RepositoryDocumentHost& document, const QUrl& url)
{
    document.presentError(
        std::make_exception_ptr(QuilvoError::unexpectedState(QStringLiteral("No async operation state"))),
        credentialsSummary(url));
}

std::optional<RemoteAuthenticationController::Credentials>
provideRemoteCredentials(RepositoryDocumentHost& document, CredentialStore& store, const QUrl& url,
                         const std::optional<QString>& user, bool allowUserInteraction,
                         RemoteCredentialProgress& progress)
{
    using Outcome = RemoteAuthenticationController::AuthenticationAttemptOutcome;
    RemoteAuthenticationController controller(url, user, store);

    std::optional<Outcome> keychainOutcome;
    if (!progress.hasAttemptedReadingCredentialsFromKeychain) {
        keychainOutcome = controller.readStoredCredentials(allowUserInteraction);
        // Set for every outcome: a stored password that the remote refuses would otherwise be read
        // and returned again on each new request.
        progress.hasAttemptedReadingCredentialsFromKeychain = true;
    }

    // Kept because a later request no longer reads the store, yet has to name the account that was
    // refused.
    if (keychainOutcome && keychainOutcome->credentials())
        progress.storedCredentialsOffered = *keychainOutcome->credentials();

    if (allowUserInteraction) {
        if (keychainOutcome && keychainOutcome->credentials())
            return *keychainOutcome->credentials();
        // A cancel at the store's own prompt ends the request without a sheet. An item not found
        // and a failed read both go on to the sheet, and the read error is then not shown.
        if (keychainOutcome && keychainOutcome->isCancelledByUser())
            return std::nullopt;
        if (RemoteLoginPresenter* presenter = document.remoteLoginPresenter()) {
            // Typed or stored, credentials asked for again were refused: the sheet says so and keeps the account.
            const std::optional<RemoteAuthenticationController::Credentials>& refused = progress.lastUserProvidedCredentials
                ? progress.lastUserProvidedCredentials
                : progress.storedCredentialsOffered;
            // Takes the place of the user name that came with the request, so the sheet opens with
            // the account last tried.
            if (refused)
                controller.setUsername(refused->username);
            const Outcome outcome = controller.requestCredentialsFromUser(*presenter, refused.has_value());
            if (const auto* credentials = outcome.credentials()) {
                progress.lastUserProvidedCredentials = *credentials;
                return *credentials;
            }
            // A cancelled sheet carries no error, so it ends in a refusal without a message.
            if (const auto* error = outcome.error())
                document.presentError(*error, credentialsSummary(url));
            return std::nullopt;
        }
    }

    // Without interaction, or without a window to ask on: the keyring's answer is the last word.
    if (!keychainOutcome)
        return std::nullopt;
    if (const auto* credentials = keychainOutcome->credentials())
        return *credentials;
    if (const auto* error = keychainOutcome->error())
        document.presentError(*error, credentialsSummary(url));
    return std::nullopt;
}

void presentSSHAuthenticationFailure(RepositoryDocumentHost& document, bool allowUserInteraction, const QString& url,
                                     const std::optional<QString>& user)
{
    if (allowUserInteraction)
        document.presentNoValidSSHKeyAlert(url, user);
}

KeyringCredentialsProvider::KeyringCredentialsProvider(std::shared_ptr<CredentialStore> store)
    : m_store(std::move(store))
{
}

std::optional<RemoteCredentials> KeyringCredentialsProvider::provideCredentials(VirtualizedRepository& model,
                                                                               const GCRepository& repository,
                                                                               const QUrl& url,
                                                                               const std::optional<QString>& username)
{
    // Holding the shared pointer for the whole request keeps the document alive while a login
    // sheet is open on it.
    const std::shared_ptr<RepositoryDocumentHost> document = model.document();
    if (!document)
        return std::nullopt;
    const std::optional<VirtualizedRepository::AsyncOperationState> state = model.asyncOperationState(repository);
    if (!state) {
        presentMissingOperationState(*document, url);
        return std::nullopt;
    }
    // A URL not seen yet in this operation gives a default state, in which the store has not been
    // asked.
    RemoteCredentialProgress progress = state->remoteStateByURL.value(url);
    std::optional<RemoteCredentials> credentials =
        provideRemoteCredentials(*document, *m_store, url, username, state->allowUserInteraction, progress);
    // Stored after a refusal as well: the mark that the store was asked has to outlast this
    // request.
    model.storeRemoteState(repository, url, progress);
    return credentials;
}

void KeyringCredentialsProvider::requireSSHAuthentication(VirtualizedRepository& model, const GCRepository& repository,
                                                          const QString& url, const std::optional<QString>& username)
{
    // Unlike a password request, one without an operation state is dropped without telling the
    // document.
    const std::shared_ptr<RepositoryDocumentHost> document = model.document();
    const std::optional<VirtualizedRepository::AsyncOperationState> state = model.asyncOperationState(repository);
    if (document && state)
        presentSSHAuthenticationFailure(*document, state->allowUserInteraction, url, username);
}

void KeyringCredentialsProvider::saveCredentials(const QUrl& url, const RemoteCredentials& credentials)
{
    // No user name is passed, since the item takes it from the credentials. The store may not
    // prompt here, and a failed save leaves as an exception.
    RemoteAuthenticationController(url, std::nullopt, *m_store).saveCredentials(credentials, false);
}
