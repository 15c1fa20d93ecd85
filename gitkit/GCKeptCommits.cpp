#include "gitkit/GCKeptCommits.h"

#include "gitkit/GCHandles.h"

void GCKeepCommitUnderReference(const GCRepository& repository, const QString& referenceName, const GCCommit& commit)
{
    git_reference* reference = nullptr;
    GCCheck(git_reference_create(&reference, repository.handle(), referenceName.toUtf8().constData(),
        git_commit_id(commit.handle()), 1, nullptr));
    git_reference_free(reference);
}

void GCReleaseReference(const GCRepository& repository, const QString& referenceName)
{
    git_reference* raw = nullptr;
    const int found = git_reference_lookup(&raw, repository.handle(), referenceName.toUtf8().constData());
    if (found == GIT_ENOTFOUND)
        return;
    GCCheck(found);
    const GCReferenceHandle reference(raw);
    GCCheck(git_reference_delete(reference.get()));
}
