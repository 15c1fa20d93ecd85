#include "gitkit/GCHistory.h"

#include "gitkit/GCHandles.h"

GCHistoryCommit::GCHistoryCommit(GCCommit commit, std::shared_ptr<ParentCache> cache)
    : m_commit(std::move(commit))
    , m_cache(std::move(cache))
{
}

QList<GCCommit> GCHistoryCommit::parents() const
{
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
    m_cache->emplace(m_commit, parents);
    return parents;
}

GCHistory GCHistory::read(const GCRepository& repository, std::shared_ptr<GCHistoryCommit::ParentCache> parentCache)
{
    GCHistory history;
    history.m_parentCache = std::move(parentCache);
    git_repository* handle = repository.handle();

    git_reference* rawHead = nullptr;
    GCCheck(git_reference_lookup(&rawHead, handle, "HEAD"));
    const GCReferenceHandle head(rawHead);
    if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC) {
        const QString target = QString::fromUtf8(git_reference_symbolic_target(head.get()));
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
