#include "window/BranchList.h"

#include "history/Understanding.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"

#include <QSet>

#include <algorithm>

namespace {

BranchListItem separator()
{
    return BranchListItem{};
}

BranchListItem localItem(const GCLocalBranch& branch)
{
    BranchListItem item;
    item.kind = BranchListItem::Kind::localBranch;
    item.title = branch.name();
    item.localBranch = LocalBranch(branch.repository(), branch.name());
    return item;
}

} // namespace

BranchListContent BranchListContent::read(const VirtualizedRepository& repository)
{
    const GCLiveRepository& live = repository.liveRepository();
    const std::vector<GCLocalBranch> localBranches = live.listLocalBranches();
    const std::vector<GCRemoteBranch> remoteBranches = live.listRemoteBranches();
    const QStringList& wellKnown = Understanding::wellKnownBranchNames();
    const std::optional<GCLocalBranch> central = Understanding::centralBranchAmong(localBranches);

    // Upstreams and taken names only matter to remote branches: without any, no branch's configuration is read.
    QSet<QString> upstreamNames;
    QSet<QString> localNames;
    if (!remoteBranches.empty()) {
        for (const GCLocalBranch& branch : localBranches) {
            localNames.insert(branch.name());
            try {
                const auto upstream = live.lookupUpstreamForLocalBranch(branch);
                if (const auto* remote = std::get_if<GCRemoteBranch>(&upstream))
                    upstreamNames.insert(remote->fullName());
            } catch (...) {
                // A branch without a readable upstream tracks nothing.
            }
        }
    }

    const std::optional<HeadRef> head = repository.pendingRewrite()
        ? std::optional(repository.pendingRewrite()->subject)
        : std::optional(headRef(static_cast<const GCRepository&>(live)));

    BranchListContent content;
    std::vector<BranchListItem>& items = content.items;
    items.reserve(localBranches.size() + remoteBranches.size() + 6);
    std::vector<bool> isWellKnown;
    isWellKnown.reserve(localBranches.size());
    for (const GCLocalBranch& branch : localBranches)
        isWellKnown.push_back(wellKnown.contains(branch.name()));
    if (central)
        items.push_back(localItem(*central));
    for (std::size_t index = 0; index < localBranches.size(); ++index) {
        if (isWellKnown[index] && !(central && localBranches[index] == *central))
            items.push_back(localItem(localBranches[index]));
    }
    items.push_back(separator());
    if (head && head->detachedCommit()) {
        BranchListItem detached;
        detached.kind = BranchListItem::Kind::detachedHead;
        detached.title = detachedHeadBranchListTitle;
        detached.symbolName = QStringLiteral("text.slash");
        items.push_back(detached);
    }
    items.push_back(separator());
    for (std::size_t index = 0; index < localBranches.size(); ++index) {
        if (!isWellKnown[index])
            items.push_back(localItem(localBranches[index]));
    }
    items.push_back(separator());
    for (const GCRemoteBranch& branch : remoteBranches) {
        if (upstreamNames.contains(branch.fullName()))
            continue;
        BranchListItem item;
        item.kind = BranchListItem::Kind::remoteBranch;
        item.title = branch.name();
        item.remoteBranch = RemoteBranch(branch.repository(), branch.branchName(), branch.remoteName());
        item.symbolName = QStringLiteral("plus.circle.fill");
        // Choosing it would make a local branch of a name that is taken.
        item.enabled = !localNames.contains(branch.branchName());
        items.push_back(item);
    }
    if (localBranches.empty() && head && head->localBranch()) {
        BranchListItem unborn;
        unborn.kind = BranchListItem::Kind::localBranch;
        unborn.title = head->localBranch()->name;
        unborn.localBranch = *head->localBranch();
        items.push_back(unborn);
    }

    if (head) {
        const QString selectedTitle = head->detachedCommit() ? detachedHeadBranchListTitle : head->localBranch()->name;
        const auto selected = std::find_if(items.begin(), items.end(), [&selectedTitle](const BranchListItem& item) {
            return item.kind != BranchListItem::Kind::separator && item.title == selectedTitle;
        });
        if (selected != items.end()) {
            content.selectedIndex = std::size_t(selected - items.begin());
            if (repository.pendingRewrite())
                selected->symbolName = QStringLiteral("pause.circle.fill");
        }
    }

    if (repository.pendingRewrite())
        content.toolTip = QStringLiteral("A commit edit is pending.\nReveal the pausing commit using View > Show Pausing "
                                         "Commit (Ctrl+D).");
    else if (head && head->detachedCommit())
        content.toolTip = QStringLiteral("You are not on any branch.\nCommit creations and edits will be discarded once "
                                         "you switch to another head.");
    return content;
}
