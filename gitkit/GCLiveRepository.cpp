#include "gitkit/GCLiveRepository.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCReferenceCache.h"
#include "gitkit/GCRepositoryHandle.h"
#include "gitkit/GCRepositoryHandlePool.h"
#include "gitkit/GCVerifiedFiles.h"
#include "gitkit/GCWorkingDirectoryWalk.h"
#include "gitkit/GCWorkingDirectoryWrite.h"
#include "runtime/BackgroundRelease.h"
#include "runtime/FreeMemoryReturn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSet>

#include <git2.h>
#include <git2/sys/index.h>
#include <git2/sys/repository.h>

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr int lookAheadNiceness = 10;

std::atomic<int> runningLookAheadCount {0};

/// Git runs nowhere on a Git directory that says it is not bare and names no work tree: the folder around it is
/// not known to be its working directory, however libgit2 takes it.
void refuseGitDirectoryWithoutWorkTree(const GCRepository& repository, const QString& openedPath)
{
    if (repository.isBare())
        return;
    const QString opened = QFileInfo(openedPath).canonicalFilePath();
    if (opened.isEmpty() || opened != QFileInfo(repository.repositoryPath()).canonicalFilePath())
        return;
    if (repository.readConfigOptionForVariable(QStringLiteral("core.worktree")))
        return;
    throw GCError(GCErrorCodeBareRepository, QStringLiteral("The Git directory “%1” has no working directory: its core.bare is "
                                                "false and no core.worktree names one.")
                                     .arg(QFileInfo(opened).fileName()));
}

}

void GCLiveRepositoryDelegate::repositoryDidUpdateWorkingDirectoryCache(GCLiveRepository&, double)
{
}

void GCLiveRepositoryDelegate::repositoryDidFailToRestoreReferences(GCLiveRepository&, const std::exception_ptr&, bool)
{
}

void GCLiveRepositoryDelegate::repositoryWillRestoreReferences(GCLiveRepository&)
{
}

GCLiveRepository::GCLiveRepository(GCRepository repository, Environment environment)
    : GCRepository(std::move(repository))
    , m_watcher(environment.watcher ? std::move(environment.watcher) : makeFileSystemChangeWatcher())
    , m_timer(environment.timer ? std::move(environment.timer) : makeSingleShotUpdateTimer())
    , m_scheduler(std::move(environment.scheduler))
    , m_parentCache(std::make_shared<GCHistoryCommit::ParentCache>())
    , m_history(GCHistory::read(*this, m_parentCache))
{
    m_watcher->onChange = [this](const QString& path) { changeObserved(path); };
    m_timer->onTimeout = [this] { deliverUpdate(); };
    // HEAD, the index and packed refs change in the Git directory itself; ignore rules in "info".
    m_watcher->addPaths(GCReferenceFolderTree(sharedHandle(), repositoryPath() + QStringLiteral("/refs"))
        + QStringList {repositoryPath(), repositoryPath() + QStringLiteral("/info")});
    if (!isBare()) {
        m_watcher->addPaths({workingDirectoryPath()});
        m_lookHandles = std::make_shared<GCRepositoryHandles>(git_repository_path(handle()), git_repository_workdir(handle()));
    }
}

GCLiveRepository::~GCLiveRepository()
{
    // Nobody will take the look still under way: it stops at its next folder or file, and closing does not wait.
    if (m_lookAhead)
        m_lookAhead->cancelled = true;
    m_watcher->onChange = nullptr;
    m_timer->onTimeout = nullptr;
    m_timer->stop();
    for (std::optional<GCWorkingDirectoryScan>* scan : {&m_scan, &m_previousScan}) {
        if (*scan)
            GCReleaseWorkingDirectoryWalk(std::exchange((*scan)->walk, {}), m_scheduler.get());
    }
}

std::unique_ptr<GCLiveRepository> GCLiveRepository::openExisting(const QString& path, Environment environment)
{
    GCRepository repository = GCRepository::open(path);
    refuseGitDirectoryWithoutWorkTree(repository, path);
    return std::unique_ptr<GCLiveRepository>(new GCLiveRepository(std::move(repository), std::move(environment)));
}

