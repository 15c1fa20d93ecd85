#pragma once

#include "history/Understanding.h"
#include "history/VirtualHistory.h"

#include <QList>

#include <optional>

class VirtualizedRepository;

/// Where the oldest part of a history that exists as real commits (its unreplaced commits) meets the central
/// branch; none while the branch the history is of (the paused rewrite's, else HEAD's) is itself a well-known one.
/// Remembers its last answer and gives it again while that part of the history and the well-known branches' tips are
/// the same, so a refresh after an edit on top of a long branch does not search the branch again; more of the branch
/// read below what was searched has only those commits searched, and none once the junction is known.
class TailJunctionReader {
public:
    std::optional<Understanding::CentralBranchJunction> operator()(const VirtualizedRepository& repository,
                                                                   const VirtualHistory& history);

private:
    struct Key {
        std::optional<GCCommit> tailTip;
        std::size_t tailLength = 0;
        QList<GCLocalBranch> wellKnownBranches;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::optional<Key> m_lastKey;
    std::optional<Understanding::CentralBranchJunction> m_lastJunction;
};
