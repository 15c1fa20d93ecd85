#pragma once

#include "history/Understanding.h"
#include "history/VirtualHistory.h"

#include <QList>

#include <optional>
#include <vector>

class VirtualizedRepository;

/// Where the fast-forwardable tail of a history (its oldest run that exists as it is: the commits below the replaced
/// range and the projected insertions above them that are commits of the repository or unchanged copies) meets the
/// central branch; none while the branch the history is of (the paused rewrite's, else HEAD's) is a well-known one.
/// Remembers its last answer and gives it again while the tail and the well-known branches' tips are the same, so a
/// refresh after an edit on top of a long branch does not search the branch again; more of the branch read below
/// what was searched has only those commits searched, and none once the junction is known.
class TailJunctionReader {
public:
    std::optional<Understanding::CentralBranchJunction> operator()(const VirtualizedRepository& repository,
                                                                   const VirtualHistory& history);

private:
    struct Key {
        std::vector<GCCommit> insertedCommits;
        std::optional<GCCommit> nonReplacedTip;
        std::size_t nonReplacedLength = 0;
        QList<GCLocalBranch> wellKnownBranches;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::optional<Key> m_lastKey;
    std::optional<Understanding::CentralBranchJunction> m_lastJunction;
};
