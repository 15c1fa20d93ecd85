// The range model, the look-ups by lineage identifier and the seven history edits of VirtualHistory.

#include "history/VirtualHistory.h"

#include "model/GitError.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"

#include <algorithm>
#include <iterator>

namespace {
// Does not return, so a caller that has just tested an optional and found it empty can call this
// and then dereference the optional without a further check.
[[noreturn]] void throwCommitNotFound(const QUuid& lineageID)
{
    throw GitError::notFound(GitError::Object::commitFromLineage(lineageID));
}

// QUuid prints its digits in lower case, so they are raised here for the error messages.
QString uuidText(const QUuid& lineageID)
{
    return lineageID.toString(QUuid::WithoutBraces).toUpper();
}

// The neutral insertion for an initial commit: the commit's own lineage identifier, no mutation,
// no pause and no flags. normalize recognises just this form as untouched, so anything added here
// would keep widened commits from being given back.
VirtualHistory::CommitInsertion widenedInsertion(const PhysicalCommit& commit)
{
    return {VirtualHistory::CommitInsertion::CherryPick{commit}, commit.lineageID(), {}, false, {}};
}
}

// ---- The range model ----

void VirtualHistory::setReplacedRangeStart(std::optional<std::size_t> index)
{
    // The index and the commit describe the same place and must change together, which is why
    // edits go through this method. An index must lie inside the initial list. The insertions are
    // not adjusted, so the caller has to add or erase those that the new start calls for.
    m_replacedRangeStartIndex = index;
    if (index)
        m_replacedRangeStartCommit = m_initial[*index];
    else
        m_replacedRangeStartCommit.reset();
}

// The start index names the oldest replaced commit, so what lies below it begins one further on.
// With five initial commits and a start of 1, first is 2 and the three oldest remain. Without a
// start, the whole initial list remains.
CommitChain VirtualHistory::nonReplacedCommits() const
{
    const std::size_t first = m_replacedRangeStartIndex ? *m_replacedRangeStartIndex + 1 : 0;
    // Capping first at the list's size keeps the unsigned subtraction from wrapping.
    return m_initial.oldest(m_initial.size() - std::min(first, m_initial.size()));
}

// Walks the insertions from the newest down, leaving out fixups, then fills up from the
// non-replaced commits. The other projected look-ups count positions in the same way and must stay
// in agreement with it.
std::vector<AnyCommit> VirtualHistory::projectedCommits(std::size_t count) const
{
    const CommitChain nonReplaced = nonReplacedCommits();
    std::vector<AnyCommit> projected;
    // The default count is the largest size_t, so the reservation is capped by what the history
    // can hold.
    projected.reserve(std::min(count, m_commitInsertions.size() + nonReplaced.size()));
    for (std::size_t index = 0; index < m_commitInsertions.size() && projected.size() < count; ++index) {
        const bool aboveIsFixup = index > 0 && m_commitInsertions[index - 1].mutation.isFixupIntoParent();
        if (std::optional<AnyCommit> commit = m_commitInsertions[index].projectedCommit(aboveIsFixup))
            projected.push_back(std::move(*commit));
    }
    // The loop above stops once count is reached, so this subtraction cannot go below zero.
    const std::size_t fromNonReplaced = std::min(count - projected.size(), nonReplaced.size());
    projected.insert(projected.end(), nonReplaced.begin(), nonReplaced.begin() + std::ptrdiff_t(fromNonReplaced));
    return projected;
}

std::size_t VirtualHistory::projectedCommitCount() const
{
    // Fixups have no row of their own, so they are not counted.
    const auto shown = std::count_if(m_commitInsertions.begin(), m_commitInsertions.end(),
                                     [](const CommitInsertion& insertion) { return !insertion.mutation.isFixupIntoParent(); });
    return std::size_t(shown) + nonReplacedCommits().size();
}

