#pragma once

#include "model/LocalBranch.h"
#include "model/RemoteBranch.h"

#include <QString>

#include <optional>
#include <vector>

class VirtualizedRepository;

/// One entry of the window's branch pop-up.
struct BranchListItem {
    enum class Kind { localBranch, detachedHead, remoteBranch, separator };

    Kind kind = Kind::separator;
    QString title;
    /// What the item stands for: a local branch, a remote branch, or nothing (the detached head, separators).
    std::optional<LocalBranch> localBranch;
    std::optional<RemoteBranch> remoteBranch;
    bool enabled = true;
    /// The symbol drawn beside the title, by image name; empty for none.
    QString symbolName;
    friend bool operator==(const BranchListItem&, const BranchListItem&) = default;
};

/// The branch pop-up's items: the central and other well-known local branches, the detached head, the other local
/// branches, and the remote branches no local branch tracks, in sections between separators; which item is
/// selected; and its tool tip.
struct BranchListContent {
    static inline const QString detachedHeadBranchListTitle = QStringLiteral("Detached head");

    std::vector<BranchListItem> items;
    /// The item of the head, when there is one.
    std::optional<std::size_t> selectedIndex;
    QString toolTip;

    /// Reads the repository's branches and head. Every failing look-up of an upstream leaves its remote branch
    /// untracked; a failing branch list throws.
    static BranchListContent read(const VirtualizedRepository& repository);
};
