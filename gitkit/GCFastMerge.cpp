#include "gitkit/GCMergeSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A three-way tree merge whose cost follows the changed paths. It descends only into subtrees that both sides
// changed, reuses every other subtree as it is, and writes new trees only along the changed paths. Whenever
// the two sides' changes meet at a path, or rename detection could pair a deletion with an addition that both
// sides share, it gives up and the caller runs libgit2's full merge, so the results are always the same. Trees
// holding anything the full merge would refuse or rewrite never get here (see GCMergeInputCheck).

namespace gcmerge {
namespace {

struct Entry {
    const git_tree_entry* entry = nullptr;

    bool exists() const { return entry != nullptr; }
    bool isTree() const { return entry && git_tree_entry_type(entry) == GIT_OBJECT_TREE; }
    const git_oid* id() const { return git_tree_entry_id(entry); }
    git_filemode_t mode() const { return git_tree_entry_filemode(entry); }
    friend bool operator==(const Entry& a, const Entry& b)
    {
        if (!a.entry || !b.entry)
            return a.entry == b.entry;
        return a.mode() == b.mode() && git_oid_equal(a.id(), b.id());
    }
};

Entry entryNamed(const git_tree* tree, const char* name)
{
    return {tree ? git_tree_entry_byname(tree, name) : nullptr};
}

GCTreeHandle subtree(git_repository* repository, const Entry& entry)
{
    if (!entry.isTree())
        return nullptr;
    return lookupTree(repository, *entry.id());
}

struct GiveUp {};

class FastMerge {
public:
    explicit FastMerge(git_repository* repository)
        : m_repository(repository)
    {
    }

    // The merged tree of three trees (null: empty); nullopt when the result is the empty tree.
    std::optional<git_oid> merge(const git_tree* ancestor, const git_tree* ours, const git_tree* theirs)
    {
        std::vector<const char*> names;
        for (const git_tree* tree : {ancestor, ours, theirs}) {
            if (!tree)
                continue;
            const size_t count = git_tree_entrycount(tree);
            for (size_t position = 0; position < count; ++position)
                names.push_back(git_tree_entry_name(git_tree_entry_byindex(tree, position)));
        }
        std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        names.erase(std::unique(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) == 0; }),
                    names.end());

        git_treebuilder* rawBuilder = nullptr;
        GCCheck(git_treebuilder_new(&rawBuilder, m_repository, ours));
        const TreeBuilderPointer builder(rawBuilder);
        bool changedFromOurs = false;
        bool sameAsTheirs = theirs != nullptr;
        for (const char* name : names) {
            const Entry ancestorEntry = entryNamed(ancestor, name);
            const Entry ourEntry = entryNamed(ours, name);
            const Entry theirEntry = entryNamed(theirs, name);
            const std::optional<std::pair<git_oid, git_filemode_t>> merged = mergeEntry(ancestorEntry, ourEntry, theirEntry);
            const bool equalsOurs = merged ? ourEntry.exists() && ourEntry.mode() == merged->second && git_oid_equal(ourEntry.id(), &merged->first)
                                           : !ourEntry.exists();
            const bool equalsTheirs = merged ? theirEntry.exists() && theirEntry.mode() == merged->second && git_oid_equal(theirEntry.id(), &merged->first)
                                             : !theirEntry.exists();
            sameAsTheirs = sameAsTheirs && equalsTheirs;
            if (equalsOurs)
                continue;
            changedFromOurs = true;
            if (merged)
                GCCheck(git_treebuilder_insert(nullptr, builder.get(), name, &merged->first, merged->second));
            else
                GCCheck(git_treebuilder_remove(builder.get(), name));
        }
        if (!changedFromOurs)
            return ours && git_tree_entrycount(ours) > 0 ? std::optional<git_oid>(*git_tree_id(ours)) : std::nullopt;
        if (sameAsTheirs)
            return git_tree_entrycount(theirs) > 0 ? std::optional<git_oid>(*git_tree_id(theirs)) : std::nullopt;
        if (git_treebuilder_entrycount(builder.get()) == 0)
            return std::nullopt;
        git_oid written;
        GCCheck(git_treebuilder_write(&written, builder.get()));
        return written;
    }

private:
    std::optional<std::pair<git_oid, git_filemode_t>> take(const Entry& entry)
    {
        if (!entry.exists())
            return std::nullopt;
        return std::make_pair(*entry.id(), entry.mode());
    }

