#pragma once

// Helpers shared by the index, diff and merge sources of gitkit; never included outside gitkit.

#include "gitkit/GCDiff.h"
#include "gitkit/GCHandles.h"

#include <QByteArray>
#include <QString>

#include <git2.h>
#include <git2/sys/index.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace gcmerge {

using IndexPointer = std::unique_ptr<git_index, GCFree<git_index, git_index_free>>;
using TreeBuilderPointer = std::unique_ptr<git_treebuilder, GCFree<git_treebuilder, git_treebuilder_free>>;
using DiffPointer = std::unique_ptr<git_diff, GCFree<git_diff, git_diff_free>>;
using ConflictIteratorPointer =
    std::unique_ptr<git_index_conflict_iterator, GCFree<git_index_conflict_iterator, git_index_conflict_iterator_free>>;

}

/// What a GCDiff holds: the libgit2 diff, its repository and the options it was made with.
struct GCDiffData {
    std::shared_ptr<git_repository> repository;
    gcmerge::DiffPointer diff;
    GCDiffOptions options = 0;
    int maxInterHunkLines = 0;
    int maxContextLines = 0;
    /// A patch writes what it learns into its delta (a working file's id, say): a thread comparing deltas while
    /// another makes patches of the same diff takes this.
    mutable std::mutex deltasLock;

    GCDiffData() = default;
    GCDiffData(const GCDiffData&) = delete;
    GCDiffData& operator=(const GCDiffData&) = delete;
    ~GCDiffData();
};

namespace gcmerge {

inline std::optional<QString> optionalHexFromOid(const git_oid& oid)
{
    if (git_oid_is_zero(&oid))
        return std::nullopt;
    return GCOIDToString(oid);
}

inline GCTreeHandle lookupTree(git_repository* repository, const git_oid& oid)
{
    git_tree* tree = nullptr;
    GCCheck(git_tree_lookup(&tree, repository, &oid));
    return GCTreeHandle(tree);
}

/// A path as libgit2 wants it: NUL-terminated bytes; a path holding a NUL byte cannot name an entry.
inline QByteArray checkedPath(const QByteArray& path)
{
    if (path.isEmpty() || path.contains('\0'))
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a valid path.").arg(QString::fromUtf8(path)));
    return path;
}

/// The change of a libgit2 delta status.
GCFileDiffChange changeFromDelta(git_delta_t status);

/// Whether the mode is one that Git writes today.
bool isCanonicalMode(git_filemode_t mode);

/// Git's order of tree entries: a folder sorts as if its name ended in "/".
int compareTreeOrder(std::string_view a, bool aIsTree, std::string_view b, bool bIsTree);

enum class MergeInputs { plain, leaveToFullMerge };

/// The trees that merges through one repository handle found plain, by id, so that the walk follows what is new.
/// It lives with the handle; past a cap it starts again rather than grow without end. Safe between threads.
class PlainTrees {
public:
    /// The trees of the handle; nothing for a handle opened elsewhere.
    static std::shared_ptr<PlainTrees> of(const std::shared_ptr<git_repository>& handle);

    bool contains(const git_oid& id) const;
    void insert(const git_oid& id);
    /// Forgets every tree, for a handle that is freed.
    void clear();

private:
    struct Hash {
        size_t operator()(const git_oid& id) const noexcept;
    };
    struct Equal {
        bool operator()(const git_oid& one, const git_oid& other) const noexcept { return git_oid_equal(&one, &other); }
    };
    mutable std::mutex m_mutex;
    std::unordered_set<git_oid, Hash, Equal> m_trees;
};

/// Reads every tree under the three (absent: the empty tree), each tree once while the handle lives: `plain` when
/// every name and mode would pass libgit2's full merge unchanged, so that subtrees may be reused as they are. Throws
/// a GCError for an entry whose file mode Git does not know, which libgit2's merge cannot handle.
MergeInputs checkMergeInputs(const std::shared_ptr<git_repository>& repository, const std::optional<git_oid>& ancestor,
                             const std::optional<git_oid>& ours, const std::optional<git_oid>& theirs);

/// The merge of three trees (absent: the empty tree) by the merge that follows the changed paths; nothing when
/// the sides' changes meet or could pair as renames, and libgit2's full merge must decide.
std::optional<git_oid> fastMergeTrees(const std::shared_ptr<git_repository>& repository, const std::optional<git_oid>& ancestor,
                                      const std::optional<git_oid>& ours, const std::optional<git_oid>& theirs);

}
