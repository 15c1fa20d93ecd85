#include "gitkit/GCMergeSupport.h"
#include "gitkit/GCRepositoryHandle.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

// libgit2's full merge puts every path of the three trees through its index, which refuses names such as
// ".git" or "..", rewrites a name holding "/" and normalises every file mode, and it crashes on a mode of 0.
// The merge that follows the changed paths reuses whole subtrees as they are, so it may only run on trees whose
// every name and mode passes libgit2 unchanged; anything else goes to the full merge, which either refuses it or
// rewrites it. Trees once found plain are remembered by id with the repository handle, so the walk follows what is
// new.

std::shared_ptr<gcmerge::PlainTrees> GCRepositoryHandleDeleter::makePlainTrees()
{
    return std::make_shared<gcmerge::PlainTrees>();
}

namespace gcmerge {

std::shared_ptr<PlainTrees> PlainTrees::of(const std::shared_ptr<git_repository>& handle)
{
    const GCRepositoryHandleDeleter* deleter = std::get_deleter<GCRepositoryHandleDeleter>(handle);
    return deleter ? deleter->plainTrees : nullptr;
}

size_t PlainTrees::Hash::operator()(const git_oid& id) const noexcept
{
    size_t hash;
    std::memcpy(&hash, id.id, sizeof hash);
    return hash;
}

bool PlainTrees::contains(const git_oid& id) const
{
    const std::lock_guard lock(m_mutex);
    return m_trees.contains(id);
}

void PlainTrees::insert(const git_oid& id)
{
    // Some seven megabytes at most; a tree forgotten costs only another read.
    constexpr size_t cap = 1 << 17;
    const std::lock_guard lock(m_mutex);
    if (m_trees.size() >= cap)
        m_trees.clear();
    m_trees.insert(id);
}

void PlainTrees::clear()
{
    // Swapped out, since clearing keeps the buckets, and the set lives on while weak references to the handle do;
    // freed after the lock.
    decltype(m_trees) none;
    const std::lock_guard lock(m_mutex);
    m_trees.swap(none);
}

bool isCanonicalMode(git_filemode_t mode)
{
    return mode == GIT_FILEMODE_TREE || mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE
        || mode == GIT_FILEMODE_LINK || mode == GIT_FILEMODE_COMMIT;
}

int compareTreeOrder(std::string_view a, bool aIsTree, std::string_view b, bool bIsTree)
{
    const size_t common = std::min(a.size(), b.size());
    if (const int byPrefix = std::memcmp(a.data(), b.data(), common); byPrefix != 0)
        return byPrefix;
    const unsigned char nextA = a.size() > common ? static_cast<unsigned char>(a[common]) : (aIsTree ? '/' : 0);
    const unsigned char nextB = b.size() > common ? static_cast<unsigned char>(b[common]) : (bIsTree ? '/' : 0);
    return int(nextA) - int(nextB);
}

namespace {

// Old Git wrote group-writable files; Git still reads them as ordinary files.
bool isKnownMode(git_filemode_t mode)
{
    return isCanonicalMode(mode) || mode == 0100664;
}

std::string lowercase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// Whether libgit2 keeps the name unchanged on every file system it protects against, judged on the safe side:
// a name it might refuse (".git" in any spelling, NTFS short names and streams, names that HFS+ reads as ".git")
// counts as not plain even when libgit2 would accept it here.
bool isPlainName(std::string_view name, git_filemode_t mode)
{
    if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos)
        return false;
    if (name.find_first_not_of(". ") == std::string_view::npos)
        return false;  // ".", "..", and names that Windows trims to them
    std::string ascii;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x80)
            ascii += c;
    }
    std::string lower = lowercase(ascii);
    if (lower.rfind("git~", 0) == 0)
        return false;
    if (mode == GIT_FILEMODE_LINK && lower.rfind(".git", 0) == 0)
        return false;  // a link named like ".gitmodules" is refused on some systems
    while (!lower.empty() && (lower.back() == '.' || lower.back() == ' '))
        lower.pop_back();
    return lower != ".git";
}

class InputCheck {
public:
    InputCheck(git_repository* repository, PlainTrees& known)
        : m_repository(repository)
        , m_known(known)
    {
    }

    // Whether the tree and everything under it is plain; throws for a mode Git does not know.
    bool check(const git_oid& id, const QByteArray& path)
    {
        if (m_known.contains(id))
            return true;
        const GCTreeHandle tree = lookupTree(m_repository, id);
        const size_t count = git_tree_entrycount(tree.get());
        bool plain = true;
        std::vector<std::string_view> names;
        names.reserve(count);
        std::string_view previous;
        bool previousIsTree = false;
        for (size_t position = 0; position < count; ++position) {
            const git_tree_entry* entry = git_tree_entry_byindex(tree.get(), position);
            const std::string_view name = git_tree_entry_name(entry);
            const git_filemode_t mode = git_tree_entry_filemode_raw(entry);
            const QByteArray entryPath = path.isEmpty() ? QByteArray(name.data(), qsizetype(name.size()))
                                                        : path + '/' + QByteArray(name.data(), qsizetype(name.size()));
            if (!isKnownMode(mode))
                throw GCError(GIT_EINVALID, QStringLiteral("The tree entry “%1” has the file mode %2, which Git does not know.")
                                                .arg(QString::fromUtf8(entryPath), QString::number(mode, 8)));
            const bool isTree = mode == GIT_FILEMODE_TREE;
            if (!isCanonicalMode(mode) || !isPlainName(name, mode)
                || (position > 0 && compareTreeOrder(previous, previousIsTree, name, isTree) >= 0))
                plain = false;
            previous = name;
            previousIsTree = isTree;
            names.push_back(name);
            if (isTree && !check(*git_tree_entry_id(entry), entryPath))
                plain = false;
        }
        // A file and a folder of one name sort apart, so duplicates are looked for on their own.
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end())
            plain = false;
        if (plain)
            m_known.insert(id);
        return plain;
    }

private:
    git_repository* m_repository;
    PlainTrees& m_known;
};

}

MergeInputs checkMergeInputs(const std::shared_ptr<git_repository>& repository, const std::optional<git_oid>& ancestor,
                             const std::optional<git_oid>& ours, const std::optional<git_oid>& theirs)
{
    // A handle opened elsewhere remembers nothing past the call.
    std::shared_ptr<PlainTrees> known = PlainTrees::of(repository);
    if (!known)
        known = std::make_shared<PlainTrees>();
    InputCheck check(repository.get(), *known);
    bool plain = true;
    for (const std::optional<git_oid>* tree : {&ancestor, &ours, &theirs}) {
        if (*tree && !check.check(**tree, QByteArray()))
            plain = false;
    }
    return plain ? MergeInputs::plain : MergeInputs::leaveToFullMerge;
}

}
