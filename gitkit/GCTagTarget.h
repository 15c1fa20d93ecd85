#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCTag.h"

#include <optional>

/// The commit a tag leads to through any annotations, or nothing when it leads to a tree or a blob (Git allows
/// both). A tag whose object is missing still throws.
std::optional<GCCommit> lookupCommitForTagIfAny(const GCRepository& repository, const GCTag& tag);
