#include "gitkit/GCLiveRepository.h"

#include "gitkit/GCError.h"
#include "gitkit/GCRepositoryHandle.h"
#include "gitkit/GCRepositoryHandlePool.h"
#include "gitkit/GCVerifiedFiles.h"
#include "runtime/BackgroundRelease.h"
#include "runtime/FreeMemoryReturn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <git2.h>
#include <git2/sys/index.h>
#include <git2/sys/repository.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// The live repository's looks at the working directory and the stage read beside them.

namespace {

constexpr int lookAheadNiceness = 10;

std::atomic<int> runningLookAheadCount {0};

}

void GCLiveRepository::updateWorkingDirectoryCache()
{
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        const bool outdated = m_lookAheadOutdated || m_lookAheadIgnoreRulesGeneration != m_ignoreRulesGeneration;
        std::optional<LookAhead> ahead = takeLookAhead();
        if (ahead && ahead->verifiedFilesRead) {
            m_verifiedFiles = ahead->verifiedFiles;
            m_verifiedFilesRead = true;
        }
        if (ahead && ahead->stage) {
            const std::lock_guard lock(m_stageReadWithLookMutex);
            m_stageReadWithLook = std::move(ahead->stage);
        }
        if (ahead && ahead->repositoryIndex)
            adoptRepositoryIndex(*ahead->repositoryIndex);
        if (ahead && ahead->headTree)
            GCAdoptFlatTree(sharedHandle(), ahead->headTree);
        // The look made ahead is taken as it is unless something changed after it began; then it is only the
        // previous look. One that failed ahead is made again here, where its failure is kept.
        if (ahead && ahead->scan && outdated && !m_scan && !m_previousScan)
            m_previousScan = std::move(ahead->scan);
        GCWorkingDirectoryScan* previous = m_scan ? &*m_scan : m_previousScan ? &*m_previousScan : nullptr;
        // Letting go of the snapshot first lets the look bring its index up to date in place when no one else holds it.
        m_workingDirectoryContent.reset();
        ++m_workingDirectoryContentGeneration;
        if (!m_verifiedFilesRead && !m_verifiedFilesPath.isEmpty())
            m_verifiedFiles = GCVerifiedFiles::read(m_verifiedFilesPath);
        m_verifiedFilesRead = true;
        GCWorkingDirectoryScan scan = ahead && ahead->scan && !outdated
            ? std::move(*ahead->scan)
            : scanWorkingDirectory(handle(), previous, m_ignoreRulesGeneration, m_verifiedFiles.get(), nullptr,
                                   m_lookHandles.get());
        m_lastLookHashedFileCount = scan.hashedFileCount;
        m_lastLookFilteredFileCount = scan.filteredFileCount;
        m_lastLookIgnoreQuestionCount = scan.ignoreQuestionCount;
        m_lastLookReadAheadFileCount = scan.readAheadFileCount;
        // Written only when it says something new: most looks verify nothing.
        if (scan.verified && scan.verified->files != (m_verifiedFiles ? m_verifiedFiles->files : std::vector<GCVerifiedFiles::File>())) {
            // The write ends with the file synced to the disk, which may take the main thread long.
            if (!m_verifiedFilesPath.isEmpty())
                writeInBackground([verified = scan.verified, path = m_verifiedFilesPath] { verified->write(path); });
            m_verifiedFiles = scan.verified;
        }
        m_workingDirectoryContent = GCIndex(sharedHandle(), scan.index, true);
        ++m_workingDirectoryContentGeneration;
        m_existingIgnoredPaths = scan.ignoredPaths;
        watchFolders(scan.folders, scan.submoduleFolders);
        m_scan = std::move(scan);
        m_previousScan.reset();
        m_updateError.reset();
        // Whatever was reported before now is in this snapshot; a pending notice need not look again.
        m_workingDirectoryChanged = false;
    } catch (const BaseError& error) {
        forgetSnapshot();
        m_updateError = error.clone();
    }
    if (m_delegate)
        m_delegate->repositoryDidUpdateWorkingDirectoryCache(*this, static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
}

