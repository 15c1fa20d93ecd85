/*
 * Finds the reference a local branch tracks by looking up single configuration keys and mapping
 * the merge name through the remote's fetch refspecs. The branch's keys are read first, then the
 * remote's, from one snapshot, so a configuration file rewritten meanwhile cannot mix old and new
 * values. Absent settings come back from the helpers as empty results, which the main function
 * turns into "not found" errors; other libgit2 failures go through GCCheck.
 */
#include "gitkit/GCUpstreamName.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <QString>

#include <optional>
#include <vector>

namespace {

using GCRefspecHandle = std::unique_ptr<git_refspec, GCFree<git_refspec, git_refspec_free>>;

const QByteArray localBranchPrefix = QByteArrayLiteral("refs/heads/");

/// The value of the key, empty for a key without one; nothing when the key is not set.
std::optional<QByteArray> readValue(git_config* config, const QByteArray& key)
{
    // The entry is the caller's to free, so its value is copied into the byte array first.
    git_config_entry* raw = nullptr;
    const int result = git_config_get_entry(&raw, config, key.constData());
    // A missing key is an ordinary answer here; clearing the error keeps its message from being
    // taken for that of a later failure.
    if (result == GIT_ENOTFOUND) {
        git_error_clear();
        return std::nullopt;
    }
    GCCheck(result);
    QByteArray value(raw->value ? raw->value : "");
    git_config_entry_free(raw);
    return value;
}

/// Every value of the key, in the order the configuration files give them.
std::vector<QByteArray> readValues(git_config* config, const QByteArray& key)
{
    std::vector<QByteArray> values;
    // No pattern is given, so none is matched.
    const int result = git_config_get_multivar_foreach(
        config, key.constData(), nullptr,
        [](const git_config_entry* entry, void* payload) {
            // A key written without a value arrives as null and is kept as an empty string.
            // Returning 0 lets the iteration go on.
            static_cast<std::vector<QByteArray>*>(payload)->emplace_back(entry->value ? entry->value : "");
            return 0;
        },
        &values);
    if (result == GIT_ENOTFOUND) {
        git_error_clear();
        return {};
    }
    GCCheck(result);
    return values;
}

GCRefspecHandle parseFetchRefspec(const QByteArray& text)
{
    git_refspec* raw = nullptr;
    // The 1 has the text parsed as a fetch refspec; 0 would mean push.
    GCCheck(git_refspec_parse(&raw, text.constData(), 1));
    return GCRefspecHandle(raw);
}

/// The refspec as a remote uses it: a destination outside "refs/" is taken under "refs/" when it starts with
/// "remotes/", else under "refs/heads/".
GCRefspecHandle completedFetchRefspec(const QByteArray& text)
{
    GCRefspecHandle written = parseFetchRefspec(text);
    const QByteArray destination(git_refspec_dst(written.get()) ? git_refspec_dst(written.get()) : "");
    if (destination.isEmpty() || destination.startsWith("refs/"))
        return written;
    const QByteArray prefix = destination.startsWith("remotes/") ? QByteArrayLiteral("refs/") : localBranchPrefix;
    // The source does not include the leading plus, so it is put back from the force flag.
    const QByteArray completed = (git_refspec_force(written.get()) ? QByteArrayLiteral("+") : QByteArray())
        + git_refspec_src(written.get()) + ':' + prefix + destination;
    return parseFetchRefspec(completed);
}

[[noreturn]] void notFound(const QString& message)
{
    throw GCError(GCErrorCodeNotFound, message);
}

}

QByteArray GCUpstreamName(git_repository* repository, const QByteArray& branchFullName)
{
    if (!branchFullName.startsWith(localBranchPrefix))
        throw GCError(GIT_EINVALIDSPEC, QStringLiteral("Reference '%1' is not a local branch.").arg(QString::fromUtf8(branchFullName)));
    git_config* rawConfig = nullptr;
    GCCheck(git_repository_config_snapshot(&rawConfig, repository));
    const GCConfigHandle config(rawConfig);
    // "refs/heads/topic" gives the section "branch.topic", and so the keys "branch.topic.remote"
    // and "branch.topic.merge".
    const QByteArray section = "branch." + branchFullName.mid(localBranchPrefix.size());
    // A key that is unset and one that is empty both end as an empty string, and either means no
    // upstream.
    const QByteArray remote = readValue(config.get(), section + ".remote").value_or(QByteArray());
    const QByteArray merge = readValue(config.get(), section + ".merge").value_or(QByteArray());
    if (remote.isEmpty() || merge.isEmpty())
        notFound(QStringLiteral("Branch '%1' does not have an upstream.").arg(QString::fromUtf8(branchFullName)));
    // This comes before the checks on the remote, because "." stands for the repository itself and
    // has no remote section.
    if (remote == ".")
        return merge;

    int valid = 0;
    GCCheck(git_remote_name_is_valid(&valid, remote.constData()));
    if (!valid)
        throw GCError(GIT_EINVALIDSPEC, QStringLiteral("'%1' is not a valid remote name.").arg(QString::fromUtf8(remote)));
    const QByteArray remoteSection = "remote." + remote;
    // The remote exists as soon as either key is set, even to an empty value; a pushurl alone is
    // enough.
    if (!readValue(config.get(), remoteSection + ".url") && !readValue(config.get(), remoteSection + ".pushurl"))
        notFound(QStringLiteral("Remote '%1' does not exist.").arg(QString::fromUtf8(remote)));
    for (const QByteArray& text : readValues(config.get(), remoteSection + ".fetch")) {
        const GCRefspecHandle refspec = completedFetchRefspec(text);
        if (!git_refspec_src_matches(refspec.get(), merge.constData()))
            continue;
        git_buf transformed = GIT_BUF_INIT;
        const int result = git_refspec_transform(&transformed, refspec.get(), merge.constData());
        // The name is copied and the buffer released before the result is checked, so a throw
        // leaves nothing allocated.
        const QByteArray name(transformed.ptr, qsizetype(transformed.size));
        git_buf_dispose(&transformed);
        GCCheck(result);
        return name;
    }
    notFound(QStringLiteral("Remote '%1' fetches no branch '%2'.").arg(QString::fromUtf8(remote), QString::fromUtf8(merge)));
}
