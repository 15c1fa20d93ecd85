#include "repository/VirtualizedRepository.h"

#include "gitkit/GCError.h"
#include "gitkit/GCTagTarget.h"
#include "history/VirtualHistoryRealizationCache.h"
#include "model/GitUpKitExtensions.h"
#include "model/LiveRepositoryContent.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"
#include "repository/WorkerThread.h"

#include <QCoreApplication>
#include <QDir>

std::shared_ptr<VirtualizedRepository> VirtualizedRepository::make(const QUrl& url,
    std::weak_ptr<RepositoryDocumentHost> document, bool createNew, Services services)
{
    Q_ASSERT(services.notificationCenter && services.scheduler);
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    services.liveRepositoryEnvironment.scheduler = services.scheduler;
    std::unique_ptr<GCLiveRepository> liveRepository = createNew
        ? GCLiveRepository::createNew(path, std::move(services.liveRepositoryEnvironment))
        : GCLiveRepository::openExisting(path, std::move(services.liveRepositoryEnvironment));
    std::shared_ptr<VirtualizedRepository> model(
        new VirtualizedRepository(std::move(liveRepository), std::move(document), std::move(services)));
    model->m_liveRepository->setDelegate(model.get());
    model->m_liveRepository->setVerifiedFilesPath(
        QDir(model->m_liveRepository->repositoryPath()).filePath(applicationIdentifier + QStringLiteral("/verified-files")));
    // The working directory is read while the history and the window are: on a large tree that look is most of
    // the opening.
    model->m_openingReadsHeld = model->m_services.holdsOpeningReads;
    if (model->m_services.readsWorkingDirectoryAhead)
        model->m_liveRepository->startLookingAhead(model->m_openingReadsHeld);
    model->m_stageReadAtOpeningPending = model->m_liveRepository->readsStageAtOpening();
    if (const std::shared_ptr<RepositoryDocumentHost> host = model->document())
        model->m_liveRepository->setUndoManager(host->undoManager());
    model->refreshExternalChangesUndoSnapshot();
    model->reloadGitData(false);
    return model;
}

VirtualizedRepository::VirtualizedRepository(std::unique_ptr<GCLiveRepository> liveRepository,
    std::weak_ptr<RepositoryDocumentHost> document, Services services)
    : m_liveRepository(std::move(liveRepository))
    , m_document(std::move(document))
    , m_services(std::move(services))
    , m_headHistory(std::optional<GCRepository>(*m_liveRepository), {})
{
}

VirtualizedRepository::~VirtualizedRepository()
{
    m_tagsReadStop.request_stop();
    m_liveRepository->setDelegate(nullptr);
    // The realisations of this repository's histories co-own its handle: kept, they would keep the repository
    // and all it read open after its window closed.
    VirtualHistoryRealizationCache::shared().dropEntriesOfRepository(*m_liveRepository);
}

void VirtualizedRepository::releaseOpeningReads()
{
    if (!std::exchange(m_openingReadsHeld, false))
        return;
    m_liveRepository->releaseLookAhead();
    if (std::function<void()> read = std::exchange(m_heldTagsRead, nullptr))
        read();
}

// ---- Derived values ----

VirtualHistory VirtualizedRepository::history() const
{
    return m_pendingRewrite ? m_pendingRewrite->history : m_headHistory;
}

DoughChanges VirtualizedRepository::doughChanges() const
{
    return std::visit(overloaded{
        [&](const DoughState::Physical&) { return readPhysicalChanges(); },
        [](const DoughState::Saved& saved) { return saved.changes; },
        [&](const DoughState::RestoredPhysical& restored) {
            DoughChanges physical = readPhysicalChanges();
            // Every write of the model moves the record of what it restored along with HEAD, so HEAD on another
            // tree was moved by someone else (a commit made in a terminal, the redo of that commit's reference
            // change). Then the working directory and stage are the changes, even where they are the restored
            // changes moved onto the new HEAD.
            const bool untouched = restored.changesAsRestored && physical.hasSameBaseTree(*restored.changesAsRestored)
                && physical.hasSameContent(*restored.changesAsRestored);
            return untouched ? restored.originalChanges : physical;
        },
    }, m_primaryDoughState.value);
}

