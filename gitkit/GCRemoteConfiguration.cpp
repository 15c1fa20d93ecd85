/*
 * Works out, from the repository's configuration entries, which remotes exist, which URLs they use
 * and how reference names map between a remote and its tracking references. The readers walk the
 * entries through one helper, which takes them from an active read scope or from a fresh snapshot,
 * and pick out theirs by subsection. A remote read this way carries URLs that are already
 * rewritten, and its refspecs as text in configuration order. Making a libgit2 remote, mapping a
 * name either way and finding a branch's upstream build on that result. Failures of libgit2
 * surface as exceptions, while an absent mapping is an empty optional.
 */
#include "gitkit/GCRemoteConfiguration.h"

#include "gitkit/GCError.h"

#include <string_view>

namespace {

using GCRefspecHandle = std::unique_ptr<git_refspec, GCFree<git_refspec, git_refspec_free>>;

// Calls `visit(name, value)` for every entry of the repository's configuration, read now, in the order that
// `GCReadConfigurationEntries` gives them.
template <typename Visit>
void readEachEntry(git_repository* repository, Visit&& visit)
{
    // A snapshot keeps the entries consistent while they are walked, even when the configuration
    // is written meanwhile.
    git_config* rawConfig = nullptr;
    GCCheck(git_repository_config_snapshot(&rawConfig, repository));
    const GCConfigHandle config(rawConfig);
    git_config_iterator* rawIterator = nullptr;
    GCCheck(git_config_iterator_new(&rawIterator, config.get()));
    const std::unique_ptr<git_config_iterator, GCFree<git_config_iterator, git_config_iterator_free>> iterator(rawIterator);
    git_config_entry* entry = nullptr;
    int status = 0;
    // The entry belongs to the iterator and lasts only until the next step, so a visitor that
    // keeps a name or value must copy it. A key written without a value has a null pointer here
    // and is passed on as an empty view.
    while ((status = git_config_next(&entry, iterator.get())) == 0)
        visit(std::string_view(entry->name), entry->value ? std::string_view(entry->value) : std::string_view());
    // Running out of entries is the normal end; another status is a real failure and throws after
    // part of the entries were already visited.
    if (status != GIT_ITEROVER)
        GCCheck(status);
}

// The same, read once for a whole read scope on the repository.
template <typename Visit>
void forEachEntry(git_repository* repository, Visit&& visit)
{
    if (const GCConfigurationReadScope::Entries* entries = GCConfigurationReadScope::entriesOf(repository)) {
        for (const auto& [name, value] : *entries)
            visit(std::string_view(name), std::string_view(value));
        return;
    }
    // Without a scope each call takes its own snapshot, so GCUpstreamName, which walks the entries
    // twice for a real remote, then works from two reads.
    readEachEntry(repository, visit);
}

// The subsection of `name` when it is "<section>.<subsection>.<key>", else nothing.
std::optional<std::string_view> subsection(std::string_view name, std::string_view section, std::string_view key)
{
    // The 2 stands for the two dots, and equality is refused too, so a subsection that is found is
    // never empty: "remote.url" has 10 characters, not more than 6 + 3 + 2, and gives nothing.
    if (name.size() <= section.size() + key.size() + 2 || !name.starts_with(section) || name[section.size()] != '.')
        return std::nullopt;
    const std::string_view rest = name.substr(section.size() + 1);
    // The dot before the key must be there, or "remote.origin.pushurl" would pass for the key
    // "url". Only the outer dots count: "branch.a.b.merge" gives "a.b".
    if (!rest.ends_with(key) || rest[rest.size() - key.size() - 1] != '.')
        return std::nullopt;
    return rest.substr(0, rest.size() - key.size() - 1);
}

// One URL rewriting rule: the base is the subsection of the entry's name, the prefix its value.
// The entry "url.long/.insteadof" with the value "s:" turns "s:app" into "long/app".
struct Rewrite {
    QByteArray base;
    QByteArray prefix;
};

// The URL with the longest matching prefix replaced by its base (the first of equally long ones); `fallback` when no
// prefix matches.
QByteArray rewritten(const QByteArray& url, const QList<Rewrite>& rewrites, const QByteArray& fallback)
{
    const Rewrite* best = nullptr;
    for (const Rewrite& rewrite : rewrites) {
        if (url.startsWith(rewrite.prefix) && (!best || rewrite.prefix.size() > best->prefix.size()))
            best = &rewrite;
    }
    // An empty prefix matches every URL, yet counts as no match here; a longer one that matches
    // has already displaced it.
    return best && !best->prefix.isEmpty() ? best->base + url.mid(best->prefix.size()) : fallback;
}

// Throws on malformed text. The callers parse one refspec at a time, so a malformed one matters
// only when no earlier one gave the answer.
GCRefspecHandle parsedFetchRefspec(const QByteArray& text)
{
    git_refspec* raw = nullptr;
    GCCheck(git_refspec_parse(&raw, text.constData(), 1));
    return GCRefspecHandle(raw);
}

// A destination written short ("remotes/origin/*", "mine") means a reference under refs/, as libgit2 reads it.
QByteArray fullDestination(const char* destination)
{
    const QByteArray name(destination ? destination : "");
    if (name.isEmpty() || name.startsWith("refs/"))
        return name;
    // Only "remotes/" is special: "tags/x" becomes "refs/heads/tags/x".
    return (name.startsWith("remotes/") ? QByteArray("refs/") : QByteArray("refs/heads/")) + name;
}

// The name a refspec makes of another, from its source to its destination or back.
QByteArray transformedName(int (*transform)(git_buf*, const git_refspec*, const char*), const git_refspec* refspec,
                           const QByteArray& name)
{
    git_buf transformed = GIT_BUF_INIT;
    const int result = transform(&transformed, refspec, name.constData());
    // Copied and disposed of before the check, which may throw and would otherwise leak the
    // buffer.
    const QByteArray made(transformed.ptr, qsizetype(transformed.size));
    git_buf_dispose(&transformed);
    GCCheck(result);
    return made;
}

} // namespace

