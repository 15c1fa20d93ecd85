/*
 * Builds the rows of the branch list from a repository and marks the one that is the current head.
 * read() takes a stamp of what the list depends on, lists the branches in sections divided by
 * separators, indexes the rows by title and finally calls selectHead(). When only the head or the
 * pending rewrite has changed, the public selectHead() can update the selection, symbol and
 * tooltip of an existing list without listing branches again. During a pending rewrite, the
 * rewrite's subject counts as the head throughout.
 */
#include "window/BranchList.h"

#include "history/Understanding.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"

#include <QSet>

#include <algorithm>

namespace {

// Relies on a default item being of the separator kind, which is why every other row sets its kind
// explicitly.
BranchListItem separator()
{
    return BranchListItem{};
}

BranchListItem localItem(const GCLocalBranch& branch)
{
    BranchListItem item;
    item.kind = BranchListItem::Kind::localBranch;
    item.title = branch.name();
    item.localBranch = LocalBranch(branch.repository(), item.title);
    return item;
}

// While a rewrite is pending, its subject is used in place of the live repository's own head, so
// the list keeps showing what is being rewritten.
std::optional<HeadRef> currentHead(const VirtualizedRepository& repository)
{
    return repository.pendingRewrite() ? std::optional(repository.pendingRewrite()->subject)
                                       : std::optional(headRef(static_cast<const GCRepository&>(repository.liveRepository())));
}

// The symbol of an item as the list is read, before the head's item is marked.
QString unmarkedSymbolName(BranchListItem::Kind kind)
{
    switch (kind) {
    case BranchListItem::Kind::detachedHead:
        return QStringLiteral("text.slash");
    case BranchListItem::Kind::remoteBranch:
        return QStringLiteral("plus.circle.fill");
    case BranchListItem::Kind::localBranch:
    case BranchListItem::Kind::separator:
        break;
    }
    // Local branches have no symbol of their own, so resetting one after a pause leaves it blank.
    return {};
}

} // namespace

BranchListContent::Source BranchListContent::sourceOf(const VirtualizedRepository& repository)
{
    const GCLiveRepository& live = repository.liveRepository();
    const std::optional<HeadRef> head = currentHead(repository);
    Source source;
    source.referenceNamesVersion = live.referenceNamesVersion();
    source.configurationStamp = live.configurationStamp();
    source.hasDetachedHead = head && head->detachedCommit();
    // An unborn branch is a head that names a branch while no local branch exists. Its name
    // belongs in the source because read() adds a row for it that the branch listing does not
    // contain.
    if (head && head->localBranch() && !live.hasLocalBranches(1))
        source.unbornBranchName = head->localBranch()->name;
    return source;
}

