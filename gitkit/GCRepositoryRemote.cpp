#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteOperationScope.h"
#include "gitkit/GCSSHTransport.h"
#include "gitkit/GCTrustedCertificates.h"
#include "gitkit/GCRepositoryDelegate.h"
#include "gitkit/GCRepositoryHandle.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <git2.h>

#include <chrono>
#include <map>
#include <mutex>

std::optional<GCPlainTextCredentials> GCRepositoryDelegate::requiresPlainTextAuthentication(const GCRepository&,
    const QString&, const std::optional<QString>&)
{
    return std::nullopt;
}

std::optional<GCSSHKeyCredentials> GCRepositoryDelegate::requiresSSHAuthentication(const GCRepository&, const QString&,
    const std::optional<QString>&)
{
    return std::nullopt;
}

std::optional<QString> GCRepositoryDelegate::shouldRejectPushNegotiation(const GCRepository&, const QHash<QString, QString>&)
{
    return std::nullopt;
}

bool GCRepositoryDelegate::shouldCancelRemoteOperation(const GCRepository&)
{
    return false;
}

namespace {

GCRepositoryDelegateSlot& delegateSlot(const std::shared_ptr<git_repository>& handle)
{
    GCRepositoryHandleDeleter* deleter = std::get_deleter<GCRepositoryHandleDeleter>(handle);
    Q_ASSERT(deleter);
    return *deleter->delegateSlot;
}

git_remote_autotag_option_t autotagOption(GCFetchTagMode mode)
{
    switch (mode) {
    case GCFetchTagMode::unspecified: return GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED;
    case GCFetchTagMode::automatic: return GIT_REMOTE_DOWNLOAD_TAGS_AUTO;
    case GCFetchTagMode::none: return GIT_REMOTE_DOWNLOAD_TAGS_NONE;
    case GCFetchTagMode::all: return GIT_REMOTE_DOWNLOAD_TAGS_ALL;
    }
    return GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED;
}

// What libgit2's callbacks of one remote call share: the repository and its delegate, and what the callbacks
// learned for the caller.
struct RemoteSession {
    GCRepository repository;
    std::shared_ptr<GCRepositoryDelegate> delegate;
    /// A push goes to the remote's push URL.
    bool pushing = false;
    qsizetype updatedTips = 0;
    QStringList refusedReferences;
    std::exception_ptr delegateError;

