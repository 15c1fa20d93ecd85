#pragma once

#include "gitkit/GCCommit.h"
#include "model/LocalBranch.h"

#include <QString>

#include <optional>
#include <vector>

/// The branch tips that one write sets: the branch that is (or becomes) checked out, and branches rewritten
/// without being checked out.
struct BranchTipAssignments {
    /// A present tip sets the branch there, creating it when missing; an absent one deletes the branch. The write
    /// moves the branch only while it still has `expectedTip`, the tip the edit was computed from (absent: the
    /// branch must not exist), so that a commit another program made meanwhile is never dropped.
    struct Assignment {
        LocalBranch branch;
        std::optional<GCCommit> tipCommit;
        std::optional<GCCommit> expectedTip;
        friend bool operator==(const Assignment&, const Assignment&) = default;
    };

    std::optional<Assignment> foregroundAssignment;
    std::vector<Assignment> backgroundAssignments;

    /// No assignment at all.
    static const BranchTipAssignments none;

    /// The foreground assignment first, then the background ones in their order; every loop over the
    /// assignments of a write goes in this order.
    std::vector<Assignment> allAssignments() const;
    /// The same branches in the same places, each going back to its expected tip from the tip assigned: applied
    /// after the write, it puts every branch back.
    BranchTipAssignments reversed() const;
    /// Names the assigned branches for failure messages: "No branch", Branch “main”, Branches “main” and “topic”
    /// (at most ten names, then how many more).
    QString branchListText() const;

    friend bool operator==(const BranchTipAssignments&, const BranchTipAssignments&) = default;
};