void GCLiveRepository::startLookingAhead(bool held)
{
    if (isBare() || m_scan || m_previousScan || m_lookAhead)
        return;
    m_lookAheadRounds = 0;
    m_stageAtOpening = std::make_shared<StageReadAtOpening>();
    m_stageAtOpening->held = held;
    if (held)
        m_heldOpening = m_stageAtOpening;
    lookAhead(std::nullopt);
}

void GCLiveRepository::releaseLookAhead()
{
    std::shared_ptr<StageReadAtOpening> opening;
    {
        const std::lock_guard lock(m_stageReadWithLookMutex);
        opening = std::exchange(m_heldOpening, nullptr);
    }
    if (!opening)
        return;
    {
        const std::lock_guard lock(opening->lock);
        opening->held = false;
    }
    opening->released.notify_all();
}

void GCLiveRepository::lookAhead(std::optional<GCWorkingDirectoryScan> previous)
{
    m_lookAheadIgnoreRulesGeneration = m_ignoreRulesGeneration;
    m_lookAheadOutdated = false;
    // Only values go to the thread: the repository may be closed before the look ends.
    const std::string gitDirectory = git_repository_path(handle());
    const std::uint64_t ignoreRulesGeneration = m_ignoreRulesGeneration;
    const QString verifiedFilesPath = m_verifiedFilesPath;
    const std::shared_ptr<GCRepositoryHandles> handles = m_lookHandles;
    const std::weak_ptr<GCLiveRepository*> target = m_lookAheadTarget;
    // Yielding to the window matters while it is being made; a later look is what the window waits for.
    const int niceness = m_noticeAwaitsLook ? 0 : lookAheadNiceness;
    // After a change the stage is read anew on the spot too; read beside the look, it costs the window nothing.
    const bool readsStage = m_noticeAwaitsLook;
    // The first look also reads the stage first, for the window being made, and keeps its handle's index.
    const bool opening = !previous && !readsStage && m_stageAtOpening;
    std::shared_ptr<StageReadAtOpening> stageAtOpening = opening ? m_stageAtOpening : nullptr;
    auto run = std::make_shared<LookAheadRun>();
    m_lookAhead = run;
    // Moved, not copied: a look brings the index of a previous look that nothing else holds up to date in place.
    auto previousScan = std::make_shared<std::optional<GCWorkingDirectoryScan>>(std::move(previous));
    ++runningLookAheadCount;
    std::thread([=] {
        if (stageAtOpening) {
            {
                std::unique_lock lock(stageAtOpening->lock);
                stageAtOpening->released.wait(lock, [&] { return !stageAtOpening->held; });
            }
            // Before the niceness below: the window may soon wait for it.
            std::optional<StageRead> stage;
            try {
                if (!run->cancelled)
                    stage = readStage(gitDirectory + "index");
            } catch (...) {
            }
            {
                const std::lock_guard lock(stageAtOpening->lock);
                stageAtOpening->stage = std::move(stage);
                stageAtOpening->done = true;
            }
            stageAtOpening->ended.notify_all();
        }
        // The window being made, and the display server that shows it, go first; the threads the look starts
        // inherit this.
        if (niceness != 0)
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
        LookAhead ahead;
        // Closed while the look was held: there is nothing to read for.
        if (!run->cancelled) {
            try {
                if (!verifiedFilesPath.isEmpty()) {
                    ahead.verifiedFiles = GCVerifiedFiles::read(verifiedFilesPath);
                    ahead.verifiedFilesRead = true;
                }
                // A handle of the look's own, with none of the program's ignore rules; none when it cannot be opened.
                GCRepositoryHandlePool look(nullptr, handles.get());
                const GCRepositoryHandlePool::Lease lease(look);
                if (git_repository* raw = lease.get()) {
                    // The window takes the head's tree once the look ends: it is read beside the walk, on a handle
                    // of its own. Joined before the look's result is handed over, also when the look fails.
                    std::jthread headTreeReader;
                    if (opening) {
                        ahead.repositoryIndex = readOwnIndex(raw);
                        headTreeReader = std::jthread([&look, &ahead] {
                            try {
                                const GCRepositoryHandlePool::Lease own(look);
                                if (git_repository* handle = own.get())
                                    ahead.headTree = GCReadHeadFlatTree(handle);
                            } catch (...) {
                            }
                        });
                    }
                    ahead.scan = scanWorkingDirectory(raw, *previousScan ? &**previousScan : nullptr,
                                                      ignoreRulesGeneration, ahead.verifiedFiles.get(), &run->cancelled,
                                                      handles.get());
                    if (headTreeReader.joinable())
                        headTreeReader.join();
                    // No handle of its own could be had for it.
                    if (opening && !ahead.headTree)
                        ahead.headTree = GCReadHeadFlatTree(raw);
                    if (readsStage && ahead.scan)
                        ahead.stage = readStage(gitDirectory + "index");
                }
            } catch (...) {
                ahead.scan.reset();
            }
        }
        previousScan->reset();
        const bool cancelled = run->cancelled;
        {
            const std::lock_guard lock(run->lock);
            run->result = std::move(ahead);
        }
        run->ended.notify_all();
        if (QCoreApplication* application = QCoreApplication::instance(); application && !cancelled) {
            QMetaObject::invokeMethod(application, [target] {
                if (const std::shared_ptr<GCLiveRepository*> repository = target.lock())
                    (*repository)->lookAheadDidEnd();
            }, Qt::QueuedConnection);
        }
        --runningLookAheadCount;
    }).detach();
}