AnyCommit VirtualHistory::projectedCommitAt(std::size_t projectedIndex) const
{
    // Counts the insertions that are not fixups, and so ends the loop as the number of rows the
    // insertions take up.
    std::size_t position = 0;
    for (std::size_t index = 0; index < m_commitInsertions.size(); ++index) {
        if (m_commitInsertions[index].mutation.isFixupIntoParent())
            continue;
        if (position == projectedIndex) {
            const bool aboveIsFixup = index > 0 && m_commitInsertions[index - 1].mutation.isFixupIntoParent();
            // Fixups were skipped above, so the insertion has a projected commit and the optional
            // can be dereferenced.
            return *m_commitInsertions[index].projectedCommit(aboveIsFixup);
        }
        ++position;
    }
    const CommitChain nonReplaced = nonReplacedCommits();
    // Reaching this point means that the index was not met among the insertions, so it is at least
    // position and the difference does not wrap. With two visible insertions, index 3 is element 1
    // of the non-replaced commits.
    if (projectedIndex - position >= nonReplaced.size())
        throw QuilvoError::unexpectedState(QStringLiteral("Projected index %1 is past the end of the history").arg(projectedIndex));
    return nonReplaced[projectedIndex - position];
}

QUuid VirtualHistory::projectedLineageID(std::size_t projectedIndex) const
{
    return projectedCommitAt(projectedIndex).lineageID();
}

// ---- Look-ups by lineage identifier ----

std::optional<std::size_t> VirtualHistory::findInsertion(const QUuid& lineageID) const
{
    // Searches every insertion, fixups included, and takes the newest where an identifier occurs
    // twice.
    const auto found = std::find_if(m_commitInsertions.begin(), m_commitInsertions.end(),
        [&](const CommitInsertion& insertion) { return insertion.lineageID == lineageID; });
    if (found == m_commitInsertions.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - m_commitInsertions.begin());
}

bool VirtualHistory::isCarriedByInsertion(const QUuid& lineageID) const
{
    return findInsertion(lineageID).has_value();
}

// The result counts from the tip of the initial list, not from the start of the non-replaced
// commits, so callers subtract first to get an offset.
std::optional<std::size_t> VirtualHistory::nonReplacedIndex(const QUuid& lineageID) const
{
    const std::size_t first = m_replacedRangeStartIndex ? *m_replacedRangeStartIndex + 1 : 0;
    // Without duplicates the first index is the sole one, and comparing it with first settles the
    // answer without a scan.
    if (!m_initial.hasDuplicateLineageIDs()) {
        const std::optional<std::size_t> index = m_initial.firstIndex(lineageID);
        return index && *index >= first ? index : std::nullopt;
    }
    // With duplicates the first index may lie in the replaced range while another copy stands
    // below it. For identifiers A, B, A and a start of 0, the index gives 0, which is replaced,
    // but the scan from 1 finds 2.
    const auto& commits = m_initial;
    for (std::size_t index = first; index < commits.size(); ++index) {
        if (commits[index].lineageID() == lineageID)
            return index;
    }
    return std::nullopt;
}

// The same answer as searching projectedCommits, without building it.
std::optional<std::size_t> VirtualHistory::nonReplacedProjectedIndex(const QUuid& lineageID) const
{
    const std::optional<std::size_t> index = nonReplacedIndex(lineageID);
    if (!index)
        return std::nullopt;
    const std::size_t first = m_replacedRangeStartIndex ? *m_replacedRangeStartIndex + 1 : 0;
    // The total less the non-replaced commits is the number of visible insertions. With three
    // insertions, one of them a fixup, and a start of 1, initial index 3 becomes 2 + (3 - 2) = 3.
    return projectedCommitCount() - nonReplacedCommits().size() + (*index - first);
}

// Looks for a commit that has a row of its own: a fixup's identifier is passed over here, and
// projectedIndex resolves it afterwards.
std::optional<std::size_t> VirtualHistory::firstProjectedIndex(const QUuid& lineageID) const
{
    std::size_t position = 0;
    for (const CommitInsertion& insertion : m_commitInsertions) {
        if (insertion.mutation.isFixupIntoParent())
            continue;
        if (insertion.lineageID == lineageID)
            return position;
        ++position;
    }
    const std::size_t first = m_replacedRangeStartIndex ? *m_replacedRangeStartIndex + 1 : 0;
    // After the loop, position is the number of visible insertions, which is the row of the first
    // non-replaced commit.
    if (const std::optional<std::size_t> index = nonReplacedIndex(lineageID))
        return position + (*index - first);
    return std::nullopt;
}

