/*
 * Builds, compares and hashes values that describe a rewrite of commits: an initial chain, the
 * start of the range to replace, the insertions, and the conflicts resolved so far. An insertion
 * turns itself into a projected commit, while a conflict or an outcome finds the commit it
 * concerns by asking the history it carries. The repository is held weakly, so it is read at the
 * moment of use and may be gone by then. Equality and hashing recurse, because a history contains
 * resolutions, a resolution contains a conflict, and a conflict contains a history. The two must
 * change together, or equal values could hash differently.
 */
#include "history/VirtualHistory.h"

#include "model/CanonicalText.h"
#include "model/Hashing.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"

#include <algorithm>

// Keeps only a weak handle, so a history does not by itself keep the repository alive.
VirtualHistory::VirtualHistory(const std::optional<GCRepository>& repository, std::vector<PhysicalCommit> initialCommitList)
    : m_repository(repository ? repository->weak() : GCRepository::Weak())
    , m_initial(initialCommitList)
{
}

VirtualHistory VirtualHistory::over(const std::optional<GCRepository>& repository, CommitChain initialCommitList)
{
    // Starts from an empty list and then takes over the chain, so the commits stay shared with
    // other chains; going through a vector would copy them into a store of their own.
    VirtualHistory history(repository, {});
    history.m_initial = std::move(initialCommitList);
    return history;
}

VirtualHistory::VirtualHistory(const std::optional<GCRepository>& repository, std::vector<PhysicalCommit> initialCommitList,
    std::optional<PhysicalCommit> replacedRangeStartCommit, std::vector<CommitInsertion> commitInsertions,
    std::vector<ConflictResolution> conflictResolutions)
    : VirtualHistory(repository, std::move(initialCommitList))
{
    if (replacedRangeStartCommit) {
        // The start is matched by lineage identifier alone, and if several commits bear it, the
        // newest one counts. The lookup comes before the parameter is moved from below.
        m_replacedRangeStartIndex = m_initial.firstIndex(replacedRangeStartCommit->lineageID());
        if (!m_replacedRangeStartIndex)
            throw QuilvoError::unexpectedState(
                QStringLiteral("replacedRangeStartCommit is not contained within initialCommitList"));
    }
    m_replacedRangeStartCommit = std::move(replacedRangeStartCommit);
    m_commitInsertions = std::move(commitInsertions);
    m_conflictResolutions = std::move(conflictResolutions);
}

void VirtualHistory::addConflictResolution(ConflictResolution resolution)
{
    m_conflictResolutions.push_back(std::move(resolution));
}

// Flags are filed under the identifier found at the insertion's projected place, not under the
// insertion's own. Insertions that land on the same place have their flags united: one with flag x
// and one with flag y give a single entry holding both.
std::map<QUuid, VirtualHistory::CommitFlags> VirtualHistory::commitFlagsByLineageID() const
{
    std::map<QUuid, CommitFlags> flagsByLineageID;
    for (const CommitInsertion& insertion : m_commitInsertions) {
        // Skipped before the lookup, so an insertion without flags neither leaves an empty entry
        // nor throws for having no place.
        if (insertion.flags.empty())
            continue;
        const std::optional<std::size_t> index = projectedIndex(insertion.lineageID);
        if (!index)
            throw QuilvoError::generic();
        flagsByLineageID[projectedLineageID(*index)].insert(insertion.flags.begin(), insertion.flags.end());
    }
    return flagsByLineageID;
}

// ---- Values nested in a history ----

bool operator==(const VirtualHistory::CommitMutation::SetMessage& a, const VirtualHistory::CommitMutation::SetMessage& b)
{
    // Messages compare by canonical equivalence, which is why the hash of a mutation uses
    // canonicalHash rather than a hash of the raw string.
    return canonicallyEquivalent(a.newMessage, b.newMessage);
}

bool operator==(const VirtualHistory::CommitInsertion::Merge& a, const VirtualHistory::CommitInsertion::Merge& b)
{
    return a.tip == b.tip && canonicallyEquivalent(a.message, b.message);
}

// Returns nothing for a fixup into the parent, which has no commit of its own in the projection.
// Otherwise the source supplies the commit, and then the identifier and any new message are laid
// over it, in that order.
std::optional<AnyCommit> VirtualHistory::CommitInsertion::projectedCommit(bool aboveIsFixup) const
{
    if (mutation.isFixupIntoParent())
        return std::nullopt;
    AnyCommit commit = std::visit(overloaded{
                                      [&](const CherryPick& pick) -> AnyCommit {
                                          // With a fixup above, the picked commit's own changes no
                                          // longer describe the result, so the projection drops
                                          // them.
                                          if (aboveIsFixup)
                                              return pick.commit.forgettingChanges();
                                          return pick.commit.virtualCopy();
                                      },
                                      [&](const Merge& merge) -> AnyCommit {
                                          return MessageOnlyCommit(lineageID, merge.message);
                                      },
                                  },
        source);
    // A picked commit still carries the identifier of its source here; the projection has to
    // answer to the insertion's identifier.
    commit.setLineageID(lineageID);
    // Comes last so that a message set by the mutation wins over the picked commit's message and
    // over the merge message.
    if (const auto* setMessage = std::get_if<CommitMutation::SetMessage>(&mutation.mutationCase()))
        commit.setMessage(setMessage->newMessage);
    return commit;
}

