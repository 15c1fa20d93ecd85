#pragma once

#include "model/HeadRef.h"
#include "model/LocalBranch.h"
#include "model/RemoteBranch.h"

#include <QByteArray>
#include <QHash>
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

    /// What the items are made from besides the head's selection: equal sources give equal items.
    struct Source {
        /// Nothing when the repository cannot tell: such a source equals no other.
        std::optional<quint64> referenceNamesVersion;
        QByteArray configurationStamp;
        bool hasDetachedHead = false;
        /// The head's branch when no local branch exists yet.
        std::optional<QString> unbornBranchName;
        friend bool operator==(const Source& a, const Source& b)
        {
            return a.referenceNamesVersion && a.referenceNamesVersion == b.referenceNamesVersion
                && a.configurationStamp == b.configurationStamp && a.hasDetachedHead == b.hasDetachedHead
                && a.unbornBranchName == b.unbornBranchName;
        }
    };

    std::vector<BranchListItem> items;
    /// The item of the head, when there is one.
    std::optional<std::size_t> selectedIndex;
    QString toolTip;
    /// What the items were read from.
    Source source;

    /// Reads the repository's branches and head. Every failing look-up of an upstream leaves its remote branch
    /// untracked; a failing branch list throws.
    static BranchListContent read(const VirtualizedRepository& repository);
    /// What the items of the repository are made from now; throws when the references cannot be read.
    static Source sourceOf(const VirtualizedRepository& repository);
    /// Selects the head's item, marks it when a rewrite is pending and sets the tool tip, as `read` does, keeping
    /// the items; throws with nothing changed when the head cannot be read. Costs no look at the other branches.
    void selectHead(const VirtualizedRepository& repository);

private:
    void selectHead(const VirtualizedRepository& repository, const std::optional<HeadRef>& head);

    /// The first item of each title, separators left out.
    QHash<QString, std::size_t> m_indexOfTitle;
};