std::optional<VirtualHistory::Conflict> VirtualizedRepository::currentConflict() const
{
    const VirtualHistory::RealizationOutcome outcome = history().realize();
    if (const auto* prevented = std::get_if<VirtualHistory::RealizationOutcome::PreventedByConflict>(&outcome.value))
        return prevented->conflict;
    return std::nullopt;
}

// ---- Look-ups ----

std::optional<AnyCommit> VirtualizedRepository::commitWithLineageID(const QUuid& lineageID) const
{
    std::optional<AnyCommit> found = commitWithLineageIDAsRead(lineageID);
    if (found || isHeadChainComplete() || m_pendingRewrite)
        return found;
    // The commit may lie below what has been read of the chain: the answer is the whole chain's.
    try {
        const_cast<VirtualizedRepository*>(this)->finishReadingHeadChain();
    } catch (...) {
        return std::nullopt;
    }
    return commitWithLineageIDAsRead(lineageID);
}

std::optional<AnyCommit> VirtualizedRepository::commitWithLineageIDAsRead(const QUuid& lineageID) const
{
    const VirtualHistory current = history();
    // An unedited history projects its initial list as it is: no need to build the projected list.
    if (current.commitInsertions().empty() && !current.replacedRangeStartCommit()) {
        for (const PhysicalCommit& commit : current.initialCommitList()) {
            if (commit.lineageID() == lineageID)
                return AnyCommit(commit);
        }
        return std::nullopt;
    }
    for (AnyCommit& commit : current.projectedCommits()) {
        if (commit.lineageID() == lineageID)
            return std::move(commit);
    }
    return std::nullopt;
}

std::optional<PhysicalCommit> VirtualizedRepository::realizedCommitWithLineageID(const QUuid& lineageID) const
{
    if (!m_pendingRewrite)
        return std::nullopt;
    const VirtualHistory::RealizationOutcome outcome = history().realize();
    const auto* prevented = std::get_if<VirtualHistory::RealizationOutcome::PreventedByConflict>(&outcome.value);
    if (!prevented || std::find(prevented->realizedLineageIDs.begin(), prevented->realizedLineageIDs.end(), lineageID)
            == prevented->realizedLineageIDs.end())
        return std::nullopt;
    for (PhysicalCommit& commit : prevented->realizedCommits()) {
        if (commit.lineageID() == lineageID)
            return std::move(commit);
    }
    return std::nullopt;
}

std::optional<PhysicalCommit> VirtualizedRepository::secondaryAncestorWithLineageID(const QUuid& lineageID) const
{
    for (const std::vector<PhysicalCommit>& ancestors : m_secondaryAncestorsByMergeLineage) {
        for (const PhysicalCommit& commit : ancestors) {
            if (commit.lineageID() == lineageID)
                return commit;
        }
    }
    return std::nullopt;
}

QSet<GCTag> VirtualizedRepository::tagsForCommit(const AnyCommit& commit) const
{
    return std::visit([this](const auto& kind) -> QSet<GCTag> {
        if constexpr (CommitWithMetadata<std::decay_t<decltype(kind)>>)
            return m_cachedTagsBySHA1.value(kind.sha1());
        else
            return {};
    }, commit.value());
}

// ---- Lineage registry ----

QUuid VirtualizedRepository::lineageIDForSHA1(const QString& sha1)
{
    const auto found = m_registeredLineageIDs.constFind(sha1);
    if (found != m_registeredLineageIDs.cend())
        return *found;
    const QUuid lineageID = QUuid::createUuid();
    m_registeredLineageIDs.insert(sha1, lineageID);
    return lineageID;
}

