#pragma once

#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"

/// Makes the local branch track the remote-tracking branch.
void setUpstreamForLocalBranch(const GCRepository& repository, const GCRemoteBranch& upstream,
                               const GCLocalBranch& branch);