const HashableAnyCommitWithChanges& VirtualHistory::CommitInsertion::sourceCommit() const
{
    // The explicit reference return types matter: without them each lambda would return a copy and
    // the result would dangle. The reference points into this insertion and lives no longer than
    // its source.
    return std::visit(overloaded{
                          [](const CherryPick& pick) -> const HashableAnyCommitWithChanges& { return pick.commit; },
                          [](const Merge& merge) -> const HashableAnyCommitWithChanges& { return merge.tip; },
                      },
        source);
}

// The history moves into a shared constant object, so copies of a conflict share it instead of
// duplicating a whole history.
VirtualHistory::Conflict::Conflict(VirtualHistory virtualHistory, QUuid conflictingCommitLineageID, GCIndex index,
    std::optional<GCCommit> baseCommit)
    : m_virtualHistory(std::make_shared<const VirtualHistory>(std::move(virtualHistory)))
    , m_conflictingCommitLineageID(conflictingCommitLineageID)
    , m_index(std::move(index))
    , m_baseCommit(std::move(baseCommit))
{
}

AnyCommit VirtualHistory::Conflict::projectedCommit() const
{
    const std::optional<std::size_t> index = m_virtualHistory->projectedIndex(m_conflictingCommitLineageID);
    if (!index)
        throw QuilvoError::unexpectedState(QStringLiteral("The conflicting commit has no place in its history"));
    return m_virtualHistory->projectedCommitAt(*index);
}

bool operator==(const VirtualHistory::Conflict& a, const VirtualHistory::Conflict& b)
{
    // The pointer test comes first to spare conflicts that share a history the deep comparison,
    // which descends into the conflicts nested in it.
    return (a.m_virtualHistory == b.m_virtualHistory || *a.m_virtualHistory == *b.m_virtualHistory)
        && a.m_conflictingCommitLineageID == b.m_conflictingCommitLineageID && a.m_index == b.m_index
        && a.m_baseCommit == b.m_baseCommit;
}

bool operator==(const VirtualHistory::ConflictResolution& a, const VirtualHistory::ConflictResolution& b)
{
    return a.conflict == b.conflict && a.resolvedGCCommit == b.resolvedGCCommit;
}

std::optional<std::size_t> VirtualHistory::RealizationOutcome::projectedPosition() const
{
    return std::visit(overloaded{
                          [](const Possible&) -> std::optional<std::size_t> { return std::nullopt; },
                          [](const PausedForEditing& paused) -> std::optional<std::size_t> { return paused.position; },
                          [](const PreventedByConflict& prevented) -> std::optional<std::size_t> {
                              // Yields nothing when the history has no place for the commit,
                              // whereas concernedCommit throws in that case.
                              return prevented.conflict.virtualHistory().projectedIndex(
                                  prevented.conflict.conflictingCommitLineageID());
                          },
                      },
        value);
}

// Pairs the realized identifiers with commits by walking first parents down from the base commit.
// With identifiers A, B, C and a base c3 whose ancestors are c2 and c1, the walk pairs C with c3,
// B with c2 and A with c1.
std::vector<PhysicalCommit> VirtualHistory::RealizationOutcome::PreventedByConflict::realizedCommits() const
{
    const std::optional<GCRepository> repository = conflict.virtualHistory().repository();
    if (!repository)
        throw QuilvoError::unexpectedState(QStringLiteral("GCLiveRepository is not available"));
    std::vector<PhysicalCommit> commits;
    commits.reserve(realizedLineageIDs.size());
    std::optional<GCCommit> current = conflict.baseCommit();
    // Stops at whichever ends first, the identifiers or the ancestry. Without a base commit the
    // result is empty; if the ancestry is too short, the identifiers at the front are left out.
    for (auto lineageID = realizedLineageIDs.rbegin(); lineageID != realizedLineageIDs.rend() && current; ++lineageID) {
        commits.emplace_back(*lineageID, *current, *repository);
        const std::vector<GCCommit> parents = repository->lookupParentsForCommit(*current);
        current = parents.empty() ? std::nullopt : std::optional(parents.front());
    }
    // The walk collected the pairs from the last identifier to the first, so this restores the
    // order of realizedLineageIDs.
    std::reverse(commits.begin(), commits.end());
    return commits;
}

std::optional<AnyCommit> VirtualHistory::RealizationOutcome::concernedCommit() const
{
    return std::visit(overloaded{
                          [](const Possible&) -> std::optional<AnyCommit> { return std::nullopt; },
                          [](const PausedForEditing& paused) -> std::optional<AnyCommit> { return paused.projectedCommit; },
                          [](const PreventedByConflict& prevented) -> std::optional<AnyCommit> {
                              return prevented.conflict.projectedCommit();
                          },
                      },
        value);
}

