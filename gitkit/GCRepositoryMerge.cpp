/*
 * Three-way merges of trees and commits, giving a tree id, an index or a commit. cherryPickCommit
 * and mergeCommit share mergeOrResolve, which tries fastMergeTrees first, then a full libgit2
 * merge into an index, and on conflicts asks the caller's handler for a commit. From a merged
 * tree, the first rewrites the picked commit and the second creates a new one. mergeTrees and
 * mergeTreesAlongChangedPaths offer the two merge routes separately.
 */
#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCMergeSupport.h"
#include "gitkit/GCWorkingDirectoryObjects.h"

#include <variant>

using namespace gcmerge;

namespace {

// An absent id becomes a null tree, which git_merge_trees accepts; for the ancestor it means that
// the sides have no common one.
GCTreeHandle optionalTree(git_repository* repository, const std::optional<git_oid>& treeID)
{
    return treeID ? lookupTree(repository, *treeID) : nullptr;
}

std::optional<git_oid> treeIDOf(const std::optional<GCCommit>& commit)
{
    if (!commit)
        return std::nullopt;
    return *git_commit_tree_id(commit->handle());
}

IndexPointer mergeTreeIDs(const std::shared_ptr<git_repository>& handle, const std::optional<git_oid>& ancestor,
                          const std::optional<git_oid>& ours, const std::optional<git_oid>& theirs)
{
    checkMergeInputs(handle, ancestor, ours, theirs);
    git_repository* repository = handle.get();
    const GCTreeHandle ancestorTree = optionalTree(repository, ancestor);
    const GCTreeHandle ourTree = optionalTree(repository, ours);
    const GCTreeHandle theirTree = optionalTree(repository, theirs);
    git_merge_options options = GIT_MERGE_OPTIONS_INIT;
    git_index* index = nullptr;
    // GCCheck throws on failure, so what gets wrapped below is a finished index, though it may
    // still hold conflicts.
    GCCheck(git_merge_trees(&index, repository, ancestorTree.get(), ourTree.get(), theirTree.get(), &options));
    return IndexPointer(index);
}

// Merges `commit` onto `onto` over `ancestor`: the merged tree, or the commit the handler makes of a conflicted
// merge. Conflicts left unresolved are the user's error, named by `operation` ("cherry-pick", "merge").
std::variant<git_oid, GCCommit> mergeOrResolve(const GCRepository& repository, const GCCommit& commit,
    const std::optional<GCCommit>& onto, const std::optional<GCCommit>& ancestor, const std::vector<GCCommit>& parents,
    const QString& message, const GCRepository::ConflictHandler& conflictHandler, const QString& operation)
{
    // An empty result means that the fast path did not settle the merge, so the full merge runs on
    // the same three trees.
    if (const std::optional<git_oid> tree = fastMergeTrees(repository.sharedHandle(), treeIDOf(ancestor), treeIDOf(onto), treeIDOf(commit)))
        return *tree;
    IndexPointer merged = mergeTreeIDs(repository.sharedHandle(), treeIDOf(ancestor), treeIDOf(onto), treeIDOf(commit));
    if (git_index_has_conflicts(merged.get())) {
        // release() hands the index to a shared pointer, so it is freed once and lives as long as
        // its last holder. `merged` is null from here on, and both ways out of this block leave
        // without using it.
        const GCIndex index(repository.sharedHandle(), std::shared_ptr<git_index>(merged.release(), GCFreeIndex), true);
        std::optional<GCCommit> answer;
        // A missing handler and one that returns nothing end alike, in the error below.
        if (conflictHandler)
            answer = conflictHandler(index, onto, commit, parents, message);
        if (!answer)
            throw GCError(GCErrorCodeUser, QStringLiteral("The %1 of %2 has conflicts that were not resolved.").arg(operation, commit.shortSHA1()));
        return *answer;
    }
    git_oid tree;
    // The merged index belongs to no repository, so the one to write into has to be named. libgit2
    // refuses to write a tree from conflicted entries, which the branch above has ruled out.
    GCCheck(git_index_write_tree_to(&tree, merged.get(), repository.handle()));
    return tree;
}

std::optional<git_oid> optionalOid(const std::optional<QString>& SHA1)
{
    if (!SHA1)
        return std::nullopt;
    return GCOIDFromString(*SHA1);
}

}

