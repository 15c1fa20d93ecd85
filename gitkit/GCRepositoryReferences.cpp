// Branches, remotes, tags and HEAD.

#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCConfigurationReadScope.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCLibrary.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCReferenceCache.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRemoteConfiguration.h"
#include "gitkit/GCTag.h"

#include <git2.h>

#include <array>

namespace {

// The prefix is 11 characters long, so mid(11) of "refs/heads/main" gives the short name "main".
const QString localBranchPrefix = QStringLiteral("refs/heads/");
const QString remoteBranchPrefix = QStringLiteral("refs/remotes/");

// Runs a look-up by a name that people or files supply: a name that is not valid cannot name anything,
// so libgit2's "invalid name" becomes "not found", keeping libgit2's message.
template <typename Body>
void checkLookupByName(Body&& body)
{
    try {
        GCCheck(body());
    } catch (const GCError& error) {
        // A name such as "a..b" is refused by libgit2 before it looks for anything; callers then
        // see the same code as for a well-formed name that does not exist. Other errors pass
        // through unchanged.
        if (error.code() == GIT_EINVALIDSPEC)
            throw GCError(GCErrorCodeNotFound, error.message());
        throw;
    }
}

// The object id a reference leads to, following symbolic references.
git_oid resolvedTarget(git_reference* reference)
{
    // The id is copied in both branches, because libgit2's pointer is valid no longer than its
    // reference, and the resolved one is freed on return.
    if (git_reference_type(reference) == GIT_REFERENCE_DIRECT)
        return *git_reference_target(reference);
    git_reference* raw = nullptr;
    GCCheck(git_reference_resolve(&raw, reference));
    const GCReferenceHandle resolved(raw);
    return *git_reference_target(resolved.get());
}

// The remote a tracking branch belongs to: the longest remote name that prefixes it, else its first component.
QString remoteNameFor(const QString& shortName, const QStringList& remotes)
{
    QString best;
    for (const QString& remote : remotes) {
        // The slash keeps a remote "or" from claiming "origin/main", and the size test lets the
        // longer match win whatever the list order: with remotes "team" and "team/fork",
        // "team/fork/main" belongs to "team/fork". If no remote matches, "gone/main" yields
        // "gone".
        if (remote.size() > best.size() && shortName.startsWith(remote + u'/'))
            best = remote;
    }
    return best.isEmpty() ? shortName.section(u'/', 0, 0) : best;
}

}

bool GCRepository::isValidReferenceName(const QString& name)
{
    // No repository is used here, so none need have been opened before; libgit2 has to be
    // initialized before its first call.
    GCInitializeLibrary();
    int valid = 0;
    // This wants a full name: "refs/heads/main" is valid but "main" is not, as libgit2 accepts
    // one-level names only in capitals and underscores, like HEAD. An invalid name sets `valid` to
    // 0 and is not an error.
    GCCheck(git_reference_name_is_valid(&valid, name.toUtf8().constData()));
    return valid != 0;
}

GCLocalBranch GCRepository::findLocalBranchWithName(const QString& name) const
{
    git_reference* raw = nullptr;
    // `name` is the short form, without "refs/heads/". The look-up goes to libgit2 and not to the
    // reference cache, and the full name is then read back from the reference found.
    checkLookupByName([&] { return git_branch_lookup(&raw, handle(), name.toUtf8().constData(), GIT_BRANCH_LOCAL); });
    const GCReferenceHandle reference(raw);
    return GCLocalBranch(m_handle, QString::fromUtf8(git_reference_name(reference.get())), GCOIDBytes(resolvedTarget(reference.get())));
}

GCRemoteBranch GCRepository::findRemoteBranchWithName(const QString& name) const
{
    git_reference* raw = nullptr;
    // The short form of a remote branch includes the remote, as in "origin/main".
    checkLookupByName([&] { return git_branch_lookup(&raw, handle(), name.toUtf8().constData(), GIT_BRANCH_REMOTE); });
    const GCReferenceHandle reference(raw);
    const QString fullName = QString::fromUtf8(git_reference_name(reference.get()));
    return GCRemoteBranch(m_handle, fullName, GCOIDBytes(resolvedTarget(reference.get())),
        remoteNameFor(fullName.mid(remoteBranchPrefix.size()), GCRemoteNames(handle())));
}

