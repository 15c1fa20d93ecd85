#pragma once

#include "gitkit/GCRemoteOperationScope.h"

#include <QHash>
#include <QString>

#include <optional>

class GCRepository;

/// A user name and password for an HTTP or HTTPS remote.
struct GCPlainTextCredentials {
    QString username;
    QString password;
    friend bool operator==(const GCPlainTextCredentials&, const GCPlainTextCredentials&) = default;
};

/// A key pair for an SSH remote; an empty public key path lets libgit2 derive it from the private key.
struct GCSSHKeyCredentials {
    QString username;
    QString publicKeyPath;
    QString privateKeyPath;
    QString passphrase;
    friend bool operator==(const GCSSHKeyCredentials&, const GCSSHKeyCredentials&) = default;
};

/// Hears from a repository while it fetches or pushes. Every call comes on the thread that runs the remote
/// operation, while that operation waits for the answer. A method that throws ends the operation with its error.
class GCRepositoryDelegate {
public:
    virtual ~GCRepositoryDelegate() = default;

    /// A user name and password for the URL (`user` is the one the URL names); nothing refuses, and the
    /// operation fails with code -7.
    virtual std::optional<GCPlainTextCredentials> requiresPlainTextAuthentication(const GCRepository& repository,
        const QString& url, const std::optional<QString>& user);
    /// An SSH key for the URL, asked once OpenSSH found none that the server accepts (agent, configured and usual key
    /// files); nothing refuses, and the
    /// operation fails with code -7.
    virtual std::optional<GCSSHKeyCredentials> requiresSSHAuthentication(const GCRepository& repository,
        const QString& url, const std::optional<QString>& user);
    /// Asked before a push sends anything, with the remote's current tip of each reference the push updates (full
    /// reference name to SHA-1; a reference the remote lacks is absent). A text rejects the push and becomes its
    /// error's message; nothing lets it go on.
    virtual std::optional<QString> shouldRejectPushNegotiation(const GCRepository& repository,
        const QHash<QString, QString>& updatedHeads);
    /// Asked often while the operation waits for the remote; yes stops it at once (an SSH child is ended) and the
    /// operation fails with code -7.
    virtual bool shouldCancelRemoteOperation(const GCRepository& repository);
    /// Asked as the operation starts on each remote: whether it gives way to the other operations of that remote
    /// and how long it waits for a silent one. By default it gives way to none and waits as long as the server holds.
    virtual GCRemoteOperationPolicy remoteOperationPolicy(const GCRepository& repository);
};
