/*
 * A distinct type with no state of its own, whose std::hash forwards to qHash.
 */
#pragma once

#include "gitkit/GCBranch.h"

/// A branch under "refs/heads/".
class GCLocalBranch : public GCBranch {
public:
    using GCBranch::GCBranch;
};

template <>
struct std::hash<GCLocalBranch> {
    size_t operator()(const GCLocalBranch& branch) const noexcept { return qHash(branch); }
};