BranchListContent BranchListContent::read(const VirtualizedRepository& repository)
{
    const GCLiveRepository& live = repository.liveRepository();
    // Taken first: a change while the branches are read makes the next source differ.
    const Source source = sourceOf(repository);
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
                // Only a remote upstream is collected; any other result of the lookup hides no
                // row.
                if (const auto* remote = std::get_if<GCRemoteBranch>(&upstream))
                    upstreamNames.insert(remote->fullName());
            } catch (...) {
                // A branch without a readable upstream tracks nothing.
            }
        }
    }

    // Read once and passed on to selectHead(), so the rows and the selection are based on the same
    // head.
    const std::optional<HeadRef> head = currentHead(repository);

    BranchListContent content;
    content.source = source;
    std::vector<BranchListItem>& items = content.items;
    // The extra 6 leaves room for the three separators and for a detached-head or unborn-branch
    // row.
    items.reserve(localBranches.size() + remoteBranches.size() + 6);
    std::vector<bool> isWellKnown;
    isWellKnown.reserve(localBranches.size());
    for (const GCLocalBranch& branch : localBranches)
        isWellKnown.push_back(wellKnown.contains(branch.name()));
    // The central branch comes first, and the loop below skips it so that it is not listed twice
    // among the well-known names.
    if (central)
        items.push_back(localItem(*central));
    for (std::size_t index = 0; index < localBranches.size(); ++index) {
        if (isWellKnown[index] && !(central && localBranches[index] == *central))
            items.push_back(localItem(localBranches[index]));
    }
    // Separators are added even around empty sections. With a well-known central branch, one other
    // local branch and no remote ones, the rows are central 0, separators 1 and 2, the other
    // branch 3 and separator 4.
    items.push_back(separator());
    if (head && head->detachedCommit()) {
        BranchListItem detached;
        detached.kind = BranchListItem::Kind::detachedHead;
        detached.title = detachedHeadBranchListTitle;
        detached.symbolName = unmarkedSymbolName(detached.kind);
        items.push_back(detached);
    }
    items.push_back(separator());
    for (std::size_t index = 0; index < localBranches.size(); ++index) {
        if (!isWellKnown[index])
            items.push_back(localItem(localBranches[index]));
    }
    items.push_back(separator());
    for (const GCRemoteBranch& branch : remoteBranches) {
        // A remote branch that some local branch tracks is already represented by that branch. If
        // a local "topic" exists but does not track the remote "topic", the remote one is listed
        // but disabled.
        if (upstreamNames.contains(branch.fullName()))
            continue;
        BranchListItem item;
        item.kind = BranchListItem::Kind::remoteBranch;
        item.title = branch.name();
        item.remoteBranch = RemoteBranch(branch.repository(), branch.branchName(), branch.remoteName());
        item.symbolName = unmarkedSymbolName(item.kind);
        // Choosing it would make a local branch of a name that is taken.
        item.enabled = !localNames.contains(branch.branchName());
        items.push_back(item);
    }
    // A repository without commits has a head branch that listLocalBranches() does not return, so
    // it gets a row here; otherwise the head would have nothing to select.
    if (localBranches.empty() && head && head->localBranch()) {
        BranchListItem unborn;
        unborn.kind = BranchListItem::Kind::localBranch;
        unborn.title = head->localBranch()->name;
        unborn.localBranch = *head->localBranch();
        items.push_back(unborn);
    }

    for (std::size_t index = 0; index < items.size(); ++index) {
        // The first row with a title wins. Local branches are added before remote ones, so a
        // remote branch with the same title cannot take over the head's selection.
        if (items[index].kind != BranchListItem::Kind::separator && !content.m_indexOfTitle.contains(items[index].title))
            content.m_indexOfTitle.insert(items[index].title, index);
    }
    content.selectHead(repository, head);
    return content;
}

// Leaves the rows and the source as they are, so a head whose title is not among the rows ends up
// with no selection.
void BranchListContent::selectHead(const VirtualizedRepository& repository)
{
    selectHead(repository, currentHead(repository));
}

void BranchListContent::selectHead(const VirtualizedRepository& repository, const std::optional<HeadRef>& head)
{
    // The previous head may still carry the pause symbol, so its row gets back the symbol of its
    // kind before another row is marked.
    if (selectedIndex)
        items[*selectedIndex].symbolName = unmarkedSymbolName(items[*selectedIndex].kind);
    selectedIndex.reset();
    if (head) {
        // A head that is not detached must name a local branch, since its name is read here
        // without a further test.
        const QString selectedTitle = head->detachedCommit() ? detachedHeadBranchListTitle : head->localBranch()->name;
        if (const auto selected = m_indexOfTitle.constFind(selectedTitle); selected != m_indexOfTitle.constEnd()) {
            selectedIndex = *selected;
            if (repository.pendingRewrite())
                items[*selectedIndex].symbolName = QStringLiteral("pause.circle.fill");
        }
    }

    toolTip.clear();
    // A pending rewrite is tested first, so its hint also wins when the head is detached.
    if (repository.pendingRewrite())
        toolTip = QStringLiteral("A commit edit is pending.\nReveal the pausing commit using View > Show Pausing "
                                 "Commit (Ctrl+D).");
    else if (head && head->detachedCommit())
        toolTip = QStringLiteral("You are not on any branch.\nCommit creations and edits will be discarded once "
                                 "you switch to another head.");
}