std::unique_ptr<GCLiveRepository> GCLiveRepository::createNew(const QString& path, Environment environment)
{
    return std::unique_ptr<GCLiveRepository>(new GCLiveRepository(GCRepository::create(path), std::move(environment)));
}

void GCLiveRepository::reloadHistory()
{
    m_history = GCHistory::read(*this, m_parentCache);
    // The folders the reference cache found: a folder of thousands of references is not listed again.
    const QStringList refFolders = GCReferenceFolderTree(sharedHandle(), repositoryPath() + QStringLiteral("/refs"));
    QStringList unwatched;
    const QStringList watched = m_watcher->watchedPaths();
    const QSet<QString> known(watched.begin(), watched.end());
    for (const QString& folder : refFolders) {
        if (!known.contains(folder))
            unwatched.append(folder);
    }
    m_watcher->addPaths(unwatched);
}

void GCLiveRepository::watchFolders(const QStringList& folders, const QStringList& submoduleFolders)
{
    const QString root = workingDirectoryPath() + u'/';
    QSet<QString> wanted;
    wanted.reserve(folders.size() + submoduleFolders.size());
    for (const QString& folder : folders)
        wanted.insert(root + folder);
    m_watchedSubmoduleFolders.clear();
    for (const QString& folder : submoduleFolders)
        m_watchedSubmoduleFolders.insert(QDir::cleanPath(folder));
    wanted.unite(m_watchedSubmoduleFolders);
    QStringList removed;
    QSet<QString> kept;
    for (const QString& folder : std::as_const(m_watchedFolders)) {
        if (wanted.contains(folder))
            kept.insert(folder);
        else
            removed.append(folder);
    }
    m_watcher->removePaths(removed);
    m_watchedFolders = QStringList(kept.begin(), kept.end());
    m_foldersToWatch.clear();
    for (const QString& folder : std::as_const(wanted)) {
        if (!kept.contains(folder))
            m_foldersToWatch.append(folder);
    }
    watchMoreFolders();
}

void GCLiveRepository::watchMoreFolders()
{
    // Each watch is a system call: a tree of thousands of folders is watched a part per turn, so that the window
    // answers meanwhile.
    constexpr qsizetype partLength = 128;
    const qsizetype length = m_scheduler ? std::min(partLength, m_foldersToWatch.size()) : m_foldersToWatch.size();
    const QStringList part = m_foldersToWatch.first(length);
    m_foldersToWatch.remove(0, length);
    m_watcher->addPaths(part);
    m_watchedFolders += part;
    if (m_foldersToWatch.isEmpty() || m_watchPartScheduled)
        return;
    m_watchPartScheduled = true;
    m_scheduler->schedule(MainThreadScheduler::laterTurn, [target = std::weak_ptr(m_lookAheadTarget)] {
        if (const std::shared_ptr<GCLiveRepository*> repository = target.lock()) {
            (*repository)->m_watchPartScheduled = false;
            (*repository)->watchMoreFolders();
        }
    });
}

bool GCLiveRepository::usesGitLFS() const
{
    if (!m_workingDirectoryContent)
        throw m_updateError ? GCError(m_updateError->code(), m_updateError->localizedDescription())
                            : GCError(GIT_ERROR, QStringLiteral("The working directory has not been read yet."));
    return m_workingDirectoryContent->fileAtPath(QByteArrayLiteral(".gitattributes")) && attributesFileUsesGitLFS();
}

bool GCLiveRepository::attributesFileUsesGitLFS() const
{
    QFile attributes(QDir(workingDirectoryPath()).filePath(QStringLiteral(".gitattributes")));
    if (!attributes.open(QIODevice::ReadOnly))
        return false;
    return attributes.readAll().contains("filter=lfs");
}

