/*
 * Maps the timeline's table rows to commits and back. readSource() gathers what the repository
 * knows into a Source, and the constructor turns that into a head list (commits projected from the
 * history's insertions), a tail list (unreplaced commits) and sorted anchors for the places where
 * extra rows appear. A view index counts through head and then tail, while a row number also
 * counts the working-directory row at 0, the junction row and the rows of opened merges. place()
 * goes from row to view index and rowForViewCommitIndex() goes back, and both rely on the same
 * anchors, so they must change together.
 */
#include "timeline/TimelineRowModel.h"

#include "gitkit/GCDiff.h"
#include "model/CommitMessage.h"
#include "model/DoughChanges.h"
#include "model/Hashing.h"
#include "model/Overloaded.h"
#include "repository/VirtualizedRepository.h"

#include <algorithm>

namespace {

// The commit whose tree holds the commit's content, for the kinds that have one.
std::optional<GCCommit> contentCommit(const AnyCommit& commit)
{
    return std::visit(overloaded{
                          [](const PhysicalCommit& physical) -> std::optional<GCCommit> { return physical.gcCommit(); },
                          [](const CompleteVirtualCommit& complete) -> std::optional<GCCommit> { return complete.changes(); },
                          [](const auto&) -> std::optional<GCCommit> { return std::nullopt; },
                      },
                      commit.value());
}

// A commit row's diff options: renames detected, a type change as one delta.
constexpr GCDiffOptions doughChangeCountDiffOptions = GCDiffOptionFindRenames | GCDiffOptionFindTypeChanges;

}

// The result is also the key for the tag lookup, so a message-only commit gets no tags.
std::optional<QString> TimelineRowModel::metadataSHA1(const AnyCommit& commit)
{
    return std::visit(overloaded{
                          [](const MessageOnlyCommit&) -> std::optional<QString> { return std::nullopt; },
                          [](const auto& withMetadata) -> std::optional<QString> { return QString(withMetadata.sha1()); },
                      },
                      commit.value());
}

// ---- Reading from the repository ----

TimelineRowModel::Source TimelineRowModel::readSource(VirtualizedRepository& repository, const QSet<QUuid>& openMergeCommits,
                                                      const std::optional<std::map<QUuid, VirtualHistory::CommitFlags>>& keptCommitFlags,
                                                      const JunctionReader& readJunction)
{
    return readSource(repository, repository.history(), openMergeCommits, keptCommitFlags, readJunction);
}

