/*
 * Follows a tag through its annotations to the commit behind them, if there is one. The look-up
 * throws when an object is missing, and GCReadTagCommit turns that one error into part of its
 * result. The batch reader opens a repository of its own and passes each tag through
 * GCReadTagCommit in turn.
 */
#include "gitkit/GCTagTarget.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <git2.h>

namespace {

// libgit2's "object not found" names neither the tag nor what is missing; the user can act only on both.
void checkTagObject(int result, const GCTag& tag, const git_oid& id)
{
    if (result == GIT_ENOTFOUND) {
        git_error_clear();
        throw GCError(GCErrorCodeNotFound, QStringLiteral("The tag \u201C%1\u201D points to a missing object %2.")
                                               .arg(tag.name(), GCOIDToString(id).left(8)));
    }
    GCCheck(result);
}

}

std::optional<GCCommit> lookupCommitForTagIfAny(const GCRepository& repository, const GCTag& tag)
{
    const git_oid target = GCOIDFromBytes(tag.targetID());
    git_object* rawObject = nullptr;
    checkTagObject(git_object_lookup(&rawObject, repository.handle(), &target, GIT_OBJECT_ANY), tag, target);
    GCObjectHandle object(rawObject);
    // Follow annotations only; peeling straight to a commit would fail alike for a tree and for a broken tag.
    while (git_object_type(object.get()) == GIT_OBJECT_TAG) {
        const git_tag* annotation = reinterpret_cast<const git_tag*>(object.get());
        git_object* rawTarget = nullptr;
        // The id handed over is the annotation's own target, so a break further along the chain
        // names the object that is missing there.
        checkTagObject(git_tag_target(&rawTarget, annotation), tag, *git_tag_target_id(annotation));
        // The annotation lives inside the object replaced here, so it must not be used afterwards.
        object.reset(rawTarget);
    }
    if (git_object_type(object.get()) != GIT_OBJECT_COMMIT)
        return std::nullopt;
    return GCCommit(repository.sharedHandle(), reinterpret_cast<git_commit*>(object.release()));
}

GCTagCommitRead GCReadTagCommit(const GCRepository& repository, const GCTag& tag)
{
    GCTagCommitRead read;
    try {
        if (const std::optional<GCCommit> commit = lookupCommitForTagIfAny(repository, tag))
            read.commitSHA1 = commit->SHA1();
    } catch (const GCError& error) {
        // Without this, one broken tag would end the whole batch in GCReadTagCommits; other errors
        // still do.
        if (error.code() != GCErrorCodeNotFound)
            throw;
        read.missing = error.message();
    }
    return read;
}

std::vector<GCTagCommitRead> GCReadTagCommits(const QString& gitDirectory, const GCTagTargets& tags,
                                              std::stop_token stop)
{
    const GCRepository own = GCRepository::open(gitDirectory);
    std::vector<GCTagCommitRead> reads;
    reads.reserve(tags.size());
    for (const auto& [name, target] : tags) {
        // Asked between tags, so a look-up under way finishes and the results match the first tags
        // by position.
        if (stop.stop_requested())
            break;
        reads.push_back(GCReadTagCommit(own, GCTag(own.sharedHandle(), name, target)));
    }
    return reads;
}
