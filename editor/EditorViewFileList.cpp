#include "editor/EditorViewController.h"

#include "editor/DoughEditorSubject.h"
#include "editor/EditorSubject.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/StringExtensions.h"

#include <QFile>

#include <algorithm>
#include <map>

bool operator==(const EditorViewFile::Delta& a, const EditorViewFile::Delta& b)
{
    return a.delta.change() == b.delta.change() && a.delta.oldFile() == b.delta.oldFile()
        && a.delta.newFile() == b.delta.newFile();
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

/// Sorts stably by the URLs' encoded text, digit runs compared by value.
void sortByURL(std::vector<EditorViewFile>& files)
{
    sortNaturally(files, [](const EditorViewFile& file) { return QString::fromLatin1(file.url.toEncoded()); });
}

} // namespace

QUrl EditorViewController::fileURLForPath(const QByteArray& path) const
{
    Q_ASSERT(m_repository);
    return fileURL(workingDirectoryPrefix(m_repository->liveRepository()), path);
}

std::vector<EditorViewController::ViewFile> EditorViewController::viewFiles()
{
    if (!m_subjectIdentifier)
        return {};
    const std::unique_ptr<EditorSubject> subject = m_subjectIdentifier->makeSubject(*this);
    if (!subject)
        return {};
    // The working directory is still being read: its files come with the change notice that ends the look.
    if (dynamic_cast<const DoughEditorSubject*>(subject.get()) && m_repository->liveRepository().isLookingAhead())
        return {};
    std::optional<DoughChanges> changes = subject->changes();
    if (!changes)
        changes = DoughChanges::empty(m_repository->liveRepository());

    const std::vector<GCDiff> diffs {
        DoughChanges::baseToIndexDiff(stageDiffOptions, 0, 5, changes->baseCommit, changes->stage, changes->repository),
        changes->stageToWorkingDirectoryDiff(stageDiffOptions, 0, 5),
        DoughChanges::baseToIndexDiff(workingDirectoryDiffOptions, 0, 0, changes->baseCommit, changes->workingDirectory,
                                      changes->repository),
    };
    std::map<QByteArray, FileEntry> entries;
    recordDeltas(diffs[0], &FileEntry::headToStage, entries);
    recordDeltas(diffs[1], &FileEntry::stageToWorkdir, entries);
    recordDeltas(diffs[2], &FileEntry::headToWorkdir, entries);

    std::map<QByteArray, GCIndexConflict> conflicts;
    changes->stage.enumerateConflictsUsingBlock(
        [&conflicts](const GCIndexConflict& conflict, bool&) { conflicts.insert_or_assign(conflict.path, conflict); });

    const QByteArray prefix = workingDirectoryPrefix(m_repository->liveRepository());
    std::vector<ViewFile> files;
    files.reserve(entries.size());
    for (auto& [path, entry] : entries) {
        ViewFile::StageStatus status = ViewFile::StageStatus::all();
        if (const auto conflict = conflicts.find(path); conflict != conflicts.end())
            status = ViewFile::StageStatus::conflicting(conflict->second);
        else if (entry.stageToWorkdir)
            status = entry.headToStage ? ViewFile::StageStatus::part() : ViewFile::StageStatus::none();
        files.push_back(ViewFile {
            .path = path,
            .url = fileURL(prefix, path),
            .stageStatus = std::move(status),
            .headToStageDelta = std::move(entry.headToStage),
            .stageToWorkdirDelta = std::move(entry.stageToWorkdir),
            .headToWorkdirDelta = std::move(entry.headToWorkdir),
            .owningDiffs = {diffs},
        });
    }

    // Ordered as people read numbered names: "file9" before "file10".
    sortByURL(files);
    return files;
}
