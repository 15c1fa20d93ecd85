#include "history/Understanding.h"

#include "model/GitUpKitExtensions.h"

#include <QHash>

#include <algorithm>

const QStringList& Understanding::centralBranchNames()
{
    static const QStringList names{"main", "master", "dev", "develop", "development", "release", "stable", "latest",
        "prod", "production", "gh-pages"};
    return names;
}

const QStringList& Understanding::wellKnownBranchNames()
{
    static const QStringList names{"master", "main", "gh-pages", "dev", "develop", "next", "beta", "release", "stable",
        "alpha", "development", "latest", "prod", "production", "preprod"};
    return names;
}

Understanding::Understanding(GCRepository repository)
    : m_repository(std::move(repository))
{
}

std::optional<GCLocalBranch> Understanding::centralBranchAmong(const std::vector<GCLocalBranch>& branches)
{
    for (const QString& name : centralBranchNames()) {
        const auto found = std::find_if(branches.begin(), branches.end(),
            [&](const GCLocalBranch& branch) { return branch.name() == name; });
        if (found != branches.end())
            return *found;
    }
    return std::nullopt;
}

std::vector<GCLocalBranch> Understanding::branchesExcluding(const std::vector<GCLocalBranch>& branches,
    const GCBranch& excluded)
{
    std::vector<GCLocalBranch> kept;
    std::copy_if(branches.begin(), branches.end(), std::back_inserter(kept),
        [&](const GCLocalBranch& branch) { return !(static_cast<const GCBranch&>(branch) == excluded); });
    return kept;
}

std::optional<GCLocalBranch> Understanding::centralBranch() const
{
    return centralBranchAmong(m_repository.listLocalBranches());
}

std::vector<GCLocalBranch> Understanding::wellKnownBranches() const
{
    std::vector<GCLocalBranch> wellKnown;
    for (const GCLocalBranch& branch : m_repository.listLocalBranches()) {
        if (wellKnownBranchNames().contains(branch.name()))
            wellKnown.push_back(branch);
    }
    return wellKnown;
}

std::optional<GCLocalBranch> Understanding::fallbackBranch(const GCLocalBranch& deleted) const
{
    if (const std::optional<GCLocalBranch> central = centralBranch(); central && !(*central == deleted))
        return central;
    if (const std::vector<GCLocalBranch> wellKnown = branchesExcluding(wellKnownBranches(), deleted); !wellKnown.empty())
        return wellKnown.front();
    const std::vector<GCLocalBranch> others = branchesExcluding(m_repository.listLocalBranches(), deleted);
    if (others.empty())
        return std::nullopt;
    return others.front();
}

std::optional<Understanding::CentralBranchJunction> Understanding::junctionForHistory(const std::vector<GCCommit>& history) const
{
    // Every commit of every well-known line, filed under the first branch (in list order) whose line holds it,
    // so that each commit of the history is one look-up.
    struct Place {
        std::size_t branch;
        std::size_t position;
    };
    const std::vector<GCLocalBranch> branches = wellKnownBranches();
    QHash<GCCommit, Place> places;
    for (std::size_t branchIndex = 0; branchIndex < branches.size(); ++branchIndex) {
        const GCBranch& branch = branches[branchIndex];
        const GCRepository branchRepository = branch.repository();
        const GCCommit tip = branchRepository.lookupTipCommitForBranch(branch);
        std::vector<GCCommit> line{tip};
        const std::vector<GCCommit> ancestors = firstParentAncestors(branchRepository, tip);
        line.insert(line.end(), ancestors.begin(), ancestors.end());
        for (std::size_t position = 0; position < line.size(); ++position) {
            if (!places.contains(line[position]))
                places.insert(line[position], Place{branchIndex, position});
        }
    }
    for (const GCCommit& commit : history) {
        const auto found = places.constFind(commit);
        if (found != places.cend())
            return CentralBranchJunction{branches[found->branch], commit, found->position};
    }
    return std::nullopt;
}

std::optional<GCBranch> Understanding::centralBranchJunction(const GCLocalBranch& branch) const
{
    if (wellKnownBranchNames().contains(branch.name()))
        return std::nullopt;
    if (const std::optional<CentralBranchJunction> junction = junctionForHistory(firstParentHistory(branch)))
        return junction->centralBranch;
    return std::nullopt;
}