// ---- Equality and hashing ----

bool operator==(const VirtualHistory& a, const VirtualHistory& b)
{
    // Two histories whose repositories are both absent or released count as equal in this respect.
    // The replaced range's start index is not compared, since the constructor derives it from the
    // initial chain and the start commit, which are.
    const std::optional<GCRepository> repositoryA = a.repository();
    const std::optional<GCRepository> repositoryB = b.repository();
    return repositoryA == repositoryB && a.m_initial == b.m_initial
        && a.m_replacedRangeStartCommit == b.m_replacedRangeStartCommit && a.m_commitInsertions == b.m_commitInsertions
        && a.m_conflictResolutions == b.m_conflictResolutions;
}

namespace {
template <typename T>
void combineOptional(Hasher& hasher, const std::optional<T>& value)
{
    // The leading byte records presence, so an absent value and a present one feed the hasher
    // differently whatever the value hashes to.
    if (!value) {
        hasher.combineByte(0);
        return;
    }
    hasher.combineByte(1).combine(std::hash<T>{}(*value));
}

// Shared by the hashes of a conflict and of a resolution. It hashes the nested history in full,
// even when equality could have settled the matter by pointer.
void combineConflict(Hasher& hasher, const VirtualHistory::Conflict& conflict)
{
    hasher.combine(std::hash<VirtualHistory>{}(conflict.virtualHistory()))
        .combine(conflict.conflictingCommitLineageID())
        // Indexes compare by identity, so they hash by it.
        .combine(std::hash<const void*>{}(conflict.index().handle()));
    combineOptional(hasher, conflict.baseCommit());
}
}

size_t std::hash<VirtualHistory::CommitMutation>::operator()(const VirtualHistory::CommitMutation& mutation) const noexcept
{
    Hasher hasher;
    // The case index keeps the cases apart; only a new message adds content of its own.
    hasher.combine(mutation.mutationCase().index());
    if (const auto* setMessage = std::get_if<VirtualHistory::CommitMutation::SetMessage>(&mutation.mutationCase()))
        hasher.combine(canonicalHash(setMessage->newMessage));
    return hasher.finish();
}

size_t std::hash<VirtualHistory::CommitInsertion::Source>::operator()(
    const VirtualHistory::CommitInsertion::Source& source) const noexcept
{
    using Insertion = VirtualHistory::CommitInsertion;
    Hasher hasher;
    hasher.combine(source.index());
    std::visit(overloaded{
                   [&](const Insertion::CherryPick& pick) {
                       hasher.combine(std::hash<HashableAnyCommitWithChanges>{}(pick.commit));
                   },
                   [&](const Insertion::Merge& merge) {
                       hasher.combine(std::hash<HashableAnyCommitWithChanges>{}(merge.tip))
                           .combine(canonicalHash(merge.message));
                   },
               },
        source);
    return hasher.finish();
}

size_t std::hash<VirtualHistory::CommitInsertion>::operator()(const VirtualHistory::CommitInsertion& insertion) const noexcept
{
    // A set hashes independently of the order of its elements.
    size_t flags = 0;
    // Each flag is hashed before the XOR. XOR of the bare numbers would make flags 1 and 2
    // together look like flag 3 alone, and flag 0 would leave no trace.
    for (VirtualHistory::CommitFlag flag : insertion.flags)
        flags ^= Hasher().combine(static_cast<size_t>(flag)).finish();
    return Hasher()
        .combine(std::hash<VirtualHistory::CommitInsertion::Source>{}(insertion.source))
        .combine(insertion.lineageID)
        .combine(std::hash<VirtualHistory::CommitMutation>{}(insertion.mutation))
        .combineByte(insertion.pauseForEditing ? 1 : 0)
        .combine(flags)
        .finish();
}

size_t std::hash<VirtualHistory::Conflict>::operator()(const VirtualHistory::Conflict& conflict) const noexcept
{
    Hasher hasher;
    combineConflict(hasher, conflict);
    return hasher.finish();
}

size_t std::hash<VirtualHistory::ConflictResolution>::operator()(
    const VirtualHistory::ConflictResolution& resolution) const noexcept
{
    Hasher hasher;
    combineConflict(hasher, resolution.conflict);
    hasher.combine(qHash(resolution.resolvedGCCommit));
    return hasher.finish();
}

size_t std::hash<VirtualHistory>::operator()(const VirtualHistory& history) const noexcept
{
    Hasher hasher;
    // Read at the moment of hashing: a released repository hashes as absent.
    combineOptional(hasher, history.repository());
    // The chain keeps its running hashes in the shared store, so hashing again after growth only
    // visits the added commits.
    hasher.combine(history.m_initial.hash());
    combineOptional(hasher, history.m_replacedRangeStartCommit);
    // The recursion through resolutions ends because each conflict holds a finished, constant
    // history of its own, never the one being hashed.
    hasher.combineList(history.m_commitInsertions).combineList(history.m_conflictResolutions);
    return hasher.finish();
}
