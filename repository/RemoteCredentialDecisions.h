#pragma once

#include "repository/CredentialStore.h"
#include "repository/RemoteAuthenticationController.h"
#include "repository/RepositoryDocumentHost.h"

#include <QString>
#include <QUrl>

#include <optional>

/// The credential progress of one remote URL within one remote operation.
struct RemoteCredentialProgress {
    /// The keyring was already asked for this URL during this operation.
    bool hasAttemptedReadingCredentialsFromKeychain = false;
    /// What the user last typed into the login sheet for this URL.
    std::optional<RemoteAuthenticationController::Credentials> lastUserProvidedCredentials;
};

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

/// "for remote", then the URL's host between typographic quotation marks when it has one.
QString remoteDescriptionForMessages(const QUrl& url);