// An identifier found nowhere in the history does not give an empty result: fixupTargetIndex
// throws for it. A caller that only wants to ask whether a commit is present must allow for that.
std::optional<std::size_t> VirtualHistory::projectedIndex(const QUuid& lineageID) const
{
    if (const std::optional<std::size_t> index = firstProjectedIndex(lineageID))
        return index;

    // A fixup answers the position of the commit it folds into.
    QUuid targetLineageID;
    if (const std::optional<std::size_t> target = fixupTargetIndex(lineageID)) {
        targetLineageID = m_commitInsertions[*target].lineageID;
    } else {
        // The run of fixups reaches the bottom of the insertions, so the commit they fold into is
        // the newest one below the replaced range.
        const CommitChain nonReplaced = nonReplacedCommits();
        if (!m_replacedRangeStartIndex || nonReplaced.empty())
            throw QuilvoError::unexpectedState(
                QStringLiteral("Looking for a fixup parent in non-replaced commits, when no commits have been replaced"));
        targetLineageID = nonReplaced.front().lineageID();
    }
    return firstProjectedIndex(targetLineageID);
}

// Throws when no insertion has the identifier. An empty result means something else: the insertion
// exists, but it and everything below it in the range are fixups.
std::optional<std::size_t> VirtualHistory::fixupTargetIndex(const QUuid& lineageID) const
{
    const std::optional<std::size_t> found = findInsertion(lineageID);
    if (!found)
        throwCommitNotFound(lineageID);
    // Fold targets are older, and older insertions have higher indices. The walk begins at the
    // insertion itself, so one that is not a fixup is its own target.
    for (std::size_t index = *found; index < m_commitInsertions.size(); ++index) {
        if (!m_commitInsertions[index].mutation.isFixupIntoParent())
            return index;
    }
    return std::nullopt;
}

std::optional<VirtualHistory::InsertionRange> VirtualHistory::insertionGroupRange(const QUuid& lineageID) const
{
    const std::optional<std::size_t> found = findInsertion(lineageID);
    if (!found)
        return std::nullopt;
    // The group ends at the named insertion and grows towards index 0, over the fixups that fold
    // into it. For fixup, fixup, pick, the pick at 2 gives {0, 2}. Naming the fixup at 1 gives {0,
    // 1}, without the pick below.
    std::size_t lowerBound = *found;
    while (lowerBound > 0 && m_commitInsertions[lowerBound - 1].mutation.isFixupIntoParent())
        --lowerBound;
    return InsertionRange{lowerBound, *found};
}

std::optional<std::size_t> VirtualHistory::insertionIndex(const std::optional<AnyCommit>& newParent) const
{
    // The end of the insertions is the bottom of the whole history only once the range covers all
    // of it, so callers widen first.
    if (!newParent)
        return m_commitInsertions.size();
    // The place is above the parent's fixups. Between them and the parent, a new commit would
    // become the one they fold into.
    if (const std::optional<InsertionRange> group = insertionGroupRange(newParent->lineageID()))
        return group->first;
    // The parent is not carried by an insertion; widening the range to it first avoids this.
    return std::nullopt;
}

// ---- Widening ----

std::vector<AnyCommit> VirtualHistory::commitsOutsideInsertions(const std::vector<AnyCommit>& commits) const
{
    std::vector<AnyCommit> outside;
    std::copy_if(commits.begin(), commits.end(), std::back_inserter(outside),
        [&](const AnyCommit& commit) { return !isCarriedByInsertion(commit.lineageID()); });
    return outside;
}

std::size_t VirtualHistory::initialCommitIndex(const AnyCommit& commit) const
{
    // The oldest occurrence is taken where an identifier repeats, so that widening to it takes in
    // the newer ones as well.
    if (const std::optional<std::size_t> index = m_initial.lastIndex(commit.lineageID()))
        return *index;
    throw QuilvoError::unexpectedState(QStringLiteral("Couldn't find commit with lineageID %1 when trying to expand range")
                                           .arg(uuidText(commit.lineageID())));
}

