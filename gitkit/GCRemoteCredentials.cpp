/*
 * Answers libgit2's requests for credentials during a remote operation. `install` points the
 * callbacks at `acquire` with the session as payload; `acquire` turns the C arguments into Qt
 * types, `answer` chooses what to offer, and `makeCredential` builds the libgit2 object from that
 * choice. The one state kept between requests is the SSH attempt count per URL, which decides what
 * is offered next. The session and its delegate have to outlive the operation, since both are held
 * by address.
 */
#include "gitkit/GCRemoteCredentials.h"

#include <QDir>
#include <QFileInfo>

#include <git2.h>

#include <array>
#include <cstring>

namespace {

// libgit2's credential kinds and ours, side by side, so that neither numbering leaks into the other.
constexpr std::array<std::pair<git_credential_t, GCCredentialType>, 7> credentialTypeTable{{
    {GIT_CREDENTIAL_USERPASS_PLAINTEXT, GCCredentialType::plainText},
    {GIT_CREDENTIAL_SSH_KEY, GCCredentialType::sshKey},
    {GIT_CREDENTIAL_SSH_CUSTOM, GCCredentialType::sshCustom},
    {GIT_CREDENTIAL_DEFAULT, GCCredentialType::defaultCredential},
    {GIT_CREDENTIAL_SSH_INTERACTIVE, GCCredentialType::sshInteractive},
    {GIT_CREDENTIAL_USERNAME, GCCredentialType::username},
    {GIT_CREDENTIAL_SSH_MEMORY, GCCredentialType::sshMemory},
}};

// Bits without a row in the table are dropped, so a request made only of such bits gives an empty
// set, which `answer` passes through.
GCCredentialTypes credentialTypes(unsigned int allowedTypes)
{
    GCCredentialTypes types;
    for (const auto& [libgit2Type, type] : credentialTypeTable) {
        if (allowedTypes & unsigned(libgit2Type))
            types |= type;
    }
    return types;
}

// An unset and an empty USER both give "git".
QString localUserName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("git") : user;
}

// Secrets leave our buffers as soon as libgit2 has its own copy.
class SecretBytes {
public:
    explicit SecretBytes(const QString& text)
        : m_bytes(text.toUtf8())
    {
    }
    ~SecretBytes() { std::memset(m_bytes.data(), 0, size_t(m_bytes.size())); }
    // Without copies `m_bytes` stays the sole owner of its buffer, so the non-const `data()` in
    // the destructor clears that buffer instead of detaching to a new one.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const char* data() const { return m_bytes.constData(); }

private:
    QByteArray m_bytes;
};

// Returns what libgit2 expects of the callback: 0 with `*out` set, GIT_PASSTHROUGH, or an error
// code. The encoded temporaries live until the end of each full expression, so their pointers hold
// for the whole call.
int makeCredential(git_credential** out, const GCCredentialAnswer& answer)
{
    if (std::holds_alternative<GCCredentialAnswer::Passthrough>(answer.value))
        return GIT_PASSTHROUGH;
    if (const auto* username = std::get_if<GCCredentialAnswer::Username>(&answer.value))
        return git_credential_username_new(out, username->username.toUtf8().constData());
    if (const auto* plainText = std::get_if<GCCredentialAnswer::PlainText>(&answer.value)) {
        const SecretBytes password(plainText->password);
        return git_credential_userpass_plaintext_new(out, plainText->username.toUtf8().constData(), password.data());
    }
    if (const auto* agent = std::get_if<GCCredentialAnswer::SSHAgent>(&answer.value))
        return git_credential_ssh_key_from_agent(out, agent->username.toUtf8().constData());
    if (const auto* key = std::get_if<GCCredentialAnswer::SSHKey>(&answer.value)) {
        const QByteArray publicKeyPath = QFile::encodeName(key->publicKeyPath);
        const SecretBytes passphrase(key->passphrase);
        return git_credential_ssh_key_new(out, key->username.toUtf8().constData(),
                                          key->publicKeyPath.isEmpty() ? nullptr : publicKeyPath.constData(),
                                          QFile::encodeName(key->privateKeyPath).constData(), passphrase.data());
    }
    // `Refuse` is the alternative with no branch above, so it ends here. The message is set first
    // because the code alone would not say why the operation stopped.
    git_error_set_str(GIT_ERROR_CALLBACK, "No credentials were given for the remote.");
    return GIT_EUSER;
}

}  // namespace

GCCredentialSession::GCCredentialSession(GCRepository repository, GCCredentialDelegate& delegate,
                                         std::optional<QString> sshFolder)
    : m_repository(std::move(repository))
    , m_delegate(delegate)
    , m_sshFolder(sshFolder ? *sshFolder : QDir::home().filePath(QStringLiteral(".ssh")))
{
}