namespace {

// The references under the prefix that point at an object, in name order, from the repository's reference cache,
// until `add` answers false. A symbolic branch ("origin/HEAD") has no tip of its own.
template <typename Add>
void forEachDirectReference(const std::shared_ptr<git_repository>& repository, const QString& prefix, Add&& add)
{
    // Held for the whole loop, since the iterators point into it.
    const auto references = GCCurrentReferences(repository);
    // Names are sorted, so those sharing the prefix sit next to each other: lower_bound jumps to
    // the first of them, and the loop ends at the first name without the prefix.
    for (auto reference = references->lower_bound(prefix);
         reference != references->end() && reference->first.startsWith(prefix); ++reference) {
        // An entry without an object is skipped without calling `add`, so it neither stops the
        // walk nor counts in hasLocalBranches.
        if (reference->second.object && !add(reference->first, *reference->second.object))
            return;
    }
}

}

std::vector<GCLocalBranch> GCRepository::listLocalBranches() const
{
    std::vector<GCLocalBranch> branches;
    forEachDirectReference(m_handle, QStringLiteral("refs/heads/"), [&](const QString& fullName, const std::array<unsigned char, 20>& tip) {
        branches.emplace_back(m_handle, fullName, tip);
        return true;
    });
    // In reference-name order already.
    return branches;
}

std::vector<GCLocalBranch> GCRepository::listLocalBranchesNamed(const QStringList& names) const
{
    const QString prefix = QStringLiteral("refs/heads/");
    // One look at the cache serves all the names, so the answers agree with each other.
    const auto references = GCCurrentReferences(m_handle);
    QStringList fullNames;
    for (const QString& name : names)
        fullNames.append(prefix + name);
    // Sorting the full names gives the same order as listLocalBranches, and a name asked for twice
    // appears once: "main", "dev", "main" becomes "dev", "main".
    fullNames.sort();
    fullNames.removeDuplicates();
    std::vector<GCLocalBranch> branches;
    for (const QString& fullName : fullNames) {
        const auto reference = references->find(fullName);
        // Names that are unknown or symbolic are left out without an error, so the result can be
        // shorter than the request.
        if (reference != references->end() && reference->second.object)
            branches.emplace_back(m_handle, fullName, *reference->second.object);
    }
    return branches;
}

bool GCRepository::hasLocalBranches(std::size_t count) const
{
    std::size_t found = 0;
    // Zero is answered with true without consulting the cache. For a count of 2, the callback
    // returns true at the first branch (1 < 2) and false at the second, which ends the walk early;
    // with a single branch `found` stays at 1 and the answer is false.
    if (count > 0) {
        forEachDirectReference(m_handle, QStringLiteral("refs/heads/"),
                               [&](const QString&, const std::array<unsigned char, 20>&) { return ++found < count; });
    }
    return found >= count;
}

std::optional<quint64> GCRepository::referenceNamesVersion() const
{
    return GCCurrentReferenceNamesVersion(m_handle);
}

std::vector<GCRemoteBranch> GCRepository::listRemoteBranches() const
{
    // Read once before the walk, so that the configuration is not read again for every branch.
    const QStringList remotes = GCRemoteNames(handle());
    std::vector<GCRemoteBranch> branches;
    forEachDirectReference(m_handle, remoteBranchPrefix, [&](const QString& fullName, const std::array<unsigned char, 20>& tip) {
        branches.emplace_back(m_handle, fullName, tip, remoteNameFor(fullName.mid(remoteBranchPrefix.size()), remotes));
        return true;
    });
    // In reference-name order already.
    return branches;
}

QStringList GCRepository::listSubmoduleNames() const
{
    QStringList names;
    // The callback is a plain C function pointer and cannot capture, so the list travels through
    // the payload. Returning 0 keeps the iteration going.
    GCCheck(git_submodule_foreach(
        handle(),
        [](git_submodule*, const char* name, void* payload) {
            static_cast<QStringList*>(payload)->append(QString::fromUtf8(name));
            return 0;
        },
        &names));
    // Sorted here so that the result does not depend on the order in which libgit2 visits the
    // submodules.
    names.sort();
    return names;
}

