#include "editor/EditorViewController.h"

#include "editor/DoughEditorSubject.h"
#include "editor/EditorSubject.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/SlicedRelease.h"
#include "toolkit/StringExtensions.h"
#include "usage/OtherTelemetryEvent.h"
#include "usage/UsageSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

QUrl EditorViewFile::url() const
{
    return fileURLWithPathBytes(workingDirectory.path ? *workingDirectory.path + path : path);
}

std::optional<QByteArray> EditorViewFile::pathOfURL(const QUrl& url) const
{
    std::optional<QByteArray> bytes = pathBytesOfFileURL(url);
    const QByteArray folder = workingDirectory.path ? *workingDirectory.path : QByteArray();
    if (!bytes || !bytes->startsWith(folder) || bytes->size() == folder.size())
        return std::nullopt;
    return bytes->mid(folder.size());
}

void sortInListOrder(std::vector<EditorViewFile>& files)
{
    sortNaturally(files, [](const EditorViewFile& file) { return QString::fromLatin1(file.url().toEncoded()); });
}

bool operator==(const EditorViewFile::Delta& a, const EditorViewFile::Delta& b)
{
    // Compared in place: a refresh of a long list compares every file it keeps.
    return a.delta.saysSameAs(b.delta);
}

namespace {

// The diff options of the file list: renames and type changes found, and copies too from the base to the working
// directory.
constexpr GCDiffOptions stageDiffOptions = 18;
constexpr GCDiffOptions workingDirectoryDiffOptions = 26;

struct FileEntry {
    std::optional<EditorViewFile::Delta> headToStage;
    std::optional<EditorViewFile::Delta> stageToWorkdir;
    std::optional<EditorViewFile::Delta> headToWorkdir;
};

QByteArray deltaPath(const GCDiffDelta& delta)
{
    QByteArray path = delta.newFile().path;
    if (path.isEmpty())
        path = delta.oldFile().path;
    if (path.isEmpty())
        throw GitError::generic();
    return path;
}

void recordDeltas(const GCDiff& diff, std::optional<EditorViewFile::Delta> FileEntry::*slot,
                  std::map<QByteArray, FileEntry>& entries)
{
    for (GCDiffDelta& delta : diff.deltas()) {
        const QByteArray path = deltaPath(delta);
        entries[path].*slot = EditorViewFile::Delta {std::move(delta)};
    }
}

// The changes of the tracked files, then those of the untracked ones apart: a file gone that an untracked one was
// renamed from is listed only under the new name, as in one diff.
void recordWorkingDirectoryDeltas(const std::vector<GCDiff>& diffs, std::map<QByteArray, FileEntry>& entries)
{
    if (diffs.size() == 1) {
        recordDeltas(diffs[0], &FileEntry::headToWorkdir, entries);
        return;
    }
    std::vector<GCDiffDelta> untracked = diffs[1].deltas();
    std::set<QByteArray> renamedAway;
    for (const GCDiffDelta& delta : untracked) {
        if (delta.change() == GCFileDiffChange::renamed)
            renamedAway.insert(delta.oldFile().path);
    }
    for (GCDiffDelta& delta : diffs[0].deltas()) {
        if (delta.change() == GCFileDiffChange::deleted && renamedAway.contains(delta.oldFile().path))
            continue;
        const QByteArray path = deltaPath(delta);
        entries[path].headToWorkdir = EditorViewFile::Delta {std::move(delta)};
    }
    for (GCDiffDelta& delta : untracked) {
        if (delta.change() == GCFileDiffChange::deleted)
            continue;
        const QByteArray path = deltaPath(delta);
        entries[path].headToWorkdir = EditorViewFile::Delta {std::move(delta)};
    }
}

QByteArray workingDirectoryPrefix(const GCRepository& repository)
{
    QByteArray prefix = QFile::encodeName(repository.workingDirectoryPath());
    if (!prefix.endsWith('/'))
        prefix += '/';
    return prefix;
}

// The bytes stay as Git has them: no normalisation, so two spellings of a name stay two files, and a name that is
// not UTF-8 still names its file.
QUrl fileURL(const QByteArray& workingDirectoryPrefix, const QByteArray& path)
{
    return fileURLWithPathBytes(workingDirectoryPrefix + path);
}


/// The file list of the changes, on whichever thread may use their repository's handle.
std::vector<EditorViewFile> buildViewFiles(const DoughChanges& changes, const QByteArray& prefix)
{
    std::vector<GCDiff> diffs {
        DoughChanges::baseToIndexDiff(stageDiffOptions, 0, 5, changes.baseCommit, changes.stage, changes.repository),
        changes.stageToWorkingDirectoryDiff(stageDiffOptions, 0, 5),
    };
    const std::vector<GCDiff> workingDirectoryDiffs = changes.repository.diffWorkingDirectoryIndex(
        changes.workingDirectory, changes.stage, changes.baseCommit, workingDirectoryDiffOptions, 0, 0);
    diffs.insert(diffs.end(), workingDirectoryDiffs.begin(), workingDirectoryDiffs.end());
    std::map<QByteArray, FileEntry> entries;
    recordDeltas(diffs[0], &FileEntry::headToStage, entries);
    recordDeltas(diffs[1], &FileEntry::stageToWorkdir, entries);
    recordWorkingDirectoryDeltas(workingDirectoryDiffs, entries);

    std::map<QByteArray, GCIndexConflict> conflicts;
    changes.stage.enumerateConflictsUsingBlock(
        [&conflicts](const GCIndexConflict& conflict, bool&) { conflicts.insert_or_assign(conflict.path, conflict); });

    // Shared: a copy of the list in each of 100,000 files would outweigh the files' own paths.
    const EditorViewFile::Folder workingDirectory {std::make_shared<const QByteArray>(prefix)};
    const auto owningDiffs = std::make_shared<const std::vector<GCDiff>>(std::move(diffs));
    std::vector<EditorViewFile> files;
    files.reserve(entries.size());
    for (auto& [path, entry] : entries) {
        EditorViewFile::StageStatus status = EditorViewFile::StageStatus::all();
        if (const auto conflict = conflicts.find(path); conflict != conflicts.end())
            status = EditorViewFile::StageStatus::conflicting(conflict->second);
        else if (entry.stageToWorkdir)
            status = entry.headToStage ? EditorViewFile::StageStatus::part() : EditorViewFile::StageStatus::none();
        files.push_back(EditorViewFile {
            .path = path,
            .workingDirectory = workingDirectory,
            .stageStatus = std::move(status),
            .headToStageDelta = std::move(entry.headToStage),
            .stageToWorkdirDelta = std::move(entry.stageToWorkdir),
            .headToWorkdirDelta = std::move(entry.headToWorkdir),
            .owningDiffs = {owningDiffs},
        });
    }

    // Ordered as people read numbered names: "file9" before "file10".
    sortInListOrder(files);
    return files;
}

std::atomic<int> runningFileListBuildCount {0};

} // namespace

