#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"

#include <QString>
#include <QStringList>

/// Points a reference at a commit, so that garbage collection keeps the commit; replaces what the
/// reference held. Writes no reflog entry.
void GCKeepCommitUnderReference(const GCRepository& repository, const QString& referenceName, const GCCommit& commit);
/// Makes the commit (one of the shape `git stash` makes) the newest stash entry: "refs/stash" points at it and its
/// reflog, created when missing, gains an entry with the message, so that the entries before it stay listed.
void GCPushStashEntry(const GCRepository& repository, const GCCommit& commit, const QString& message);
/// Deletes a reference; a reference that does not exist is no failure.
void GCReleaseReference(const GCRepository& repository, const QString& referenceName);
/// The full names of the references that match a glob ("refs/quilvo/captures/*"), packed ones included.
QStringList GCReferenceNamesMatching(const GCRepository& repository, const QString& glob);
