// HEAD, the stage and the Git identity, read and written for the rest of the model and the windows.

#include "repository/VirtualizedRepository.h"

#include "gitkit/GCHEAD.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "model/PlainError.h"
#include "model/QuilvoError.h"
#include "runtime/FullUserName.h"

#include <QFile>

#include <chrono>
#include <ctime>


std::vector<GCCommit> VirtualizedRepository::headCommitChain() const
{
    const std::optional<GCCommit>& head = m_liveRepository->history().HEADCommit();
    if (!head)
        return {};
    std::vector<GCCommit> chain{*head};
    std::vector<GCCommit> ancestors = firstParentAncestors(*m_liveRepository, *head);
    chain.insert(chain.end(), std::make_move_iterator(ancestors.begin()), std::make_move_iterator(ancestors.end()));
    return chain;
}

std::optional<GCCommit> VirtualizedRepository::headCommit() const
{
    return m_liveRepository->lookupHEAD().commit;
}

QHash<QUuid, std::vector<PhysicalCommit>> VirtualizedRepository::readPhysicalHeadCommits()
{
    // Only merges someone asked about have a list: the rest of a long history is never walked at a reload.
    QHash<QUuid, std::vector<PhysicalCommit>> result;
    for (auto merge = m_secondaryAncestorsMergeCommits.begin(); merge != m_secondaryAncestorsMergeCommits.end();) {
        if (!m_headChainDepths.contains(merge.value())) {
            merge = m_secondaryAncestorsMergeCommits.erase(merge);
            continue;
        }
        result.insert(merge.key(), m_secondaryAncestorsByMergeLineage.value(merge.key()));
        ++merge;
    }
    return result;
}

std::vector<PhysicalCommit> VirtualizedRepository::secondaryAncestorsOfMerge(const QUuid& mergeLineageID)
{
    if (const auto known = m_secondaryAncestorsByMergeLineage.constFind(mergeLineageID);
        known != m_secondaryAncestorsByMergeLineage.cend())
        return known.value();
    const std::optional<std::size_t> index = m_headHistory.projectedIndex(mergeLineageID);
    if (!index)
        return {};
    const PhysicalCommit merge = m_headHistory.initialCommitList()[*index];
    if (merge.gcSecondaryParents().empty())
        return {};
    // The cached chain's positions are the main line: the walk stops where the merged branch meets it.
    const std::vector<GCCommit> ancestors = secondaryAncestors(*m_liveRepository, merge.gcCommit(),
        [this](const GCCommit& candidate) { return m_headChainDepths.contains(candidate); });
    ++m_reloadStatistics.secondaryAncestorsComputed;
    m_secondaryAncestorsMergeCommits.insert(mergeLineageID, merge.gcCommit());
    return m_secondaryAncestorsByMergeLineage.insert(mergeLineageID, physicalCommits(ancestors)).value();
}

GCIndex VirtualizedRepository::readIndex() const
{
    // Opening a window reads the stage several times (the timeline, the editor, the undo snapshot): a large
    // index is read from disk once. An index written within the last second with no checksum may be written again
    // unseen by its stat data: such a read serves only for a second, and only until the next change is noticed.
    const QByteArray path = QFile::encodeName(m_liveRepository->repositoryPath() + QStringLiteral("/index"));
    const std::optional<GCIndexFileStamp> stamp = GCIndexFileStamp::read(path);
    // The checksum ending the file tells its content apart, however soon it was written again.
    const bool settled = stamp && (stamp->hasChecksum() || stamp->statData[0] + 1 < std::time(nullptr));
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(m_stageReadMutex);
    takeStageReadAtOpening();
    if (stamp && m_lastStageRead && m_lastStageRead->fileStamp == *stamp
        && (!m_lastStageRead->unsettledUntil || now < *m_lastStageRead->unsettledUntil))
        return m_lastStageRead->stage;
    std::optional<GCIndex> readWithLook = stamp ? m_liveRepository->takeStageReadWithLook(*stamp) : std::nullopt;
    GCIndex stage = readWithLook ? std::move(*readWithLook) : m_liveRepository->readRepositoryIndexInMemory();
    // A conflict's sides and rename records are taken over one conflict at a time, as every copy does; such a
    // stage is read afresh each time, as conflicted files are added to copies of it.
    if (stage.hasConflicts()) {
        m_lastStageRead.reset();
        return inMemoryCopy(*m_liveRepository, stage);
    }
    if (stamp) {
        m_lastStageRead = StageRead {*stamp, stage,
            settled ? std::nullopt : std::optional(now + std::chrono::seconds(1))};
    } else {
        m_lastStageRead.reset();
    }
    return stage;
}

bool VirtualizedRepository::isReadingStageAtOpening() const
{
    const std::lock_guard lock(m_stageReadMutex);
    return m_stageReadAtOpeningPending && m_liveRepository->isReadingStageAtOpening();
}

void VirtualizedRepository::takeStageReadAtOpening() const
{
    if (!std::exchange(m_stageReadAtOpeningPending, false))
        return;
    std::optional<std::pair<GCIndexFileStamp, GCIndex>> read = m_liveRepository->takeStageReadAtOpening();
    if (!read)
        return;
    // Read with a checksum, which tells its content apart however soon the file is written again.
    m_lastStageRead = StageRead {read->first, read->second, std::nullopt};
    if (m_stageSnapshotIsReadAtOpening)
        m_stageReadAtOpening = std::move(read->second);
}