int GCLiveRepository::runningLooksAhead()
{
    return runningLookAheadCount;
}

void GCLiveRepository::finishLookingAhead()
{
    // A look asked for in the meantime took it already; the delegate may still have to hear of it.
    if (!m_lookAhead && !m_noticeAwaitsLook)
        return;
    const bool lookedAgain = std::exchange(m_noticeAwaitsLook, false);
    if (m_lookAhead)
        updateWorkingDirectoryCache();
    m_noticePending = true;
    m_timer->stop();
    deliverUpdate();
    // What the first look's threads freed lies inside the one pool, where only a trim gives it back; later looks
    // are smaller and reuse it.
    if (!lookedAgain)
        FreeMemoryReturn::whenQuiet(m_scheduler);
}

std::optional<GCLiveRepository::StageRead> GCLiveRepository::readStamped(const QByteArray& path,
                                                                        const std::function<int(git_index**)>& open)
{
    const std::optional<GCIndexFileStamp> before = GCIndexFileStamp::read(path);
    git_index* raw = nullptr;
    if (!before || !before->hasChecksum() || open(&raw) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    std::shared_ptr<git_index> index(raw, GCFreeIndex);
    if (GCIndexFileStamp::read(path) != before)
        return std::nullopt;
    return StageRead {*before, std::move(index)};
}

std::optional<GCLiveRepository::StageRead> GCLiveRepository::readStage(const std::string& indexPath)
{
    const QByteArray path = QByteArray::fromStdString(indexPath);
    std::optional<StageRead> read = readStamped(path, [&](git_index** index) { return git_index_open(index, path.constData()); });
    // Conflicts are read again wherever they are used; rename records count only beside them.
    if (!read || git_index_has_conflicts(read->index.get()) || git_index_name_clear(read->index.get()) < 0)
        return std::nullopt;
    return read;
}

std::optional<GCLiveRepository::StageRead> GCLiveRepository::readOwnIndex(git_repository* repository)
{
    return readStamped(QByteArray(git_repository_path(repository)) + "index",
                       [&](git_index** index) { return git_repository_index(index, repository); });
}

void GCLiveRepository::adoptRepositoryIndex(const StageRead& read)
{
    // Only while the file is the one it read: it then holds what reading the file now would give.
    if (GCIndexFileStamp::read(QByteArray(git_repository_path(handle())) + "index") == read.stamp)
        git_repository_set_index(handle(), read.index.get());
}

bool GCLiveRepository::isReadingStageAtOpening()
{
    std::shared_ptr<StageReadAtOpening> opening;
    {
        const std::lock_guard lock(m_stageReadWithLookMutex);
        opening = m_stageAtOpening;
    }
    if (!opening)
        return false;
    const std::lock_guard lock(opening->lock);
    return !opening->done;
}

std::optional<std::pair<GCIndexFileStamp, GCIndex>> GCLiveRepository::takeStageReadAtOpening()
{
    std::shared_ptr<StageReadAtOpening> opening;
    {
        const std::lock_guard lock(m_stageReadWithLookMutex);
        opening = std::exchange(m_stageAtOpening, nullptr);
    }
    if (!opening)
        return std::nullopt;
    releaseLookAhead();
    std::unique_lock lock(opening->lock);
    opening->ended.wait(lock, [&] { return opening->done; });
    if (!opening->stage)
        return std::nullopt;
    return std::pair(opening->stage->stamp, GCIndex(sharedHandle(), std::move(opening->stage->index), true));
}

std::optional<GCIndex> GCLiveRepository::takeStageReadWithLook(const GCIndexFileStamp& stamp)
{
    const std::lock_guard lock(m_stageReadWithLookMutex);
    std::optional<StageRead> read = std::exchange(m_stageReadWithLook, std::nullopt);
    if (!read || read->stamp != stamp)
        return std::nullopt;
    return GCIndex(sharedHandle(), std::move(read->index), true);
}

void GCLiveRepository::lookAheadDidEnd()
{
    constexpr int mostRounds = 3;
    // The look's own handle has none of the program's own ignore rules: with any, what changed is read here.
    const bool outdated = m_lookAheadOutdated || m_lookAheadIgnoreRulesGeneration != m_ignoreRulesGeneration;
    if (!m_lookAhead || !outdated || m_ignoreRulesGeneration != 0 || m_lookAheadRounds >= mostRounds) {
        finishLookingAhead();
        return;
    }
    std::optional<LookAhead> ahead = takeLookAhead();
    if (ahead->verifiedFilesRead) {
        m_verifiedFiles = ahead->verifiedFiles;
        m_verifiedFilesRead = true;
    }
    ++m_lookAheadRounds;
    lookAhead(std::move(ahead->scan));
}

bool GCLiveRepository::looksAgainInBackground() const
{
    // The look's own handle has none of the program's own ignore rules.
    return !isBare() && !m_lookAhead && !m_scan && m_previousScan && m_ignoreRulesGeneration == 0
        && git_index_entrycount(m_previousScan->index.get()) >= m_backgroundLookEntryCount;
}

void GCLiveRepository::forgetSnapshot()
{
    // The last look's stat data still serves the next one.
    if (m_scan) {
        m_previousScan = std::move(m_scan);
        m_scan.reset();
    }
    m_workingDirectoryContent.reset();
    ++m_workingDirectoryContentGeneration;
    m_existingIgnoredPaths.reset();
}

void GCLiveRepository::lookAgainInBackground()
{
    m_lookAheadRounds = 0;
    std::optional<GCWorkingDirectoryScan> previous = std::move(m_previousScan);
    m_previousScan.reset();
    m_noticeAwaitsLook = true;
    lookAhead(std::move(previous));
}

std::optional<GCLiveRepository::LookAhead> GCLiveRepository::takeLookAhead()
{
    if (!m_lookAhead)
        return std::nullopt;
    releaseLookAhead();
    const std::shared_ptr<LookAheadRun> run = std::move(m_lookAhead);
    m_lookAhead.reset();
    std::unique_lock lock(run->lock);
    run->ended.wait(lock, [&] { return run->result.has_value(); });
    LookAhead ahead = std::move(*run->result);
    run->result.reset();
    m_lookAheadOutdated = false;
    return ahead;
}

void GCLiveRepository::requireScan()
{
    if (!m_scan)
        updateWorkingDirectoryCache();
    if (!m_scan) {
        if (const auto* error = dynamic_cast<const GCError*>(m_updateError.get()))
            throw *error;
        throw GCError(GIT_ERROR, m_updateError ? m_updateError->localizedDescription()
                                               : QStringLiteral("The working directory could not be read."));
    }
}
