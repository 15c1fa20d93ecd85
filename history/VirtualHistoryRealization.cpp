// Realisation of a VirtualHistory into commits in memory, and its cached entry point.

#include "history/VirtualHistory.h"

#include "gitkit/GCObjectWriteBatch.h"
#include "history/VirtualHistoryRealizationCache.h"
#include "model/CanonicalText.h"
#include "model/GitUpKitExtensions.h"
#include "model/IndexConflictChunk.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"

#include <algorithm>
#include <unordered_set>

namespace {

using Outcome = VirtualHistory::RealizationOutcome;

/// The repository as the walk uses it. Every call is counted, so that a cached realisation can be seen to make
/// none.
class WalkRepository {
public:
    explicit WalkRepository(GCRepository repository)
        : m_repository(std::move(repository))
    {
    }

    std::vector<GCCommit> lookupParentsForCommit(const GCCommit& commit) const
    {
        count();
        return m_repository.lookupParentsForCommit(commit);
    }
    InMemoryCommitResult cherryPick(const GCCommit& commit, const std::optional<GCCommit>& onto, const QString& message) const
    {
        count();
        return ::cherryPick(m_repository, commit, onto, message);
    }
    InMemoryCommitResult merge(const GCCommit& commit, const GCCommit& into, const QString& message) const
    {
        count();
        return ::merge(m_repository, commit, into, message);
    }
    GCCommit copyCommit(const GCCommit& commit, const std::optional<QString>& message,
        const std::optional<std::vector<GCCommit>>& parents, const std::optional<QString>& treeSHA1) const
    {
        count();
        return m_repository.copyCommit(commit, message, parents, treeSHA1, true);
    }
    std::vector<bool> lookupCommitsReachableFrom(const GCCommit& tip, const std::vector<GCCommit>& commits) const
    {
        count();
        return m_repository.lookupCommitsReachableFrom(tip, commits);
    }
    GCCommit squashCommitOntoParent(const GCCommit& commit) const
    {
        count();
        return m_repository.squashCommitOntoParent(commit, std::nullopt);
    }
    static void count() { VirtualHistoryRealizationCache::shared().countRepositoryCall(); }

private:
    GCRepository m_repository;
};

std::unordered_set<IndexConflictChunk> conflictChunks(const GCIndex& index)
{
    std::unordered_set<IndexConflictChunk> chunks;
    WalkRepository::count();
    enumerateConflictsRethrowing(index, [&](const GCIndexConflict& conflict) { chunks.emplace(conflict); });
    return chunks;
}

/// The first stored resolution whose conflict has the same kind of index and the same conflict entries.
const VirtualHistory::ConflictResolution* fittingResolution(
    const std::vector<VirtualHistory::ConflictResolution>& resolutions, const GCIndex& index)
{
    if (resolutions.empty())
        return nullptr;
    const std::unordered_set<IndexConflictChunk> chunks = conflictChunks(index);
    for (const VirtualHistory::ConflictResolution& resolution : resolutions) {
        const GCIndex& resolvedIndex = resolution.conflict.index();
        if (resolvedIndex.isInMemory() == index.isInMemory() && conflictChunks(resolvedIndex) == chunks)
            return &resolution;
    }
    return nullptr;
}

std::optional<QString> firstParentTreeSHA1(const std::vector<GCCommit>& parents)
{
    if (parents.empty())
        return std::nullopt;
    return parents.front().treeSHA1();
}

// Git's empty tree: what a root commit's changes are measured against.
const QString emptyTreeSHA1 = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");

/// Whether a commit changes nothing against its first parent (a root commit: against the empty tree).
bool changesNothing(const GCCommit& commit, const std::vector<GCCommit>& parents)
{
    return commit.treeSHA1() == (parents.empty() ? emptyTreeSHA1 : parents.front().treeSHA1());
}

std::vector<GCCommit> tipOnly(const std::optional<GCCommit>& tip)
{
    return tip ? std::vector<GCCommit>{*tip} : std::vector<GCCommit>{};
}

}

std::optional<VirtualHistory::CommitInsertion> VirtualHistory::insertionMarkedForEditing() const
{
    const auto found = std::find_if(m_commitInsertions.rbegin(), m_commitInsertions.rend(),
        [](const CommitInsertion& insertion) { return insertion.pauseForEditing; });
    if (found == m_commitInsertions.rend())
        return std::nullopt;
    return *found;
}

VirtualHistory::RealizationOutcome VirtualHistory::realize() const
{
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();
    if (std::optional<RealizationOutcome> cached = cache.lookUp(*this))
        return *cached;
    RealizationOutcome outcome = realizeUncached();
    cache.store(*this, outcome);
    return outcome;
}