    // Fails the call with the delegate's own error once libgit2 has returned.
    void rethrowDelegateError() const
    {
        if (delegateError)
            std::rethrow_exception(delegateError);
    }
};

int refuseCredentials()
{
    git_error_set_str(GIT_ERROR_CALLBACK, "no credentials were given for the remote");
    return GIT_EUSER;
}

int acquireCredentials(git_credential** out, const char* url, const char* usernameFromURL, unsigned int allowedTypes,
                       void* payload)
{
    RemoteSession& session = *static_cast<RemoteSession*>(payload);
    const QString urlText = QString::fromUtf8(url);
    const std::optional<QString> user = usernameFromURL && *usernameFromURL
        ? std::optional<QString>(QString::fromUtf8(usernameFromURL))
        : std::nullopt;
    try {
        if (allowedTypes & GIT_CREDENTIAL_SSH_KEY) {
            // OpenSSH has already tried the agent and the user's keys: only the delegate is left to ask.
            const std::optional<GCSSHKeyCredentials> key = session.delegate
                ? session.delegate->requiresSSHAuthentication(session.repository, urlText, user)
                : std::nullopt;
            if (!key)
                return refuseCredentials();
            const QByteArray publicKeyPath = key->publicKeyPath.toUtf8();
            return git_credential_ssh_key_new(out, key->username.toUtf8().constData(),
                                              publicKeyPath.isEmpty() ? nullptr : publicKeyPath.constData(),
                                              key->privateKeyPath.toUtf8().constData(),
                                              key->passphrase.isEmpty() ? nullptr : key->passphrase.toUtf8().constData());
        }
        if (allowedTypes & GIT_CREDENTIAL_USERPASS_PLAINTEXT) {
            const std::optional<GCPlainTextCredentials> credentials = session.delegate
                ? session.delegate->requiresPlainTextAuthentication(session.repository, urlText, user)
                : std::nullopt;
            if (!credentials)
                return refuseCredentials();
            return git_credential_userpass_plaintext_new(out, credentials->username.toUtf8().constData(),
                                                         credentials->password.toUtf8().constData());
        }
        if (allowedTypes & GIT_CREDENTIAL_USERNAME)
            return git_credential_username_new(out, user.value_or(QStringLiteral("git")).toUtf8().constData());
    } catch (...) {
        session.delegateError = std::current_exception();
        return GIT_EUSER;
    }
    return GIT_PASSTHROUGH;
}

int countUpdatedTip(const char*, const git_oid*, const git_oid*, void* payload)
{
    ++static_cast<RemoteSession*>(payload)->updatedTips;
    return 0;
}

int negotiatePush(const git_push_update** updates, size_t count, void* payload)
{
    RemoteSession& session = *static_cast<RemoteSession*>(payload);
    if (!session.delegate)
        return 0;
    QHash<QString, QString> updatedHeads;
    for (size_t index = 0; index < count; ++index) {
        if (!git_oid_is_zero(&updates[index]->src))
            updatedHeads.insert(QString::fromUtf8(updates[index]->dst_refname), GCOIDToString(updates[index]->src));
    }
    try {
        if (const std::optional<QString> rejection = session.delegate->shouldRejectPushNegotiation(session.repository, updatedHeads)) {
            // The rejection is the error's whole message, so that the caller's own text reaches the user unchanged.
            git_error_set_str(GIT_ERROR_NET, rejection->toUtf8().constData());
            return GIT_ERROR;
        }
    } catch (...) {
        session.delegateError = std::current_exception();
        return GIT_EUSER;
    }
    return 0;
}

int recordPushStatus(const char* referenceName, const char* status, void* payload)
{
    if (status) {
        static_cast<RemoteSession*>(payload)->refusedReferences.append(
            QStringLiteral("%1 (%2)").arg(QString::fromUtf8(referenceName), QString::fromUtf8(status)));
    }
    return 0;
}

// The URL the operation reaches: a push goes to the remote's push URL.
const char* operationURL(git_remote* remote, bool pushing)
{
    return pushing && git_remote_pushurl(remote) ? git_remote_pushurl(remote) : git_remote_url(remote);
}

int createTransport(git_transport** out, git_remote* owner, void* payload)
{
    return GCCreateRemoteTransport(out, owner, operationURL(owner, static_cast<RemoteSession*>(payload)->pushing));
}

git_remote_callbacks makeCallbacks(RemoteSession& session)
{
    git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
    // No certificate check is installed: libgit2's own verification of TLS certificates stands; SSH host keys are
    // OpenSSH's to check (GCSSHTransport).
    callbacks.credentials = acquireCredentials;
    callbacks.update_tips = countUpdatedTip;
    callbacks.push_negotiation = negotiatePush;
    callbacks.push_update_reference = recordPushStatus;
    callbacks.transport = createTransport;
    callbacks.payload = &session;
    return callbacks;
}

// Lets the transports see whether the operation was cancelled, and turns a failure that cancelling caused into
// the refusal code, so that a cancelled operation ends silently. An HTTPS operation also holds the certificate
// authorities its configuration trusts.
class CancellationScope {
public:
    CancellationScope(const RemoteSession& session, git_remote* remote)
        : m_scope(session.repository.handle(), [repository = session.repository, delegate = session.delegate] {
            return delegate && delegate->shouldCancelRemoteOperation(repository);
        })
    {
        const char* url = operationURL(remote, session.pushing);
        if (url && QByteArray(url).toLower().startsWith("https://"))
            m_trustedCertificates.emplace(session.repository.handle());
    }
    void check(int result) const
    {
        if (result < 0 && GCRemoteOperationScope::isCancelled())
            throw GCError(GCErrorCodeUser, QString::fromLatin1(GCRemoteCancelledMessage));
    }

private:
    GCRemoteOperationScope m_scope;
    std::optional<GCTrustedCertificatesLease> m_trustedCertificates;
};

// An HTTPS server whose certificate no trusted authority signed: the failure also says what makes `git` and this
// program trust it. mbedTLS names its reasons in flags (0x08: not signed by a trusted authority); other TLS
// libraries give none.
bool signedByAnUntrustedAuthority(const QString& message)
{
    static const QRegularExpression flags(QStringLiteral("certificate is invalid: 0x([0-9a-fA-F]+)"));
    const QRegularExpressionMatch match = flags.match(message);
    return !match.hasMatch() || (match.captured(1).toUInt(nullptr, 16) & 0x08);
}

void checkRemoteResult(int result)
{
    try {
        GCCheck(result);
    } catch (const GCError& error) {
        if (error.code() != GIT_ECERTIFICATE || !signedByAnUntrustedAuthority(error.message()))
            throw;
        throw GCError(error.code(), error.message()
                      + QStringLiteral(". To trust the authority that signed it, set Git's http.sslCAInfo to the file "
                                       "of the authority's certificate, which git reads too (git config --global "
                                       "http.sslCAInfo FILE)"));
    }
}

GCRemoteHandle lookupRemote(git_repository* repository, const QString& name)
{
    git_remote* remote = nullptr;
    GCCheck(git_remote_lookup(&remote, repository, name.toUtf8().constData()));
    return GCRemoteHandle(remote);
}

// Two operations on one remote at once (two fetches, or a fetch and a push) would both lock the same
// remote-tracking references, and the second would fail on the first one's lock file: within this process they
// take turns updating them. Keyed by the common Git directory, so linked worktrees share the lock. The turn is
// waited for within the operation, so that cancelling it ends the wait too: the other one may hang on its server.
std::unique_lock<std::timed_mutex> lockRemoteTrackingReferences(const GCRepository& repository, git_remote* remote)
{
    static std::mutex mapMutex;
    static std::map<std::string, std::timed_mutex> locks;
    const char* name = git_remote_name(remote);
    std::string key = QDir(QString::fromUtf8(git_repository_commondir(repository.handle()))).canonicalPath().toStdString();
    key.append(1, '\0').append(name ? name : "");
    std::timed_mutex* lock = nullptr;
    {
        const std::lock_guard guard(mapMutex);
        lock = &locks[key];
    }
    std::unique_lock turn(*lock, std::defer_lock);
    while (!turn.try_lock_for(std::chrono::milliseconds(GCRemoteCancellationPollInterval))) {
        if (GCRemoteOperationScope::isCancelled())
            throw GCError(GCErrorCodeUser, QString::fromLatin1(GCRemoteCancelledMessage));
    }
    return turn;
}

qsizetype fetchRemote(const GCRepository& repository, git_remote* remote, GCFetchTagMode tagMode, bool prune)
{
    RemoteSession session{repository, repository.delegate()};
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    options.callbacks = makeCallbacks(session);
    options.prune = prune ? GIT_FETCH_PRUNE : GIT_FETCH_NO_PRUNE;
    options.download_tags = autotagOption(tagMode);
    const CancellationScope cancellation(session, remote);
    const std::unique_lock trackingReferences = lockRemoteTrackingReferences(repository, remote);
    const int result = git_remote_fetch(remote, nullptr, &options, nullptr);
    session.rethrowDelegateError();
    cancellation.check(result);
    checkRemoteResult(result);
    return session.updatedTips;
}

// The working directories of the submodules that are checked out.
QStringList checkedOutSubmodulePaths(const GCRepository& repository)
{
    QStringList paths;
    const QString workingDirectory = repository.workingDirectoryPath();
    if (workingDirectory.isEmpty())
        return paths;
    for (const QString& name : repository.listSubmoduleNames()) {
        git_submodule* raw = nullptr;
        if (git_submodule_lookup(&raw, repository.handle(), name.toUtf8().constData()) < 0)
            continue;
        const std::unique_ptr<git_submodule, decltype(&git_submodule_free)> submodule(raw, git_submodule_free);
        const QString path = QDir(workingDirectory).filePath(QString::fromUtf8(git_submodule_path(raw)));
        if (QFileInfo::exists(QDir(path).filePath(QStringLiteral(".git"))))
            paths.append(path);
    }
    return paths;
}

} // namespace