void GCRepository::resetIndex(const GCIndex& index, const GCCommit& commit) const
{
    resetIndexToTree(index, commit.treeSHA1());
}

GCIndex GCRepository::createInMemoryIndexForCommit(const GCCommit& commit) const
{
    return createInMemoryIndexFromTree(commit.treeSHA1());
}

GCCommit GCRepository::createCommitFromIndex(const GCIndex& index, const std::vector<GCCommit>& parents, const QString& message) const
{
    git_oid tree;
    // By default libgit2 refuses a tree whose entries name objects the database lacks, so whatever
    // this call writes has to be there before the tree is built.
    GCWriteWorkingDirectoryObjects(handle(), index.handle());
    GCCheck(git_index_write_tree_to(&tree, index.handle(), handle()));
    const GCSignature signature = defaultSignature();
    return createCommitFromTree(tree, parents, signature, signature, message);
}

GCIndex GCRepository::mergeTrees(const std::optional<QString>& ancestorTreeSHA1, const std::optional<QString>& ourTreeSHA1,
                                 const std::optional<QString>& theirTreeSHA1) const
{
    // Conflicts are not an error here: they stay in the returned index for the caller to look for.
    IndexPointer index = mergeTreeIDs(m_handle, optionalOid(ancestorTreeSHA1), optionalOid(ourTreeSHA1), optionalOid(theirTreeSHA1));
    return GCIndex(m_handle, std::shared_ptr<git_index>(index.release(), GCFreeIndex), true);
}

std::optional<QString> GCRepository::mergeTreesAlongChangedPaths(const std::optional<QString>& ancestorTreeSHA1,
                                                                 const std::optional<QString>& ourTreeSHA1,
                                                                 const std::optional<QString>& theirTreeSHA1) const
{
    const std::optional<git_oid> tree =
        fastMergeTrees(m_handle, optionalOid(ancestorTreeSHA1), optionalOid(ourTreeSHA1), optionalOid(theirTreeSHA1));
    if (!tree)
        return std::nullopt;
    return GCOIDToString(*tree);
}

GCCommit GCRepository::cherryPickCommit(const GCCommit& commit, const std::optional<GCCommit>& againstCommit,
                                        const std::optional<GCCommit>& ancestorCommit, const QString& message,
                                        const ConflictHandler& conflictHandler) const
{
    // Without a commit to pick onto, the list stays empty and the result has no parent.
    std::vector<GCCommit> parents;
    if (againstCommit)
        parents.push_back(*againstCommit);
    // The change carried over is the one from ancestorCommit to commit: a file reading 1 in the
    // ancestor and in againstCommit, but 2 in the picked commit, reads 2 in the merged tree.
    const auto merged = mergeOrResolve(*this, commit, againstCommit, ancestorCommit, parents, message, conflictHandler,
        QStringLiteral("cherry-pick"));
    if (const auto* answer = std::get_if<GCCommit>(&merged))
        return *answer;
    // The picked commit's author keeps its bytes, and so does its message when it is the one given.
    const std::optional<QString> newMessage = message == commit.message() ? std::nullopt : std::optional<QString>(message);
    return rewriteCommit(commit, std::get<git_oid>(merged), parents, newMessage, std::nullopt, true);
}

GCCommit GCRepository::mergeCommit(const GCCommit& commit, const GCCommit& intoCommit, const std::optional<GCCommit>& ancestorCommit,
                                   const QString& message, const ConflictHandler& conflictHandler) const
{
    // intoCommit comes first, so a first-parent walk stays on the history that was merged into.
    const std::vector<GCCommit> parents{intoCommit, commit};
    const auto merged = mergeOrResolve(*this, commit, intoCommit, ancestorCommit, parents, message, conflictHandler,
        QStringLiteral("merge"));
    if (const auto* answer = std::get_if<GCCommit>(&merged))
        return *answer;
    const GCSignature signature = defaultSignature();
    return createCommitFromTree(std::get<git_oid>(merged), parents, signature, signature, message);
}
