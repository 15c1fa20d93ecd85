/*
 * Lists the files a commit changes by walking its tree and its first parent's side by side,
 * skipping entries whose ids and modes agree. GCLookupTreeChanges picks the two trees; TreeWalk
 * fetches subtrees through the cache in GCRecentTrees and appends changes while one shared path
 * grows and shrinks with the recursion. An entry out of the expected form throws UnusualTree, and
 * libgit2's diff then does the whole comparison again. The cache moves on a generation only after
 * either way has finished, because both use the trees it holds.
 */
#include "gitkit/GCTreeChange.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCMergeSupport.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

using namespace gcmerge;

// Two generations of trees by id: those used for the commit at hand and those used for the one
// before. Comparing C with its parent P leaves P's root tree here, so comparing P with its own
// parent finds it already read.
struct GCRecentTrees::Trees {
    using Map = std::unordered_map<std::array<unsigned char, 20>, GCTreeHandle, GCOIDBytesHasher>;

    // Valid until the next commit has been compared: trees only move between the two maps, never free, meanwhile.
    const git_tree* tree(git_repository* repository, const git_oid& id)
    {
        const std::array<unsigned char, 20> key = GCOIDBytes(id);
        if (const auto found = current.find(key); found != current.end())
            return found->second.get();
        GCTreeHandle tree;
        if (const auto found = previous.find(key); found != previous.end())
            tree = std::move(previous.extract(found).mapped());
        else
            tree = lookupTree(repository, id);
        return current.emplace(key, std::move(tree)).first->second.get();
    }

    void commitCompared()
    {
        // The maps trade places, then the older generation is freed; a tree reused for this commit
        // had already been moved out of it.
        previous.swap(current);
        current.clear();
    }

    Map current;
    Map previous;
};

GCRecentTrees::GCRecentTrees()
    : m_trees(std::make_unique<Trees>())
{
}

GCRecentTrees::~GCRecentTrees() = default;

namespace {

// A tree that libgit2's diff reads otherwise than an entry walk would: it sorts entries itself and normalises modes.
struct UnusualTree {};

class TreeWalk {
public:
    TreeWalk(git_repository* repository, GCRecentTrees::Trees& trees, std::vector<GCTreeChange>& changes)
        : m_repository(repository)
        , m_trees(trees)
        , m_changes(changes)
    {
    }

    // Adds the changes from one tree to the other (null: empty), both at m_path, in git's order of entries,
    // which is the order of the full paths that libgit2's diff follows.
    void compare(const git_tree* oldTree, const git_tree* newTree)
    {
        Side oldSide(oldTree);
        Side newSide(newTree);
        while (oldSide.entry || newSide.entry) {
            // A side that has run out counts as the later one, so the other's remaining entries
            // are all taken as one-sided and no null entry reaches the comparison.
            const int order = !oldSide.entry ? 1 : !newSide.entry ? -1 : compareEntries(oldSide.entry, newSide.entry);
            if (order < 0) {
                addOneSided(oldSide.entry, GCFileDiffChange::deleted);
                oldSide.next();
            } else if (order > 0) {
                addOneSided(newSide.entry, GCFileDiffChange::added);
                newSide.next();
            } else {
                addChanged(oldSide.entry, newSide.entry);
                oldSide.next();
                newSide.next();
            }
        }
    }

private:
    // The entries of one tree in turn, each checked to be in git's order and of a mode git writes.
    struct Side {
        explicit Side(const git_tree* tree)
            : tree(tree)
            , count(tree ? git_tree_entrycount(tree) : 0)
        {
            next();
        }

        void next()
        {
            const git_tree_entry* previous = entry;
            entry = position < count ? git_tree_entry_byindex(tree, position++) : nullptr;
            if (!entry)
                return;
            const char* name = git_tree_entry_name(entry);
            // The order must be strictly ascending, so a duplicate is refused too. The first entry
            // has no predecessor to compare with.
            if (!isCanonicalMode(git_tree_entry_filemode_raw(entry)) || !*name || std::strchr(name, '/')
                || (previous && compareEntries(previous, entry) >= 0))
                throw UnusualTree();
        }

        const git_tree* tree;
        std::size_t count;
        std::size_t position = 0;
        const git_tree_entry* entry = nullptr;
    };

    static bool isTree(const git_tree_entry* entry) { return git_tree_entry_filemode_raw(entry) == GIT_FILEMODE_TREE; }

    // A folder sorts as if its name ended in a slash, so the file "a.c" comes before the folder
    // "a", and a file and a folder of one name do not compare as equal.
    static int compareEntries(const git_tree_entry* a, const git_tree_entry* b)
    {
        return compareTreeOrder(git_tree_entry_name(a), isTree(a), git_tree_entry_name(b), isTree(b));
    }

    // A folder yields no change itself, but one for each file below it, through compare with a
    // null side. A submodule is recorded like a file, since its entry names a commit and not a
    // tree.
    void addOneSided(const git_tree_entry* entry, GCFileDiffChange change)
    {
        const qsizetype pathLength = enter(entry);
        if (isTree(entry)) {
            const git_tree* tree = m_trees.tree(m_repository, *git_tree_entry_id(entry));
            if (change == GCFileDiffChange::deleted)
                compare(tree, nullptr);
            else
                compare(nullptr, tree);
        } else {
            GCTreeChange& added = m_changes.emplace_back(GCTreeChange {change, m_path});
            const bool isOld = change == GCFileDiffChange::deleted;
            (isOld ? added.oldMode : added.newMode) = git_tree_entry_filemode_raw(entry);
            (isOld ? added.oldID : added.newID) = GCOIDBytes(*git_tree_entry_id(entry));
        }
        // The path is shared by the whole recursion, so each level must put back the length it
        // found.
        m_path.truncate(pathLength);
    }

