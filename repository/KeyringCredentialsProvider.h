#pragma once

#include "repository/CredentialStore.h"
#include "repository/RemoteAuthenticationController.h"
#include "repository/RepositoryDocumentHost.h"
#include "repository/VirtualizedRepository.h"

#include <QString>
#include <QUrl>

#include <optional>

/// The credential progress of one remote URL within one remote operation.
using RemoteCredentialProgress = VirtualizedRepository::AsyncOperationState::RemoteState;

/// Answers one user-name-and-password request for a URL within an operation; nothing refuses. The keyring is asked
/// once per URL and operation; then, when the operation may ask, the login sheet (with the error row and the last
/// typed user name once typed credentials were refused); without interaction the answer is no. Failures are shown
/// on the document with "Couldn't get credentials for remote “host”.". `progress` is the URL's, updated.
/// Main thread.
std::optional<RemoteAuthenticationController::Credentials>
provideRemoteCredentials(RepositoryDocumentHost& document, CredentialStore& store, const QUrl& url,
                         const std::optional<QString>& user, bool allowUserInteraction,
                         RemoteCredentialProgress& progress);

/// Tells the document that a credential request came from outside any remote operation.
void presentMissingOperationState(RepositoryDocumentHost& document, const QUrl& url);

/// An SSH remote found no usable key: the document's alert when the operation may ask, nothing otherwise.
void presentSSHAuthenticationFailure(RepositoryDocumentHost& document, bool allowUserInteraction, const QString& url,
                                     const std::optional<QString>& user);

/// The model's credential requests answered from a keyring and the document's login sheet.
class KeyringCredentialsProvider final : public RemoteCredentialsProvider {
public:
    explicit KeyringCredentialsProvider(std::shared_ptr<CredentialStore> store);

    std::optional<RemoteCredentials> provideCredentials(VirtualizedRepository& model, const GCRepository& repository,
                                                        const QUrl& url, const std::optional<QString>& username) override;
    void requireSSHAuthentication(VirtualizedRepository& model, const GCRepository& repository, const QString& url,
                                  const std::optional<QString>& username) override;
    void saveCredentials(const QUrl& url, const RemoteCredentials& credentials) override;

private:
    std::shared_ptr<CredentialStore> m_store;
};

/// "for remote", then the URL's host between typographic quotation marks when it has one.
QString remoteDescriptionForMessages(const QUrl& url);