void VirtualizedRepository::registerLineageIDs(const std::vector<QUuid>& lineageIDs, const std::vector<QString>& sha1s)
{
    if (lineageIDs.size() != sha1s.size()) {
        throw QuilvoError::unexpectedState(QStringLiteral("Expected lineage ID count (%1) does not match sha1 count (%2)")
                                               .arg(lineageIDs.size())
                                               .arg(sha1s.size()));
    }
    for (std::size_t index = 0; index < sha1s.size(); ++index) {
        QUuid& registered = m_registeredLineageIDs[sha1s[index]];
        // A commit of the cached chain that changes identity must not be reused as it was.
        if (!registered.isNull() && registered != lineageIDs[index])
            m_cachedChainIdentitiesStale = true;
        registered = lineageIDs[index];
    }
}

std::vector<PhysicalCommit> VirtualizedRepository::physicalCommits(const std::vector<GCCommit>& commits)
{
    std::vector<PhysicalCommit> result;
    result.reserve(commits.size());
    for (const GCCommit& commit : commits)
        result.emplace_back(lineageIDForSHA1(commit.SHA1()), commit, *m_liveRepository);
    return result;
}

// ---- Reload ----

void VirtualizedRepository::reloadGitData(bool notify)
{
    // Without a cached chain (opening, say) a first screen's worth is read now and the rest in parts later.
    readPhysicalHeadChain(cachedPhysicalHeadCommits().empty() && m_headChainDepths.isEmpty()
                              ? std::optional(m_services.firstHeadChainReadLength)
                              : std::nullopt);
    scheduleHeadChainPart();
    m_secondaryAncestorsByMergeLineage = readPhysicalHeadCommits();
    // The first load, as a window opens, leaves the tags to a worker: with many tags, reading what each leads to
    // would hold the main thread. Until they arrive, reloads leave them too: the worker's read reads what changed
    // since it began as it arrives.
    if (!m_tagsBeingRead) {
        if (notify || m_tagsLoaded)
            reloadTags();
        else
            startTagsRead();
    }
    m_cachedHeadBehindAheadCounts = readHeadBehindAheadCounts();
    if (notify)
        m_services.notificationCenter->post(gitDataDidChangeNotification, this);
}

namespace {

/// The worker's read of the tags; the coroutine takes its arguments by value, as the compiler needs of them.
QCoro::Task<void> readTagCommits(std::function<void(std::vector<GCTagCommitRead>, std::exception_ptr)> handOver,
                                 QString gitDirectory, GCTagTargets tags, std::stop_token stop)
{
    const auto reads = std::make_shared<std::vector<GCTagCommitRead>>();
    const auto error = std::make_shared<std::exception_ptr>();
    // A named function, not a temporary: GCC destroys some temporaries of a co_await expression twice.
    std::function<void()> work = [reads, error, gitDirectory, tags = std::move(tags), stop] {
        try {
            *reads = GCReadTagCommits(gitDirectory, tags, stop);
        } catch (...) {
            *error = std::current_exception();
        }
    };
    co_await runAbandonableOnWorkerThread(std::move(work));
    // On a later turn even when the work ended before it was awaited: the model may still be being made.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, [handOver = std::move(handOver), reads, error] {
            handOver(std::move(*reads), *error);
        }, Qt::QueuedConnection);
    }
}

}

void VirtualizedRepository::startTagsRead()
{
    // Listed here, from the references already read; only what each leads to is read on the worker.
    std::vector<GCTag> listed = m_liveRepository->listTags();
    GCTagTargets targets;
    targets.reserve(listed.size());
    for (const GCTag& tag : listed)
        targets.emplace_back(tag.name(), tag.targetID());
    m_tagsBeingRead = std::move(listed);
    // Held at opening until the window is on screen.
    auto read = [weakSelf = weak_from_this(), path = m_liveRepository->repositoryPath(), targets = std::move(targets),
                 stop = m_tagsReadStop.get_token()]() mutable {
        readTagCommits([weakSelf](std::vector<GCTagCommitRead> reads, std::exception_ptr error) {
            const std::shared_ptr<VirtualizedRepository> self = weakSelf.lock();
            if (!self)
                return;
            if (error) {
                self->m_tagsBeingRead.reset();
                // The next reload tries again.
                self->presentErrorOnDocument(error, QStringLiteral("Couldn't read repository."));
                return;
            }
            self->takeTagsRead(std::move(reads));
        }, path, std::move(targets), stop);
    };
    if (m_openingReadsHeld)
        m_heldTagsRead = std::move(read);
    else
        read();
}

