#include "gitkit/GCPatchIdentities.h"

#include "gitkit/GCHandles.h"
#include "gitkit/GCTreeChange.h"

#include <QCryptographicHash>
#include <QSet>


namespace {

// Past this many commits the remembered identities are dropped and made again as needed.
constexpr std::size_t maximumEntryCount = 200'000;

bool isMerge(const GCCommit& commit)
{
    return git_commit_parentcount(commit.handle()) > 1;
}

// The commit's changes against its first parent (a root commit: against nothing) at the paths it changes, which
// is its whole diff: without rename detection, with git's three lines of context, as git diffs a commit for its
// patch identity. Limited to those paths, libgit2 reads only the folders along them.
GCDiffHandle diffWithFirstParent(const GCRepository& repository, const GCCommit& commit, const std::vector<QByteArray>& paths)
{
    git_tree* rawTree = nullptr;
    GCCheck(git_commit_tree(&rawTree, commit.handle()));
    const GCTreeHandle tree(rawTree);
    GCTreeHandle parentTree;
    if (git_commit_parentcount(commit.handle()) > 0) {
        git_commit* rawParent = nullptr;
        GCCheck(git_commit_parent(&rawParent, commit.handle(), 0));
        const GCCommitHandle parent(rawParent);
        git_tree* rawParentTree = nullptr;
        GCCheck(git_commit_tree(&rawParentTree, parent.get()));
        parentTree.reset(rawParentTree);
    }
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    std::vector<char*> pathspec;
    // No paths would mean every path: a commit that changes nothing gets the whole, empty, diff.
    if (!paths.empty()) {
        pathspec.reserve(paths.size());
        for (const QByteArray& path : paths)
            pathspec.push_back(const_cast<char*>(path.constData()));
        options.pathspec.strings = pathspec.data();
        options.pathspec.count = pathspec.size();
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    }
    git_diff* diff = nullptr;
    GCCheck(git_diff_tree_to_tree(&diff, repository.handle(), parentTree.get(), tree.get(), &options));
    return GCDiffHandle(diff);
}

// The paths of the changed files that GCPatchIdentities::changedPaths lists.
std::vector<QByteArray> pathsOf(const QByteArray& changedPaths)
{
    std::vector<QByteArray> paths;
    for (const QByteArray& change : changedPaths.split('\0')) {
        // After the change and the two modes.
        if (!change.isEmpty())
            paths.push_back(change.mid(change.indexOf(' ', change.indexOf(' ') + 1) + 1));
    }
    return paths;
}

void appendID(QByteArray& bytes, const git_oid& id)
{
    bytes.append(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
}

}

GCPatchIdentities::Entry& GCPatchIdentities::entry(const GCCommit& commit)
{
    if (m_entries.size() >= maximumEntryCount && !m_entries.contains(commit.id()))
        m_entries.clear();
    return m_entries[commit.id()];
}

QByteArray GCPatchIdentities::changedPaths(const GCRepository& repository, const GCCommit& commit, GCRecentTrees* recent)
{
    Entry& known = entry(commit);
    if (!known.changedPaths) {
        // Only the trees are compared: no file's content is read.
        QByteArray paths;
        for (const GCTreeChange& change : GCLookupTreeChanges(repository, commit, recent)) {
            paths.append(char(change.change));
            paths.append(QByteArray::number(change.oldMode, 8)).append(' ');
            paths.append(QByteArray::number(change.newMode, 8)).append(' ');
            paths.append(change.path).append('\0');
        }
        known.changedPaths = std::move(paths);
    }
    return *known.changedPaths;
}

QByteArray GCPatchIdentities::patchIdentity(const GCRepository& repository, const GCCommit& commit)
{
    if (const std::optional<QByteArray>& known = entry(commit).identity)
        return *known;
    const GCDiffHandle diff = diffWithFirstParent(repository, commit, pathsOf(changedPaths(repository, commit)));
    git_oid textIdentity;
    git_diff_patchid_options options = GIT_DIFF_PATCHID_OPTIONS_INIT;
    GCCheck(git_diff_patchid(&textIdentity, diff.get(), &options));
    // libgit2 hashes a binary file's change as the words "Binary files differ"; git hashes the ids of its old and
    // new contents, so that two different binary changes of one file are two changes.
    QByteArray binaryIDs;
    GCCheck(git_diff_foreach(diff.get(), nullptr,
        [](const git_diff_delta* delta, const git_diff_binary*, void* payload) {
            QByteArray& ids = *static_cast<QByteArray*>(payload);
            appendID(ids, delta->old_file.id);
            appendID(ids, delta->new_file.id);
            return 0;
        },
        nullptr, nullptr, &binaryIDs));
    QByteArray identity;
    appendID(identity, textIdentity);
    if (!binaryIDs.isEmpty())
        identity = QCryptographicHash::hash(identity + binaryIDs, QCryptographicHash::Sha1);
    entry(commit).identity = identity;
    return identity;
}

std::vector<bool> GCPatchIdentities::findChangesMadeSince(const GCRepository& repository, const GCCommit& tip,
                                                           const std::vector<GCCommit>& hidden,
                                                           const std::vector<GCCommit>& commits)
{
    std::vector<bool> made(commits.size(), false);
    // Each side is listed newest first or oldest first, so most commits share trees with the one before.
    GCRecentTrees recent;
    // A commit that changes nothing is never taken for another one, as git keeps it.
    const auto compares = [&](const GCCommit& commit) { return !isMerge(commit) && !changedPaths(repository, commit, &recent).isEmpty(); };
    QSet<QByteArray> ownPaths;
    for (const GCCommit& commit : commits) {
        if (compares(commit))
            ownPaths.insert(changedPaths(repository, commit));
    }
    if (ownPaths.isEmpty())
        return made;
    // Full identities only where the changed paths already match, as git first compares the diffs' headers.
    QSet<QByteArray> otherPaths;
    QSet<QByteArray> otherIdentities;
    for (const GCCommit& other : repository.lookupCommitsReachableOnlyFrom(tip, hidden)) {
        if (isMerge(other) || !ownPaths.contains(changedPaths(repository, other, &recent)))
            continue;
        otherPaths.insert(changedPaths(repository, other));
        otherIdentities.insert(patchIdentity(repository, other));
    }
    for (std::size_t index = 0; index < commits.size(); ++index) {
        if (compares(commits[index]) && otherPaths.contains(changedPaths(repository, commits[index])))
            made[index] = otherIdentities.contains(patchIdentity(repository, commits[index]));
    }
    return made;
}