TimelineRowModel::Source TimelineRowModel::readSource(VirtualizedRepository& repository, const VirtualHistory& shownHistory,
                                                      const QSet<QUuid>& openMergeCommits,
                                                      const std::optional<std::map<QUuid, VirtualHistory::CommitFlags>>& keptCommitFlags,
                                                      const JunctionReader& readJunction)
{
    // Everything below reads the history stored in the source, so indices and flags belong to the
    // same history that the rows are later built from.
    Source source{shownHistory};
    const VirtualHistory& history = source.history;
    // One realisation (cached, as the repository's own is) gives both where it pauses and what conflicts. A history
    // without insertions is its commits as they are: nothing pauses or conflicts, and nothing is worth hashing.
    if (!history.commitInsertions().empty()) {
        try {
            const VirtualHistory::RealizationOutcome outcome = history.realize();
            source.pausingPosition = outcome.projectedPosition();
            if (const auto* prevented = std::get_if<VirtualHistory::RealizationOutcome::PreventedByConflict>(&outcome.value)) {
                const VirtualHistory::Conflict& conflict = prevented->conflict;
                // The conflict names its commit by lineage, and the position is looked up in the
                // conflict's own history.
                source.conflictIndex = conflict.virtualHistory().projectedIndex(conflict.conflictingCommitLineageID());
                for (PhysicalCommit& realized : prevented->realizedCommits()) {
                    const QUuid lineageID = realized.lineageID();
                    source.realizedCommits.insert_or_assign(lineageID, std::move(realized));
                }
            }
        } catch (...) {
            // The three values are cleared together, so a failure halfway leaves no conflict
            // without its pausing position. Without a pausing position, makeViewCommit() shows all
            // commits as applied.
            source.pausingPosition.reset();
            source.conflictIndex.reset();
            source.realizedCommits.clear();
        }
    }
    for (const VirtualHistory::CommitInsertion& insertion : history.commitInsertions()) {
        if (insertion.pauseForEditing)
            source.markedForEditing.insert(insertion.lineageID);
    }
    // Flags handed in replace the computation altogether, even when the map is empty.
    if (keptCommitFlags) {
        source.commitFlags = *keptCommitFlags;
    } else {
        try {
            source.commitFlags = history.commitFlagsByLineageID();
        } catch (...) {
            source.commitFlags.clear();
        }
    }
    source.openMergeCommits = openMergeCommits;
    // Merged-in commits are read for the opened merges only: a long history's other merges are never walked.
    for (const QUuid& mergeLineageID : openMergeCommits) {
        std::vector<PhysicalCommit> ancestors;
        try {
            ancestors = repository.secondaryAncestorsOfMerge(mergeLineageID);
        } catch (...) {
            ancestors.clear();
        }
        // A merge whose ancestors are empty or could not be read gets no entry. It stays in the
        // set of open merges but adds no rows.
        if (!ancestors.empty())
            source.secondaryAncestorsByMergeLineage.insert(mergeLineageID, std::move(ancestors));
    }
    source.tagsBySHA1 = repository.cachedTagsBySHA1();
    if (readJunction) {
        try {
            source.junction = readJunction(repository, history);
        } catch (...) {
            source.junction.reset();
        }
    }
    return source;
}

// Each part is read on its own, so a failing index read costs the conflict mark but not the change
// count.
TimelineRowModel::DoughInfo TimelineRowModel::readDoughInfo(const VirtualizedRepository& repository, const QString& doughMessage)
{
    DoughInfo info;
    info.isSwappedOut = repository.pendingRewrite().has_value();
    info.title = splitCommitMessage(doughMessage).summary;
    // The conflict mark waits, with the count, for a stage still being read as the window opens.
    if (!info.isSwappedOut && !repository.isReadingStageAtOpening()) {
        try {
            info.hasConflicts = repository.readIndex().hasConflicts();
        } catch (...) {
            info.hasConflicts = false;
        }
    }
    // The count follows with the change notice that ends a look still under way.
    if (repository.liveRepository().isReadingWorkingDirectory()) {
        // Returning here leaves the count unread and marks it as unknown, which callers can tell
        // apart from a known count of zero.
        info.changesAreKnown = false;
        return info;
    }
    try {
        const DoughChanges dough = repository.doughChanges();
        info.changeCount = int(dough.repository.countIndexChanges(dough.workingDirectory, dough.baseCommit,
                                                                  doughChangeCountDiffOptions));
    } catch (...) {
        info.changeCount = 0;
    }
    return info;
}

// ---- Building ----

TimelineRowModel::TimelineRowModel()
    : TimelineRowModel(Source{VirtualHistory(std::nullopt, {})})
{
}