GCConfigurationReadScope::Entries GCReadConfigurationEntries(git_repository* repository)
{
    GCConfigurationReadScope::Entries entries;
    // Reads directly instead of through forEachEntry, which could hand back the entries of a scope
    // already open.
    readEachEntry(repository, [&](std::string_view name, std::string_view value) { entries.emplace_back(name, value); });
    return entries;
}

QStringList GCRemoteNames(git_repository* repository)
{
    QStringList result;
    forEachEntry(repository, [&](std::string_view name, std::string_view) {
        // Either key makes a remote, the same condition GCReadRemoteConfiguration sets; one with
        // only fetch refspecs is not listed. A remote with both keys is added twice, which
        // removeDuplicates undoes.
        for (const std::string_view key : {std::string_view("url"), std::string_view("pushurl")}) {
            if (const std::optional<std::string_view> remote = subsection(name, "remote", key)) {
                result.append(QString::fromUtf8(remote->data(), qsizetype(remote->size())));
                break;
            }
        }
    });
    result.sort();
    result.removeDuplicates();
    return result;
}

GCRemoteConfiguration GCReadRemoteConfiguration(git_repository* repository, const QString& name)
{
    const QByteArray remoteName = name.toUtf8();
    int valid = 0;
    GCCheck(git_remote_name_is_valid(&valid, remoteName.constData()));
    if (!valid)
        throw GCError(GCErrorCodeNotFound, QStringLiteral("'%1' is not a valid remote name.").arg(name));

    GCRemoteConfiguration remote;
    remote.name = name;
    std::optional<QByteArray> url;
    std::optional<QByteArray> pushURL;
    QList<Rewrite> insteadOf;
    QList<Rewrite> pushInsteadOf;
    const std::string_view wanted(remoteName.constData(), size_t(remoteName.size()));
    // Everything is gathered in one pass and the URLs are rewritten only afterwards, since a
    // rewriting rule may come after the remote it applies to. Later url, pushurl and tagopt
    // entries replace earlier ones, while fetch refspecs add up in order, which decides the first
    // match later.
    forEachEntry(repository, [&](std::string_view key, std::string_view value) {
        const QByteArray text(value.data(), qsizetype(value.size()));
        if (const auto base = subsection(key, "url", "insteadof"))
            insteadOf.append({QByteArray(base->data(), qsizetype(base->size())), text});
        else if (const auto pushBase = subsection(key, "url", "pushinsteadof"))
            pushInsteadOf.append({QByteArray(pushBase->data(), qsizetype(pushBase->size())), text});
        else if (subsection(key, "remote", "url") == wanted)
            url = text;
        else if (subsection(key, "remote", "pushurl") == wanted)
            pushURL = text;
        else if (subsection(key, "remote", "fetch") == wanted)
            remote.fetchRefspecs.append(text);
        else if (subsection(key, "remote", "tagopt") == wanted)
            remote.tags = text == "--no-tags" ? GIT_REMOTE_DOWNLOAD_TAGS_NONE
                : text == "--tags"            ? GIT_REMOTE_DOWNLOAD_TAGS_ALL
                                              : GIT_REMOTE_DOWNLOAD_TAGS_AUTO;
    });
    if (!url && !pushURL)
        throw GCError(GCErrorCodeNotFound, QStringLiteral("remote '%1' does not exist").arg(name));
    // A push goes where pushInsteadOf sends the URL; a push URL of its own is rewritten only by insteadOf.
    if (url && !url->isEmpty()) {
        remote.url = rewritten(*url, insteadOf, *url);
        // Stays empty when no rule matches, which tells GCMakeRemote to set no separate push URL.
        remote.pushURL = rewritten(*url, pushInsteadOf, QByteArray());
    }
    // Comes last so that a configured push URL overrides what pushInsteadOf made of the fetch URL.
    if (pushURL && !pushURL->isEmpty())
        remote.pushURL = rewritten(*pushURL, insteadOf, *pushURL);
    return remote;
}

