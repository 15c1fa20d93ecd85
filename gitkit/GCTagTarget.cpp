#include "gitkit/GCTagTarget.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <git2.h>

std::optional<GCCommit> lookupCommitForTagIfAny(const GCRepository& repository, const GCTag& tag)
{
    const git_oid target = GCOIDFromBytes(tag.targetID());
    git_object* rawObject = nullptr;
    GCCheck(git_object_lookup(&rawObject, repository.handle(), &target, GIT_OBJECT_ANY));
    GCObjectHandle object(rawObject);
    // Follow annotations only; peeling straight to a commit would fail alike for a tree and for a broken tag.
    while (git_object_type(object.get()) == GIT_OBJECT_TAG) {
        git_object* rawTarget = nullptr;
        GCCheck(git_tag_target(&rawTarget, reinterpret_cast<const git_tag*>(object.get())));
        object.reset(rawTarget);
    }
    if (git_object_type(object.get()) != GIT_OBJECT_COMMIT)
        return std::nullopt;
    return GCCommit(repository.sharedHandle(), reinterpret_cast<git_commit*>(object.release()));
}