TimelineRowModel::TimelineRowModel(Source source)
    : m_source(std::move(source))
{
    // Insertions run from the newest down, so the entry before this one is the commit above it.
    // When that one is a fix-up, the projection is told that something folds into this commit.
    const std::vector<VirtualHistory::CommitInsertion>& insertions = m_source.history.commitInsertions();
    for (std::size_t index = 0; index < insertions.size(); ++index) {
        const bool aboveIsFixup = index > 0 && insertions[index - 1].mutation.isFixupIntoParent();
        // An insertion that projects to no commit takes no view index, so positions in the
        // insertion list and in m_headCommits can differ. If the middle one of three projects to
        // nothing, the others get indices 0 and 1.
        if (std::optional<AnyCommit> commit = insertions[index].projectedCommit(aboveIsFixup)) {
            // The size before the push is the index the commit is about to get, so this line has
            // to come first.
            m_headIndexByLineageID.insert(commit->lineageID(), m_headCommits.size());
            m_headCommits.push_back(std::move(*commit));
        }
    }
    m_tailCommits = m_source.history.nonReplacedCommits();

    // The map keeps anchors in view order, which the running row count below needs, and holds one
    // anchor per commit even when the junction and an opened merge meet there.
    std::map<std::size_t, Anchor> anchors;
    if (const std::optional<std::size_t> junctionIndex = junctionViewIndex())
        anchors[*junctionIndex] = Anchor{*junctionIndex, true, 0, 0};
    for (const QUuid& lineageID : m_source.openMergeCommits) {
        const std::vector<PhysicalCommit>* secondary = openedSecondaryAncestors(lineageID);
        const std::optional<std::size_t> index = viewCommitIndex(lineageID);
        // An opened merge that is no longer in the list, or that has no ancestors to show, must
        // not leave an anchor behind.
        if (!secondary || secondary->empty() || !index)
            continue;
        // This finds the junction's anchor when it lies on the same commit. Only the index and the
        // ancestor count are written, so its junction mark survives.
        Anchor& anchor = anchors[*index];
        anchor.viewIndex = *index;
        anchor.secondaryCount = int(secondary->size());
    }
    int extraRows = 0;
    for (auto& [viewIndex, anchor] : anchors) {
        // Take six commits, the junction at view index 1 and an opened merge with two ancestors at
        // index 3. The first anchor starts at row 2 and adds one row. The second starts at 1 + 3 +
        // 1 = 5 and adds two, giving 1 + 6 + 3 = 10 rows.
        anchor.firstRow = 1 + int(viewIndex) + extraRows;
        extraRows += anchor.rowSpan() - 1;
        m_anchors.push_back(anchor);
    }
    m_rowCount = 1 + int(viewCommitCount()) + extraRows;
}

// Answers none when the shared commit is not in the list, and then there is no junction row even
// though the source holds a junction.
std::optional<std::size_t> TimelineRowModel::junctionViewIndex() const
{
    if (!m_source.junction)
        return std::nullopt;
    const GCCommit& shared = m_source.junction->firstSharedCommit;
    // The shared commit lies just below the branch's own commits: searching from the top costs what the branch
    // has of its own, not the whole history.
    for (std::size_t index = 0; index < m_headCommits.size(); ++index) {
        // A commit without a content tree yields none here, which never equals the shared commit.
        if (contentCommit(m_headCommits[index]) == shared)
            return index;
    }
    for (std::size_t index = 0; index < m_tailCommits.size(); ++index) {
        if (m_tailCommits[index].gcCommit() == shared)
            return m_headCommits.size() + index;
    }
    return std::nullopt;
}

// Null when the merge is not opened or has no entry. The pointer leads into m_source, so it is
// good only as long as the model lives and its source is unchanged.
const std::vector<PhysicalCommit>* TimelineRowModel::openedSecondaryAncestors(const QUuid& lineageID) const
{
    if (!m_source.openMergeCommits.contains(lineageID))
        return nullptr;
    const auto found = m_source.secondaryAncestorsByMergeLineage.constFind(lineageID);
    return found == m_source.secondaryAncestorsByMergeLineage.cend() ? nullptr : &found.value();
}

// ---- View commits ----

AnyCommit TimelineRowModel::commitAt(std::size_t index) const
{
    // The range is the caller's duty: the assertion disappears in release builds, and a larger
    // index would read past the tail.
    Q_ASSERT(index < viewCommitCount());
    if (index < m_headCommits.size())
        return m_headCommits[index];
    return m_tailCommits[index - m_headCommits.size()];
}

