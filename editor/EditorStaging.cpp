/*
 * Moves whole files and single lines between the working directory and the stage, and discards
 * unstaged changes. Requests arrive as URLs, become repository-relative paths and run inside a
 * user action. Staging and unstaging pass through performFileStageChange, which checks the write
 * journal and registers an undo before the index is touched; discarding registers no undo here and
 * asks first, unless the caller waives the question for lines. Line requests become sets of old
 * and new line numbers, so the content they are counted against has to be in place first: a
 * conflict restarts from HEAD and a rename gets its old content under the new name.
 */
#include "editor/EditorViewController.h"

#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorSubject.h"
#include "gitkit/GCError.h"
#include "gitkit/GCStaging.h"
#include "model/GitUpKitExtensions.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/AlertHost.h"
#include "toolkit/StringExtensions.h"
#include "usage/EventAffordance.h"
#include "window/RepositoryOperations.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Change = FileDeltaHunk::Line::Change;
using StageCase = EditorViewFile::StageStatus::Case;
using Usage::TrackedCallSite;

// The working directory is encoded for the file system, while the repository path is appended byte
// for byte, so a name that is not valid text still reaches the system calls unchanged.
QByteArray absolutePath(const GCRepository& repository, const QByteArray& path)
{
    return QFile::encodeName(repository.workingDirectoryPath()) + '/' + path;
}

/// The file type at the path, without following a final symbolic link; nothing when there is nothing there.
std::optional<mode_t> fileType(const GCRepository& repository, const QByteArray& path)
{
    struct stat status;
    if (lstat(absolutePath(repository, path).constData(), &status) != 0)
        return std::nullopt;
    // The mask drops the permission bits, so that callers can compare the result directly with a
    // constant such as S_IFDIR.
    return status.st_mode & S_IFMT;
}

/// The source of a rename, when the file's change from HEAD to the working directory is one.
std::optional<QByteArray> renameSource(const EditorViewFile& file)
{
    if (!file.headToWorkdirDelta || file.headToWorkdirDelta->delta.change() != GCFileDiffChange::renamed)
        return std::nullopt;
    return file.headToWorkdirDelta->delta.oldFile().path;
}

// Looks at both sides of the delta, because a submodule that was added, removed or replaced by a
// file has the commit mode on one side alone.
bool isSubmodule(const std::optional<EditorViewFile::Delta>& delta)
{
    return delta && (delta->delta.oldFile().mode == GCFileMode::commit || delta->delta.newFile().mode == GCFileMode::commit);
}

QList<QByteArray> toList(const auto& paths)
{
    return QList<QByteArray>(paths.begin(), paths.end());
}

