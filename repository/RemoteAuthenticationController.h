#pragma once

#include "repository/CredentialStore.h"
#include "repository/RemoteCredentialsProvider.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>
#include <variant>

class RemoteLoginPresenter;

/// Finds, asks for and saves the user name and password of one remote URL, for one credential request.
class RemoteAuthenticationController {
public:
    using Credentials = RemoteCredentials;

    /// What one attempt to get credentials gave.
    struct AuthenticationAttemptOutcome {
        struct Succeeded {
            Credentials credentials;
        };
        struct Failed {
            std::exception_ptr error;
        };
        struct NoResult { };
        struct CancelledByUser { };
        std::variant<Succeeded, Failed, NoResult, CancelledByUser> value;

        static AuthenticationAttemptOutcome succeeded(Credentials credentials) { return {Succeeded {std::move(credentials)}}; }
        static AuthenticationAttemptOutcome failed(std::exception_ptr error) { return {Failed {std::move(error)}}; }
        static AuthenticationAttemptOutcome noResult() { return {NoResult {}}; }
        static AuthenticationAttemptOutcome cancelledByUser() { return {CancelledByUser {}}; }

        /// The credentials when the attempt succeeded.
        const Credentials* credentials() const;
        /// The error when the attempt failed.
        const std::exception_ptr* error() const;
        bool isCancelledByUser() const { return std::holds_alternative<CancelledByUser>(value); }
    };

    RemoteAuthenticationController(QUrl remoteURL, std::optional<QString> username, CredentialStore& store);

    const QUrl& remoteURL() const { return m_remoteURL; }
    const std::optional<QString>& username() const { return m_username; }
    void setUsername(std::optional<QString> username) { m_username = std::move(username); }

    /// The stored item for the URL's host and port (and the user name when known); never throws.
    AuthenticationAttemptOutcome readStoredCredentials(bool allowUserInteraction) const;
    /// Stores an item for the URL's host, port, protocol and the credentials' user name, in place of every item of
    /// that host, port and account that a look-up for the URL would read: a password that worked replaces one that no
    /// longer does.
    void saveCredentials(const Credentials& credentials, bool allowUserInteraction) const;
    /// Asks with the login sheet; a sheet that could not be shown is a failure. Never throws.
    AuthenticationAttemptOutcome requestCredentialsFromUser(RemoteLoginPresenter& presenter,
                                                            bool previousAttemptFailed) const;

    /// The protocol an item saved for the URL carries: "https" or "http" for exactly those schemes.
    static std::optional<QString> itemProtocol(const QUrl& url);
    /// The port an item for the URL carries: the URL's, unless it names none or its scheme's own.
    static std::optional<int> itemPort(const QUrl& url);

private:
    QUrl m_remoteURL;
    std::optional<QString> m_username;
    CredentialStore& m_store;
};

/// Shows the login sheet for a remote on the document's window. Implemented where widgets live.
class RemoteLoginPresenter {
public:
    virtual ~RemoteLoginPresenter() = default;

    /// Runs the sheet: "Authenticate with “host”", the URL, the user name filled in, the error row shown when the
    /// previous attempt failed. Nothing when it could not be shown (another modal window is up, no window).
    virtual std::optional<RemoteAuthenticationController::AuthenticationAttemptOutcome>
    presentLogin(const QUrl& remoteURL, const QString& username, bool previousAttemptFailed) = 0;
};