void GCLiveRepository::setVerifiedFilesPath(const QString& path)
{
    m_verifiedFilesPath = path;
    // After the writes of the file still pending in this program, which the removal must not cut short.
    if (!path.isEmpty())
        writeInBackground([path] { GCVerifiedFiles::removeLeftovers(path); });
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

void GCLiveRepository::startLookingAhead()
{
    if (isBare() || m_scan || m_previousScan || m_lookAhead)
        return;
    m_lookAheadRounds = 0;
    m_stageAtOpening = std::make_shared<StageReadAtOpening>();
    lookAhead(std::nullopt);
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
            // Before the niceness below: the window may soon wait for it.
            std::optional<StageRead> stage;
            try {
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
        try {
            if (!verifiedFilesPath.isEmpty()) {
                ahead.verifiedFiles = GCVerifiedFiles::read(verifiedFilesPath);
                ahead.verifiedFilesRead = true;
            }
            // A handle of the look's own, with none of the program's ignore rules; none when it cannot be opened.
            GCRepositoryHandlePool look(nullptr, handles.get());
            const GCRepositoryHandlePool::Lease lease(look);
            if (git_repository* raw = lease.get()) {
                if (opening) {
                    ahead.repositoryIndex = readOwnIndex(raw);
                    ahead.headTree = GCReadHeadFlatTree(raw);
                }
                ahead.scan = scanWorkingDirectory(raw, *previousScan ? &**previousScan : nullptr, ignoreRulesGeneration,
                                                  ahead.verifiedFiles.get(), &run->cancelled, handles.get());
                if (readsStage && ahead.scan)
                    ahead.stage = readStage(gitDirectory + "index");
            }
        } catch (...) {
            ahead.scan.reset();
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
    // The first look's threads had memory pools of their own; what they freed would otherwise stay with the
    // program. Later looks reuse those pools.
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

void GCLiveRepository::checkWorkingDirectoryWrite(const GCIndex& workingDirectory, const DiffIndexesBlock& block,
    const QSet<QByteArray>& capturedPaths)
{
    requireScan();
    GCWorkingDirectoryChanges changes;
    block(m_workingDirectoryContent, workingDirectory, &changes.pathsToWrite, &changes.pathsToDelete, &changes.otherConflictPaths);
    ::checkWorkingDirectoryWrite(handle(), *m_scan, workingDirectory, changes, capturedPaths);
}

void GCLiveRepository::updatingCacheWriteWorkingDirectory(const GCIndex& workingDirectory, const GCIndex& stage,
    const DiffIndexesBlock& block, const QSet<QByteArray>& capturedPaths)
{
    requireScan();
    GCWorkingDirectoryChanges changes;
    block(m_workingDirectoryContent, workingDirectory, &changes.pathsToWrite, &changes.pathsToDelete, &changes.otherConflictPaths);
    try {
        writeWorkingDirectoryAndStage(handle(), *m_scan, workingDirectory, stage, changes, capturedPaths);
    } catch (...) {
        forgetSnapshot();
        updateWorkingDirectoryCache();
        throw;
    }
    // No file was touched: the snapshot still holds, whatever became of the stage.
    if (changes.pathsToWrite.isEmpty() && changes.pathsToDelete.isEmpty() && changes.otherConflictPaths.isEmpty())
        return;
    forgetSnapshot();
    // Whoever needs the new snapshot before the look ends waits for it.
    if (looksAgainInBackground())
        lookAgainInBackground();
    else
        updateWorkingDirectoryCache();
}

QByteArray GCLiteralIgnoreRule(const QString& path)
{
    QByteArray rule("/");
    const QByteArray bytes = path.toUtf8();
    // A folder keeps its final "/", which makes the rule match folders only.
    const qsizetype end = bytes.endsWith('/') ? bytes.size() - 1 : bytes.size();
    // libgit2 drops every trailing white-space byte of a rule that is not escaped, not only spaces.
    const auto isTrailingBlank = [](char character) {
        return character == ' ' || character == '\t' || character == '\v' || character == '\f';
    };
    qsizetype trailingBlanksStart = end;
    while (trailingBlanksStart > 0 && isTrailingBlank(bytes[trailingBlanksStart - 1]))
        --trailingBlanksStart;
    for (qsizetype position = 0; position < end; ++position) {
        const char character = bytes[position];
        // A rule is one line: a line break cannot be written, so it matches any one character.
        if (character == '\n' || character == '\r') {
            rule += '?';
            continue;
        }
        // A vertical tab or form feed ends the rule wherever it stands (one at the start hangs libgit2), so each is
        // escaped; other blanks end it only at its end.
        if (character == '\\' || character == '*' || character == '?' || character == '[' || character == ']'
            || character == '\v' || character == '\f' || (position == 0 && (character == '!' || character == '#'))
            || position >= trailingBlanksStart)
            rule += '\\';
        rule += character;
    }
    if (end < bytes.size())
        rule += '/';
    return rule;
}

QString GCLiveRepository::commonRepositoryPath() const
{
    QString path = QString::fromUtf8(git_repository_commondir(handle()));
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

void GCLiveRepository::addInternalIgnoreRules(const QStringList& paths)
{
    QByteArray rules;
    for (const QString& path : paths)
        rules += GCLiteralIgnoreRule(path) + '\n';
    GCCheck(git_ignore_add_rule(handle(), rules.constData()));
    ++m_ignoreRulesGeneration;
    notifyWorkingDirectoryChanged();
}

void GCLiveRepository::resetInternalIgnoreRules()
{
    GCCheck(git_ignore_clear_internal_rules(handle()));
    ++m_ignoreRulesGeneration;
    notifyWorkingDirectoryChanged();
}

void GCLiveRepository::changeObserved(const QString& path)
{
    // A submodule's own Git directory says which commit its folder has checked out, nothing of our history.
    if (m_watchedSubmoduleFolders.contains(path)) {
        m_workingDirectoryChanged = true;
        scheduleUpdate();
        return;
    }
    const QString gitDirectory = repositoryPath();
    const bool inGitDirectory = path == gitDirectory || path.startsWith(gitDirectory + u'/');
    if (inGitDirectory)
        m_historyChanged = true;
    // The index and the configuration, in the Git directory itself, and the rules in "info" shape the look too.
    if (!inGitDirectory || path == gitDirectory || path.startsWith(gitDirectory + QStringLiteral("/info")))
        m_workingDirectoryChanged = true;
    scheduleUpdate();
}

void GCLiveRepository::notifyRepositoryChanged()
{
    m_workingDirectoryChanged = true;
    notifyReferencesChanged();
}

void GCLiveRepository::notifyReferencesChanged()
{
    ++m_toldChangeCount;
    m_historyChanged = true;
    if (!areHistoryUpdatesSuspended()) {
        try {
            reloadHistory();
            m_historyChanged = false;
        } catch (const BaseError&) {
            // Read again when the notice is delivered; the delegate learns of the failure from its own reads.
        }
    }
    scheduleUpdate();
}

void GCLiveRepository::notifyWorkingDirectoryChanged()
{
    ++m_toldChangeCount;
    m_workingDirectoryChanged = true;
    scheduleUpdate();
}

void GCLiveRepository::scheduleUpdate()
{
    if (m_workingDirectoryChanged && m_lookAhead)
        m_lookAheadOutdated = true;
    if (m_workingDirectoryChanged && m_scan)
        forgetSnapshot();
    m_noticePending = true;
    if (!m_timer->isActive())
        m_timer->start(updateDelayMilliseconds);
}

void GCLiveRepository::flushUpdateTimer()
{
    if (!m_noticePending)
        return;
    m_timer->stop();
    deliverUpdate();
}

void GCLiveRepository::deliverUpdate()
{
    // Runs from the event loop: nothing may escape from here.
    try {
        m_noticePending = false;
        if (m_historyChanged && !areHistoryUpdatesSuspended()) {
            try {
                reloadHistory();
                m_historyChanged = false;
            } catch (const BaseError&) {
                // The history stays as last read; the delegate's own reads report the failure.
            }
        }
        if (m_workingDirectoryChanged) {
            m_workingDirectoryChanged = false;
            // A look still under way reads what changed again once it ends; nothing waits for it here.
            if (looksAgainInBackground()) {
                // The window goes on showing what it showed; the delegate hears of it all when the look ends.
                lookAgainInBackground();
                return;
            }
            if (!isBare() && !m_lookAhead)
                updateWorkingDirectoryCache();
        }
        if (m_delegate)
            m_delegate->repositoryDidChange(*this);
    } catch (const std::exception& error) {
        qWarning("Unhandled failure after a repository change: %s", error.what());
    }
}

void GCLiveRepository::suspendHistoryUpdates()
{
    ++m_historySuspensions;
}

void GCLiveRepository::resumeHistoryUpdates()
{
    Q_ASSERT(m_historySuspensions > 0);
    if (m_historySuspensions > 0 && --m_historySuspensions == 0 && m_historyChanged)
        scheduleUpdate();
}

// ---- Undo of reference changes made outside the program ----

void GCLiveRepository::saveSnapshot(std::optional<GCSnapshot> snapshot, const QString& reason)
{
    m_savedSnapshot = std::move(snapshot);
    m_savedSnapshotReason = reason;
}

bool GCLiveRepository::setAutomaticSnapshotsEnabled(bool enabled)
{
    const bool wasEnabled = m_automaticSnapshotsEnabled;
    m_automaticSnapshotsEnabled = enabled;
    if (enabled || !wasEnabled || !m_savedSnapshot)
        return false;
    std::vector<GCSnapshot::Change> changes;
    try {
        GCSnapshot now = takeSnapshot();
        changes = now.changesSince(*m_savedSnapshot);
        // What is registered now must not be registered again: later changes are measured from here.
        m_savedSnapshot = std::move(now);
    } catch (const BaseError&) {
        // References that cannot be read now cannot be put back later either.
        return false;
    }
    if (changes.empty() || !undoManager())
        return false;
    registerReferenceUndo(changes, m_undoActionName);
    return true;
}

void GCLiveRepository::registerReferenceUndo(const std::vector<GCSnapshot::Change>& changes, const QString& actionName)
{
    const std::shared_ptr<UndoManager> manager = undoManager();
    if (!manager)
        return;
    manager->registerUndo<GCLiveRepository*>(m_undoTarget, [changes, actionName](GCLiveRepository*& target) {
        GCLiveRepository& repository = *target;
        const std::shared_ptr<UndoManager> undoManager = repository.undoManager();
        const bool redoing = undoManager && !undoManager->isUndoing() && undoManager->isRedoing();
        try {
            if (repository.m_delegate)
                repository.m_delegate->repositoryWillRestoreReferences(repository);
            repository.revertReferenceChanges(changes, actionName);
        } catch (...) {
            if (repository.m_delegate)
                repository.m_delegate->repositoryDidFailToRestoreReferences(repository, std::current_exception(), redoing);
        }
    });
    manager->setActionName(actionName);
}

void GCLiveRepository::revertReferenceChanges(const std::vector<GCSnapshot::Change>& changes, const QString& actionName)
{
    GCSnapshot::revertChanges(*this, changes, QStringLiteral("Quilvo: ") + actionName);
    std::vector<GCSnapshot::Change> opposite;
    opposite.reserve(changes.size());
    for (const GCSnapshot::Change& change : changes)
        opposite.push_back({change.fullName, change.after, change.before});
    registerReferenceUndo(opposite, actionName);
    notifyRepositoryChanged();
}

// ---- Discarding working-directory changes ----

void GCLiveRepository::syncWorkingDirectoryWithIndex()
{
    git_index* rawIndex = nullptr;
    GCCheck(git_repository_index(&rawIndex, handle()));
    const std::unique_ptr<git_index, decltype(&git_index_free)> index(rawIndex, git_index_free);
    GCCheck(git_index_read(index.get(), false));
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    // Tracked files only: what Git does not track is the user's and stays.
    options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DONT_UPDATE_INDEX;
    GCCheck(git_checkout_index(handle(), index.get(), &options));
    notifyWorkingDirectoryChanged();
}

QString GCLiveRepository::absolutePathForFile(const QString& path) const
{
    QString root = workingDirectoryPath();
    if (!root.endsWith(u'/'))
        root += u'/';
    return root + path;
}