    // Two entries of one name and kind.
    void addChanged(const git_tree_entry* oldEntry, const git_tree_entry* newEntry)
    {
        const git_filemode_t oldMode = git_tree_entry_filemode_raw(oldEntry);
        const git_filemode_t newMode = git_tree_entry_filemode_raw(newEntry);
        if (oldMode == newMode && git_oid_equal(git_tree_entry_id(oldEntry), git_tree_entry_id(newEntry)))
            return;
        // A file that becomes a link or a submodule is a deletion and an addition, as libgit2 tells them apart.
        if ((oldMode & ~0777) != (newMode & ~0777)) {
            addOneSided(oldEntry, GCFileDiffChange::deleted);
            addOneSided(newEntry, GCFileDiffChange::added);
            return;
        }
        // From here the kinds are equal: 0100644 and 0100755 both give 0100000 without the
        // permission bits and count as a modification, while a file against a link's 0120000 was
        // split above.
        const qsizetype pathLength = enter(oldEntry);
        if (isTree(oldEntry)) {
            const git_tree* oldTree = m_trees.tree(m_repository, *git_tree_entry_id(oldEntry));
            compare(oldTree, m_trees.tree(m_repository, *git_tree_entry_id(newEntry)));
        } else {
            m_changes.push_back({GCFileDiffChange::modified, m_path, oldMode, newMode, GCOIDBytes(*git_tree_entry_id(oldEntry)),
                                 GCOIDBytes(*git_tree_entry_id(newEntry))});
        }
        m_path.truncate(pathLength);
    }

    // Appends the entry's name to the path; returns the length to truncate back to.
    qsizetype enter(const git_tree_entry* entry)
    {
        // At the root no slash is added: "a.c" on an empty path returns 0, while on "src" it makes
        // "src/a.c" and returns 3.
        const qsizetype length = m_path.size();
        if (length > 0)
            m_path.append('/');
        m_path.append(git_tree_entry_name(entry));
        return length;
    }

    git_repository* m_repository;
    GCRecentTrees::Trees& m_trees;
    std::vector<GCTreeChange>& m_changes;
    QByteArray m_path;
};

std::vector<GCTreeChange> changesByDiff(git_repository* repository, const git_tree* oldTree, const git_tree* newTree)
{
    git_diff* rawDiff = nullptr;
    // With null options libgit2 reports a change of kind as a deletion and an addition rather than
    // one type change, which matches what TreeWalk does.
    GCCheck(git_diff_tree_to_tree(&rawDiff, repository, const_cast<git_tree*>(oldTree), const_cast<git_tree*>(newTree), nullptr));
    const DiffPointer diff(rawDiff);
    std::vector<GCTreeChange> changes;
    const std::size_t count = git_diff_num_deltas(diff.get());
    changes.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), index);
        GCTreeChange& change = changes.emplace_back(GCTreeChange {changeFromDelta(delta->status), delta->new_file.path});
        if (delta->status != GIT_DELTA_ADDED) {
            change.oldMode = delta->old_file.mode;
            change.oldID = GCOIDBytes(delta->old_file.id);
        }
        if (delta->status != GIT_DELTA_DELETED) {
            change.newMode = delta->new_file.mode;
            change.newID = GCOIDBytes(delta->new_file.id);
        }
    }
    return changes;
}

}

std::vector<GCTreeChange> GCLookupTreeChanges(const GCRepository& repository, const GCCommit& commit, GCRecentTrees* recent)
{
    git_repository* handle = repository.handle();
    const git_oid* parentTreeID = nullptr;
    // parentTreeID points into this commit, so the handle has to outlive the block below.
    GCCommitHandle parent;
    if (git_commit_parentcount(commit.handle()) > 0) {
        git_commit* rawParent = nullptr;
        GCCheck(git_commit_parent(&rawParent, commit.handle(), 0));
        parent.reset(rawParent);
        parentTreeID = git_commit_tree_id(parent.get());
        // Returning before commitCompared keeps the cache as it was, so that the parent, which has
        // this same tree, can still find it there when its turn comes.
        if (git_oid_equal(parentTreeID, git_commit_tree_id(commit.handle())))
            return {};
    }
    GCRecentTrees once;
    GCRecentTrees::Trees& trees = *(recent ? recent : &once)->m_trees;
    const git_tree* parentTree = parentTreeID ? trees.tree(handle, *parentTreeID) : nullptr;
    const git_tree* tree = trees.tree(handle, *git_commit_tree_id(commit.handle()));
    std::vector<GCTreeChange> changes;
    try {
        TreeWalk(handle, trees, changes).compare(parentTree, tree);
    } catch (const UnusualTree&) {
        // The walk may have appended changes before it stopped; the assignment drops them, so none
        // is listed twice.
        changes = changesByDiff(handle, parentTree, tree);
    }
    trees.commitCompared();
    return changes;
}
