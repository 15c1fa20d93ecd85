/*
 * Lets remote operations that need different certificate authorities take turns, since libgit2
 * keeps one setting for the whole process. A lease works out the locations it wants, joins the
 * current holders when they already match, and otherwise waits until none is left before changing
 * the setting. Destroying the lease gives up its hold and wakes the waiters. Nothing is restored
 * on release: the next lease compares against what was applied last.
 */
#include "gitkit/GCTrustedCertificates.h"

#include "gitkit/GCError.h"
#include "gitkit/GCRemoteOperationScope.h"

#include <QByteArray>
#include <QFileInfo>

#include <git2.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

struct CertificateLocations {
    QByteArray file;
    QByteArray folder;
    friend bool operator==(const CertificateLocations&, const CertificateLocations&) = default;
};

// Where distributions keep the system's bundle; libgit2 starts with the first of them on Debian.
CertificateLocations systemLocations()
{
    for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                               "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"}) {
        if (QFileInfo::exists(QString::fromLatin1(bundle)))
            return {bundle, {}};
    }
    return {};
}

std::optional<QByteArray> configuredPath(git_config* config, const char* name)
{
    git_buf value{};
    if (git_config_get_path(&value, config, name) < 0)
        return std::nullopt;
    // The buffer belongs to libgit2 and is freed next, so its bytes are copied first.
    QByteArray path(value.ptr, qsizetype(value.size));
    git_buf_dispose(&value);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// The environment wins over the configuration, as with `git`; a folder alone keeps the system's bundle beside it.
CertificateLocations wantedLocations(git_repository* repository)
{
    std::optional<QByteArray> file;
    std::optional<QByteArray> folder;
    if (!qEnvironmentVariableIsEmpty("GIT_SSL_CAINFO"))
        file = qgetenv("GIT_SSL_CAINFO");
    if (!qEnvironmentVariableIsEmpty("GIT_SSL_CAPATH"))
        folder = qgetenv("GIT_SSL_CAPATH");
    git_config* raw = nullptr;
    // The configuration is read only for what the environment left open, each of the two on its
    // own.
    if ((!file || !folder) && repository && git_repository_config_snapshot(&raw, repository) == 0) {
        const std::unique_ptr<git_config, decltype(&git_config_free)> config(raw, git_config_free);
        if (!file)
            file = configuredPath(config.get(), "http.sslCAInfo");
        if (!folder)
            folder = configuredPath(config.get(), "http.sslCAPath");
    }
    if (!file && !folder)
        return systemLocations();
    // GIT_SSL_CAPATH alone gives the system's bundle plus that folder; a file alone replaces the
    // bundle and leaves the folder empty.
    return {file.value_or(systemLocations().file), folder.value_or(QByteArray())};
}

struct TrustState {
    std::mutex mutex;
    std::condition_variable released;
    // What libgit2 was given last; it starts with the system's bundle.
    CertificateLocations applied = systemLocations();
    int holders = 0;
};

TrustState& trustState()
{
    static TrustState state;
    return state;
}

} // namespace

GCTrustedCertificatesLease::GCTrustedCertificatesLease(git_repository* repository)
{
    const CertificateLocations wanted = wantedLocations(repository);
    TrustState& state = trustState();
    std::unique_lock lock(state.mutex);
    while (state.applied != wanted && state.holders > 0) {
        if (GCRemoteOperationScope::isCancelled())
            throw GCError(GCErrorCodeUser, QString::fromLatin1(GCRemoteCancelledMessage));
        // The wait ends by itself after the poll interval, so a cancellation is noticed even when
        // no lease is released.
        state.released.wait_for(lock, std::chrono::milliseconds(GCRemoteCancellationPollInterval));
    }
    if (state.applied != wanted) {
        if (wanted.file.isEmpty() && wanted.folder.isEmpty())
            throw GCError(-1, QStringLiteral("no certificate authorities to trust were found"));
        GCCheck(git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, wanted.file.isEmpty() ? nullptr : wanted.file.constData(),
                                 wanted.folder.isEmpty() ? nullptr : wanted.folder.constData()));
        state.applied = wanted;
    }
    // Counted last: a constructor that throws runs no destructor, so a hold taken earlier would
    // never be given back.
    ++state.holders;
}

GCTrustedCertificatesLease::~GCTrustedCertificatesLease()
{
    TrustState& state = trustState();
    {
        const std::lock_guard lock(state.mutex);
        --state.holders;
    }
    // All are woken, because waiters may want different locations and each must check again.
    state.released.notify_all();
}
