/*
 * Looks the local branch up by its full reference name and has libgit2 record its upstream.
 */
#include "gitkit/GCBranchUpstream.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <git2.h>

void setUpstreamForLocalBranch(const GCRepository& repository, const GCRemoteBranch& upstream,
                               const GCLocalBranch& branch)
{
    git_reference* rawBranch = nullptr;
    GCCheck(git_reference_lookup(&rawBranch, repository.handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle local(rawBranch);
    // libgit2 takes the short name here, such as "origin/main", hence name().
    GCCheck(git_branch_set_upstream(local.get(), upstream.name().toUtf8().constData()));
}