// Reads the identifier in place, without wrapping a tail commit in an AnyCommit as commitAt()
// does.
QUuid TimelineRowModel::lineageIDAt(std::size_t index) const
{
    Q_ASSERT(index < viewCommitCount());
    if (index < m_headCommits.size())
        return m_headCommits[index].lineageID();
    return m_tailCommits[index - m_headCommits.size()].lineageID();
}

QStringList TimelineRowModel::tagNames(const AnyCommit& commit) const
{
    QStringList names;
    if (const std::optional<QString> sha1 = metadataSHA1(commit)) {
        // A commit without tags yields an empty list from value(), so no separate check is needed.
        for (const GCTag& tag : m_source.tagsBySHA1.value(*sha1))
            names.append(tag.name());
    }
    names.sort();
    return names;
}

// For a merged-in commit the index is that of its merge, so it counts as applied exactly when the
// merge does.
TimelineRowModel::ViewCommit TimelineRowModel::makeViewCommit(const AnyCommit& commit, std::size_t index,
                                                              bool isSecondaryCommit) const
{
    // With the pausing position at 2, commits 0 and 1 are not applied, while commit 2 is applied
    // and is also the pausing one.
    ViewCommit view{commit};
    // Commits newer than the one the rewrite pauses at are not applied yet.
    view.isApplied = !m_source.pausingPosition || index >= *m_source.pausingPosition;
    view.isSecondaryCommit = isSecondaryCommit;
    view.tags = tagNames(commit);
    // Merged-in commits carry no editing, pausing or conflict marks. Returning here also ends the
    // recursion below after one level, so a merge among them is not opened in turn.
    if (isSecondaryCommit)
        return view;

    const QUuid lineageID = commit.lineageID();
    view.isMarkedForEditing = m_source.markedForEditing.contains(lineageID);
    // An unset position equals no index, so without a pause or a conflict both marks stay false.
    view.isPausing = m_source.pausingPosition == index;
    view.isConflicting = m_source.conflictIndex == index;
    if (const auto flags = m_source.commitFlags.find(lineageID); flags != m_source.commitFlags.end()) {
        view.hasBeenEdited = flags->second.contains(VirtualHistory::CommitFlag::userEdited)
            || flags->second.contains(VirtualHistory::CommitFlag::userResolvedConflict);
    }
    if (const std::vector<PhysicalCommit>* secondary = openedSecondaryAncestors(lineageID)) {
        for (const PhysicalCommit& ancestor : *secondary)
            view.secondaryAncestors.push_back(makeViewCommit(ancestor, index, true));
    }
    return view;
}

TimelineRowModel::ViewCommit TimelineRowModel::viewCommit(std::size_t index) const
{
    // Edits still act on the history's values (`commitAt`); the row shows the commit that the repository holds.
    if (const auto realized = m_source.realizedCommits.find(lineageIDAt(index)); realized != m_source.realizedCommits.end())
        return makeViewCommit(AnyCommit(realized->second), index, false);
    return makeViewCommit(commitAt(index), index, false);
}

// Answers with a commit's own position or none. Head commits are found in the hash built by the
// constructor, and the rest through the history's index, whose answer is checked before use.
std::optional<std::size_t> TimelineRowModel::viewCommitIndex(const QUuid& lineageID) const
{
    if (const auto found = m_headIndexByLineageID.constFind(lineageID); found != m_headIndexByLineageID.cend())
        return found.value();
    // The history's lineage index answers for its unreplaced commits; a fixup's identifier answers the commit it
    // folds into, which is not this commit's row.
    std::optional<std::size_t> index;
    // A lookup that throws is treated like an unknown identifier.
    try {
        index = m_source.history.projectedIndex(lineageID);
    } catch (...) {
        return std::nullopt;
    }
    // An index inside the head is refused because the hash above would already have found that
    // commit. The range test must come before lineageIDAt(), which requires a valid index.
    if (!index || *index < m_headCommits.size() || *index >= viewCommitCount() || lineageIDAt(*index) != lineageID)
        return std::nullopt;
    return index;
}