GCCredentialAnswer GCCredentialSession::answer(const QString& url, const std::optional<QString>& userFromURL,
                                               GCCredentialTypes allowed)
{
    // Plain text wins when several kinds are allowed. It is not counted: each retry asks the
    // delegate again until it refuses.
    if (allowed.testFlag(GCCredentialType::plainText)) {
        QString username;
        QString password;
        if (!m_delegate.requiresPlainTextAuthenticationForURL(m_repository, url, userFromURL, username, password))
            return {GCCredentialAnswer::Refuse {}};
        return {GCCredentialAnswer::PlainText {username, password}};
    }
    // An empty user in the URL counts as none.
    const QString sshUsername = userFromURL && !userFromURL->isEmpty() ? *userFromURL : localUserName();
    if (allowed.testFlag(GCCredentialType::sshKey))
        return answerSSH(url, sshUsername);
    // An SSH URL without a user: libgit2 first asks who to log in as.
    if (allowed.testFlag(GCCredentialType::username))
        return {GCCredentialAnswer::Username {sshUsername}};
    return {GCCredentialAnswer::Passthrough {}};
}

// The attempt number is a position in one sequence: the agent if SSH_AUTH_SOCK is set, the key
// files, then the delegate. With an agent and two key files, attempt 0 is the agent, 1 and 2 are
// the files, 3 to 7 ask the delegate, and from 8 on the answer is a refusal.
GCCredentialAnswer GCCredentialSession::answerSSH(const QString& url, const QString& username)
{
    const int attempt = m_sshAttemptsByURL.value(url);
    if (attempt >= maximumSSHAttempts)
        return {GCCredentialAnswer::Refuse {}};
    // Counted before anything is offered, so a refusal by the delegate counts too; past the
    // maximum the count stays where it is.
    m_sshAttemptsByURL[url] = attempt + 1;

    int step = attempt;
    if (!qEnvironmentVariable("SSH_AUTH_SOCK").isEmpty()) {
        if (step == 0)
            return {GCCredentialAnswer::SSHAgent {username}};
        --step;
    }
    // The list is built anew on each attempt and indexed by position, so its order must stay the
    // same between attempts.
    const QStringList keyFiles = usualKeyFiles();
    if (step < keyFiles.size())
        return {GCCredentialAnswer::SSHKey {username, keyFiles[step] + QStringLiteral(".pub"), keyFiles[step], {}}};

    // The user name is filled in beforehand, so a delegate that only sets paths keeps it. A yes
    // without a private key path counts as a refusal.
    GCCredentialAnswer::SSHKey key{username, {}, {}, {}};
    if (!m_delegate.requiresSSHAuthenticationForURL(m_repository, url, username, key.username, key.publicKeyPath,
                                                    key.privateKeyPath, key.passphrase)
        || key.privateKeyPath.isEmpty())
        return {GCCredentialAnswer::Refuse {}};
    return {key};
}

QStringList GCCredentialSession::usualKeyFiles() const
{
    // Only keys with their public half beside them: libssh2 then offers the public key first, so a key the server
    // does not know is a refusal that lets the next one be tried, not a failure to read a protected private key.
    QStringList keyFiles;
    // The order of the names is the order in which the keys are tried.
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const QString path = QDir(m_sshFolder).filePath(QLatin1String(name));
        if (QFileInfo(path).isFile() && QFileInfo(path + QStringLiteral(".pub")).isFile())
            keyFiles.append(path);
    }
    return keyFiles;
}

int GCCredentialSession::acquire(git_credential** out, const char* url, const char* userFromURL,
                                 unsigned int allowedTypes, void* payload)
{
    auto& session = *static_cast<GCCredentialSession*>(payload);
    try {
        // A null user becomes "none given", which `answer` treats like an empty one.
        const std::optional<QString> user = userFromURL ? std::optional(QString::fromUtf8(userFromURL)) : std::nullopt;
        return makeCredential(out, session.answer(QString::fromUtf8(url), user, credentialTypes(allowedTypes)));
    } catch (const std::exception& error) {
        // Nothing may unwind through libgit2.
        git_error_set_str(GIT_ERROR_CALLBACK, error.what());
    } catch (...) {
        git_error_set_str(GIT_ERROR_CALLBACK, "Getting credentials failed.");
    }
    // Reached only after an exception; it ends the operation with the same code as a refusal, but
    // with the exception's message.
    return GIT_EUSER;
}

void GCCredentialSession::install(git_remote_callbacks& callbacks)
{
    // libgit2 hands the one payload to the other callbacks of the struct as well, so any set
    // beside this one receives the session.
    callbacks.credentials = &GCCredentialSession::acquire;
    callbacks.payload = this;
}