void VirtualizedRepository::takeTagsRead(std::vector<GCTagCommitRead> reads)
{
    const std::vector<GCTag> listed = *std::exchange(m_tagsBeingRead, std::nullopt);
    for (std::size_t index = 0; index < listed.size() && index < reads.size(); ++index) {
        ++m_reloadStatistics.tagsLookedUp;
        cacheTag(listed[index], reads[index]);
    }
    try {
        // Tags made, moved or deleted while the worker read.
        reloadTags();
    } catch (...) {
        presentErrorOnDocument(std::current_exception(), QStringLiteral("Couldn't read repository."));
        return;
    }
    if (const QStringList damage = takeDamageFound(); !damage.isEmpty()) {
        if (const std::shared_ptr<RepositoryDocumentHost> host = document())
            host->presentDamageFound(damage);
    }
    m_services.notificationCenter->post(tagsDidLoadNotification, this);
}

void VirtualizedRepository::cacheTag(const GCTag& tag, const GCTagCommitRead& read)
{
    // A tag is not needed to show the history: the rest opens without it, and the user hears once.
    if (read.missing)
        m_damageFound.append(*read.missing);
    // A tag of a tree or a blob names no commit to show it on.
    if (!read.commitSHA1) {
        m_tagsWithoutCommit.insert(tag);
        return;
    }
    m_cachedTags.insert(tag);
    m_cachedTagsBySHA1[*read.commitSHA1].insert(tag);
    m_taggedSHA1ByTag.insert(tag, *read.commitSHA1);
}

void VirtualizedRepository::reloadTags()
{
    const std::vector<GCTag> listed = m_liveRepository->listTags();
    const QSet<GCTag> current(listed.begin(), listed.end());
    m_tagsWithoutCommit.intersect(current);
    for (const GCTag& tag : current) {
        if (m_cachedTags.contains(tag) || m_tagsWithoutCommit.contains(tag))
            continue;
        ++m_reloadStatistics.tagsLookedUp;
        cacheTag(tag, GCReadTagCommit(*m_liveRepository, tag));
    }
    const QSet<GCTag> cachedBefore = m_cachedTags;
    for (const GCTag& tag : cachedBefore) {
        if (current.contains(tag))
            continue;
        m_cachedTags.remove(tag);
        const auto tagged = m_cachedTagsBySHA1.find(m_taggedSHA1ByTag.take(tag));
        if (tagged != m_cachedTagsBySHA1.end())
            tagged->remove(tag);
    }
    m_tagsLoaded = true;
}

VirtualizedRepository::BehindAheadCounts VirtualizedRepository::readHeadBehindAheadCounts() const
{
    const HeadRef subject = m_pendingRewrite ? m_pendingRewrite->subject : headRef(*m_liveRepository);
    const LocalBranch* branch = subject.localBranch();
    if (!branch)
        return {};
    const std::optional<GCLocalBranch> gcBranch = branch->gcBranch();
    if (!gcBranch)
        return {};
    return headBehindAheadCounts(*gcBranch);
}

// ---- The live repository's notices ----

void VirtualizedRepository::repositoryDidChange(GCLiveRepository& repository)
{
    forgetUnsettledStageRead();
    settleStageExternalChangesUndoSnapshot();
    if (m_stageExternalChangesUndoSnapshot)
        m_repoChangedSinceStageExternalChangesUndoSnapshot = true;
    if (repository.areHistoryUpdatesSuspended())
        return;
    try {
        reloadGitData(true);
        if (const QStringList damage = takeDamageFound(); !damage.isEmpty())
            throw QuilvoError::informative(damage.join(u'\n'));
    } catch (...) {
        presentErrorOnDocument(std::current_exception(), QStringLiteral("Couldn't read repository."));
    }
}

void VirtualizedRepository::presentErrorOnDocument(const std::exception_ptr& error, const QString& summary) const
{
    if (const std::shared_ptr<RepositoryDocumentHost> host = document())
        host->presentError(error, summary);
}