void VirtualizedRepository::forgetUnsettledStageRead() const
{
    const std::lock_guard lock(m_stageReadMutex);
    if (m_lastStageRead && m_lastStageRead->unsettledUntil)
        m_lastStageRead.reset();
}

void VirtualizedRepository::writeIndex(const GCIndex& index) const
{
    checkNoUnfinishedWriteJournal();
    m_liveRepository->writeRepositoryIndex(repositoryIndexReplacingContent(*m_liveRepository, index));
}

void VirtualizedRepository::addConflictedFilesFromWorkingDirectory(const GCIndex& index,
                                                                   const std::optional<GCIndex>& stage) const
{
    enumerateConflictsRethrowing(stage ? *stage : m_liveRepository->readRepositoryIndex(), [&](const GCIndexConflict& conflict) {
        m_liveRepository->removeEntry(conflict.path, index, true);
        m_liveRepository->addFileInWorkingDirectory(conflict.path, index);
    });
}

VirtualizedRepository::BehindAheadCounts VirtualizedRepository::headBehindAheadCounts(const GCLocalBranch& branch) const
{
    const GCHistory& history = m_liveRepository->history();
    const std::optional<GCHistoryLocalBranch> historyBranch = history.historyLocalBranchForLocalBranch(branch);
    if (!historyBranch)
        throw GitError::notFound(GitError::Object::branch(branch.name()));
    const std::optional<GCHistoryRemoteBranch>& upstream = historyBranch->remoteUpstream;
    if (!upstream || !upstream->tipCommit || !historyBranch->tipCommit)
        return {};
    // Git's counts: the commits each tip reaches and the other does not. Counting from one merge base to each tip
    // also counts, where the branch merged its upstream, commits that both sides hold.
    const GCRepository::AheadBehind graphCounts =
        m_liveRepository->countCommitsAheadBehind(*historyBranch->tipCommit, *upstream->tipCommit);
    BehindAheadCounts counts;
    counts.behindCount = static_cast<int>(graphCounts.behind);
    counts.aheadCount = static_cast<int>(graphCounts.ahead);
    return counts;
}

void RepositoryDocumentHost::presentDamageFound(const QStringList& damage)
{
    presentError(std::make_exception_ptr(QuilvoError::informative(damage.join(u'\n'))), QStringLiteral("Couldn't read repository."));
}

// ---- Git identity ----

std::optional<QString> askForIdentityValue(RepositoryDocumentHost& host, const QString& message,
                                           const QString& informativeText, const QString& buttonTitle,
                                           const QString& defaultValue)
{
    QString shownValue = defaultValue;
    for (;;) {
        const std::optional<QString> value = host.runIdentityValueAlert(message, informativeText, buttonTitle, shownValue);
        if (!value || !value->isEmpty())
            return value;
        shownValue.clear();
    }
}

namespace {

bool isConfigValuePresent(const GCRepository& repository, const QString& variable)
{
    try {
        const std::optional<QString> value = repository.readConfigOptionForVariable(variable);
        return value && !value->isEmpty();
    } catch (const BaseError&) {
        // An unreadable value counts as missing: the prompt then offers to set it.
        return false;
    }
}

}

void VirtualizedRepository::checkGitIdentity()
{
    const auto isComplete = [this](bool& namePresent, bool& emailPresent) {
        namePresent = isConfigValuePresent(*m_liveRepository, QStringLiteral("user.name"));
        emailPresent = isConfigValuePresent(*m_liveRepository, QStringLiteral("user.email"));
        return namePresent && emailPresent;
    };
    bool namePresent = false;
    bool emailPresent = false;
    if (isComplete(namePresent, emailPresent))
        return;
    // Asked before the write starts, so that the write goes on with what the user gives rather than being
    // refused and having to be asked for again.
    promptForGitIdentity(namePresent, emailPresent);
    if (!isComplete(namePresent, emailPresent))
        throw silencedError();
}

void VirtualizedRepository::promptForGitIdentity(bool namePresent, bool emailPresent)
{
    // Asks through the document each time: with the document gone there is no one to ask.
    const auto ask = [this](const QString& message, const QString& informativeText, const QString& buttonTitle,
                            const QString& defaultValue) -> std::optional<QString> {
        const std::shared_ptr<RepositoryDocumentHost> host = document();
        if (!host)
            return std::nullopt;
        return askForIdentityValue(*host, message, informativeText, buttonTitle, defaultValue);
    };
    try {
        if (!namePresent) {
            const std::optional<QString> name = ask(QStringLiteral("Username not set"),
                QStringLiteral("To use Quilvo, please choose a user name for use in this repository."),
                QStringLiteral("Set name"), fullUserName());
            if (!name)
                return;
            m_liveRepository->writeConfigOptionForLevel(GCConfigLevel::local, QStringLiteral("user.name"), *name);
        }
        if (!emailPresent) {
            // An envelope that the desktop's base font draws: an emoji postbox shows as a missing glyph where no
            // font has it.
            const QString message =
                QStringLiteral("Email not set ") + (namePresent ? QString() : QStringLiteral(" \u2709"));
            const std::optional<QString> email = ask(message,
                QStringLiteral("To use Quilvo, please choose a user email for use in this repository."),
                QStringLiteral("Set email"), QString());
            if (!email)
                return;
            m_liveRepository->writeConfigOptionForLevel(GCConfigLevel::local, QStringLiteral("user.email"), *email);
        }
    } catch (...) {
        presentErrorOnDocument(std::current_exception(), QStringLiteral("Couldn't get access Git options."));
    }
}
