/*
 * Flattens the optional foreground assignment and the background ones into one list, foreground
 * first, and builds the assignments that lead back to the previous tips.
 */
#include "repository/BranchTipAssignments.h"

const BranchTipAssignments BranchTipAssignments::none {};

std::vector<BranchTipAssignments::Assignment> BranchTipAssignments::allAssignments() const
{
    std::vector<Assignment> assignments;
    assignments.reserve(backgroundAssignments.size() + 1);
    if (foregroundAssignment)
        assignments.push_back(*foregroundAssignment);
    assignments.insert(assignments.end(), backgroundAssignments.begin(), backgroundAssignments.end());
    return assignments;
}

BranchTipAssignments BranchTipAssignments::reversed() const
{
    const auto back = [](const Assignment& assignment) {
        // The branch stays and the two tips trade places, so the tip that was set becomes the one
        // expected when going back. Reversing twice gives the original assignments.
        return Assignment {assignment.branch, assignment.expectedTip, assignment.tipCommit};
    };
    BranchTipAssignments reverse;
    if (foregroundAssignment)
        reverse.foregroundAssignment = back(*foregroundAssignment);
    reverse.backgroundAssignments.reserve(backgroundAssignments.size());
    for (const Assignment& assignment : backgroundAssignments)
        reverse.backgroundAssignments.push_back(back(assignment));
    return reverse;
}
