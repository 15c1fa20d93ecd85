// Which commits of a line a commit already reaches, answered by a revision walk that stops where git's does, and
// the merge bases and ahead/behind counts libgit2 answers.

#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <git2.h>

#include <cstring>
#include <unordered_set>

namespace {

// An object ID is itself a hash, so its leading bytes spread well over the buckets without more
// mixing.
struct ObjectIDHash {
    std::size_t operator()(const git_oid& id) const noexcept
    {
        std::size_t value = 0;
        // Copied rather than cast, since the ID's byte array need not be aligned for a size_t. IDs
        // that share these bytes merely collide; ObjectIDEqual then tells them apart.
        std::memcpy(&value, id.id, sizeof value);
        return value;
    }
};

struct ObjectIDEqual {
    bool operator()(const git_oid& a, const git_oid& b) const noexcept { return git_oid_equal(&a, &b) != 0; }
};

using ObjectIDSet = std::unordered_set<git_oid, ObjectIDHash, ObjectIDEqual>;

// Each commit the tips reach and none of `hidden` reaches, as `git rev-list tips... ^hidden...` lists them. libgit2
// walks the hidden side in date order only until nothing interesting is left, as git does.
template <typename Visit>
void walkCommitsNotReachableFrom(git_repository* repository, const std::vector<GCCommit>& tips,
                                 const std::vector<GCCommit>& hidden, const Visit& visit)
{
    git_revwalk* rawWalk = nullptr;
    GCCheck(git_revwalk_new(&rawWalk, repository));
    // The handle owns the walk before the first push, so a GCCheck that throws below does not leak
    // it.
    const GCRevwalkHandle walk(rawWalk);
    for (const GCCommit& tip : tips)
        GCCheck(git_revwalk_push(walk.get(), git_commit_id(tip.handle())));
    for (const GCCommit& commit : hidden)
        GCCheck(git_revwalk_hide(walk.get(), git_commit_id(commit.handle())));
    git_oid id;
    int step = 0;
    while ((step = git_revwalk_next(&id, walk.get())) == 0)
        visit(id);
    // The loop ends on any nonzero result. GIT_ITEROVER is the normal end; anything else is an
    // error, and without this check a broken walk would pass for a short list.
    if (step != GIT_ITEROVER)
        GCCheck(step);
}

ObjectIDSet commitsNotReachableFrom(git_repository* repository, const std::vector<GCCommit>& tips, const GCCommit& hidden)
{
    ObjectIDSet listed;
    walkCommitsNotReachableFrom(repository, tips, {hidden}, [&](const git_oid& id) { listed.insert(id); });
    return listed;
}

}

// Lists the line from the tip backwards, following first parents only. With A <- B <- C <- D, tip
// D and `excluded` B, the walk gives {C, D} and the result is D, C. `stopBefore` is never asked
// about the tip itself.
std::vector<GCCommit> GCRepository::lookupFirstParentLineNotReachableFrom(const GCCommit& tip, const GCCommit& excluded,
    const std::function<bool(const GCCommit&)>& stopBefore) const
{
    const ObjectIDSet ownCommits = commitsNotReachableFrom(handle(), {tip}, excluded);
    // A tip that `excluded` already reaches has no commits of its own to list.
    if (!ownCommits.contains(*git_commit_id(tip.handle())))
        return {};
    std::vector<GCCommit> line{tip};
    for (;;) {
        // Taken anew each round, because push_back below may move the vector's storage.
        const GCCommit& current = line.back();
        if (git_commit_parentcount(current.handle()) == 0)
            return line;
        const git_oid& parentID = *git_commit_parent_id(current.handle(), 0);
        // `excluded` reaches this parent and therefore all its ancestors too, so nothing further
        // down can belong to the line.
        if (!ownCommits.contains(parentID))
            return line;
        GCCommit parent = lookupCommit(parentID);
        // An empty std::function throws when called, so it is tested first.
        if (stopBefore && stopBefore(parent))
            return line;
        line.push_back(std::move(parent));
    }
}

// One walk answers for all the commits: it starts from them with `tip` hidden, and whatever it
// still lists is not reached. The result runs parallel to `commits`, and `tip` counts as reached
// from itself.
std::vector<bool> GCRepository::lookupCommitsReachableFrom(const GCCommit& tip, const std::vector<GCCommit>& commits) const
{
    std::vector<bool> reached(commits.size(), true);
    if (commits.empty())
        return reached;
    const ObjectIDSet notReached = commitsNotReachableFrom(handle(), commits, tip);
    for (std::size_t index = 0; index < commits.size(); ++index)
        reached[index] = !notReached.contains(*git_commit_id(commits[index].handle()));
    return reached;
}

// With `hidden` empty this is the whole history of `tip`, itself included.
std::vector<GCCommit> GCRepository::lookupCommitsReachableOnlyFrom(const GCCommit& tip,
                                                                   const std::vector<GCCommit>& hidden) const
{
    std::vector<GCCommit> commits;
    walkCommitsNotReachableFrom(handle(), {tip}, hidden, [&](const git_oid& id) { commits.push_back(lookupCommit(id)); });
    return commits;
}

// Commits with no common ancestor make libgit2 report "not found", which GCCheck throws, so `base`
// is read only once it is set.
GCCommit GCRepository::findMergeBase(const GCCommit& one, const GCCommit& two) const
{
    git_oid base;
    GCCheck(git_merge_base(&base, handle(), git_commit_id(one.handle()), git_commit_id(two.handle())));
    return lookupCommit(base);
}

// Ahead counts what only `local` reaches, behind what only `upstream` reaches: two commits made
// since a fork against three upstream give 2 and 3.
GCRepository::AheadBehind GCRepository::countCommitsAheadBehind(const GCCommit& local, const GCCommit& upstream) const
{
    AheadBehind counts;
    GCCheck(git_graph_ahead_behind(&counts.ahead, &counts.behind, handle(), git_commit_id(local.handle()),
        git_commit_id(upstream.handle())));
    return counts;
}

GCCommit GCRepository::findMergeBaseForCommits(const std::vector<GCCommit>& commits) const
{
    // libgit2 wants the IDs side by side in one array, so they are copied out of the commits.
    std::vector<git_oid> ids;
    ids.reserve(commits.size());
    for (const GCCommit& commit : commits)
        ids.push_back(*git_commit_id(commit.handle()));
    git_oid base;
    GCCheck(git_merge_base_many(&base, handle(), ids.size(), ids.data()));
    return lookupCommit(base);
}