struct EditorViewController::FileListBuild {
    std::mutex lock;
    std::condition_variable ended;
    std::optional<std::variant<BuiltFileList, std::exception_ptr>> result;
};

EditorViewController::BuiltFileList EditorViewController::indexedByPath(std::vector<ViewFile> files,
                                                                        std::shared_ptr<MainThreadScheduler> scheduler)
{
    BuiltFileList list;
    list.positions = std::make_shared<const EditorViewFiles::PositionsByPath>(files);
    list.files = makeSharedReleasedInSlices(std::move(files), std::move(scheduler));
    return list;
}

namespace {

/// Which of the files are the same as at their place in the list shown before; compared on the worker, so that the
/// panes keep what they made of the others without comparing a long list again on the main thread.
std::shared_ptr<const EditorViewFiles::SameAsBefore> sameAsBefore(const std::vector<EditorViewFile>& files,
                                                                  const std::shared_ptr<const std::vector<EditorViewFile>>& before)
{
    if (!before || before->empty())
        return nullptr;
    auto marks = std::make_shared<EditorViewFiles::SameAsBefore>();
    marks->before = before;
    marks->same.resize(files.size(), false);
    for (size_t file = 0; file < std::min(files.size(), before->size()); ++file)
        marks->same[file] = files[file] == (*before)[file];
    return marks;
}

} // namespace

QUrl EditorViewController::fileURLForPath(const QByteArray& path) const
{
    Q_ASSERT(m_repository);
    return fileURL(workingDirectoryPrefix(m_repository->liveRepository()), path);
}