void GCRepository::setDelegate(std::weak_ptr<GCRepositoryDelegate> delegate) const
{
    GCRepositoryDelegateSlot& slot = delegateSlot(m_handle);
    const std::lock_guard lock(slot.mutex);
    slot.delegate = std::move(delegate);
}

std::shared_ptr<GCRepositoryDelegate> GCRepository::delegate() const
{
    const GCRepositoryDelegateSlot& slot = delegateSlot(m_handle);
    const std::lock_guard lock(slot.mutex);
    return slot.delegate.lock();
}

qsizetype GCRepository::fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode tagMode, bool recursive, bool prune) const
{
    git_strarray names{};
    GCCheck(git_remote_list(&names, handle()));
    QStringList remoteNames;
    for (size_t index = 0; index < names.count; ++index)
        remoteNames.append(QString::fromUtf8(names.strings[index]));
    git_strarray_dispose(&names);

    qsizetype updatedTips = 0;
    for (const QString& name : remoteNames)
        updatedTips += fetchRemote(*this, lookupRemote(handle(), name).get(), tagMode, prune);
    if (recursive) {
        for (const QString& path : checkedOutSubmodulePaths(*this)) {
            const GCRepository submodule = GCRepository::open(path);
            submodule.setDelegate(delegate());
            updatedTips += submodule.fetchDefaultRemoteBranchesFromAllRemotes(tagMode, recursive, prune);
        }
    }
    return updatedTips;
}

