#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCLibrary.h"

#include <git2.h>

namespace {
QString stripTrailingSlash(const char* path)
{
    QString text = QString::fromUtf8(path ? path : "");
    if (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}
}

GCRepository::GCRepository(std::shared_ptr<git_repository> handle)
    : m_handle(std::move(handle))
{
}

GCRepository GCRepository::open(const QString& path)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    GCCheck(git_repository_open_ext(&raw, path.toUtf8().constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr));
    return GCRepository(std::shared_ptr<git_repository>(raw, git_repository_free));
}

GCRepository GCRepository::create(const QString& path, bool bare)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    GCCheck(git_repository_init(&raw, path.toUtf8().constData(), bare ? 1 : 0));
    return GCRepository(std::shared_ptr<git_repository>(raw, git_repository_free));
}

QString GCRepository::workingDirectoryPath() const
{
    return stripTrailingSlash(git_repository_workdir(handle()));
}

QString GCRepository::repositoryPath() const
{
    return stripTrailingSlash(git_repository_path(handle()));
}

bool GCRepository::isBare() const
{
    return git_repository_is_bare(handle()) == 1;
}

// ---- Commits, history, branches, HEAD and configuration ----

GCRepository GCRepository::fromHandle(std::shared_ptr<git_repository> handle)
{
    Q_ASSERT(handle);
    return GCRepository(std::move(handle));
}

std::optional<GCRepository> GCRepository::Weak::lock() const
{
    if (auto handle = m_handle.lock())
        return GCRepository(std::move(handle));
    return std::nullopt;
}

GCRepository::Weak GCRepository::weak() const
{
    Weak reference;
    reference.m_handle = m_handle;
    return reference;
}

size_t qHash(const GCRepository& repository, size_t seed) noexcept
{
    return qHash(reinterpret_cast<quintptr>(repository.handle()), seed);
}

GCCommit GCRepository::lookupCommit(const git_oid& id) const
{
    git_commit* commit = nullptr;
    GCCheck(git_commit_lookup(&commit, handle(), &id));
    return GCCommit(m_handle, commit);
}

GCCommit GCRepository::findCommitWithSHA1(const QString& sha1) const
{
    return lookupCommit(GCOIDFromString(sha1));
}

GCCommit GCRepository::findCommitWithSHA1Prefix(const QString& prefix) const
{
    const QByteArray text = prefix.toLatin1();
    git_oid oid;
    GCCheck(git_oid_fromstrn(&oid, text.constData(), static_cast<size_t>(text.size())));
    git_commit* commit = nullptr;
    GCCheck(git_commit_lookup_prefix(&commit, handle(), &oid, static_cast<size_t>(text.size())));
    return GCCommit(m_handle, commit);
}

std::vector<GCCommit> GCRepository::lookupParentsForCommit(const GCCommit& commit) const
{
    std::vector<GCCommit> parents;
    const unsigned count = git_commit_parentcount(commit.handle());
    parents.reserve(count);
    for (unsigned index = 0; index < count; ++index)
        parents.push_back(lookupCommit(*git_commit_parent_id(commit.handle(), index)));
    return parents;
}

QString GCRepository::lookupTreeEntrySHA1(const GCCommit& commit, const QString& path) const
{
    git_tree* rawTree = nullptr;
    GCCheck(git_tree_lookup(&rawTree, handle(), git_commit_tree_id(commit.handle())));
    const GCTreeHandle tree(rawTree);
    git_tree_entry* rawEntry = nullptr;
    GCCheck(git_tree_entry_bypath(&rawEntry, tree.get(), path.toUtf8().constData()));
    const GCTreeEntryHandle entry(rawEntry);
    return GCOIDToString(*git_tree_entry_id(entry.get()));
}

namespace {

GCSignatureHandle makeSignature(const GCSignature& signature)
{
    git_signature* raw = nullptr;
    const QDateTime& time = signature.time;
    GCCheck(git_signature_new(&raw, signature.name.toUtf8().constData(), signature.email.toUtf8().constData(),
        time.toSecsSinceEpoch(), time.offsetFromUtc() / 60));
    return GCSignatureHandle(raw);
}

}

GCCommit GCRepository::createCommitFromTree(const QString& treeSHA1, const std::vector<GCCommit>& parents,
    const GCSignature& author, const GCSignature& committer, const QString& message) const
{
    return createCommitFromTree(GCOIDFromString(treeSHA1), parents, author, committer, message);
}

GCCommit GCRepository::createCommitFromTree(const git_oid& treeID, const std::vector<GCCommit>& parents,
    const GCSignature& author, const GCSignature& committer, const QString& message) const
{
    return createCommitFromTreeRaw(treeID, parents, author, committer, message.toUtf8(), nullptr);
}

GCCommit GCRepository::createCommitFromTreeRaw(const git_oid& treeID, const std::vector<GCCommit>& parents,
    const GCSignature& author, const GCSignature& committer, const QByteArray& message, const char* encoding) const
{
    git_tree* rawTree = nullptr;
    GCCheck(git_tree_lookup(&rawTree, handle(), &treeID));
    const GCTreeHandle tree(rawTree);
    const GCSignatureHandle authorSignature = makeSignature(author);
    const GCSignatureHandle committerSignature = makeSignature(committer);
    std::vector<const git_commit*> parentHandles;
    parentHandles.reserve(parents.size());
    for (const GCCommit& parent : parents)
        parentHandles.push_back(parent.handle());
    git_oid id;
    // No reference to update: the caller decides when (and whether) a branch moves.
    GCCheck(git_commit_create(&id, handle(), nullptr, authorSignature.get(), committerSignature.get(), encoding,
        message.constData(), tree.get(), parentHandles.size(), parentHandles.data()));
    return lookupCommit(id);
}

GCSignature GCRepository::defaultSignature() const
{
    git_signature* raw = nullptr;
    try {
        GCCheck(git_signature_default(&raw, handle()));
    } catch (const GCError& error) {
        if (error.code() == GCErrorCodeNotFound)
            throw GCError(GIT_ERROR, error.message());
        throw;
    }
    const GCSignatureHandle signature(raw);
    return {QString::fromUtf8(signature->name), QString::fromUtf8(signature->email),
        QDateTime::fromSecsSinceEpoch(signature->when.time, Qt::OffsetFromUTC, signature->when.offset * 60)};
}

GCCommit GCRepository::findMergeBase(const GCCommit& one, const GCCommit& two) const
{
    git_oid base;
    GCCheck(git_merge_base(&base, handle(), git_commit_id(one.handle()), git_commit_id(two.handle())));
    return lookupCommit(base);
}

GCCommit GCRepository::findMergeBaseForCommits(const std::vector<GCCommit>& commits) const
{
    std::vector<git_oid> ids;
    ids.reserve(commits.size());
    for (const GCCommit& commit : commits)
        ids.push_back(*git_commit_id(commit.handle()));
    git_oid base;
    GCCheck(git_merge_base_many(&base, handle(), ids.size(), ids.data()));
    return lookupCommit(base);
}

// ---- end of commits, history, branches, HEAD and configuration ----