std::vector<std::size_t> VirtualHistory::initialCommitIndices(const std::vector<AnyCommit>& commits) const
{
    std::vector<std::size_t> indices;
    indices.reserve(commits.size());
    for (const AnyCommit& commit : commits)
        indices.push_back(initialCommitIndex(commit));
    return indices;
}

// Makes sure that the given commits are insertions, which the edits need before they can change
// them. Commits already carried are ignored, and the range grows down to the oldest of the rest.
// With no range yet, a commit at index 2 turns 0, 1 and 2 into insertions; a later one at 4
// appends 3 and 4.
void VirtualHistory::expandReplacedRange(const std::vector<AnyCommit>& toInclude)
{
    const std::vector<AnyCommit> outside = commitsOutsideInsertions(toInclude);
    if (outside.empty())
        return;
    const std::vector<std::size_t> indices = initialCommitIndices(outside);
    // Indices count from the tip, so the largest belongs to the oldest commit.
    const auto oldest = std::max_element(indices.begin(), indices.end());
    const std::size_t newStart = *oldest;

    // A commit inside the range that no insertion carries was taken out by an earlier edit; moving the start up
    // to it would give back the commits below it a second time.
    if (m_replacedRangeStartIndex && newStart < *m_replacedRangeStartIndex) {
        throw QuilvoError::unexpectedState(
            QStringLiteral("Couldn't widen the rewritten range to commit with lineageID %1, which an earlier edit removed")
                .arg(uuidText(outside[static_cast<std::size_t>(oldest - indices.begin())].lineageID())));
    }

    // The old boundary has to be read before setReplacedRangeStart moves it, or the loop below
    // would find nothing to add.
    const std::size_t first = m_replacedRangeStartIndex ? *m_replacedRangeStartIndex + 1 : 0;
    setReplacedRangeStart(newStart);
    // When the start stays where it was, newStart + 1 equals first and nothing is added.
    if (newStart >= first)
        m_commitInsertions.reserve(m_commitInsertions.size() + newStart + 1 - first);
    // Ascending order keeps the insertions newest first, since the added commits are older than
    // those already in the range.
    for (std::size_t index = first; index <= newStart; ++index)
        m_commitInsertions.push_back(widenedInsertion(m_initial[index]));
}

void VirtualHistory::expandReplacedRangeToWholeHistory()
{
    // If an earlier edit removed the oldest commit, the start is already the last index, so the
    // widening passes without an error and adds nothing.
    if (!m_initial.empty())
        expandReplacedRange({AnyCommit(m_initial.back())});
}

// ---- Edits ----

std::vector<VirtualHistory::CommitInsertion> VirtualHistory::removeInsertionGroup(const AnyCommit& commit)
{
    // The fixups above the commit go with it; left behind, they would fold into whatever came to
    // stand below them.
    const std::optional<InsertionRange> group = insertionGroupRange(commit.lineageID());
    if (!group)
        throwCommitNotFound(commit.lineageID());
    const auto first = m_commitInsertions.begin() + static_cast<std::ptrdiff_t>(group->first);
    const auto last = m_commitInsertions.begin() + static_cast<std::ptrdiff_t>(group->second) + 1;
    // The elements are moved out before the erase, which then destroys only their emptied shells.
    std::vector<CommitInsertion> removed(std::make_move_iterator(first), std::make_move_iterator(last));
    m_commitInsertions.erase(first, last);
    return removed;
}

void VirtualHistory::apply(const Operation& operation)
{
    // Edits run on a copy, so that a failure leaves this history as it was. The copy shares the initial list.
    VirtualHistory edited = *this;
    edited.applyInPlace(operation);
    *this = std::move(edited);
}

