#pragma once

#include "gitkit/GCBranch.h"
#include "gitkit/GCTag.h"
#include "history/Understanding.h"
#include "history/VirtualHistory.h"
#include "model/AnyCommit.h"
#include "model/PhysicalCommit.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

class VirtualizedRepository;

/// The timeline's rows as one value, derived from a virtual history: the working-directory row, one row per
/// projected commit (newest first), the merged-in commits of opened merges under their merge, and the junction row in
/// front of the first commit shared with the central branch.
///
/// Built for long histories: the history's unreplaced commits are read in place from the history's shared commit
/// list, a commit's `ViewCommit` is made when asked for, and rows are counted from the few rows that are not plain
/// commit rows. Making the model costs what the history's edited part, the opened merges and the junction cost.
class TimelineRowModel {
public:
    /// What a row shows.
    struct RowID {
        struct Dough {
            friend bool operator==(const Dough&, const Dough&) = default;
        };
        struct Commit {
            QUuid lineageID;
            friend bool operator==(const Commit&, const Commit&) = default;
        };
        /// The `index`-th merged-in commit of the merge with that lineage identifier.
        struct SecondaryCommit {
            QUuid parentLineageID;
            int index = 0;
            friend bool operator==(const SecondaryCommit&, const SecondaryCommit&) = default;
        };
        struct Junction {
            GCBranch centralBranch;
            friend bool operator==(const Junction&, const Junction&) = default;
        };
        using Case = std::variant<Dough, Commit, SecondaryCommit, Junction>;

        Case value;

        static RowID dough() { return {Dough{}}; }
        static RowID commit(const QUuid& lineageID) { return {Commit{lineageID}}; }
        static RowID secondaryCommit(const QUuid& parentLineageID, int index) { return {SecondaryCommit{parentLineageID, index}}; }
        static RowID junction(const GCBranch& centralBranch) { return {Junction{centralBranch}}; }

        friend bool operator==(const RowID&, const RowID&) = default;
    };

    /// What a commit row shows.
    struct ViewCommit {
        AnyCommit commit;
        bool isApplied = true;
        bool isMarkedForEditing = false;
        bool isPausing = false;
        bool isConflicting = false;
        bool hasBeenEdited = false;
        /// The merged-in commits of an opened merge; empty otherwise.
        std::vector<ViewCommit> secondaryAncestors;
        bool isSecondaryCommit = false;
        QStringList tags;
    };

    /// What the working-directory row shows.
    struct DoughInfo {
        /// A rewrite is paused: the working directory holds the paused commit, not the user's changes.
        bool isSwappedOut = false;
        QString title;
        bool hasConflicts = false;
        int changeCount = 0;
        /// False while the working directory is still being read: nothing is said of its changes yet.
        bool changesAreKnown = true;
        friend bool operator==(const DoughInfo&, const DoughInfo&) = default;
    };

    /// Where `viewCommitIndexForRow` looks: the row only, or from it toward the top or the bottom.
    enum class RowSearch { none, upward, downward };

    /// Everything the rows are made of, read from the repository at one moment.
    struct Source {
        VirtualHistory history;
        /// The projected position at which the history's realisation pauses.
        std::optional<std::size_t> pausingPosition;
        /// The projected index of the commit whose realisation conflicts.
        std::optional<std::size_t> conflictIndex;
        /// While the realisation stops at a conflict: the commits made before it, by lineage identifier, which the
        /// rows show in place of the history's values (a resolved conflict's commit among them).
        std::map<QUuid, PhysicalCommit> realizedCommits;
        QSet<QUuid> markedForEditing;
        std::map<QUuid, VirtualHistory::CommitFlags> commitFlags;
        QSet<QUuid> openMergeCommits;
        QHash<QUuid, std::vector<PhysicalCommit>> secondaryAncestorsByMergeLineage;
        QHash<QString, QSet<GCTag>> tagsBySHA1;
        std::optional<Understanding::CentralBranchJunction> junction;
    };

    /// The junction of a history with the central branch, as the repository tells it.
    using JunctionReader = std::function<std::optional<Understanding::CentralBranchJunction>(
        const VirtualizedRepository& repository, const VirtualHistory& history)>;

    /// Reads the rows' source from the repository; the merged-in commits of opened merges are computed now when the
    /// repository has not yet. Every failing read falls back (no pausing position, no conflict, no flags, no
    /// junction, no merged-in commits) and reports nothing. With `keptCommitFlags`, those flags stand for the history's own.
    static Source readSource(VirtualizedRepository& repository, const QSet<QUuid>& openMergeCommits,
                             const std::optional<std::map<QUuid, VirtualHistory::CommitFlags>>& keptCommitFlags,
                             const JunctionReader& readJunction);
    /// The same for a given history of the repository's branch.
    static Source readSource(VirtualizedRepository& repository, const VirtualHistory& history,
                             const QSet<QUuid>& openMergeCommits,
                             const std::optional<std::map<QUuid, VirtualHistory::CommitFlags>>& keptCommitFlags,
                             const JunctionReader& readJunction);

