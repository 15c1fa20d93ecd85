#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class GCRepository;
class VirtualizedRepository;

/// A user name and password for a remote.
struct RemoteCredentials {
    QString username;
    QString password;
    friend bool operator==(const RemoteCredentials&, const RemoteCredentials&) = default;
};

/// Answers the credential requests of the model's remote operations (the keychain, the login sheet, the SSH alert).
/// The model is given one through its services; without one every request is refused. Every call comes on the main
/// thread while the operation's worker waits for the answer, and only while the model's document still exists.
class RemoteCredentialsProvider {
public:
    virtual ~RemoteCredentialsProvider() = default;

    /// A user name and password for an HTTP or HTTPS remote; nothing refuses, and the operation then ends with
    /// the silenced error. `repository` is the operation's temporary repository: the operation's state (whether
    /// it may ask the user, what was tried for each URL) is read with `model.asyncOperationState(repository)` and
    /// written with `model.storeRemoteState(repository, url, state)`. `username` is the one the URL names.
    virtual std::optional<RemoteCredentials> provideCredentials(VirtualizedRepository& model, const GCRepository& repository,
                                                                const QUrl& url, const std::optional<QString>& username) = 0;
    /// An SSH remote needs a key that neither the SSH agent nor the usual key files gave; the request is refused
    /// once this returns. `url` is as Git gives it ("git@host:path" included).
    virtual void requireSSHAuthentication(VirtualizedRepository& model, const GCRepository& repository,
                                          const QString& url, const std::optional<QString>& username) = 0;
    /// Saves credentials the user typed during an operation that then succeeded, without user interaction; a failure
    /// throws and is ignored.
    virtual void saveCredentials(const QUrl& url, const RemoteCredentials& credentials) = 0;
};