std::optional<TimelineRowModel::ViewCommit> TimelineRowModel::viewCommitForLineageID(const QUuid& lineageID) const
{
    if (const std::optional<std::size_t> index = viewCommitIndex(lineageID))
        return viewCommit(*index);
    return std::nullopt;
}

// ---- Rows ----

const TimelineRowModel::Anchor* TimelineRowModel::anchorAtOrBefore(int row) const
{
    // Finds the first anchor that starts below the row and steps back by one. This needs m_anchors
    // sorted by firstRow, as the constructor leaves them.
    const auto after = std::upper_bound(m_anchors.begin(), m_anchors.end(), row,
                                        [](int value, const Anchor& anchor) { return value < anchor.firstRow; });
    return after == m_anchors.begin() ? nullptr : &*(after - 1);
}

// Classifies a row by its distance from the nearest anchor at or above it. Callers must check the
// range first.
TimelineRowModel::Place TimelineRowModel::place(int row) const
{
    Q_ASSERT(row >= 0 && row < m_rowCount);
    if (row == 0)
        return {Place::Kind::dough};
    const Anchor* anchor = anchorAtOrBefore(row);
    // Above the first anchor only the working-directory row shifts the count, so row 1 is commit
    // 0.
    if (!anchor)
        return {Place::Kind::commit, std::size_t(row - 1)};
    int offset = row - anchor->firstRow;
    // The junction row comes before its commit. Taking it off the offset lets the rest treat both
    // kinds of anchor alike.
    if (anchor->hasJunction) {
        if (offset == 0)
            return {Place::Kind::junction, anchor->viewIndex};
        --offset;
    }
    if (offset == 0)
        return {Place::Kind::commit, anchor->viewIndex};
    if (offset <= anchor->secondaryCount)
        return {Place::Kind::secondaryCommit, anchor->viewIndex, offset - 1};
    // Past the anchor's own rows plain commits follow. With a merge at view index 3, starting at
    // row 5 with two ancestors, row 8 has offset 3 and is commit 3 + (3 - 2) = 4.
    return {Place::Kind::commit, anchor->viewIndex + std::size_t(offset - anchor->secondaryCount)};
}

TimelineRowModel::RowID TimelineRowModel::row(int row) const
{
    const Place at = place(row);
    switch (at.kind) {
    case Place::Kind::dough:
        return RowID::dough();
    case Place::Kind::commit:
        return RowID::commit(lineageIDAt(at.viewIndex));
    case Place::Kind::secondaryCommit:
        return RowID::secondaryCommit(lineageIDAt(at.viewIndex), at.secondaryIndex);
    case Place::Kind::junction:
        break;
    }
    // Reached for the junction alone. An anchor is marked as the junction's only when the source
    // has one, so the dereference holds.
    return RowID::junction(m_source.junction->centralBranch);
}

// Gives the history's own value of the commit, which edits work on, whereas viewCommitForRow() may
// show a realized one.
std::optional<AnyCommit> TimelineRowModel::commitForRow(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return std::nullopt;
    const Place at = place(row);
    if (at.kind == Place::Kind::commit)
        return commitAt(at.viewIndex);
    if (at.kind == Place::Kind::secondaryCommit) {
        const std::vector<PhysicalCommit>* ancestors = openedSecondaryAncestors(lineageIDAt(at.viewIndex));
        if (ancestors && std::size_t(at.secondaryIndex) < ancestors->size())
            return AnyCommit((*ancestors)[std::size_t(at.secondaryIndex)]);
    }
    return std::nullopt;
}