/// Removes a file or a symbolic link of the working directory; never a folder, and never anything reached through a
/// linked folder. A path with nothing there is already gone.
void removeWorkingDirectoryFile(const GCRepository& repository, const QByteArray& path)
{
    // Walks the leading folders and leaves out the last component: for "a/b/c" it checks "a" and
    // then "a/b". Without this walk, unlink would follow a linked folder and could delete a file
    // outside the working directory.
    QByteArray folder = QFile::encodeName(repository.workingDirectoryPath()) + '/';
    const QList<QByteArray> components = path.split('/');
    for (qsizetype index = 0; index + 1 < components.size(); ++index) {
        folder += components[index];
        struct stat status;
        // A folder that cannot be examined is passed over here; the check of the full path below
        // then meets the same obstacle and decides what it means.
        if (lstat(folder.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            throw QuilvoError::failedOperation(QStringLiteral("remove “%1”, which lies beyond a symbolic link").arg(QString::fromUtf8(path)));
        folder += '/';
    }
    struct stat status;
    if (lstat(absolutePath(repository, path).constData(), &status) != 0) {
        // Only a missing file, or a leading folder that became a file, is known to be gone; any other failure (a
        // name too long, say) leaves the file where it may well be.
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw QuilvoError::failedOperation(QStringLiteral("remove “%1”: %2")
                                               .arg(QString::fromUtf8(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (S_ISDIR(status.st_mode))
        throw QuilvoError::failedOperation(QStringLiteral("remove “%1”, which is a folder").arg(QString::fromUtf8(path)));
    // A file that vanished between the check and this call counts as removed, since the wanted
    // result is reached.
    if (unlink(absolutePath(repository, path).constData()) != 0 && errno != ENOENT)
        throw QuilvoError::failedOperation(QStringLiteral("remove “%1”: %2")
                                               .arg(QString::fromUtf8(path), QString::fromLocal8Bit(std::strerror(errno))));
}

/// A line filter taking the deleted lines by old number and the added lines by new number.
GCLineFilter lineFilter(const std::set<int>& oldNumbers, const std::set<int>& newNumbers)
{
    // The sets are copied into the filter, so it stays valid after the caller's sets are gone. The
    // kind of change is not looked at, and one matching number is enough: with old {4} and new {4,
    // 5}, the line with old number 4 is taken, and so are the lines with new numbers 4 and 5.
    return [oldNumbers, newNumbers](GCLineDiffChange, std::optional<int> oldNumber, std::optional<int> newNumber) {
        if (oldNumber && oldNumbers.count(*oldNumber))
            return true;
        return newNumber && newNumbers.count(*newNumber) > 0;
    };
}

/// A conflicted file starts again from HEAD's version: its conflict goes and HEAD's entry (none when HEAD lacks the
/// file) takes its place, so that line changes work against the content the stage will commit.
void restartConflictFromHEAD(const GCRepository& repository, const QByteArray& path)
{
    // A path without a conflict keeps its staged content, so lines staged earlier are not lost.
    if (!repository.keptRepositoryIndex().conflictAtPath(path))
        return;
    clearConflicts(repository, {path});
    GCResetFilesInIndexToHEAD(repository, {path});
}

/// The stage as last read (the action's undo read it already) tells whether there is any conflict to clear: reading
/// and writing a large index for none is most of what staging a file costs.
void clearAnyConflicts(const VirtualizedRepository& repository, const std::vector<QByteArray>& paths)
{
    if (repository.readIndex().hasConflicts())
        clearConflicts(repository.liveRepository(), paths);
}

// One gives the singular and every other count the plural: "1 file", "3 files", "0 files".
QString counted(qsizetype count, const char* singular, const char* plural)
{
    return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? singular : plural);
}

} // namespace

// ---- Paths ----

std::vector<QByteArray> EditorViewController::pathsWithoutStagedChanges(const std::vector<QByteArray>& paths)
{
    return pathsUnlistedOrStaged(paths, StageCase::none);
}

std::vector<QByteArray> EditorViewController::pathsFullyStaged(const std::vector<QByteArray>& paths)
{
    return pathsUnlistedOrStaged(paths, StageCase::all);
}

// Keeps the paths whose file has the given stage status, and also those the file list does not
// know, since nothing there speaks against acting on them. A file with a different status is
// dropped. Order and duplicates are kept as given.
std::vector<QByteArray> EditorViewController::pathsUnlistedOrStaged(const std::vector<QByteArray>& paths,
                                                                    EditorViewFile::StageStatus::Case stageCase)
{
    std::vector<QByteArray> kept;
    for (const QByteArray& path : paths) {
        const std::optional<ViewFile> file = viewFileForPath(path);
        if (!file || file->stageStatus.statusCase() == stageCase)
            kept.push_back(path);
    }
    return kept;
}

// A path with nothing there yields an empty optional, which never equals S_IFDIR, so it drops out.
// A symbolic link to a folder is not followed and therefore does not count as a folder.
std::set<QByteArray> EditorViewController::existingDirectoryPaths(const std::set<QByteArray>& paths) const
{
    std::set<QByteArray> kept;
    for (const QByteArray& path : paths) {
        if (fileType(m_repository->liveRepository(), path) == S_IFDIR)
            kept.insert(path);
    }
    return kept;
}

// Anything present counts, folders and links included; stagePaths takes the folders out before it
// asks.
std::set<QByteArray> EditorViewController::existingFilePaths(const std::set<QByteArray>& paths) const
{
    std::set<QByteArray> kept;
    for (const QByteArray& path : paths) {
        if (fileType(m_repository->liveRepository(), path))
            kept.insert(path);
    }
    return kept;
}

// A URL that has no path relative to the working directory is left out, so the result can be
// shorter than the input, and even empty.
std::vector<QByteArray> EditorViewController::pathsForURLs(const QList<QUrl>& urls) const
{
    std::vector<QByteArray> paths;
    for (const QUrl& url : urls) {
        if (std::optional<QByteArray> path = workingDirectoryRelativePath(m_repository->liveRepository(), url))
            paths.push_back(std::move(*path));
    }
    return paths;
}

// The subject is built anew for each question, so the answer follows the current identifier. No
// identifier, or one that yields no subject, means not editable.
bool EditorViewController::subjectChangesAreEditable()
{
    if (!m_subjectIdentifier)
        return false;
    const std::unique_ptr<EditorSubject> subject = m_subjectIdentifier->makeSubject(*this);
    return subject && subject->changesAreEditable();
}

// ---- What the panes ask for ----

void EditorViewController::setFilesStaged(const QList<QUrl>& urls, bool staged)
{
    if (!m_repository)
        return;
    if (!subjectChangesAreEditable()) {
        QApplication::beep();
        return;
    }
    const std::vector<QByteArray> paths = pathsForURLs(urls);
    // The list on show may be older than the stage; until a list read after it comes, the overview shows what was
    // asked for.
    const auto showRequest = [&] {
        // Runs after the staging call, so a staging that throws shows no request, and the change
        // count is read once the index has been changed. The lambda refers to this function's
        // locals, so it has to run before the function returns.
        ++m_stageRequestCount;
        m_toldChangeCountAfterRequests = m_repository->liveRepository().toldChangeCount();
        m_fileOverviewViewController->showRequestedStage(urls, staged, m_stageRequestCount);
    };
    if (staged) {
        // The set drops duplicate paths, so the count reported for staging is that of distinct
        // files.
        const std::set<QByteArray> set(paths.begin(), paths.end());
        runEditorUserAction(TrackedCallSite::stageFiles, qint64(set.size()), [&] {
            stagePaths(set);
            showRequest();
        });
    } else {
        runEditorUserAction(TrackedCallSite::unstageFiles, qint64(paths.size()), [&] {
            unstagePaths(paths);
            showRequest();
        });
    }
}

void EditorViewController::discardStageToWorkdirChangesInFiles(const QList<QUrl>& urls)
{
    if (!m_repository)
        return;
    const std::vector<QByteArray> paths = pathsForURLs(urls);
    if (!subjectChangesAreEditable()) {
        QApplication::beep();
        return;
    }
    // Hands over to the version that asks the user; nothing on disk has changed when this returns
    // with the question still open.
    discardFilesStageToWorkdirChangesWithConfirmation(paths);
}

void EditorViewController::setLinesStaged(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool staged)
{
    if (!m_repository)
        return;
    // A URL that has no path in the working directory is ignored without a signal.
    if (const std::optional<QByteArray> path = workingDirectoryRelativePath(m_repository->liveRepository(), url))
        setLinesStaged(*path, lines, staged);
}

void EditorViewController::discardStageToWorkdirChangesInLines(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines,
                                                               bool ask)
{
    if (!m_repository)
        return;
    const std::optional<QByteArray> path = workingDirectoryRelativePath(m_repository->liveRepository(), url);
    if (!path)
        return;
    if (!subjectChangesAreEditable()) {
        QApplication::beep();
        return;
    }
    discardLinesStageToWorkdirChangesWithConfirmation(*path, lines, ask);
}

// ---- Staging files ----

std::vector<EditorViewController::ViewFile> EditorViewController::renamedFilesForPaths(const std::vector<QByteArray>& paths)
{
    // The user acts on the files on show: in a large working directory, waiting for what they now are would hold a
    // click for seconds, and a rename the list did not show yet is not one the user acted on.
    const auto* shown = m_fileList ? std::get_if<BuiltFileList>(&m_fileList->value) : nullptr;
    // The quick answer holds only while the built list is the one on show; otherwise its positions
    // could describe other files.
    if (shown && shown->files == m_shownFiles) {
        const bool noneRenamed = std::all_of(paths.begin(), paths.end(), [&](const QByteArray& path) {
            // A missing position table or an unlisted path makes the test fail, which leads to the
            // slower look-up below instead of a wrong "not renamed". An empty list of paths passes
            // and returns nothing at once.
            const std::optional<std::size_t> position = shown->positions ? shown->positions->find(*shown->files, path) : std::nullopt;
            return position && !renameSource((*shown->files)[*position]);
        });
        if (noneRenamed)
            return {};
    }
    std::vector<ViewFile> renamed;
    // Callers may dereference renameSource of each returned file without a check, because files
    // without a source are filtered out here.
    for (ViewFile& file : viewFilesForPaths(paths)) {
        if (renameSource(file))
            renamed.push_back(std::move(file));
    }
    return renamed;
}

void EditorViewController::performFileStageChange(const std::function<void()>& change)
{
    // The journal of a write that stopped half way restores the stage as it saved it: nothing may change it first.
    m_repository->checkNoUnfinishedWriteJournal();
    // The stage is read and its undo registered before the change runs. In the other order the
    // undo would save the changed stage, and a change that throws half way would leave no undo
    // registered.
    const GCIndex saved = m_repository->readIndex();
    RepositoryOperations::registerStageUndo(*m_repository, saved);
    change();
}

// Sorts the paths by what is on disk now, because each kind is staged differently. With "a.txt"
// present, "lib" a folder and "gone.txt" deleted, "a.txt" is added, "gone.txt" is removed from the
// index and "lib" is added as a submodule.
void EditorViewController::stagePaths(const std::set<QByteArray>& paths)
{
    runRepositoryAction(TrackedCallSite::stageFiles, qint64(paths.size()), [&] {
        performFileStageChange([&] {
            GCLiveRepository& live = m_repository->liveRepository();
            const std::set<QByteArray> folders = existingDirectoryPaths(paths);
            std::set<QByteArray> others;
            // set_difference needs both ranges sorted alike, which the ordered sets provide.
            std::set_difference(paths.begin(), paths.end(), folders.begin(), folders.end(), std::inserter(others, others.end()));
            const std::set<QByteArray> files = existingFilePaths(others);
            std::set<QByteArray> missing;
            std::set_difference(others.begin(), others.end(), files.begin(), files.end(), std::inserter(missing, missing.end()));

            // Staging the new name of a rename that is not staged at all drops the old name from the stage too.
            std::vector<QByteArray> sources;
            // Only files that exist are asked about; folders and missing paths have no new name to
            // stage.
            for (const ViewFile& file : renamedFilesForPaths(std::vector<QByteArray>(files.begin(), files.end()))) {
                if (file.stageStatus.statusCase() == StageCase::none)
                    sources.push_back(*renameSource(file));
            }
            // An old name that is listed with staged changes of its own stays in the stage. One
            // that is unlisted, or has nothing staged, goes, so that the result reads as a rename
            // and not as a copy.
            GCRemoveFilesFromIndex(live, toList(pathsWithoutStagedChanges(sources)));

            if (!files.empty()) {
                // The conflict entries go before the file is added, so that the path ends up with
                // one ordinary entry.
                clearAnyConflicts(*m_repository, std::vector<QByteArray>(files.begin(), files.end()));
                GCAddFilesToIndex(live, toList(files));
            }
            // Removing the entry of a file that is gone from disk is what stages its deletion.
            GCRemoveFilesFromIndex(live, toList(missing));
            // A folder cannot be an index entry of its own in Git, so a path that is a folder is
            // staged as a submodule.
            for (const QByteArray& folder : folders)
                GCAddSubmoduleToRepositoryIndex(live, QString::fromUtf8(folder));
            // One notification after the last index change spares the listeners the steps in
            // between.
            live.notifyWorkingDirectoryChanged();
        });
    });
}

// Puts the index entries back to HEAD, and for a rename the old name as well. With "a" renamed to
// "b" and both sides staged, unstaging "b" brings "a" back into the index and takes "b" out.
void EditorViewController::unstagePaths(const std::vector<QByteArray>& paths)
{
    runRepositoryAction(TrackedCallSite::unstageFiles, qint64(paths.size()), [&] {
        performFileStageChange([&] {
            GCLiveRepository& live = m_repository->liveRepository();
            std::vector<QByteArray> sources;
            for (const ViewFile& file : renamedFilesForPaths(paths))
                sources.push_back(*renameSource(file));
            // The old name is reset only when it is unlisted or fully staged. Otherwise it has a
            // state of its own in the stage, which unstaging the new name would wipe out.
            GCResetFilesInIndexToHEAD(live, toList(pathsFullyStaged(sources)));
            GCResetFilesInIndexToHEAD(live, toList(paths));
            live.notifyWorkingDirectoryChanged();
        });
    });
}

// ---- Staging lines ----

void EditorViewController::setLinesStaged(const QByteArray& path, const std::vector<FileDeltaHunk::Line>& lines, bool staged)
{
    std::set<int> oldNumbers;
    std::set<int> newNumbers;
    for (const FileDeltaHunk::Line& line : lines) {
        // Context lines and lines already in the wanted state are skipped, so a mixed selection
        // changes just the rest.
        if (line.change == Change::none || line.staged == staged)
            continue;
        if (line.change == Change::deleted && line.oldNumber)
            oldNumbers.insert(*line.oldNumber);
        if (line.change == Change::added && line.newNumber)
            newNumbers.insert(*line.newNumber);
    }
    // Returning before the action starts avoids registering an undo for a request that changes
    // nothing.
    if (oldNumbers.empty() && newNumbers.empty())
        return;
    const int count = int(oldNumbers.size() + newNumbers.size());
    const TrackedCallSite site = staged ? TrackedCallSite::stageLines : TrackedCallSite::unstageLines;
    runEditorUserAction(site, count, [&] {
        runRepositoryAction(site, count, [&] { performStageChange(oldNumbers, newNumbers, path, staged); });
    });
}

void EditorViewController::performStageChange(const std::set<int>& oldNumbers, const std::set<int>& newNumbers,
                                              const QByteArray& path, bool staged)
{
    // The whole line change, conflict restart included, happens after the undo is registered, so
    // one undo covers all of it.
    performFileStageChange([&] { applyStageChange(oldNumbers, newNumbers, path, staged); });
}

void EditorViewController::applyStageChange(const std::set<int>& oldNumbers, const std::set<int>& newNumbers,
                                            const QByteArray& path, bool staged)
{
    GCLiveRepository& live = m_repository->liveRepository();
    const GCLineFilter filter = lineFilter(oldNumbers, newNumbers);
    // Comes before anything else that reads the index, because a conflicted path has no single
    // staged content to apply lines to.
    restartConflictFromHEAD(live, path);
    // The old content is fetched before the index update begins and is then used by both
    // directions below.
    const std::optional<MovedFileSource> source = movedFileSource(path);
    live.updateRepositoryIndex([&](const GCIndex& index) {
        if (staged) {
            const std::optional<ViewFile> file = viewFileForPath(path);
            // The old name counts as unstaged when the list does not show it separately or shows
            // it with nothing staged.
            const bool sourceUnstaged = source && (!source->viewFile || source->viewFile->stageStatus.statusCase() == StageCase::none);
            // The lines are numbered against the old name's content: stage the rename first.
            if (sourceUnstaged && file && file->stageStatus.statusCase() == StageCase::none) {
                live.removeEntry(source->path, index, true);
                // The new name starts with the old name's content and mode, so the index differs
                // from HEAD by the rename alone. The selected lines are then added on top, and the
                // edits that were not selected stay unstaged.
                GCAddFileWithContents(live, path, source->contents, source->mode, index);
            }
            GCAddLinesInWorkingDirectoryFile(live, path, index, filter);
        } else {
            // Unstaging takes the chosen lines back to a commit that has this path: HEAD itself,
            // or a stand-alone commit when the content is still under the old name there.
            GCResetLinesInFile(live, path, index, translatedMovedFileSource(path, source), filter);
        }
    });
    live.notifyRepositoryChanged();
}

// Collects what is needed to treat a renamed file as if its old content had been under the new
// name. The result is empty when the file is unlisted, is not a rename, or there is no HEAD to
// read from.
std::optional<EditorViewController::MovedFileSource> EditorViewController::movedFileSource(const QByteArray& path)
{
    try {
        const std::optional<ViewFile> file = viewFileForPath(path);
        const std::optional<QByteArray> source = file ? renameSource(*file) : std::nullopt;
        const std::optional<GCCommit> head = source ? m_repository->headCommit() : std::nullopt;
        if (!head)
            return std::nullopt;
        const GCLiveRepository& live = m_repository->liveRepository();
        const GCDiffFile oldFile = file->headToWorkdirDelta->delta.oldFile();
        // The old name's own list entry is kept beside its content, since callers choose their
        // path by whether it is listed and what it has staged.
        return MovedFileSource {*source, viewFileForPath(*source),
                                live.exportBlobWithSHA1(live.lookupTreeEntrySHA1(*head, *source)),
                                oldFile.mode};
    } catch (const std::exception&) {
        // Without the old content the lines are taken as they are.
        return std::nullopt;
    }
}

// Chooses the commit to which unstaged lines return. Without a move, or when the old name is
// listed by itself, that is HEAD, which may be absent in a repository without commits.
std::optional<GCCommit> EditorViewController::translatedMovedFileSource(const QByteArray& path,
                                                                        const std::optional<MovedFileSource>& source)
{
    if (!source || source->viewFile)
        return m_repository->headCommit();
    // The old name is not listed on its own: the lines go back to its content, under the new name.
    GCLiveRepository& live = m_repository->liveRepository();
    // The index lives in memory and holds just this one path, so building the commit leaves the
    // repository's stage alone.
    const GCIndex index = live.createInMemoryIndex();
    GCAddFileWithContents(live, path, source->contents, source->mode, index);
    return live.createCommitFromIndex(index, {}, QStringLiteral("[Quilvo] Translated moved file source"));
}

// ---- Discarding ----

void EditorViewController::discardFilesStageToWorkdirChangesWithConfirmation(const std::vector<QByteArray>& paths)
{
    // Taken now, because by the time the question is answered the current event is the click or
    // key that answered it.
    const EventAffordance affordance = currentEventAffordance();
    for (const QByteArray& path : paths) {
        const std::optional<ViewFile> file = viewFileForPath(path);
        // A single submodule refuses the whole request, before any question is asked, so the other
        // files are not discarded either. Both deltas are checked because the submodule may show
        // on the staged side alone.
        if (file && (isSubmodule(file->stageToWorkdirDelta) || isSubmodule(file->headToStageDelta))) {
            Alert alert;
            alert.messageText = QStringLiteral("Cannot discard submodule changes");
            alert.informativeText = QStringLiteral("Discarding submodule changes is not currently supported.");
            AlertHost::current().beginSheet(alert, window(), [](int) {});
            updateSubjectDisplay();
            return;
        }
    }
    if (paths.empty())
        return;

    const qsizetype count = qsizetype(paths.size());
    QStringList names;
    // The message shows file names without folders; the full paths are what gets discarded.
    for (const QByteArray& path : paths)
        names.append(QFileInfo(QString::fromUtf8(path)).fileName());
    Alert alert;
    alert.messageText = QStringLiteral("Discard changes in ") + counted(count, "file", "files") + u'?';
    alert.informativeText = QStringLiteral("All unstaged changes in ") + formattedList(names, 3)
        + QStringLiteral(" will be removed. This cannot be undone.");
    alert.buttonTitles = {QStringLiteral("Discard ") + counted(count, "File", "Files"), QStringLiteral("Cancel")};
    alert.buttonOptions = {{QStringLiteral("Ctrl+D"), QStringLiteral("Discard files (Ctrl+D)"), true}};
    // The answer can come after the editor or its repository is gone, hence the guarded pointer
    // and the second repository check. The paths are copied because the caller's list will not
    // live that long.
    AlertHost::current().beginSheet(alert, window(), [editor = QPointer(this), paths, affordance](int response) {
        if (!editor || !editor->m_repository || response != Alert::firstButtonResponse)
            return;
        editor->runEditorUserAction(TrackedCallSite::discardFiles, qint64(paths.size()),
                                    [&] { editor->discardFilesStageToWorkdirChanges(paths); }, affordance);
    });
}

// Brings each file back to its staged content, except that a file HEAD lacks is deleted from disk.
// If HEAD and the stage have "a" while "b" is only staged, "a" is rewritten from the stage and "b"
// is removed, though its index entry stays.
void EditorViewController::discardFilesStageToWorkdirChanges(const std::vector<QByteArray>& paths)
{
    m_repository->checkNoUnfinishedWriteJournal();
    GCLiveRepository& live = m_repository->liveRepository();
    // Conflicts have to be cleared before the checkout, which needs one ordinary entry to read
    // from.
    clearAnyConflicts(*m_repository, paths);
    const std::optional<GCCommit> head = m_repository->headCommit();
    // Without a HEAD each path is treated as new and removed below, so there is nothing to check
    // out.
    if (head)
        GCCheckoutFilesFromIndex(live, toList(paths));
    for (const QByteArray& path : paths) {
        // A file that HEAD does not have goes, even when the stage has it; a look-up that fails otherwise stops.
        const bool inHead = head && GCLookup([&] { return live.lookupTreeEntrySHA1(*head, path); });
        if (!inHead)
            removeWorkingDirectoryFile(live, path);
    }
    live.notifyWorkingDirectoryChanged();
}

void EditorViewController::discardLinesStageToWorkdirChangesWithConfirmation(const QByteArray& path,
                                                                             const std::vector<FileDeltaHunk::Line>& lines, bool ask)
{
    const EventAffordance affordance = currentEventAffordance();
    std::vector<FileDeltaHunk::Line> kept;
    for (const FileDeltaHunk::Line& given : lines) {
        // A line may carry a counterpart that stands for its change in the working directory. That
        // one is then tested and discarded, so a staged line passes if its counterpart is
        // unstaged.
        const FileDeltaHunk::Line& line = given.matchingRevertingWorkdirLine ? *given.matchingRevertingWorkdirLine : given;
        if (line.change != Change::none && !line.staged)
            kept.push_back(line);
    }
    // The count in the question is that of the lines kept, so an empty remainder ends here without
    // an empty question.
    if (kept.empty())
        return;
    const qsizetype count = qsizetype(kept.size());
    // Shared by the immediate and the confirmed path. It owns copies of the path and lines,
    // because the sheet may call it long after this function has returned.
    auto discard = [editor = QPointer(this), path, kept, affordance] {
        if (!editor || !editor->m_repository)
            return;
        editor->runEditorUserAction(TrackedCallSite::discardLines, qint64(kept.size()),
                                    [&] { editor->discardLinesStageToWorkdirChanges(path, kept); }, affordance);
    };
    if (!ask) {
        discard();
        return;
    }
    Alert alert;
    alert.messageText = QStringLiteral("Discard ") + counted(count, "change", "changes") + u'?';
    alert.informativeText = QStringLiteral("The ") + QString::number(count) + QStringLiteral(" selected unstaged ")
        + QString::fromLatin1(count == 1 ? "change" : "changes") + QStringLiteral(" will be removed from ")
        + QFileInfo(QString::fromUtf8(path)).fileName() + QStringLiteral(". This can not be undone.");
    alert.buttonTitles = {QStringLiteral("Discard ") + counted(count, "Line Change", "Line Changes"), QStringLiteral("Cancel")};
    alert.buttonOptions = {{QStringLiteral("Ctrl+D"), QStringLiteral("Discard lines (Ctrl+D)"), true}};
    AlertHost::current().beginSheet(alert, window(), [discard](int response) {
        if (response == Alert::firstButtonResponse)
            discard();
    });
}

void EditorViewController::discardLinesStageToWorkdirChanges(const QByteArray& path, const std::vector<FileDeltaHunk::Line>& lines)
{
    m_repository->checkNoUnfinishedWriteJournal();
    GCLiveRepository& live = m_repository->liveRepository();
    // Has to precede the look at the stage below, since a conflicted path would otherwise not have
    // HEAD's entry to compare with.
    restartConflictFromHEAD(live, path);
    std::set<int> oldNumbers;
    std::set<int> newNumbers;
    // Both numbers are collected whatever the kind of change, unlike in setLinesStaged; the caller
    // has already dropped unchanged and staged lines.
    for (const FileDeltaHunk::Line& line : lines) {
        if (line.oldNumber)
            oldNumbers.insert(*line.oldNumber);
        if (line.newNumber)
            newNumbers.insert(*line.newNumber);
    }
    const GCLineFilter filter = lineFilter(oldNumbers, newNumbers);
    if (const std::optional<GCIndexFile> source = stagedRenameSource(path)) {
        // The stage has only the old name: the lines are numbered against its staged content, under the new name.
        const GCIndex index = live.createInMemoryIndex();
        // A temporary index gives the new name the staged content of the old one, so the line
        // numbers fit while the real stage keeps its old entry.
        GCAddFileWithContents(live, path, live.exportBlobWithSHA1(source->SHA1), source->mode, index);
        GCCheckoutLinesFromFileFromIndex(live, path, index, filter);
    } else {
        GCCheckoutLinesFromFileFromIndex(live, path, filter);
    }
    live.notifyWorkingDirectoryChanged();
}

// Finds the staged entry under which a renamed file's content still lies. A path with its own
// entry needs no such detour, and the result is also empty when the unstaged change is not a
// rename or the old name has no entry.
std::optional<GCIndexFile> EditorViewController::stagedRenameSource(const QByteArray& path)
{
    const GCIndex stage = m_repository->liveRepository().keptRepositoryIndex();
    if (stage.fileAtPath(path))
        return std::nullopt;
    const std::optional<ViewFile> file = viewFileForPath(path);
    if (!file || !file->stageToWorkdirDelta || file->stageToWorkdirDelta->delta.change() != GCFileDiffChange::renamed)
        return std::nullopt;
    return stage.fileAtPath(file->stageToWorkdirDelta->delta.oldFile().path);
}