VirtualHistory::RealizationOutcome VirtualHistory::realizeUncached() const
{
    const std::optional<GCRepository> liveRepository = this->repository();
    if (!liveRepository)
        throw QuilvoError::unexpectedState(QStringLiteral("GCLiveRepository is not available"));
    const WalkRepository repository(*liveRepository);

    const auto walk = [&]() -> RealizationOutcome {
        // Where to stop: after the newest insertion of the marked commit's group, so that its fixups are in.
        std::optional<QUuid> pauseAfterInsertion;
        std::optional<QUuid> pauseForEditing;
        if (const std::optional<CommitInsertion> marked = insertionMarkedForEditing()) {
            const std::optional<InsertionRange> group = insertionGroupRange(marked->lineageID);
            pauseAfterInsertion = m_commitInsertions[group->first].lineageID;
            pauseForEditing = marked->lineageID;
        }

        std::optional<GCCommit> tip;
        if (!m_replacedRangeStartCommit) {
            if (!initialCommitList().empty())
                tip = initialCommitList().front().gcCommit();
        } else {
            const std::vector<GCCommit> parents = repository.lookupParentsForCommit(m_replacedRangeStartCommit->gcCommit());
            if (!parents.empty())
                tip = parents.front();
        }

        // The lineage identifiers of the commits made so far, oldest first.
        std::vector<QUuid> lineageIDs;
        lineageIDs.reserve(m_commitInsertions.size());
        // Whether the commit being made (with its fixups, the group's oldest one) changed nothing before the
        // rewrite: such a commit stays however empty it is, as `git rebase` keeps commits that start empty.
        bool startedEmpty = false;

        for (std::size_t position = m_commitInsertions.size(); position-- > 0;) {
            const CommitInsertion& insertion = m_commitInsertions[position];
            const auto conflictOutcome = [&](const GCIndex& index) {
                return RealizationOutcome{
                    RealizationOutcome::PreventedByConflict{Conflict(*this, insertion.lineageID, index, tip), lineageIDs}};
            };
            // The user's earlier resolution of the same conflict picked onto the tip; nothing when none fits or it
            // conflicts again.
            const auto pickStoredResolution = [&](const GCIndex& index, const QString& message) -> std::optional<GCCommit> {
                const ConflictResolution* resolution = fittingResolution(m_conflictResolutions, index);
                if (!resolution)
                    return std::nullopt;
                const InMemoryCommitResult resolved = repository.cherryPick(resolution->resolvedGCCommit, tip, message);
                if (const GCCommit* commit = resolved.commit())
                    return *commit;
                return std::nullopt;
            };

            std::optional<GCCommit> made;
            bool reused = false;
            if (const auto* pick = std::get_if<CommitInsertion::CherryPick>(&insertion.source)) {
                const GCCommit& changes = pick->commit.changes();
                const std::vector<GCCommit> parents = repository.lookupParentsForCommit(changes);
                if (!insertion.mutation.isFixupIntoParent())
                    startedEmpty = changesNothing(changes, parents);
                if (!parents.empty() && tip && *tip == parents.front() && insertion.mutation.isNone()
                    && canonicallyEquivalent(pick->commit.message(), changes.message())) {
                    // The commit already sits where it belongs: keep it and its SHA-1. A message edited in the value
                    // needs a new commit even there.
                    made = changes;
                    reused = true;
                } else {
                    const QString message = pick->commit.message();
                    const InMemoryCommitResult result = repository.cherryPick(changes, tip, message);
                    if (const GCCommit* commit = result.commit()) {
                        made = *commit;
                    } else {
                        const GCIndex& index = *result.conflictedIndex();
                        const std::optional<GCCommit> resolved = pickStoredResolution(index, message);
                        if (!resolved)
                            return conflictOutcome(index);
                        // The value's message, as on the clean path: a message edited in the value must not fall
                        // back to the one its content commit had.
                        const std::optional<QString> editedMessage =
                            canonicallyEquivalent(message, changes.message()) ? std::nullopt : std::optional<QString>(message);
                        made = repository.copyCommit(changes, editedMessage, tipOnly(tip), resolved->treeSHA1());
                    }
                    const std::vector<GCCommit>& secondaryParents = pick->commit.gcSecondaryParents();
                    if (!secondaryParents.empty()) {
                        std::vector<GCCommit> newParents = tipOnly(tip);
                        newParents.insert(newParents.end(), secondaryParents.begin(), secondaryParents.end());
                        made = repository.copyCommit(*made, std::nullopt, newParents, std::nullopt);
                    }
                }
            } else {
                const auto& merge = std::get<CommitInsertion::Merge>(insertion.source);
                if (!insertion.mutation.isFixupIntoParent())
                    startedEmpty = false;
                if (!tip)
                    throw QuilvoError::notImplemented(QStringLiteral("Merging into an empty history"));
                const GCCommit& mergeSource = merge.tip.changes();
                const InMemoryCommitResult result = repository.merge(mergeSource, *tip, merge.message);
                if (const GCCommit* commit = result.commit()) {
                    made = *commit;
                } else {
                    const GCIndex& index = *result.conflictedIndex();
                    const std::optional<GCCommit> resolved = pickStoredResolution(index, merge.message);
                    if (!resolved)
                        return conflictOutcome(index);
                    made = repository.copyCommit(*resolved, std::nullopt, std::vector<GCCommit>{*tip, mergeSource},
                        std::nullopt);
                }
            }

            if (reused) {
                lineageIDs.push_back(insertion.lineageID);
            } else {
                std::visit(overloaded{
                               [&](const CommitMutation::None&) { lineageIDs.push_back(insertion.lineageID); },
                               [&](const CommitMutation::SetMessage& setMessage) {
                                   made = repository.copyCommit(*made, setMessage.newMessage, std::nullopt, std::nullopt);
                                   lineageIDs.push_back(insertion.lineageID);
                               },
                               [&](const CommitMutation::FixupIntoParent&) {
                                   const std::vector<GCCommit> parents = repository.lookupParentsForCommit(*made);
                                   if (parents.empty() || lineageIDs.empty()) {
                                       throw QuilvoError::unexpectedState(
                                           QStringLiteral("A fixup at the bottom of the history has no commit to be squashed into"));
                                   }
                                   if (parents.size() > 1)
                                       made = repository.copyCommit(*made, std::nullopt, std::vector<GCCommit>{parents.front()},
                                           std::nullopt);
                                   // The squashed commit takes its target's place, and with it the target's lineage entry.
                                   made = repository.squashCommitOntoParent(*made);
                               },
                           },
                    insertion.mutation.mutationCase());
            }

            // The paused commit is never left out, however empty.
            if (pauseAfterInsertion && insertion.lineageID == *pauseAfterInsertion) {
                const std::optional<std::size_t> index = projectedIndex(*pauseForEditing);
                if (!index)
                    throw QuilvoError::unexpectedState(QStringLiteral("Commit marked for editing doesn't survive"));
                return RealizationOutcome{RealizationOutcome::PausedForEditing{*made, projectedCommitAt(*index), *index}};
            }

            // A commit that a fixup above will be squashed into is judged only once the fixup is in.
            if (position > 0 && m_commitInsertions[position - 1].mutation.isFixupIntoParent()) {
                tip = made;
                continue;
            }

            // A commit kept in place changed nothing that it did not change before, and one that changed nothing
            // to begin with stays however empty it is.
            if (reused || startedEmpty) {
                tip = made;
                continue;
            }
            // Only what the rewrite emptied is left out. A merge stays, since leaving one out would un-merge its
            // branch, unless the rewrite put what it merged below it already: a merge made again whose new first
            // parent reaches its other parents and holds its tree joins nothing, and git never makes one.
            const std::vector<GCCommit> parents = repository.lookupParentsForCommit(*made);
            const bool emptied = std::optional<QString>(made->treeSHA1()) == firstParentTreeSHA1(parents);
            const auto joinsNothing = [&] {
                // A merge the user asks for in this rewrite stays as asked.
                if (!std::holds_alternative<CommitInsertion::CherryPick>(insertion.source))
                    return false;
                const std::vector<GCCommit> merged(parents.begin() + 1, parents.end());
                const std::vector<bool> reached = repository.lookupCommitsReachableFrom(parents.front(), merged);
                return std::all_of(reached.begin(), reached.end(), [](bool isReached) { return isReached; });
            };
            if (emptied && (parents.size() < 2 || joinsNothing())) {
                tip = parents.empty() ? std::nullopt : std::optional<GCCommit>(parents.front());
                if (!lineageIDs.empty())
                    lineageIDs.pop_back();
            } else {
                tip = made;
            }
        }

        std::vector<QUuid> chain(lineageIDs.rbegin(), lineageIDs.rend());
        for (const PhysicalCommit& commit : nonReplacedCommits())
            chain.push_back(commit.lineageID());
        return RealizationOutcome{RealizationOutcome::Possible{tip, std::move(chain)}};
    };
    // The walk's new objects reach the disk as one pack instead of a file each.
    GCObjectWriteBatch batch(*liveRepository);
    RealizationOutcome outcome = walk();
    batch.flush();
    return outcome;
}
