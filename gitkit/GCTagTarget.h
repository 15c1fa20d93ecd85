#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCTag.h"

#include <QString>

#include <array>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

/// The commit a tag leads to through any annotations, or nothing when it leads to a tree or a blob (Git allows
/// both). A tag whose object is missing throws "not found", naming the tag and the missing object.
std::optional<GCCommit> lookupCommitForTagIfAny(const GCRepository& repository, const GCTag& tag);

/// Each tag's name and target, as a worker thread takes them.
using GCTagTargets = std::vector<std::pair<QString, std::array<unsigned char, 20>>>;

/// What a tag leads to, read away from the repository's own handle.
struct GCTagCommitRead {
    /// The commit's SHA-1; none for a tag of a tree or a blob, or of a missing object.
    std::optional<QString> commitSHA1;
    /// The message naming the tag and the object it misses, when it misses one.
    std::optional<QString> missing;
};

/// Reads what the tag leads to; a missing object is told in the result, other errors are thrown.
GCTagCommitRead GCReadTagCommit(const GCRepository& repository, const GCTag& tag);

/// Reads what each tag (name, target) leads to through a handle of its own opened at `gitDirectory`, so that it may
/// run on any thread: one result per tag, in order, or fewer once `stop` is asked for. Errors other than a missing
/// object are thrown.
std::vector<GCTagCommitRead> GCReadTagCommits(const QString& gitDirectory, const GCTagTargets& tags,
                                              std::stop_token stop);