std::optional<TimelineRowModel::ViewCommit> TimelineRowModel::viewCommitForRow(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return std::nullopt;
    const Place at = place(row);
    if (at.kind == Place::Kind::commit)
        return viewCommit(at.viewIndex);
    if (at.kind == Place::Kind::secondaryCommit) {
        // Builds the merge with all its ancestors to pick out one. The merge is a local copy, so
        // the ancestor can be moved from it.
        ViewCommit merge = viewCommit(at.viewIndex);
        if (std::size_t(at.secondaryIndex) < merge.secondaryAncestors.size())
            return std::move(merge.secondaryAncestors[std::size_t(at.secondaryIndex)]);
    }
    return std::nullopt;
}

// Rows without a commit are dropped, so the result can be shorter than the input and its positions
// need not match.
std::vector<AnyCommit> TimelineRowModel::commitsForRows(const std::vector<int>& rows) const
{
    std::vector<AnyCommit> commits;
    for (const int row : rows) {
        if (std::optional<AnyCommit> commit = commitForRow(row))
            commits.push_back(std::move(*commit));
    }
    return commits;
}

// Finds the commit at a row or, when searching, the nearest commit row in that direction.
// Merged-in rows and the junction row are passed over, since they have no view index of their own.
std::optional<std::size_t> TimelineRowModel::viewCommitIndexForRow(int row, RowSearch search) const
{
    // The gap below the last row stands for the end of the list. This answer is a count, not a
    // valid commit index, so callers must test for it before commitAt().
    if (row == m_rowCount)
        return viewCommitCount();
    if (search == RowSearch::none && (row < 0 || row >= m_rowCount))
        return std::nullopt;
    // The clamp below needs an upper bound that is not negative.
    if (m_rowCount == 0)
        return std::nullopt;
    const int step = search == RowSearch::downward ? 1 : -1;
    // A searched row outside the table starts from the nearest edge. With the junction at row 2
    // above commit 1, searching downward from it gives commit 1 at row 3, and upward gives commit
    // 0 at row 1. Searching down from the merged-in rows of the last commit runs off the end and
    // gives none.
    for (int candidate = std::clamp(row, 0, m_rowCount - 1); candidate >= 0 && candidate < m_rowCount; candidate += step) {
        if (const Place at = place(candidate); at.kind == Place::Kind::commit)
            return at.viewIndex;
        if (search == RowSearch::none)
            break;
    }
    return std::nullopt;
}

std::optional<int> TimelineRowModel::rowForViewCommitIndex(std::size_t index) const
{
    // Mirrors viewCommitIndexForRow(), so the end position survives the trip in both directions.
    if (index == viewCommitCount())
        return m_rowCount;
    if (index > viewCommitCount())
        return std::nullopt;
    // The anchors are sorted by view index as well as by first row, so the same kind of search
    // works here.
    const auto after = std::upper_bound(m_anchors.begin(), m_anchors.end(), index,
                                        [](std::size_t value, const Anchor& anchor) { return value < anchor.viewIndex; });
    if (after == m_anchors.begin())
        return 1 + int(index);
    const Anchor& anchor = *(after - 1);
    // The anchor's first row is the junction when it has one, and its commit is then one row
    // further down.
    if (anchor.viewIndex == index)
        return anchor.firstRow + (anchor.hasJunction ? 1 : 0);
    // Skips the anchor's whole span. For commit 4 after a merge at view index 3 that starts at row
    // 5 and spans three rows, this is 5 + 3 + 0 = 8, the reverse of place().
    return anchor.firstRow + anchor.rowSpan() + int(index - anchor.viewIndex - 1);
}