EditorViewController::FileListSource EditorViewController::currentFileListSource()
{
    FileListSource source;
    source.key.subject = m_subjectIdentifier;
    source.key.includedStageRequests = m_stageRequestCount;
    if (!m_subjectIdentifier)
        return source;
    const std::unique_ptr<EditorSubject> subject = m_subjectIdentifier->makeSubject(*this);
    if (!subject) {
        source.key.subject.reset();
        return source;
    }
    GCLiveRepository& live = m_repository->liveRepository();
    const bool isDough = dynamic_cast<const DoughEditorSubject*>(subject.get()) != nullptr;
    // The working directory is still being read: its files come with the change notice that ends the look.
    if (isDough && live.isReadingWorkingDirectory()) {
        source.key.lookingAhead = true;
        // Its files as last read stand in meanwhile, with the stage as it is: what the user just staged shows at
        // once rather than when the look ends.
        if (m_lastWorkingDirectory
            && !std::holds_alternative<VirtualizedRepository::DoughState::Saved>(m_repository->primaryDoughState().value)) {
            source.changes = DoughChanges {m_repository->headCommit(), *m_lastWorkingDirectory, m_repository->readIndex(), live};
            source.key.baseCommit = source.changes->baseCommit;
            source.key.stage = source.changes->stage;
            source.key.workingDirectory = source.changes->workingDirectory;
        }
        return source;
    }
    source.changes = subject->changes();
    if (!source.changes)
        source.changes = DoughChanges::empty(live);
    source.key.baseCommit = source.changes->baseCommit;
    source.key.stage = source.changes->stage;
    if (live.workingDirectoryContent() == source.changes->workingDirectory) {
        source.key.workingDirectoryGeneration = live.workingDirectoryContentGeneration();
        // Only a large one is read again on a thread; holding a small one would only make the next look copy it.
        if (isDough && source.changes->workingDirectory.entryCount() >= m_backgroundFileListEntryCount)
            m_lastWorkingDirectory = source.changes->workingDirectory;
    } else {
        source.key.workingDirectory = source.changes->workingDirectory;
    }
    return source;
}

std::vector<EditorViewController::ViewFile> EditorViewController::viewFiles()
{
    const FileListSource source = currentFileListSource();
    if (!source.changes)
        return {};
    return buildViewFiles(*source.changes, workingDirectoryPrefix(m_repository->liveRepository()));
}

int EditorViewController::runningFileListBuilds()
{
    return runningFileListBuildCount;
}

bool EditorViewController::buildsInBackground(const FileListSource& source) const
{
    return source.changes && m_subjectIdentifier && m_subjectIdentifier->isDough()
        && source.changes->workingDirectory.entryCount() >= m_backgroundFileListEntryCount;
}

void EditorViewController::storeFileList(FileListKey key, std::variant<BuiltFileList, std::exception_ptr> value)
{
    if (const auto* error = std::get_if<std::exception_ptr>(&value)) {
        try {
            std::rethrow_exception(*error);
        } catch (const std::exception& exception) {
            Usage::sendOtherEvent(OtherTelemetryEvent::encounteredErrorReadingEditorSubjectChanges(exception),
                                  m_repository.get());
        }
    }
    m_fileList = FileList {std::move(key), std::move(value)};
}

const EditorViewController::FileList& EditorViewController::currentFileList()
{
    static const FileList noList {{}, BuiltFileList {std::make_shared<const std::vector<ViewFile>>(), {}}};
    // A failure is not tried again before the next refresh: every pane asks.
    if (m_fileList && std::holds_alternative<std::exception_ptr>(m_fileList->value))
        return *m_fileList;
    try {
        FileListSource source = currentFileListSource();
        // The files on show are being read again: what is done to them waits for what they now are.
        if (source.key.lookingAhead && m_fileList && m_fileList->key.subject == m_subjectIdentifier) {
            m_repository->liveRepository().updateWorkingDirectoryCache();
            source = currentFileListSource();
        }
        if (!source.changes)
            return noList;
        requestFileList(std::move(source), false);
    } catch (...) {
        storeFileList({.subject = m_subjectIdentifier}, std::current_exception());
    }
    return *m_fileList;
}

void EditorViewController::requestFileList(FileListSource source, bool inBackground)
{
    // Nothing to list (no subject, or the look still under way) keeps the list there is for later.
    if (!source.changes || (m_fileList && m_fileList->key == source.key))
        return;
    if (m_fileListBuild && m_fileListBuildKey == source.key) {
        if (inBackground)
            return;
        takeFileListBuild();
        return;
    }
    if (inBackground && buildsInBackground(source)) {
        startFileListBuild(std::move(source));
        return;
    }
    ++m_fileListBuildCount;
    FileListKey key = source.key;
    try {
        storeFileList(std::move(key), indexedByPath(buildViewFiles(*source.changes,
                                                                   workingDirectoryPrefix(m_repository->liveRepository())),
                                                    m_repository->scheduler()));
    } catch (...) {
        storeFileList(std::move(source.key), std::current_exception());
    }
}