// Each edit follows the same order: widen the range so that the commits concerned are insertions,
// look up positions, change the list, then normalise. Widening can reallocate the vector, so a
// position or reference obtained before it would dangle. A throw may leave this object half
// edited, which is why apply runs it on a copy.
void VirtualHistory::applyInPlace(const Operation& operation)
{
    // A move onto itself changes nothing, not even by normalisation.
    if (const auto* move = std::get_if<Operation::MoveCommit>(&operation.value);
        move && move->newParent && move->newParent->lineageID() == move->commit.lineageID())
        return;

    const auto widenToParent = [this](const std::optional<AnyCommit>& newParent) {
        if (newParent)
            expandReplacedRange({*newParent});
        else
            expandReplacedRangeToWholeHistory();
    };
    const auto positionAbove = [this](const std::optional<AnyCommit>& newParent) {
        const std::optional<std::size_t> position = insertionIndex(newParent);
        // insertionIndex gives a place for an absent parent, so newParent holds a value when this
        // throws.
        if (!position)
            throwCommitNotFound(newParent->lineageID());
        return m_commitInsertions.begin() + static_cast<std::ptrdiff_t>(*position);
    };
    // A change addressed to a fixup lands on the commit it folds into. The returned reference
    // lasts only until the insertions next grow or shrink.
    const auto mutationTarget = [this](const AnyCommit& commit) -> CommitInsertion& {
        expandReplacedRange({commit});
        const std::optional<std::size_t> target = fixupTargetIndex(commit.lineageID());
        if (!target)
            throwCommitNotFound(commit.lineageID());
        return m_commitInsertions[*target];
    };

    std::visit(overloaded{
                   [&](const Operation::InsertCommit& insert) {
                       widenToParent(insert.newParent);
                       const auto position = positionAbove(insert.newParent);
                       QUuid lineageID = insert.commit.lineageID();
                       // Identifiers must stay distinct within the history, because the look-ups
                       // stop at the first match. A commit already present, in the range or below
                       // it, is therefore inserted as a copy under a new identifier.
                       if (isCarriedByInsertion(lineageID) || nonReplacedIndex(lineageID))
                           lineageID = QUuid::createUuid();
                       m_commitInsertions.insert(position, {CommitInsertion::CherryPick{insert.commit}, lineageID, {}, false, {}});
                   },
                   [&](const Operation::MergeCommit& merge) {
                       widenToParent(merge.newParent);
                       const auto position = positionAbove(merge.newParent);
                       // The merge commit is a new commit and gets its own identifier; the tip
                       // keeps its own inside the source.
                       m_commitInsertions.insert(position,
                           {CommitInsertion::Merge{merge.commit, merge.message}, QUuid::createUuid(), {}, false, {}});
                   },
                   [&](const Operation::RemoveCommit& remove) {
                       expandReplacedRange({remove.commit});
                       removeInsertionGroup(remove.commit);
                   },
                   [&](const Operation::MoveCommit& move) {
                       if (move.newParent)
                           expandReplacedRange({move.commit, *move.newParent});
                       else
                           expandReplacedRangeToWholeHistory();
                       // The group comes out before the position is looked up, since the erase
                       // shifts indices. Moving C above A in A, B, C leaves A, B, finds 0 and
                       // gives C, A, B. A parent that is itself a fixup of the moved group is gone
                       // by then, and the edit throws.
                       std::vector<CommitInsertion> group = removeInsertionGroup(move.commit);
                       const auto position = positionAbove(move.newParent);
                       m_commitInsertions.insert(position, std::make_move_iterator(group.begin()),
                           std::make_move_iterator(group.end()));
                   },
                   [&](const Operation::ReplaceCommit& replace) {
                       const QUuid lineageID = replace.oldCommit.lineageID();
                       expandReplacedRange({replace.oldCommit});
                       const std::optional<InsertionRange> group = insertionGroupRange(lineageID);
                       if (!group)
                           throwCommitNotFound(lineageID);
                       const auto first = m_commitInsertions.begin() + static_cast<std::ptrdiff_t>(group->first);
                       // The old commit's fixups are erased with it. The new commit takes over the
                       // old identifier, so later look-ups still find it, but not the old
                       // mutation, pause or flags.
                       const auto position = m_commitInsertions.erase(first, first + static_cast<std::ptrdiff_t>(group->second - group->first + 1));
                       m_commitInsertions.insert(position, {CommitInsertion::CherryPick{replace.newCommit}, lineageID, {}, false, {}});
                   },
                   [&](const Operation::MutateCommit& mutate) {
                       // The assignment is finished before the range is widened below, which may
                       // invalidate the reference.
                       mutationTarget(mutate.commit).mutation = mutate.mutation;
                       // A fixup at the bottom of the range needs its target inside the range.
                       if (mutate.mutation.isFixupIntoParent()) {
                           // The range grows by one commit wherever the fixup stands. If no fixup
                           // is directly above that commit, normalize can give it back.
                           const CommitChain nonReplaced = nonReplacedCommits();
                           if (!nonReplaced.empty())
                               expandReplacedRange({AnyCommit(nonReplaced.front())});
                       }
                   },
                   [&](const Operation::SetCommitMarkedForEditing& mark) {
                       mutationTarget(mark.commit).pauseForEditing = mark.marked;
                   },
               },
        operation.value);

    normalize();
}

