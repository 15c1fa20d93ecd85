#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"
#include "history/CommitChain.h"
#include "model/AnyCommit.h"
#include "model/PhysicalCommit.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

/// The history of one branch as the user has edited it, without touching the repository: the branch's commits as
/// they were read (newest first), whose newest part, the replaced range, is replaced by a list of commit
/// insertions. A value: copied, edited by `apply`, compared and hashed as a whole (histories are cache keys).
///
/// The initial commit list is shared between copies, together with its lineage index and its memoised hash, so
/// that copying, comparing and editing a history costs what its insertions cost, not what the branch costs.
class VirtualHistory {
public:
    enum class CommitFlag {
        userEdited,
        userResolvedConflict,
    };
    using CommitFlags = std::set<CommitFlag>;

    /// What is done to a commit after it has been made.
    class CommitMutation {
    public:
        struct None {
            friend bool operator==(const None&, const None&) = default;
        };
        struct SetMessage {
            QString newMessage;
            friend bool operator==(const SetMessage& a, const SetMessage& b);
        };
        /// Squashed into the commit directly below it.
        struct FixupIntoParent {
            friend bool operator==(const FixupIntoParent&, const FixupIntoParent&) = default;
        };
        using Case = std::variant<None, SetMessage, FixupIntoParent>;

        CommitMutation() = default;
        CommitMutation(Case mutationCase) : m_case(std::move(mutationCase)) { }
        static CommitMutation none() { return CommitMutation(None{}); }
        static CommitMutation setMessage(QString newMessage) { return CommitMutation(SetMessage{std::move(newMessage)}); }
        static CommitMutation fixupIntoParent() { return CommitMutation(FixupIntoParent{}); }

        const Case& mutationCase() const { return m_case; }
        bool isNone() const { return std::holds_alternative<None>(m_case); }
        bool isFixupIntoParent() const { return std::holds_alternative<FixupIntoParent>(m_case); }

