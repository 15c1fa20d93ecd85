#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCTag.h"

#include <optional>

/// The commit a tag leads to through any annotations, or nothing when it leads to a tree or a blob (Git allows
/// both). A tag whose object is missing throws "not found", naming the tag and the missing object.
std::optional<GCCommit> lookupCommitForTagIfAny(const GCRepository& repository, const GCTag& tag);
