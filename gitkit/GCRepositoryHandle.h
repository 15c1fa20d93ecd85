#pragma once

// Private to gitkit: what the shared libgit2 handle of a repository carries besides the handle.

#include <git2.h>

#include <memory>
#include <mutex>

class GCReferenceCache;
class GCRepositoryDelegate;
struct GCFlatTree;
struct GCFlatTreeSlot;
namespace gcmerge {
class PlainTrees;
}

/// The delegate of a repository, shared by every copy of the handle; remote operations read it on their worker.
struct GCRepositoryDelegateSlot {
    mutable std::mutex mutex;
    std::weak_ptr<GCRepositoryDelegate> delegate;
};

/// Lets go of the files the slot keeps.
void GCForgetFlatTree(GCFlatTreeSlot& slot);
/// The files of HEAD's tree, read through a handle of any thread; none when HEAD names no commit or cannot be read.
std::shared_ptr<const GCFlatTree> GCReadHeadFlatTree(git_repository* repository);
/// Gives the handle's counts of changes the files of a tree, read through it or through another handle.
void GCAdoptFlatTree(const std::shared_ptr<git_repository>& handle, std::shared_ptr<const GCFlatTree> tree);

/// Frees the handle; it is also where the handle's delegate and caches live, so that any object holding the handle
/// finds them, and they go with it.
struct GCRepositoryHandleDeleter {
    std::shared_ptr<GCRepositoryDelegateSlot> delegateSlot = std::make_shared<GCRepositoryDelegateSlot>();
    /// The references as last read through the handle.
    std::shared_ptr<GCReferenceCache> referenceCache = makeReferenceCache();
    static std::shared_ptr<GCReferenceCache> makeReferenceCache();
    /// The trees that merges through the handle found plain.
    std::shared_ptr<gcmerge::PlainTrees> plainTrees = makePlainTrees();
    static std::shared_ptr<gcmerge::PlainTrees> makePlainTrees();
    /// The files of the tree that changes were last counted against, in path order.
    std::shared_ptr<GCFlatTreeSlot> flatTree = makeFlatTreeSlot();
    static std::shared_ptr<GCFlatTreeSlot> makeFlatTreeSlot();
    /// Frees the handle and what served only it: the deleter itself stays while weak references to the handle do.
    void operator()(git_repository* repository) const;
};