// One identifier can give several rows: its commit's own row and a merged-in row under each opened
// merge that lists it.
std::vector<int> TimelineRowModel::rowsForLineageIDs(const std::vector<QUuid>& lineageIDs) const
{
    const QSet<QUuid> wanted(lineageIDs.begin(), lineageIDs.end());
    std::vector<int> rows;
    for (const QUuid& lineageID : wanted) {
        if (const std::optional<std::size_t> index = viewCommitIndex(lineageID))
            rows.push_back(*rowForViewCommitIndex(*index));
    }
    for (const Anchor& anchor : m_anchors) {
        if (anchor.secondaryCount == 0)
            continue;
        // A nonzero count was set from these very ancestors in the constructor, so the pointer is
        // not null.
        const std::vector<PhysicalCommit>& ancestors = *openedSecondaryAncestors(lineageIDAt(anchor.viewIndex));
        // Passes the junction row, if any, and then the merge's own row.
        const int firstSecondaryRow = anchor.firstRow + (anchor.hasJunction ? 1 : 0) + 1;
        for (std::size_t index = 0; index < ancestors.size(); ++index) {
            if (wanted.contains(ancestors[index].lineageID()))
                rows.push_back(firstSecondaryRow + int(index));
        }
    }
    // The set is walked in no particular order, so sorting gives callers ascending rows and brings
    // duplicates together for unique().
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::optional<int> TimelineRowModel::junctionRow() const
{
    for (const Anchor& anchor : m_anchors) {
        if (anchor.hasJunction)
            return anchor.firstRow;
    }
    return std::nullopt;
}

// Finds where a remembered row identity is now, or none when it is gone. Identities outlast row
// numbers, which shift as merges open and close.
std::optional<int> TimelineRowModel::rowOf(const RowID& rowID) const
{
    return std::visit(
        overloaded{
            [](const RowID::Dough&) -> std::optional<int> { return 0; },
            [&](const RowID::Commit& commit) -> std::optional<int> {
                const std::optional<std::size_t> index = viewCommitIndex(commit.lineageID);
                return index ? rowForViewCommitIndex(*index) : std::nullopt;
            },
            [&](const RowID::SecondaryCommit& secondary) -> std::optional<int> {
                const std::optional<std::size_t> index = viewCommitIndex(secondary.parentLineageID);
                if (!index)
                    return std::nullopt;
                const int mergeRow = *rowForViewCommitIndex(*index);
                // Merged-in rows follow their merge directly, but this sum is only a guess until
                // it is checked, because the merge may have been closed or have fewer ancestors.
                const int row = mergeRow + 1 + secondary.index;
                // Turning the row back into an identity proves the guess. For a merge at row 5
                // with two ancestors, index 2 leads to row 8, which is an ordinary commit and is
                // refused. The range test comes first because row() needs a valid row.
                if (secondary.index < 0 || row >= m_rowCount || !(this->row(row) == rowID))
                    return std::nullopt;
                return row;
            },
            [&](const RowID::Junction&) -> std::optional<int> {
                const std::optional<int> junction = junctionRow();
                // A junction identity names its central branch, so one kept from a different
                // branch does not match the present row.
                return junction && this->row(*junction) == rowID ? junction : std::nullopt;
            },
        },
        rowID.value);
}

bool TimelineRowModel::isSeparatorHiddenForRow(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return true;
    const std::optional<int> junction = junctionRow();
    // Both lines around the junction row go: its own and that of the row above. With the junction
    // at row 2, these are rows 1 and 2.
    return junction && (row == *junction || row == *junction - 1);
}

size_t std::hash<TimelineRowModel::RowID>::operator()(const TimelineRowModel::RowID& rowID) const noexcept
{
    using RowID = TimelineRowModel::RowID;
    Hasher hasher;
    // The kind goes in first, so a commit and a merged-in row with the same lineage identifier
    // feed different values to the hash.
    hasher.combine(rowID.value.index());
    std::visit(overloaded{
                   [](const RowID::Dough&) {},
                   [&](const RowID::Commit& commit) { hasher.combine(qHash(commit.lineageID)); },
                   [&](const RowID::SecondaryCommit& secondary) {
                       hasher.combine(qHash(secondary.parentLineageID));
                       // Rows under one merge share its identifier and differ in this index alone.
                       hasher.combine(size_t(secondary.index));
                   },
                   [&](const RowID::Junction& junction) { hasher.combine(qHash(junction.centralBranch)); },
               },
               rowID.value);
    return hasher.finish();
}