// Shrinks the range by handing back its oldest insertions for as long as they change nothing. For
// initial commits A, B, C, a start of 2 and insertions X, B, C, two are accepted, the start
// becomes 0 and X remains.
void VirtualHistory::normalize()
{
    // Insertions can exist without a start, for example a commit added above the tip after
    // everything below it was given back. Nothing is left to give back then.
    if (!m_replacedRangeStartIndex)
        return;
    const std::size_t start = *m_replacedRangeStartIndex;
    const std::size_t count = m_commitInsertions.size();

    // Walk up from the oldest insertion while each is exactly the initial commit in its initial place.
    std::size_t accepted = 0;
    // The bound on start keeps start - accepted from wrapping when there are more insertions than
    // replaced commits.
    while (accepted < count && accepted <= start) {
        const std::size_t index = count - 1 - accepted;
        const CommitInsertion& insertion = m_commitInsertions[index];
        const auto* pick = std::get_if<CommitInsertion::CherryPick>(&insertion.source);
        // A merge, or a pick of something other than a PhysicalCommit, leaves the pointer null and
        // ends the walk.
        const PhysicalCommit* commit = pick ? pick->commit.getIf<PhysicalCommit>() : nullptr;
        if (!commit || !(*commit == m_initial[start - accepted]))
            break;
        // A copy given an identifier of its own is another commit, even where its original stood: giving it
        // back would hold the original's identifier twice.
        if (insertion.lineageID != commit->lineageID())
            break;
        if (!insertion.mutation.isNone() || insertion.pauseForEditing || !insertion.flags.empty())
            break;
        // A fixup's target stays in the range.
        if (index > 0 && m_commitInsertions[index - 1].mutation.isFixupIntoParent())
            break;
        ++accepted;
    }
    if (accepted == 0)
        return;

    // Exactly the accepted run goes back, by its position.
    const std::size_t highestGivenBack = start + 1 - accepted;
    // When the tip itself is given back there is no replaced commit left, and 0 - 1 would wrap, so
    // the start is cleared.
    setReplacedRangeStart(highestGivenBack == 0 ? std::nullopt : std::optional<std::size_t>(highestGivenBack - 1));
    m_commitInsertions.erase(m_commitInsertions.end() - static_cast<std::ptrdiff_t>(accepted), m_commitInsertions.end());
}

// Flags the named insertion itself, even a fixup, unlike the mutations, which go to the fold
// target. The work is done on a copy, so a throw leaves this history unchanged. Normalising is not
// needed to protect the result: an insertion with flags is not given back.
void VirtualHistory::addFlag(CommitFlag flag, const AnyCommit& commit)
{
    VirtualHistory edited = *this;
    edited.expandReplacedRange({commit});
    const std::optional<std::size_t> found = edited.findInsertion(commit.lineageID());
    if (!found)
        throwCommitNotFound(commit.lineageID());
    edited.m_commitInsertions[*found].flags.insert(flag);
    *this = std::move(edited);
}
