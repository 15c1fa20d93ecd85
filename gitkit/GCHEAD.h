#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCLocalBranch.h"

#include <QString>

#include <optional>

/// What HEAD points at, read at one moment.
struct GCHEAD {
    /// HEAD's commit; nothing when HEAD's branch is unborn.
    std::optional<GCCommit> commit;
    /// The local branch HEAD is on; nothing when HEAD is detached or its branch is unborn.
    std::optional<GCLocalBranch> branch;
    /// The name of the branch HEAD names when that branch does not exist yet.
    std::optional<QString> unbornBranchName;

    bool isDetached() const { return !branch && !unbornBranchName; }
    bool isUnborn() const { return !commit; }
};
