#pragma once

#include "gitkit/GCRepository.h"

#include <QFlags>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

struct git_credential;
struct git_remote_callbacks;

/// Answers the credential requests of a remote operation. Called on the thread that runs the operation.
class GCCredentialDelegate {
public:
    virtual ~GCCredentialDelegate() = default;

    /// A user name and password for an HTTP(S) URL; false refuses, which ends the operation with -7.
    virtual bool requiresPlainTextAuthenticationForURL(const GCRepository& repository, const QString& url,
                                                       const std::optional<QString>& user, QString& username,
                                                       QString& password) = 0;
    /// Key files for an SSH URL once the agent and the usual key files failed; false refuses (-7).
    virtual bool requiresSSHAuthenticationForURL(const GCRepository& repository, const QString& url,
                                                 const std::optional<QString>& user, QString& username,
                                                 QString& publicKeyPath, QString& privateKeyPath,
                                                 QString& passphrase) = 0;
};

/// The kinds of credential a server accepts, as the operation offers them to the callback.
enum class GCCredentialType {
    plainText = 1 << 0,
    sshKey = 1 << 1,
    sshCustom = 1 << 2,
    defaultCredential = 1 << 3,
    sshInteractive = 1 << 4,
    username = 1 << 5,
    sshMemory = 1 << 6,
};
Q_DECLARE_FLAGS(GCCredentialTypes, GCCredentialType)
Q_DECLARE_OPERATORS_FOR_FLAGS(GCCredentialTypes)

/// What the callback hands back for one request.
struct GCCredentialAnswer {
    /// Ends the operation with -7.
    struct Refuse { };
    /// Lets libgit2 go on as without a callback (a kind we do not serve).
    struct Passthrough { };
    struct Username {
        QString username;
    };
    struct PlainText {
        QString username;
        QString password;
    };
    struct SSHAgent {
        QString username;
    };
    struct SSHKey {
        QString username;
        QString publicKeyPath;  // empty: derived from the private key
        QString privateKeyPath;
        QString passphrase;
    };
    std::variant<Refuse, Passthrough, Username, PlainText, SSHAgent, SSHKey> value;
};

/// The credential state of one remote operation on one repository, handed to libgit2 as the callback's payload.
/// libgit2 calls again after every refused credential, so each path ends: SSH goes through the agent, the usual
/// key files and then the delegate once per URL, and a refusal by the delegate ends the operation.
class GCCredentialSession {
public:
    /// The folder whose usual key files are tried; the user's ~/.ssh when not given.
    GCCredentialSession(GCRepository repository, GCCredentialDelegate& delegate,
                        std::optional<QString> sshFolder = std::nullopt);

    /// The answer to one request for the URL.
    GCCredentialAnswer answer(const QString& url, const std::optional<QString>& userFromURL, GCCredentialTypes allowed);

    /// How many SSH credentials were handed out (or refused) for the URL.
    int sshAttemptCount(const QString& url) const { return m_sshAttemptsByURL.value(url); }

    /// The most SSH attempts per URL, whatever the delegate answers.
    static constexpr int maximumSSHAttempts = 8;

    /// The libgit2 credential callback; `payload` is a GCCredentialSession.
    static int acquire(git_credential** out, const char* url, const char* userFromURL, unsigned int allowedTypes,
                       void* payload);
    /// Makes this session the credential callback of the callbacks (payload included).
    void install(git_remote_callbacks& callbacks);

private:
    GCCredentialAnswer answerSSH(const QString& url, const QString& username);
    QStringList usualKeyFiles() const;

    GCRepository m_repository;
    GCCredentialDelegate& m_delegate;
    QString m_sshFolder;
    QHash<QString, int> m_sshAttemptsByURL;
};