qsizetype GCRepository::fetchDefaultRemoteBranchesFromRemote(const GCRemote& remote, GCFetchTagMode tagMode, bool prune) const
{
    return fetchRemote(*this, lookupRemote(handle(), remote.name()).get(), tagMode, prune);
}

void GCRepository::pushTipCommit(const std::optional<GCCommit>& tip, const QString& branchName, const GCRemote& remote,
                                 bool force) const
{
    const GCRemoteHandle remoteHandle = lookupRemote(handle(), remote.name());
    // libgit2 pushes references, not commits: the tip gets a reference of its own for the length of the push.
    std::optional<QByteArray> sourceReference;
    if (tip) {
        sourceReference = QStringLiteral("refs/quilvo/push/%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)).toUtf8();
        const git_oid tipID = GCOIDFromString(tip->SHA1());
        git_reference* created = nullptr;
        GCCheck(git_reference_create(&created, handle(), sourceReference->constData(), &tipID, 0, nullptr));
        git_reference_free(created);
    }
    const auto removeSourceReference = qScopeGuard([&] {
        if (sourceReference)
            git_reference_remove(handle(), sourceReference->constData());
    });

    const QByteArray refspec = QStringLiteral("%1%2:refs/heads/%3")
                                   .arg(force ? QStringLiteral("+") : QString(),
                                        sourceReference ? QString::fromUtf8(*sourceReference) : QString(), branchName)
                                   .toUtf8();
    char* refspecText = const_cast<char*>(refspec.constData());
    const git_strarray refspecs{&refspecText, 1};

    RemoteSession session{*this, delegate()};
    session.pushing = true;
    git_push_options options = GIT_PUSH_OPTIONS_INIT;
    options.callbacks = makeCallbacks(session);
    const CancellationScope cancellation(session, remoteHandle.get());
    // Uploading needs no local lock, so pushes to two branches run side by side; only the tracking
    // reference's update takes its turn with fetches of the same remote.
    int result = git_remote_upload(remoteHandle.get(), &refspecs, &options);
    if (result == 0) {
        const std::unique_lock trackingReferences = lockRemoteTrackingReferences(*this, remoteHandle.get());
        result = git_remote_update_tips(remoteHandle.get(), &options.callbacks, 0, GIT_REMOTE_DOWNLOAD_TAGS_UNSPECIFIED, nullptr);
    }
    git_remote_disconnect(remoteHandle.get());
    session.rethrowDelegateError();
    cancellation.check(result);
    // libgit2 says "not a fast-forward" in two ways (the remote's tip known locally or not): callers get one text.
    if (result == GIT_ENONFASTFORWARD)
        throw GCError(GCErrorCodeNonFastForward, QString::fromLatin1(GCNonFastForwardMessage));
    checkRemoteResult(result);
    if (!session.refusedReferences.isEmpty())
        throw GCError(GIT_ERROR, QStringLiteral("the remote refused %1").arg(session.refusedReferences.join(QStringLiteral(", "))));
}
