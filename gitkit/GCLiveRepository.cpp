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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <git2.h>
#include <git2/sys/index.h>
#include <git2/sys/repository.h>

#include <unistd.h>

namespace {

/// The stamp of each file of the folder, in order.
std::vector<GCFileStamp> fileStamps(const QString& folder, std::initializer_list<const char*> names)
{
    std::vector<GCFileStamp> stamps;
    for (const char* name : names)
        stamps.push_back(GCFileStamp::ofPath(QFile::encodeName(folder + u'/' + QLatin1String(name)).toStdString()));
    return stamps;
}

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
    m_lookShapingFileStamps = fileStamps(repositoryPath(), {"index", "config", "config.worktree"});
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
    releaseLookAhead();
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
    // Most looks find the folders the last one did: the set of thousands of paths is not made again for nothing.
    if (m_lookedFolders && m_lookedFolders->first == folders && m_lookedFolders->second == submoduleFolders)
        return;
    m_lookedFolders = {folders, submoduleFolders};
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
    constexpr qsizetype partLength = 32;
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
    // The index and the configuration, in the Git directory itself, and the rules in "info" shape the look too;
    // a fetch's FETCH_HEAD or a moved HEAD beside them does not, and a look at a large tree is not cheap.
    if (!inGitDirectory || path.startsWith(gitDirectory + QStringLiteral("/info"))
        || (path == gitDirectory && lookShapingFilesChanged()))
        m_workingDirectoryChanged = true;
    scheduleUpdate();
}

bool GCLiveRepository::lookShapingFilesChanged()
{
    std::vector<GCFileStamp> stamps = fileStamps(repositoryPath(), {"index", "config", "config.worktree"});
    if (stamps == m_lookShapingFileStamps)
        return false;
    m_lookShapingFileStamps = std::move(stamps);
    return true;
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