    std::optional<std::pair<git_oid, git_filemode_t>> mergeEntry(const Entry& ancestor, const Entry& ours, const Entry& theirs)
    {
        if (ours == theirs) {
            if (ancestor == ours)
                return take(ours);
            // Both sides made the same change. A deletion or an addition on both sides could be one half of a
            // rename that libgit2 pairs into a conflict.
            if (!ours.exists() || !ancestor.exists() || ours.isTree() != ancestor.isTree())
                throw GiveUp();
            if (ours.isTree() && addsOrDeletes(ancestor, ours))
                throw GiveUp();
            return take(ours);
        }
        if (ancestor == ours)
            return take(theirs);
        if (ancestor == theirs)
            return take(ours);
        // Both sides changed the path in different ways: only two folders can still be merged entry by entry.
        if (!ours.isTree() || !theirs.isTree() || (ancestor.exists() && !ancestor.isTree()))
            throw GiveUp();
        const GCTreeHandle ancestorTree = subtree(m_repository, ancestor);
        const GCTreeHandle ourTree = subtree(m_repository, ours);
        const GCTreeHandle theirTree = subtree(m_repository, theirs);
        const std::optional<git_oid> merged = merge(ancestorTree.get(), ourTree.get(), theirTree.get());
        if (!merged)
            return std::nullopt;
        return std::make_pair(*merged, GIT_FILEMODE_TREE);
    }

    // Whether going from one tree to the other adds or deletes any file (a change of kind counts as both).
    bool addsOrDeletes(const Entry& from, const Entry& to)
    {
        const GCTreeHandle fromTree = subtree(m_repository, from);
        const GCTreeHandle toTree = subtree(m_repository, to);
        const size_t fromCount = git_tree_entrycount(fromTree.get());
        const size_t toCount = git_tree_entrycount(toTree.get());
        for (size_t position = 0; position < fromCount; ++position) {
            const git_tree_entry* fromEntry = git_tree_entry_byindex(fromTree.get(), position);
            const Entry toEntry = entryNamed(toTree.get(), git_tree_entry_name(fromEntry));
            const Entry fromWrapped{fromEntry};
            if (!toEntry.exists() || toEntry.isTree() != fromWrapped.isTree())
                return true;
            if (toEntry.isTree() && !(toEntry == fromWrapped) && addsOrDeletes(fromWrapped, toEntry))
                return true;
        }
        for (size_t position = 0; position < toCount; ++position) {
            if (!entryNamed(fromTree.get(), git_tree_entry_name(git_tree_entry_byindex(toTree.get(), position))).exists())
                return true;
        }
        return false;
    }

    git_repository* m_repository;
};

}

git_oid emptyTreeID(git_repository* repository)
{
    git_treebuilder* rawBuilder = nullptr;
    GCCheck(git_treebuilder_new(&rawBuilder, repository, nullptr));
    const TreeBuilderPointer builder(rawBuilder);
    git_oid empty;
    GCCheck(git_treebuilder_write(&empty, builder.get()));
    return empty;
}

std::optional<git_oid> fastMergeTrees(const std::shared_ptr<git_repository>& handle, const std::optional<git_oid>& ancestor,
                                      const std::optional<git_oid>& ours, const std::optional<git_oid>& theirs)
{
    git_repository* repository = handle.get();
    auto same = [](const std::optional<git_oid>& a, const std::optional<git_oid>& b) {
        return a.has_value() == b.has_value() && (!a || git_oid_equal(&*a, &*b));
    };
    if (checkMergeInputs(handle, ancestor, ours, theirs) != MergeInputs::plain)
        return std::nullopt;
    std::optional<git_oid> merged;
    // The whole trees first: one unchanged side gives the other without reading anything.
    if (same(ancestor, ours)) {
        merged = theirs;
    } else if (same(ancestor, theirs)) {
        merged = ours;
    } else {
        const GCTreeHandle ancestorTree = ancestor ? lookupTree(repository, *ancestor) : nullptr;
        const GCTreeHandle ourTree = ours ? lookupTree(repository, *ours) : nullptr;
        const GCTreeHandle theirTree = theirs ? lookupTree(repository, *theirs) : nullptr;
        try {
            merged = FastMerge(repository).merge(ancestorTree.get(), ourTree.get(), theirTree.get());
        } catch (const GiveUp&) {
            return std::nullopt;
        }
    }
    return merged ? *merged : emptyTreeID(repository);
}

}