GCRemoteHandle GCMakeRemote(git_repository* repository, const GCRemoteConfiguration& remote)
{
    // A remote with only a push URL is made with that one, since libgit2 needs a URL to create it.
    const QByteArray& url = remote.url.isEmpty() ? remote.pushURL : remote.url;
    if (url.isEmpty()) {
        throw GCError(GIT_EINVALID, QStringLiteral("malformed remote '%1' - missing fetch URL").arg(remote.name));
    }
    git_remote_create_options options = GIT_REMOTE_CREATE_OPTIONS_INIT;
    options.repository = repository;
    // The URLs were rewritten when the configuration was read; a second pass could change them
    // again. The remote also gets no fetch refspecs here, not even those in the configuration
    // passed in.
    options.flags = GIT_REMOTE_CREATE_SKIP_INSTEADOF | GIT_REMOTE_CREATE_SKIP_DEFAULT_FETCHSPEC;
    git_remote* raw = nullptr;
    GCCheck(git_remote_create_with_opts(&raw, url.constData(), &options));
    GCRemoteHandle made(raw);
    if (!remote.pushURL.isEmpty())
        GCCheck(git_remote_set_instance_pushurl(made.get(), remote.pushURL.constData()));
    return made;
}

std::optional<QByteArray> GCTrackingReferenceName(const GCRemoteConfiguration& remote, const QByteArray& referenceName)
{
    for (const QByteArray& text : remote.fetchRefspecs) {
        const GCRefspecHandle refspec = parsedFetchRefspec(text);
        if (!git_refspec_src_matches(refspec.get(), referenceName.constData()))
            continue;
        // A match without a destination is fetched but not tracked, so the search ends here even
        // if a later refspec would match.
        if (!git_refspec_dst(refspec.get()) || !*git_refspec_dst(refspec.get()))
            return std::nullopt;
        return fullDestination(transformedName(git_refspec_transform, refspec.get(), referenceName).constData());
    }
    return std::nullopt;
}

std::optional<QByteArray> GCRemoteReferenceName(const GCRemoteConfiguration& remote, const QByteArray& trackingName)
{
    for (const QByteArray& text : remote.fetchRefspecs) {
        const GCRefspecHandle refspec = parsedFetchRefspec(text);
        const char* destination = git_refspec_dst(refspec.get());
        if (!destination || !*destination)
            continue;
        // Matched as the refspec writes its destination, short or full.
        const QByteArray full = fullDestination(destination);
        const QByteArray prefix = full.left(full.size() - qsizetype(qstrlen(destination)));
        if (!trackingName.startsWith(prefix))
            continue;
        const QByteArray written = trackingName.mid(prefix.size());
        if (git_refspec_dst_matches(refspec.get(), written.constData()))
            return transformedName(git_refspec_rtransform, refspec.get(), written);
    }
    return std::nullopt;
}

std::optional<QByteArray> GCUpstreamName(git_repository* repository, const QByteArray& branchReferenceName)
{
    // Cuts 11 characters without looking at them, so the caller must pass a full name under
    // "refs/heads/".
    const QByteArray branch = branchReferenceName.mid(qsizetype(std::string_view("refs/heads/").size()));
    const std::string_view wanted(branch.constData(), size_t(branch.size()));
    QByteArray remoteName;
    QByteArray merge;
    forEachEntry(repository, [&](std::string_view key, std::string_view value) {
        if (subsection(key, "branch", "remote") == wanted)
            remoteName = QByteArray(value.data(), qsizetype(value.size()));
        else if (subsection(key, "branch", "merge") == wanted)
            merge = QByteArray(value.data(), qsizetype(value.size()));
    });
    if (remoteName.isEmpty() || merge.isEmpty())
        return std::nullopt;
    // The remote "." means this repository itself, so the merge name is already a local reference
    // and needs no mapping.
    if (remoteName == ".")
        return merge;
    // Throws when the branch names a remote that is not configured; gives nothing when no fetch
    // refspec tracks the merge name.
    return GCTrackingReferenceName(GCReadRemoteConfiguration(repository, QString::fromUtf8(remoteName)), merge);
}
