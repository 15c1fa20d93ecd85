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

BranchTipAssignments BranchTipAssignments::withCurrentTips() const
{
    const auto current = [](const Assignment& assignment) {
        return Assignment {assignment.branch, assignment.branch.tipCommit()};
    };
    BranchTipAssignments reverse;
    if (foregroundAssignment)
        reverse.foregroundAssignment = current(*foregroundAssignment);
    reverse.backgroundAssignments.reserve(backgroundAssignments.size());
    for (const Assignment& assignment : backgroundAssignments)
        reverse.backgroundAssignments.push_back(current(assignment));
    return reverse;
}