void EditorViewController::startFileListBuild(FileListSource source)
{
    // A build of older changes still ends on its worker; what it finds is dropped.
    auto build = std::make_shared<FileListBuild>();
    std::optional<DoughChanges> changes;
    try {
        // The worker reads through a handle of its own; the snapshot's indexes are only read from now on, by both
        // threads, once libgit2 has sorted them.
        DoughChanges& lookChanges = *source.changes;
        lookChanges.stage.prepareForConcurrentReads();
        lookChanges.workingDirectory.prepareForConcurrentReads();
        const GCRepository repository = lookChanges.repository.openedAgain();
        std::optional<GCCommit> baseCommit;
        if (lookChanges.baseCommit)
            baseCommit = repository.findCommitWithSHA1(lookChanges.baseCommit->SHA1());
        changes = DoughChanges {std::move(baseCommit), lookChanges.workingDirectory, lookChanges.stage, repository};
    } catch (...) {
        storeFileList(std::move(source.key), std::current_exception());
        return;
    }
    m_fileListBuild = build;
    m_fileListBuildKey = std::move(source.key);
    source = {};
    const QByteArray prefix = workingDirectoryPrefix(m_repository->liveRepository());
    const std::weak_ptr<QPointer<EditorViewController>> target = m_selfHandle;
    ++runningFileListBuildCount;
    std::thread([build, target, prefix, scheduler = m_repository->scheduler(), before = m_shownFiles,
                 workerChanges = std::make_shared<std::optional<DoughChanges>>(std::move(changes))]() mutable {
        std::variant<BuiltFileList, std::exception_ptr> result;
        try {
            std::vector<ViewFile> files = buildViewFiles(**workerChanges, prefix);
            std::shared_ptr<const EditorViewFiles::SameAsBefore> same = sameAsBefore(files, before);
            BuiltFileList list = indexedByPath(std::move(files), scheduler);
            list.sameAsBefore = std::move(same);
            result = std::move(list);
        } catch (...) {
            result = std::current_exception();
        }
        // The details make each file's patch through the handle its diffs were made with: the handle's index, which
        // that needs, is read here rather than by the main thread at the first patch. A failure is met there again.
        try {
            (*workerChanges)->repository.keptRepositoryIndex();
        } catch (...) {
        }
        // Let go of the snapshot before the main thread hears of the end: a later look may then bring its index up
        // to date in place.
        workerChanges->reset();
        {
            const std::lock_guard lock(build->lock);
            build->result = std::move(result);
        }
        build->ended.notify_all();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // The list shown before goes on the main thread, which lets go of a long one a part per turn.
            QMetaObject::invokeMethod(application, [target, build, before = std::move(before)] {
                if (const std::shared_ptr<QPointer<EditorViewController>> editor = target.lock(); editor && *editor)
                    (*editor)->fileListBuildDidEnd(build);
            }, Qt::QueuedConnection);
        }
        --runningFileListBuildCount;
    }).detach();
}

void EditorViewController::takeFileListBuild()
{
    const std::shared_ptr<FileListBuild> build = std::move(m_fileListBuild);
    m_fileListBuild.reset();
    FileListKey key = std::move(m_fileListBuildKey);
    m_fileListBuildKey = {};
    std::unique_lock lock(build->lock);
    build->ended.wait(lock, [&] { return build->result.has_value(); });
    std::variant<BuiltFileList, std::exception_ptr> result = std::move(*build->result);
    build->result.reset();
    lock.unlock();
    ++m_fileListBuildCount;
    storeFileList(std::move(key), std::move(result));
    m_fileList->unshownFailure = std::holds_alternative<std::exception_ptr>(m_fileList->value);
}

void EditorViewController::fileListBuildDidEnd(const std::shared_ptr<FileListBuild>& build)
{
    // Taken already by someone who needed it (then shown here if it was not), or replaced by a build of newer
    // changes.
    if (m_fileListBuild != build) {
        if (m_fileList && (!m_shownFiles || !std::holds_alternative<BuiltFileList>(m_fileList->value)
                           || std::get<BuiltFileList>(m_fileList->value).files != m_shownFiles))
            updateSubjectDisplay();
        return;
    }
    takeFileListBuild();
    updateSubjectDisplay();
}