    /// The working-directory row of the repository, with `doughMessage` as the message being written.
    static DoughInfo readDoughInfo(const VirtualizedRepository& repository, const QString& doughMessage);

    /// The SHA-1 of a commit with metadata; none for a commit known only by its message.
    static std::optional<QString> metadataSHA1(const AnyCommit& commit);

    /// The rows of a history without commits: the working-directory row alone.
    TimelineRowModel();
    explicit TimelineRowModel(Source source);

    const Source& source() const { return m_source; }
    const std::optional<Understanding::CentralBranchJunction>& junction() const { return m_source.junction; }

    // View commits --------------------------------------------------------------------------------------------

    std::size_t viewCommitCount() const { return m_headCommits.size() + m_tailCommits.size(); }
    /// The view commit at the index (newest first), made now.
    ViewCommit viewCommit(std::size_t index) const;
    /// The lineage identifier of the view commit at the index, without making it.
    QUuid lineageIDAt(std::size_t index) const;
    /// The commit of the view commit at the index, without making it.
    AnyCommit commitAt(std::size_t index) const;
    std::optional<std::size_t> viewCommitIndex(const QUuid& lineageID) const;
    std::optional<ViewCommit> viewCommitForLineageID(const QUuid& lineageID) const;

    // Rows ----------------------------------------------------------------------------------------------------

    int rowCount() const { return m_rowCount; }
    RowID row(int row) const;
    /// The commit of a commit or merged-in commit row; nothing for other rows and rows outside the list.
    std::optional<AnyCommit> commitForRow(int row) const;
    /// The view commit a commit or merged-in commit row shows, made now.
    std::optional<ViewCommit> viewCommitForRow(int row) const;
    /// The commits of the rows in the given order, rows without a commit skipped.
    std::vector<AnyCommit> commitsForRows(const std::vector<int>& rows) const;
    /// The view commit index of the first commit row met from `row` in the search's direction; the row count gives
    /// the view commit count.
    std::optional<std::size_t> viewCommitIndexForRow(int row, RowSearch search) const;
    /// The row of that view commit; the view commit count gives the row count; other indices give nothing.
    std::optional<int> rowForViewCommitIndex(std::size_t index) const;
    /// The rows whose commit (merged-in commits included) has one of the lineage identifiers, ascending.
    std::vector<int> rowsForLineageIDs(const std::vector<QUuid>& lineageIDs) const;
    /// Hidden for rows outside the list, the junction row and the row directly above it.
    bool isSeparatorHiddenForRow(int row) const;
    /// The junction row, when there is one.
    std::optional<int> junctionRow() const;
    /// The row that shows the row identifier; none when no row does.
    std::optional<int> rowOf(const RowID& rowID) const;

    /// For the difference tracker: the rows as a random-access list.
    std::size_t size() const { return std::size_t(m_rowCount); }
    RowID operator[](std::size_t index) const { return row(int(index)); }

private:
    // A view commit that carries rows besides its own commit row: the junction row above it, its merged-in
    // commits below it.
    struct Anchor {
        std::size_t viewIndex = 0;
        bool hasJunction = false;
        int secondaryCount = 0;
        /// The first of its rows (the junction row, or else its commit row).
        int firstRow = 0;
        int rowSpan() const { return (hasJunction ? 1 : 0) + 1 + secondaryCount; }
    };

    // Where a row stands: its kind, the view commit it belongs to, and the merged-in commit's index.
    struct Place {
        enum class Kind { dough, commit, secondaryCommit, junction };
        Kind kind = Kind::dough;
        std::size_t viewIndex = 0;
        int secondaryIndex = 0;
    };

    Place place(int row) const;
    ViewCommit makeViewCommit(const AnyCommit& commit, std::size_t index, bool isSecondaryCommit) const;
    QStringList tagNames(const AnyCommit& commit) const;
    std::optional<std::size_t> junctionViewIndex() const;
    const Anchor* anchorAtOrBefore(int row) const;
    const std::vector<PhysicalCommit>* openedSecondaryAncestors(const QUuid& lineageID) const;

    Source m_source;
    // The commits of the history's insertions, as projected; few.
    std::vector<AnyCommit> m_headCommits;
    QHash<QUuid, std::size_t> m_headIndexByLineageID;
    // The unreplaced commits, in place in the history's shared list (kept alive by `m_source.history`).
    CommitChain m_tailCommits;
    std::vector<Anchor> m_anchors;
    int m_rowCount = 1;
};

template <>
struct std::hash<TimelineRowModel::RowID> {
    size_t operator()(const TimelineRowModel::RowID& rowID) const noexcept;
};