GCCommit GCRepository::lookupTipCommitForBranch(const GCBranch& branch) const
{
    git_reference* rawReference = nullptr;
    // The reference is read anew, so the result is the branch's present tip even if it has moved
    // since `branch` was made.
    GCCheck(git_reference_lookup(&rawReference, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle reference(rawReference);
    git_object* rawCommit = nullptr;
    // Peeling follows symbolic references and fails if no commit is reached, which is what makes
    // the cast below valid.
    GCCheck(git_reference_peel(&rawCommit, reference.get(), GIT_OBJECT_COMMIT));
    return GCCommit(m_handle, reinterpret_cast<git_commit*>(rawCommit));
}

std::variant<GCLocalBranch, GCRemoteBranch> GCRepository::lookupUpstreamForLocalBranch(const GCLocalBranch& branch) const
{
    const QByteArray branchName = branch.fullName().toUtf8();
    // A branch the reference cache knows needs no read of its own: the upstream's name is in the configuration.
    if (!GCCurrentReferences(m_handle)->contains(branch.fullName())) {
        git_reference* rawBranch = nullptr;
        // For a branch the cache does not know, this look-up decides whether it exists: a missing
        // one throws here, before its configuration is consulted. Nothing else is needed from the
        // reference, so it is freed at once.
        GCCheck(git_reference_lookup(&rawBranch, handle(), branchName.constData()));
        git_reference_free(rawBranch);
    }
    const std::optional<QByteArray> name = GCUpstreamName(handle(), branchName);
    if (!name)
        throw GCError(GCErrorCodeNotFound, QStringLiteral("branch '%1' does not have an upstream").arg(branch.fullName()));
    git_reference* rawUpstream = nullptr;
    // The configuration can name an upstream that has no reference, for instance before the first
    // fetch; that fails here with libgit2's error, distinct from the message above for no upstream
    // at all.
    GCCheck(git_reference_lookup(&rawUpstream, handle(), name->constData()));
    const GCReferenceHandle upstream(rawUpstream);
    const QString fullName = QString::fromUtf8(git_reference_name(upstream.get()));
    const auto tip = GCOIDBytes(resolvedTarget(upstream.get()));
    // A branch can also track another local branch, hence the two possible result types.
    if (git_reference_is_remote(upstream.get()))
        return GCRemoteBranch(m_handle, fullName, tip, remoteNameFor(fullName.mid(remoteBranchPrefix.size()), GCRemoteNames(handle())));
    return GCLocalBranch(m_handle, fullName, tip);
}

void GCRepository::setUpstreamForLocalBranch(const GCRemoteBranch& upstream, const GCLocalBranch& branch) const
{
    git_reference* rawBranch = nullptr;
    // Only a branch that still exists gets an upstream.
    GCCheck(git_reference_lookup(&rawBranch, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle local(rawBranch);
    // libgit2's own setting finds the remote through pattern-matched reads of the configuration, which leak. The
    // remote is the one whose fetch refspecs store into the tracking branch, as for Git.
    const QByteArray trackingName = upstream.fullName().toUtf8();
    QString remoteName;
    QByteArray merge;
    {
        // The scope covers the reading of the remotes and closes before the configuration is
        // written below.
        const GCConfigurationReadScope scope(*this);
        for (const QString& name : GCRemoteNames(handle())) {
            const std::optional<QByteArray> found = GCRemoteReferenceName(GCReadRemoteConfiguration(handle(), name), trackingName);
            if (!found)
                continue;
            // The loop does not stop at the first match, because a second remote storing into the
            // same tracking branch would leave the choice to list order.
            if (!remoteName.isEmpty()) {
                throw GCError(GIT_EAMBIGUOUS, QStringLiteral("The remotes “%1” and “%2” both fetch into “%3”.")
                                                  .arg(remoteName, name, upstream.name()));
            }
            remoteName = name;
            merge = *found;
        }
    }
    // Nothing has been written yet, so this error and the one for two matching remotes leave the
    // configuration as it was.
    if (remoteName.isEmpty())
        throw GCError(GCErrorCodeNotFound, QStringLiteral("No remote fetches into “%1”.").arg(upstream.name()));
    git_config* rawConfig = nullptr;
    GCCheck(git_repository_config(&rawConfig, handle()));
    const GCConfigHandle config(rawConfig);
    // For a branch "main" the two keys become "branch.main.remote" and "branch.main.merge"; Git
    // needs both to find the upstream.
    const QString section = QStringLiteral("branch.%1.").arg(branch.name());
    GCCheck(git_config_set_string(config.get(), (section + QLatin1String("remote")).toUtf8().constData(),
                                  remoteName.toUtf8().constData()));
    GCCheck(git_config_set_string(config.get(), (section + QLatin1String("merge")).toUtf8().constData(), merge.constData()));
}

void GCRepository::unsetUpstreamForLocalBranch(const GCLocalBranch& branch) const
{
    // Each of the two entries is removed where it is set; libgit2's own removal fails when either is missing.
    git_config* rawConfig = nullptr;
    GCCheck(git_repository_config(&rawConfig, handle()));
    const GCConfigHandle config(rawConfig);
    const QString section = QStringLiteral("branch.%1.").arg(branch.name());
    for (const char* key : {"remote", "merge"}) {
        const QByteArray variable = (section + QLatin1String(key)).toUtf8();
        const int result = git_config_delete_entry(config.get(), variable.constData());
        // A missing entry is already the wanted state, so the branch may have one entry, both or
        // neither. libgit2's stored error is cleared so that it is not taken for a later failure;
        // other errors still throw.
        if (result == GIT_ENOTFOUND) {
            git_error_clear();
            continue;
        }
        GCCheck(result);
    }
}

GCRemote GCRepository::lookupRemoteWithName(const QString& name) const
{
    const GCRemoteConfiguration remote = GCReadRemoteConfiguration(handle(), name);
    return GCRemote(m_handle, name, QString::fromUtf8(remote.url), QString::fromUtf8(remote.pushURL));
}

std::vector<GCRemote> GCRepository::listRemotes() const
{
    std::vector<GCRemote> remotes;
    for (const QString& name : GCRemoteNames(handle()))
        remotes.push_back(lookupRemoteWithName(name));
    return remotes;
}

bool GCRepository::hasRemotes() const
{
    return !GCRemoteNames(handle()).isEmpty();
}

std::vector<GCTag> GCRepository::listTags() const
{
    // From the reference cache: a reload reads only the tags that changed, and no branch.
    std::vector<GCTag> tags;
    const QString prefix = QStringLiteral("refs/tags/");
    const auto references = GCCurrentReferences(m_handle);
    // This walk does not use forEachDirectReference, which would leave out symbolic tags.
    for (auto reference = references->lower_bound(prefix);
         reference != references->end() && reference->first.startsWith(prefix); ++reference) {
        std::array<unsigned char, 20> target{};
        if (reference->second.object) {
            target = *reference->second.object;
        } else {
            // A symbolic tag has no object in the cache, so its target is resolved through the
            // repository.
            git_reference* raw = nullptr;
            GCCheck(git_reference_lookup(&raw, handle(), reference->first.toUtf8().constData()));
            const GCReferenceHandle symbolic(raw);
            target = GCOIDBytes(resolvedTarget(symbolic.get()));
        }
        tags.emplace_back(m_handle, reference->first.mid(prefix.size()), target);
    }
    // In name order already.
    return tags;
}

GCCommit GCRepository::lookupCommitForTag(const GCTag& tag) const
{
    const git_oid target = GCOIDFromBytes(tag.targetID());
    git_object* rawObject = nullptr;
    // The type is left open because a lightweight tag can name a commit directly, while an
    // annotated one names a tag object.
    GCCheck(git_object_lookup(&rawObject, handle(), &target, GIT_OBJECT_ANY));
    const GCObjectHandle object(rawObject);
    git_object* rawCommit = nullptr;
    // Peeling follows tags of tags down to the commit and fails for a tag on a tree or blob. The
    // result is an object of its own even if the target already was a commit, so `object` can be
    // freed separately.
    GCCheck(git_object_peel(&rawCommit, object.get(), GIT_OBJECT_COMMIT));
    return GCCommit(m_handle, reinterpret_cast<git_commit*>(rawCommit));
}

GCHEAD GCRepository::lookupHEAD() const
{
    git_reference* rawHead = nullptr;
    // HEAD is looked up without being followed, which keeps its three states apart: unborn (just
    // unbornBranchName is set), on a branch (commit and branch) and detached (commit alone).
    GCCheck(git_reference_lookup(&rawHead, handle(), "HEAD"));
    const GCReferenceHandle head(rawHead);
    GCHEAD result;
    QString branchName;
    if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC) {
        // The symbolic target names the branch even when it has no commit yet.
        branchName = QString::fromUtf8(git_reference_symbolic_target(head.get()));
        git_reference* rawResolved = nullptr;
        // This resolve is a probe for an unborn branch; its result is dropped, and the commit
        // comes from peeling HEAD itself below.
        const int resolved = git_reference_resolve(&rawResolved, head.get());
        if (resolved == GIT_ENOTFOUND) {
            git_error_clear();
            // A target outside "refs/heads/" keeps its full name, as there is no short form to cut
            // out.
            result.unbornBranchName = branchName.startsWith(localBranchPrefix) ? branchName.mid(localBranchPrefix.size()) : branchName;
            return result;
        }
        GCCheck(resolved);
        git_reference_free(rawResolved);
    }
    git_object* rawCommit = nullptr;
    GCCheck(git_reference_peel(&rawCommit, head.get(), GIT_OBJECT_COMMIT));
    result.commit = GCCommit(m_handle, reinterpret_cast<git_commit*>(rawCommit));
    // branchName is still empty for a detached HEAD, so no branch is set. Nor is one set when HEAD
    // points outside "refs/heads/", though the commit is.
    if (branchName.startsWith(localBranchPrefix))
        result.branch = GCLocalBranch(m_handle, branchName, result.commit->id());
    return result;
}

// libgit2's own HEAD moves write a "checkout" entry of their own, naming the old commit as the new one when both are
// detached: HEAD's reflog takes the caller's message instead. A HEAD that already says so is left as it is.
void GCRepository::setHEADToReference(const GCLocalBranch& branch, const QString& reflogMessage) const
{
    // libgit2 would attach HEAD to a branch that does not exist; a vanished branch is an error here.
    const QByteArray fullName = branch.fullName().toUtf8();
    git_reference* raw = nullptr;
    GCCheck(git_reference_lookup(&raw, handle(), fullName.constData()));
    git_reference_free(raw);
    git_reference* head = nullptr;
    // The 1 is libgit2's force flag: HEAD normally exists already, and without the flag the call
    // would fail.
    GCCheck(git_reference_symbolic_create(&head, handle(), "HEAD", fullName.constData(), 1,
                                          reflogMessage.toUtf8().constData()));
    git_reference_free(head);
}

void GCRepository::setHEADToUnbornBranch(const QString& name) const
{
    const QByteArray fullName = QStringLiteral("refs/heads/%1").arg(name).toUtf8();
    // The branch is not looked up, since it need not exist; the name is checked first so that the
    // error can quote it as the caller gave it.
    if (!git_reference_is_valid_name(fullName.constData()))
        throw GCError(GIT_EINVALIDSPEC, QStringLiteral("“%1” is not a valid branch name.").arg(name));
    git_reference* head = nullptr;
    GCCheck(git_reference_symbolic_create(&head, handle(), "HEAD", fullName.constData(), 1, nullptr));
    git_reference_free(head);
}

void GCRepository::setDetachedHEADToCommit(const GCCommit& commit, const QString& reflogMessage) const
{
    git_reference* head = nullptr;
    // This replaces HEAD itself with a direct reference. If HEAD was on "main", "main" keeps its
    // commit and HEAD no longer follows it.
    GCCheck(git_reference_create(&head, handle(), "HEAD", git_commit_id(commit.handle()), 1,
                                 reflogMessage.toUtf8().constData()));
    git_reference_free(head);
}

GCLocalBranch GCRepository::createLocalBranchFromCommit(const GCCommit& commit, const QString& name, bool force) const
{
    git_reference* raw = nullptr;
    // The scope takes the full names of the references about to change. It has to be opened before
    // the write, and it lasts until the method returns.
    const GCReferenceWriteScope writeScope(m_handle, {QStringLiteral("refs/heads/") + name});
    // Without `force`, an existing branch of that name makes this fail; with it, the branch is
    // moved to `commit`, though libgit2 still refuses for the current branch.
    GCCheck(git_branch_create(&raw, handle(), name.toUtf8().constData(), commit.handle(), force ? 1 : 0));
    const GCReferenceHandle reference(raw);
    return GCLocalBranch(m_handle, QString::fromUtf8(git_reference_name(reference.get())), commit.id());
}

void GCRepository::deleteLocalBranch(const GCLocalBranch& branch) const
{
    git_reference* raw = nullptr;
    GCCheck(git_reference_lookup(&raw, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle reference(raw);
    const GCReferenceWriteScope writeScope(m_handle, {branch.fullName()});
    // libgit2 refuses to delete the branch HEAD is on, and on success also removes the branch's
    // configuration section, upstream included.
    GCCheck(git_branch_delete(reference.get()));
}

GCLocalBranch GCRepository::moveLocalBranch(const GCLocalBranch& branch, const QString& newName, bool force) const
{
    git_reference* raw = nullptr;
    GCCheck(git_reference_lookup(&raw, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle reference(raw);
    git_reference* rawMoved = nullptr;
    // A rename changes two references, the old name that goes and the new one that appears, so the
    // scope is given both.
    const GCReferenceWriteScope writeScope(m_handle, {branch.fullName(), QStringLiteral("refs/heads/") + newName});
    // libgit2 returns the moved branch as a second reference and leaves the first to be freed
    // separately, hence the two handles.
    GCCheck(git_branch_move(&rawMoved, reference.get(), newName.toUtf8().constData(), force ? 1 : 0));
    const GCReferenceHandle moved(rawMoved);
    return GCLocalBranch(m_handle, QString::fromUtf8(git_reference_name(moved.get())), GCOIDBytes(*git_reference_target(moved.get())));
}
