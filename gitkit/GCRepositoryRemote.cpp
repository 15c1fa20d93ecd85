#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteConfiguration.h"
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

GCRemoteOperationPolicy GCRepositoryDelegate::remoteOperationPolicy(const GCRepository&)
{
    return {};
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

// Operations of one remote of one repository see each other: keyed by the common Git directory, so that linked
// worktrees share it, and the remote's name.
std::string remoteKey(const GCRepository& repository, const QString& remoteName)
{
    std::string key = QDir(QString::fromUtf8(git_repository_commondir(repository.handle()))).canonicalPath().toStdString();
    return key.append(1, '\0').append(remoteName.toStdString());
}

// Lets the transports see whether the operation was cancelled, and turns a failure that cancelling caused into
// the refusal code, so that a cancelled operation ends silently. An HTTPS operation also holds the certificate
// authorities its configuration trusts.
class CancellationScope {
public:
    CancellationScope(const RemoteSession& session, const GCRemoteConfiguration& remote)
        : m_scope(session.repository.handle(),
                  [repository = session.repository, delegate = session.delegate] {
                      return delegate && delegate->shouldCancelRemoteOperation(repository);
                  },
                  session.delegate ? session.delegate->remoteOperationPolicy(session.repository) : GCRemoteOperationPolicy(),
                  remoteKey(session.repository, remote.name))
    {
        const QByteArray& url = session.pushing && !remote.pushURL.isEmpty() ? remote.pushURL : remote.url;
        if (url.toLower().startsWith("https://"))
            m_trustedCertificates.emplace(session.repository.handle());
    }
    void check(int result) const
    {
        if (result < 0 && m_scope.wentIdle())
            throw GCError(GIT_ERROR, QString::fromLatin1(GCRemoteIdleMessage));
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
        // Our sentence first; the TLS library's own words ("the SSL certificate is invalid: 0x08 - ...") follow.
        QString reason = error.message().trimmed();
        while (reason.endsWith(u'.'))
            reason.chop(1);
        throw GCError(error.code(),
                      QStringLiteral("The server's certificate is not signed by a certificate authority that Quilvo "
                                     "trusts. To trust the authority that signed it, set Git's http.sslCAInfo to the "
                                     "file of the authority's certificate, which git reads too (git config --global "
                                     "http.sslCAInfo FILE). The TLS library said: %1")
                          .arg(reason));
    }
}

// Two operations on one remote at once (two fetches, or a fetch and a push) would both lock the same
// remote-tracking references, and the second would fail on the first one's lock file: within this process they
// take turns updating them. The turn is waited for within the operation, so that cancelling it ends the wait too:
// the other one may hang on its server.
std::unique_lock<std::timed_mutex> lockRemoteTrackingReferences(const GCRepository& repository, const QString& remoteName)
{
    static std::mutex mapMutex;
    static std::map<std::string, std::timed_mutex> locks;
    std::timed_mutex* lock = nullptr;
    {
        const std::lock_guard guard(mapMutex);
        lock = &locks[remoteKey(repository, remoteName)];
    }
    std::unique_lock turn(*lock, std::defer_lock);
    while (!turn.try_lock_for(std::chrono::milliseconds(GCRemoteCancellationPollInterval))) {
        if (GCRemoteOperationScope::isCancelled())
            throw GCError(GCErrorCodeUser, QString::fromLatin1(GCRemoteCancelledMessage));
    }
    return turn;
}

// The fetch refspecs as libgit2 takes them for one operation: its remote has none of its own.
class FetchRefspecs {
public:
    explicit FetchRefspecs(const QList<QByteArray>& texts)
        : m_texts(texts)
    {
        for (const QByteArray& text : m_texts)
            m_pointers.push_back(const_cast<char*>(text.constData()));
        m_array = {m_pointers.data(), m_pointers.size()};
    }
    FetchRefspecs(const FetchRefspecs&) = delete;
    FetchRefspecs& operator=(const FetchRefspecs&) = delete;
    const git_strarray* array() const { return m_pointers.empty() ? nullptr : &m_array; }

private:
    QList<QByteArray> m_texts;
    std::vector<char*> m_pointers;
    git_strarray m_array{};
};

qsizetype fetchRemote(const GCRepository& repository, const GCRemoteConfiguration& configuration, GCFetchTagMode tagMode,
                      bool prune)
{
    if (configuration.url.isEmpty())
        throw GCError(GIT_EINVALID, QStringLiteral("malformed remote '%1' - missing fetch URL").arg(configuration.name));
    RemoteSession session{repository, repository.delegate()};
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    options.callbacks = makeCallbacks(session);
    options.prune = prune ? GIT_FETCH_PRUNE : GIT_FETCH_NO_PRUNE;
    options.download_tags = tagMode == GCFetchTagMode::unspecified ? configuration.tags : autotagOption(tagMode);
    const CancellationScope cancellation(session, configuration);
    const std::unique_lock trackingReferences = lockRemoteTrackingReferences(repository, configuration.name);
    const GCRemoteHandle remote = GCMakeRemote(repository.handle(), configuration);
    const FetchRefspecs refspecs(configuration.fetchRefspecs);
    const QByteArray reflogMessage = QStringLiteral("fetch %1").arg(configuration.name).toUtf8();
    const int result = git_remote_fetch(remote.get(), refspecs.array(), &options, reflogMessage.constData());
    session.rethrowDelegateError();
    cancellation.check(result);
    checkRemoteResult(result);
    return session.updatedTips;
}

// After a push, the remote-tracking reference of the pushed branch follows it, where a fetch refspec covers the
// branch (the first that does, as Git picks it).
void updateTrackingReferenceAfterPush(const GCRepository& repository, const GCRemoteConfiguration& configuration,
                                      const QByteArray& pushedReference, const std::optional<git_oid>& tip,
                                      RemoteSession& session)
{
    const std::optional<QByteArray> tracking = GCTrackingReferenceName(configuration, pushedReference);
    if (!tracking)
        return;
    if (tip) {
        git_reference* created = nullptr;
        GCCheck(git_reference_create(&created, repository.handle(), tracking->constData(), &*tip, 1, "update by push"));
        git_reference_free(created);
        ++session.updatedTips;
        return;
    }
    git_reference* raw = nullptr;
    const int found = git_reference_lookup(&raw, repository.handle(), tracking->constData());
    if (found == GIT_ENOTFOUND) {
        git_error_clear();
        return;
    }
    GCCheck(found);
    const GCReferenceHandle existing(raw);
    GCCheck(git_reference_delete(existing.get()));
    ++session.updatedTips;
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
    qsizetype updatedTips = 0;
    for (const QString& name : GCRemoteNames(handle()))
        updatedTips += fetchRemote(*this, GCReadRemoteConfiguration(handle(), name), tagMode, prune);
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
    return fetchRemote(*this, GCReadRemoteConfiguration(handle(), remote.name()), tagMode, prune);
}

void GCRepository::pushTipCommit(const std::optional<GCCommit>& tip, const QString& branchName, const GCRemote& remote,
                                 bool force) const
{
    const GCRemoteConfiguration configuration = GCReadRemoteConfiguration(handle(), remote.name());
    const GCRemoteHandle remoteHandle = GCMakeRemote(handle(), configuration);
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
    const CancellationScope cancellation(session, configuration);
    // Uploading needs no local lock, so pushes to two branches run side by side; only the tracking
    // reference's update takes its turn with fetches of the same remote.
    const int result = git_remote_upload(remoteHandle.get(), &refspecs, &options);
    git_remote_disconnect(remoteHandle.get());
    session.rethrowDelegateError();
    cancellation.check(result);
    // libgit2 says "not a fast-forward" in two ways (the remote's tip known locally or not): callers get one text.
    if (result == GIT_ENONFASTFORWARD)
        throw GCError(GCErrorCodeNonFastForward, QString::fromLatin1(GCNonFastForwardMessage));
    checkRemoteResult(result);
    if (!session.refusedReferences.isEmpty())
        throw GCError(GIT_ERROR, QStringLiteral("the remote refused %1").arg(session.refusedReferences.join(QStringLiteral(", "))));
    const std::unique_lock trackingReferences = lockRemoteTrackingReferences(*this, configuration.name);
    updateTrackingReferenceAfterPush(*this, configuration, QStringLiteral("refs/heads/%1").arg(branchName).toUtf8(),
                                     tip ? std::optional(GCOIDFromString(tip->SHA1())) : std::nullopt, session);
}
