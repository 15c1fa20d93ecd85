/*
 * Creates, moves, deletes and lists references directly through libgit2, so that commits no branch
 * holds stay reachable. Names cross as UTF-8, and libgit2 failures go through GCCheck.
 */
#include "gitkit/GCKeptCommits.h"

#include "gitkit/GCHandles.h"

void GCKeepCommitUnderReference(const GCRepository& repository, const QString& referenceName, const GCCommit& commit)
{
    git_reference* reference = nullptr;
    // The 1 forces the write over an existing reference; the null is the missing log message.
    GCCheck(git_reference_create(&reference, repository.handle(), referenceName.toUtf8().constData(),
        git_commit_id(commit.handle()), 1, nullptr));
    git_reference_free(reference);
}

void GCPushStashEntry(const GCRepository& repository, const GCCommit& commit, const QString& message)
{
    // libgit2 logs only branches, remote branches, notes and HEAD unless the reference has a log already.
    const char* name = "refs/stash";
    // This must come before the reference moves, or the move would go unlogged and the previous
    // stash entry, which is listed from the log, would be lost.
    GCCheck(git_reference_ensure_log(repository.handle(), name));
    git_reference* reference = nullptr;
    GCCheck(git_reference_create(&reference, repository.handle(), name, git_commit_id(commit.handle()), 1,
                                 message.toUtf8().constData()));
    git_reference_free(reference);
}

void GCReleaseReference(const GCRepository& repository, const QString& referenceName)
{
    git_reference* raw = nullptr;
    const int found = git_reference_lookup(&raw, repository.handle(), referenceName.toUtf8().constData());
    // Already gone is the wanted result; other failures are reported below.
    if (found == GIT_ENOTFOUND)
        return;
    GCCheck(found);
    // Deleting the reference does not free this object, so the handle does.
    const GCReferenceHandle reference(raw);
    GCCheck(git_reference_delete(reference.get()));
}

QStringList GCReferenceNamesMatching(const GCRepository& repository, const QString& glob)
{
    using IteratorHandle = std::unique_ptr<git_reference_iterator, GCFree<git_reference_iterator, git_reference_iterator_free>>;
    git_reference_iterator* raw = nullptr;
    GCCheck(git_reference_iterator_glob_new(&raw, repository.handle(), glob.toUtf8().constData()));
    const IteratorHandle iterator(raw);
    QStringList names;
    const char* name = nullptr;
    int status = 0;
    // The name belongs to the iterator, so it is copied before the next step.
    while ((status = git_reference_next_name(&name, iterator.get())) == 0)
        names.append(QString::fromUtf8(name));
    // GIT_ITEROVER marks the regular end of the list.
    if (status != GIT_ITEROVER)
        GCCheck(status);
    return names;
}
