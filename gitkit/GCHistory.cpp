/*
 * Takes a snapshot of HEAD and answers questions about commits and branches through it. The static
 * read comes first, since it sets the repository handle and the parent cache that the later calls
 * use. HEAD's commit and branch name then stay as they were at that moment, while branch lookups
 * and ancestor counts go to the repository again at each call.
 */
#include "gitkit/GCHistory.h"

#include "gitkit/GCHandles.h"
#include "gitkit/GCUpstreamName.h"

GCHistoryCommit::GCHistoryCommit(GCCommit commit, std::shared_ptr<ParentCache> cache)
    : m_commit(std::move(commit))
    , m_cache(std::move(cache))
{
}

QList<GCCommit> GCHistoryCommit::parents() const
{
    // The cache is shared and filled from this const method without a lock here, so callers must
    // not run it at the same time on threads that share one cache.
    const auto known = m_cache->find(m_commit);
    if (known != m_cache->end())
        return known->second;
    QList<GCCommit> parents;
    const unsigned int count = git_commit_parentcount(m_commit.handle());
    for (unsigned int position = 0; position < count; ++position) {
        git_commit* parent = nullptr;
        GCCheck(git_commit_parent(&parent, m_commit.handle(), position));
        parents.append(GCCommit(m_commit.repository().sharedHandle(), parent));
    }
    // Reached only once every parent was read, so a failure part-way leaves no short list behind.
    // A root commit is kept with an empty list.
    m_cache->emplace(m_commit, parents);
    return parents;
}

GCHistory GCHistory::read(const GCRepository& repository, std::shared_ptr<GCHistoryCommit::ParentCache> parentCache)
{
    GCHistory history;
    history.m_parentCache = std::move(parentCache);
    history.m_repository = repository.sharedHandle();
    git_repository* handle = repository.handle();

    // A plain lookup does not follow a symbolic HEAD, which is what lets the branch name be read
    // before it is known whether the branch exists.
    git_reference* rawHead = nullptr;
    GCCheck(git_reference_lookup(&rawHead, handle, "HEAD"));
    const GCReferenceHandle head(rawHead);
    if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC) {
        const QString target = QString::fromUtf8(git_reference_symbolic_target(head.get()));
        // Drops the 11 characters of the prefix: "refs/heads/topic/a" gives "topic/a". A symbolic
        // HEAD pointing elsewhere leaves the name unset and so counts as detached.
        if (target.startsWith(QStringLiteral("refs/heads/")))
            history.m_headBranchName = target.mid(11);
    }

    git_reference* rawResolved = nullptr;
    const int resolved = git_reference_resolve(&rawResolved, head.get());
    if (resolved == GIT_ENOTFOUND)
        return history;  // an unborn branch
    GCCheck(resolved);
    const GCReferenceHandle direct(rawResolved);
    git_commit* commit = nullptr;
    GCCheck(git_commit_lookup(&commit, handle, git_reference_target(direct.get())));
    history.m_headCommit = GCCommit(repository.sharedHandle(), commit);
    return history;
}

std::optional<GCHistoryCommit> GCHistory::historyCommitForCommit(const GCCommit& commit) const
{
    return GCHistoryCommit(commit, m_parentCache);
}

std::optional<GCLocalBranch> GCHistory::HEADBranch() const
{
    // An unborn branch has a name but no commit, a detached HEAD the reverse; both are needed
    // here. The tip given is the snapshot's, even if the branch has moved since.
    if (!m_headBranchName || !m_headCommit)
        return std::nullopt;
    return GCLocalBranch(m_repository, QStringLiteral("refs/heads/") + *m_headBranchName, m_headCommit->id());
}

namespace {

std::optional<GCCommit> tipOf(const std::shared_ptr<git_repository>& repository, git_reference* reference)
{
    git_object* peeled = nullptr;
    const int found = git_reference_peel(&peeled, reference, GIT_OBJECT_COMMIT);
    // A reference that leads to no commit, for example one to a blob, has no tip rather than being
    // a failure.
    if (found == GIT_ENOTFOUND || found == GIT_EPEEL)
        return std::nullopt;
    GCCheck(found);
    return GCCommit(repository, reinterpret_cast<git_commit*>(peeled));
}

}

std::optional<GCHistoryLocalBranch> GCHistory::historyLocalBranchForLocalBranch(const GCLocalBranch& branch) const
{
    git_reference* rawReference = nullptr;
    const int found = git_reference_lookup(&rawReference, m_repository.get(), branch.fullName().toUtf8().constData());
    // A malformed name is treated like a missing branch.
    if (found == GIT_ENOTFOUND || found == GIT_EINVALIDSPEC)
        return std::nullopt;
    GCCheck(found);
    const GCReferenceHandle reference(rawReference);
    if (!git_reference_is_branch(reference.get()))
        return std::nullopt;

    GCHistoryLocalBranch result;
    result.name = branch.name();
    result.tipCommit = tipOf(m_repository, reference.get());
    const std::optional<QByteArray> upstreamName =
        GCLookup([&] { return GCUpstreamName(m_repository.get(), git_reference_name(reference.get())); });
    if (!upstreamName)
        return result;
    git_reference* rawUpstream = nullptr;
    const int upstreamFound = git_reference_lookup(&rawUpstream, m_repository.get(), upstreamName->constData());
    // The configuration can name an upstream whose reference does not exist; the branch is then
    // returned as if it followed nothing.
    if (upstreamFound == GIT_ENOTFOUND)
        return result;
    GCCheck(upstreamFound);
    const GCReferenceHandle upstream(rawUpstream);
    const char* shortName = nullptr;
    GCCheck(git_branch_name(&shortName, upstream.get()));
    // The short name has lost its "refs/remotes/" or "refs/heads/" prefix, so only the reference
    // itself tells the two kinds apart.
    if (git_reference_is_remote(upstream.get()))
        result.remoteUpstream = GCHistoryRemoteBranch {QString::fromUtf8(shortName), tipOf(m_repository, upstream.get())};
    else
        result.localUpstreamName = QString::fromUtf8(shortName);
    return result;
}

int GCHistory::countAncestorCommitsFromCommit(const GCCommit& from, const GCCommit& to) const
{
    git_revwalk* rawWalk = nullptr;
    GCCheck(git_revwalk_new(&rawWalk, m_repository.get()));
    const GCRevwalkHandle walk(rawWalk);
    GCCheck(git_revwalk_push(walk.get(), git_commit_id(from.handle())));
    // Hiding a commit hides its ancestors too. In a line A-B-C-D, from D to B counts C and D,
    // giving 2; equal commits give 0.
    GCCheck(git_revwalk_hide(walk.get(), git_commit_id(to.handle())));
    int count = 0;
    git_oid id;
    int step = 0;
    while ((step = git_revwalk_next(&id, walk.get())) == 0)
        ++count;
    // The loop ends on any nonzero code, and only GIT_ITEROVER means the walk was complete;
    // another code must not pass for a finished count.
    if (step != GIT_ITEROVER)
        GCCheck(step);
    return count;
}