        friend bool operator==(const CommitMutation& a, const CommitMutation& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    /// One commit of the replaced range as it is to become.
    struct CommitInsertion {
        /// Re-apply the changes of `commit` on top of the commits below.
        struct CherryPick {
            HashableAnyCommitWithChanges commit;
            friend bool operator==(const CherryPick&, const CherryPick&) = default;
        };
        /// A merge commit that merges `tip` into the commits below.
        struct Merge {
            HashableAnyCommitWithChanges tip;
            QString message;
            friend bool operator==(const Merge& a, const Merge& b);
        };
        using Source = std::variant<CherryPick, Merge>;

        Source source;
        QUuid lineageID;
        CommitMutation mutation;
        bool pauseForEditing = false;
        CommitFlags flags;

        /// How the user sees the commit this insertion makes; none for a fixup. `aboveIsFixup` tells whether the
        /// insertion directly above is a fixup (then the copy carries no content).
        std::optional<AnyCommit> projectedCommit(bool aboveIsFixup) const;
        /// The commit a cherry-pick re-applies, or the tip a merge merges.
        const HashableAnyCommitWithChanges& sourceCommit() const;

        friend bool operator==(const CommitInsertion&, const CommitInsertion&) = default;
    };

    /// The seven history edits. An absent `newParent` means the bottom of the whole history.
    struct Operation {
        struct InsertCommit {
            HashableAnyCommitWithChanges commit;
            std::optional<AnyCommit> newParent;
        };
        struct MergeCommit {
            HashableAnyCommitWithChanges commit;
            std::optional<AnyCommit> newParent;
            QString message;
        };
        struct RemoveCommit {
            AnyCommit commit;
        };
        struct MoveCommit {
            AnyCommit commit;
            std::optional<AnyCommit> newParent;
        };
        struct ReplaceCommit {
            AnyCommit oldCommit;
            HashableAnyCommitWithChanges newCommit;
        };
        struct MutateCommit {
            AnyCommit commit;
            CommitMutation mutation;
        };
        struct SetCommitMarkedForEditing {
            AnyCommit commit;
            bool marked;
        };
        using Case = std::variant<InsertCommit, MergeCommit, RemoveCommit, MoveCommit, ReplaceCommit, MutateCommit,
            SetCommitMarkedForEditing>;

        template <typename OperationCase>
            requires std::constructible_from<Case, OperationCase>
        Operation(OperationCase operationCase)
            : value(std::move(operationCase))
        {
        }

        Case value;
    };

    /// A realisation stopped by a conflict.
    class Conflict {
    public:
        Conflict(VirtualHistory virtualHistory, QUuid conflictingCommitLineageID, GCIndex index,
            std::optional<GCCommit> baseCommit);

        const VirtualHistory& virtualHistory() const { return *m_virtualHistory; }
        QUuid conflictingCommitLineageID() const { return m_conflictingCommitLineageID; }
        const GCIndex& index() const { return m_index; }
        /// The commit the failing commit was applied onto; absent when the history being built was empty.
        const std::optional<GCCommit>& baseCommit() const { return m_baseCommit; }

        /// The conflicting commit as the user sees it in the conflict's history.
        AnyCommit projectedCommit() const;

        friend bool operator==(const Conflict& a, const Conflict& b);

    private:
        // Shared and immutable: a conflict sits inside the resolutions of later histories, nested arbitrarily.
        std::shared_ptr<const VirtualHistory> m_virtualHistory;
        QUuid m_conflictingCommitLineageID;
        GCIndex m_index;
        std::optional<GCCommit> m_baseCommit;
    };

    struct ConflictResolution {
        Conflict conflict;
        /// A commit that carries the user's resolution.
        GCCommit resolvedGCCommit;

        friend bool operator==(const ConflictResolution& a, const ConflictResolution& b);
    };

    /// What realising a history gives. Has no equality.
    struct RealizationOutcome {
        struct Possible {
            std::optional<GCCommit> tipCommit;
            /// The lineage identifiers of the tip's first-parent chain, tip first.
            std::vector<QUuid> lineageIDs;
        };
        struct PausedForEditing {
            GCCommit generatedCommit;
            AnyCommit projectedCommit;
            std::size_t position;
        };
        struct PreventedByConflict {
            Conflict conflict;
            /// The lineage identifiers of the commits realised before the conflict, oldest first: the conflict's
            /// base commit is the newest of them, and its first parents the others.
            std::vector<QUuid> realizedLineageIDs;

            /// The commits realised before the conflict, oldest first, each under its lineage identifier.
            std::vector<PhysicalCommit> realizedCommits() const;
        };
        using Case = std::variant<Possible, PausedForEditing, PreventedByConflict>;

        /// Where in the projected commit list the commit the outcome is about stands; absent for `Possible`.
        std::optional<std::size_t> projectedPosition() const;
        /// The commit the outcome is about, as the user sees it; absent for `Possible`.
        std::optional<AnyCommit> concernedCommit() const;

        Case value;
    };

    using InsertionRange = std::pair<std::size_t, std::size_t>;  // closed: first through last

    /// The branch as it is: nothing replaced.
    VirtualHistory(const std::optional<GCRepository>& repository, std::vector<PhysicalCommit> initialCommitList);
    /// The branch as it is, over a chain whose commits it shares.
    static VirtualHistory over(const std::optional<GCRepository>& repository, CommitChain initialCommitList);
    /// A history given field by field; throws QuilvoError.unexpectedState when the start commit is not an element
    /// of the initial list.
    VirtualHistory(const std::optional<GCRepository>& repository, std::vector<PhysicalCommit> initialCommitList,
        std::optional<PhysicalCommit> replacedRangeStartCommit, std::vector<CommitInsertion> commitInsertions,
        std::vector<ConflictResolution> conflictResolutions);

    /// The repository while it is alive; absent once it has been released.
    std::optional<GCRepository> repository() const { return m_repository.lock(); }
    const CommitChain& initialCommitList() const { return m_initial; }
    const std::optional<PhysicalCommit>& replacedRangeStartCommit() const { return m_replacedRangeStartCommit; }
    const std::vector<CommitInsertion>& commitInsertions() const { return m_commitInsertions; }
    const std::vector<ConflictResolution>& conflictResolutions() const { return m_conflictResolutions; }
    void addConflictResolution(ConflictResolution resolution);

    // The range model.
    std::optional<std::size_t> replacedRangeStartIndex() const { return m_replacedRangeStartIndex; }
    /// The initial commits below the replaced range, newest first.
    CommitChain nonReplacedCommits() const;
    /// The history as the user sees it, newest first; at most its newest `count` commits.
    std::vector<AnyCommit> projectedCommits(std::size_t count = std::numeric_limits<std::size_t>::max()) const;
    /// The length of `projectedCommits`, without building it.
    std::size_t projectedCommitCount() const;
    /// The commit at that place of `projectedCommits`, without building it; throws past the end.
    AnyCommit projectedCommitAt(std::size_t projectedIndex) const;

    // Look-ups by lineage identifier.
    /// The index into `projectedCommits` of the commit, or of the commit a fixup folds into.
    std::optional<std::size_t> projectedIndex(const QUuid& lineageID) const;
    /// The index into `projectedCommits` of the commit with the identifier among those below the replaced range,
    /// which the history shows as they are in the repository; none for any other.
    std::optional<std::size_t> nonReplacedProjectedIndex(const QUuid& lineageID) const;
    /// From the insertion with the identifier downward, the first that is not a fixup.
    std::optional<std::size_t> fixupTargetIndex(const QUuid& lineageID) const;
    /// The insertion with the identifier together with the fixups directly above it.
    std::optional<InsertionRange> insertionGroupRange(const QUuid& lineageID) const;
    /// Where a commit goes to stand directly above `newParent`'s group; the bottom when there is no parent.
    std::optional<std::size_t> insertionIndex(const std::optional<AnyCommit>& newParent) const;

    // Widening.
    std::vector<AnyCommit> commitsOutsideInsertions(const std::vector<AnyCommit>& commits) const;
    std::size_t initialCommitIndex(const AnyCommit& commit) const;
    std::vector<std::size_t> initialCommitIndices(const std::vector<AnyCommit>& commits) const;
    void expandReplacedRange(const std::vector<AnyCommit>& toInclude);
    void expandReplacedRangeToWholeHistory();

    // Edits. Each leaves the history unchanged when it throws.
    std::vector<CommitInsertion> removeInsertionGroup(const AnyCommit& commit);
    void apply(const Operation& operation);
    void normalize();
    void addFlag(CommitFlag flag, const AnyCommit& commit);

    // Realisation.
    /// The history made into commits, through the shared cache: an equal history is realised only once.
    RealizationOutcome realize() const;
    /// The walk itself, from the oldest insertion to the newest; moves no reference.
    RealizationOutcome realizeUncached() const;
    /// The oldest insertion marked for editing.
    std::optional<CommitInsertion> insertionMarkedForEditing() const;

    /// The flags of every insertion, filed under the commit in which the user sees them.
    std::map<QUuid, CommitFlags> commitFlagsByLineageID() const;

    friend bool operator==(const VirtualHistory& a, const VirtualHistory& b);

private:
    std::optional<std::size_t> findInsertion(const QUuid& lineageID) const;
    bool isCarriedByInsertion(const QUuid& lineageID) const;
    /// The index into the initial list of a non-replaced commit with the identifier.
    std::optional<std::size_t> nonReplacedIndex(const QUuid& lineageID) const;
    std::optional<std::size_t> firstProjectedIndex(const QUuid& lineageID) const;
    QUuid projectedLineageID(std::size_t projectedIndex) const;
    void setReplacedRangeStart(std::optional<std::size_t> index);
    void applyInPlace(const Operation& operation);

    friend struct std::hash<VirtualHistory>;

    GCRepository::Weak m_repository;
    // Shared by every copy of the history.
    CommitChain m_initial;
    std::optional<PhysicalCommit> m_replacedRangeStartCommit;
    std::optional<std::size_t> m_replacedRangeStartIndex;
    std::vector<CommitInsertion> m_commitInsertions;
    std::vector<ConflictResolution> m_conflictResolutions;
};

template <>
struct std::hash<VirtualHistory::CommitMutation> {
    size_t operator()(const VirtualHistory::CommitMutation& mutation) const noexcept;
};
template <>
struct std::hash<VirtualHistory::CommitInsertion::Source> {
    size_t operator()(const VirtualHistory::CommitInsertion::Source& source) const noexcept;
};
template <>
struct std::hash<VirtualHistory::CommitInsertion> {
    size_t operator()(const VirtualHistory::CommitInsertion& insertion) const noexcept;
};
template <>
struct std::hash<VirtualHistory::Conflict> {
    size_t operator()(const VirtualHistory::Conflict& conflict) const noexcept;
};
template <>
struct std::hash<VirtualHistory::ConflictResolution> {
    size_t operator()(const VirtualHistory::ConflictResolution& resolution) const noexcept;
};
template <>
struct std::hash<VirtualHistory> {
    size_t operator()(const VirtualHistory& history) const noexcept;
};
