#include "gitkit/GCStaging.h"

#include "gitkit/GCMergeSupport.h"
#include "gitkit/GCSubmoduleCheckout.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gcmerge;

namespace {

using PatchPointer = std::unique_ptr<git_patch, GCFree<git_patch, git_patch_free>>;
using FilterListPointer = std::unique_ptr<git_filter_list, GCFree<git_filter_list, git_filter_list_free>>;

QString displayPath(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

QByteArray workingDirectoryOf(git_repository* repository)
{
    const char* workingDirectory = git_repository_workdir(repository);
    if (!workingDirectory)
        throw GCError(GIT_EBAREREPO, QStringLiteral("The repository has no working directory."));
    return QByteArray(workingDirectory);
}

// Paths come from the caller and name files inside the working directory only.
void checkRelativePath(const QByteArray& path)
{
    checkedPath(path);
    bool valid = !path.startsWith('/');
    for (const QByteArray& component : path.split('/'))
        valid = valid && !component.isEmpty() && component != "." && component != ".." && component != ".git";
    if (!valid)
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a valid path.").arg(displayPath(path)));
}

/// The file of a tree at the path, by the tree entry's id and mode; nothing when the tree has no file (or a
/// folder) there.
std::optional<GCIndexFile> treeFile(const git_tree* tree, const QByteArray& path)
{
    git_tree_entry* rawEntry = nullptr;
    const int found = git_tree_entry_bypath(&rawEntry, tree, path.constData());
    if (found == GIT_ENOTFOUND) {
        git_error_clear();
        return std::nullopt;
    }
    GCCheck(found);
    const GCTreeEntryHandle entry(rawEntry);
    if (git_tree_entry_type(entry.get()) == GIT_OBJECT_TREE)
        return std::nullopt;
    return GCIndexFile {path, GCFileModeFromGitMode(git_tree_entry_filemode(entry.get())),
                        GCOIDToString(*git_tree_entry_id(entry.get())), {}};
}

/// HEAD's tree, or nothing when HEAD's branch is unborn.
GCTreeHandle headTree(git_repository* repository)
{
    git_object* rawTree = nullptr;
    const int peeled = git_revparse_single(&rawTree, repository, "HEAD^{tree}");
    if (peeled == GIT_ENOTFOUND || peeled == GIT_EUNBORNBRANCH) {
        git_error_clear();
        return nullptr;
    }
    GCCheck(peeled);
    return GCTreeHandle(reinterpret_cast<git_tree*>(rawTree));
}

/// A file of the working directory as Git would store it: a regular file's content through the repository's
/// filters (line endings, attributes), a link's target. Nothing when there is no file at the path.
struct WorkingDirectoryFile {
    QByteArray content;
    GCFileMode mode = GCFileMode::blob;
};

/// Refuses choosing lines of a submodule: its text is Git's description of a commit, not a file's lines.
void checkNotSubmodule(GCFileMode mode, const QByteArray& path)
{
    if (mode == GCFileMode::commit)
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is a submodule; its lines cannot be chosen.").arg(displayPath(path)));
}

std::optional<WorkingDirectoryFile> readWorkingDirectoryFile(git_repository* repository, const QByteArray& path)
{
    const QByteArray fullPath = workingDirectoryOf(repository) + path;
    struct stat status;
    if (lstat(fullPath.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw GCError(GIT_ERROR, QStringLiteral("Could not read “%1”.").arg(displayPath(path)));
    }
    if (S_ISLNK(status.st_mode)) {
        QByteArray target(status.st_size > 0 ? status.st_size : 4096, '\0');
        const ssize_t length = readlink(fullPath.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            throw GCError(GIT_ERROR, QStringLiteral("Could not read the link “%1”.").arg(displayPath(path)));
        target.truncate(length);
        return WorkingDirectoryFile {target, GCFileMode::link};
    }
    if (S_ISDIR(status.st_mode) && access((fullPath + "/.git").constData(), F_OK) == 0)
        checkNotSubmodule(GCFileMode::commit, path);
    if (!S_ISREG(status.st_mode))
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a file.").arg(displayPath(path)));
    const GCFileMode mode = (status.st_mode & S_IXUSR) ? GCFileMode::executable : GCFileMode::blob;

    git_filter_list* rawFilters = nullptr;
    GCCheck(git_filter_list_load(&rawFilters, repository, nullptr, path.constData(), GIT_FILTER_TO_ODB, GIT_FILTER_DEFAULT));
    const FilterListPointer filters(rawFilters);
    if (filters) {
        git_buf buffer = GIT_BUF_INIT;
        const int applied = git_filter_list_apply_to_file(&buffer, filters.get(), repository, path.constData());
        QByteArray content(buffer.ptr, qsizetype(buffer.size));
        git_buf_dispose(&buffer);
        GCCheck(applied);
        return WorkingDirectoryFile {content, mode};
    }
    // Opened by its bytes: a name that is not UTF-8 has no QString that names it.
    const int descriptor = open(fullPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    if (descriptor < 0 || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            close(descriptor);
        throw GCError(GIT_ERROR, QStringLiteral("Could not read “%1”.").arg(displayPath(path)));
    }
    return WorkingDirectoryFile {file.readAll(), mode};
}

/// The content and mode of the index's file at the path, or nothing.
std::optional<WorkingDirectoryFile> indexFile(const GCRepository& repository, const GCIndex& index, const QByteArray& path)
{
    const std::optional<GCIndexFile> file = index.fileAtPath(path);
    if (!file)
        return std::nullopt;
    checkNotSubmodule(file->mode, path);
    return WorkingDirectoryFile {repository.exportBlobWithSHA1(file->SHA1), file->mode};
}

/// Splits a text after each line feed, keeping the line breaks; a final line without one is the last element.
std::vector<QByteArray> splitLines(const QByteArray& text)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf('\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        lines.push_back(text.mid(start, next - start));
        start = next;
    }
    return lines;
}

/// The result of a line operation on one file's text.
struct LineMerge {
    QByteArray content;
    std::size_t appliedChanges = 0;
    std::size_t skippedChanges = 0;
};

/// Builds the text that has the old text's lines with those changes towards the new text that `apply` takes:
/// a taken deletion drops its old line, a taken addition inserts its new line, and the other changes leave the
/// old text as it was. Changes are found as `git diff` finds them, with the same line numbers.
LineMerge mergeLines(const QByteArray& oldText, const QByteArray& newText, const QByteArray& path,
                     const GCLineFilter& apply)
{
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.context_lines = 0;
    options.interhunk_lines = 0;
    git_patch* rawPatch = nullptr;
    GCCheck(git_patch_from_buffers(&rawPatch, oldText.constData(), size_t(oldText.size()), path.constData(),
                                   newText.constData(), size_t(newText.size()), path.constData(), &options));
    const PatchPointer patch(rawPatch);
    if (git_patch_get_delta(patch.get())->flags & GIT_DIFF_FLAG_BINARY)
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is a binary file; its lines cannot be chosen.").arg(displayPath(path)));

    const std::vector<QByteArray> oldLines = splitLines(oldText);
    LineMerge merge;
    // A kept last line without a line break that is followed by more lines gets one, so two lines never join.
    auto append = [&merge](const QByteArray& line) {
        if (!merge.content.isEmpty() && !merge.content.endsWith('\n'))
            merge.content += line.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
        merge.content += line;
    };
    std::size_t cursor = 0;
    auto copyOldLinesUpTo = [&](std::size_t end) {
        for (; cursor < end && cursor < oldLines.size(); ++cursor)
            append(oldLines[cursor]);
    };

    const std::size_t hunkCount = git_patch_num_hunks(patch.get());
    for (std::size_t hunkIndex = 0; hunkIndex < hunkCount; ++hunkIndex) {
        const git_diff_hunk* hunk = nullptr;
        std::size_t lineCount = 0;
        GCCheck(git_patch_get_hunk(&hunk, &lineCount, patch.get(), hunkIndex));
        // Without context a hunk that only adds lines names the old line it follows.
        copyOldLinesUpTo(hunk->old_lines > 0 ? std::size_t(hunk->old_start - 1) : std::size_t(hunk->old_start));
        for (std::size_t lineIndex = 0; lineIndex < lineCount; ++lineIndex) {
            const git_diff_line* line = nullptr;
            GCCheck(git_patch_get_line_in_hunk(&line, patch.get(), hunkIndex, lineIndex));
            if (line->origin == GIT_DIFF_LINE_DELETION) {
                const bool taken = apply(GCLineDiffChange::deleted, line->old_lineno, std::nullopt);
                if (!taken && cursor < oldLines.size())
                    append(oldLines[cursor]);
                ++cursor;
                ++(taken ? merge.appliedChanges : merge.skippedChanges);
            } else if (line->origin == GIT_DIFF_LINE_ADDITION) {
                const bool taken = apply(GCLineDiffChange::added, std::nullopt, line->new_lineno);
                if (taken)
                    append(QByteArray(line->content, qsizetype(line->content_len)));
                ++(taken ? merge.appliedChanges : merge.skippedChanges);
            } else if (line->origin == GIT_DIFF_LINE_CONTEXT) {
                copyOldLinesUpTo(cursor + 1);
            }
        }
    }
    copyOldLinesUpTo(oldLines.size());
    return merge;
}

GCLineFilter negated(const GCLineFilter& filter)
{
    return [filter](GCLineDiffChange change, std::optional<int> oldNumber, std::optional<int> newNumber) {
        return !filter(change, oldNumber, newNumber);
    };
}

/// Refuses a path that leads through a symbolic link, so that a write lands inside the working directory.
void checkNoLinkInLeadingFolders(const QByteArray& workingDirectory, const QByteArray& path)
{
    QByteArray folder = workingDirectory;
    const QList<QByteArray> components = path.split('/');
    for (qsizetype index = 0; index + 1 < components.size(); ++index) {
        folder += components[index];
        struct stat status;
        if (lstat(folder.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            throw GCError(GIT_ERROR, QStringLiteral("“%1” lies beyond a symbolic link.").arg(displayPath(path)));
        folder += '/';
    }
}

/// Replaces the working-directory file at the path as a whole (never half written), converting the content from
/// Git's form back to the working directory's; a new file gets the mode's permissions.
void writeWorkingDirectoryFile(git_repository* repository, const QByteArray& path, const QByteArray& content, GCFileMode mode)
{
    const QByteArray workingDirectory = workingDirectoryOf(repository);
    checkNoLinkInLeadingFolders(workingDirectory, path);

    git_filter_list* rawFilters = nullptr;
    GCCheck(git_filter_list_load(&rawFilters, repository, nullptr, path.constData(), GIT_FILTER_TO_WORKTREE,
                                 GIT_FILTER_DEFAULT));
    const FilterListPointer filters(rawFilters);
    QByteArray converted = content;
    if (filters) {
        git_buf buffer = GIT_BUF_INIT;
        const int applied = git_filter_list_apply_to_buffer(&buffer, filters.get(), content.constData(), size_t(content.size()));
        converted = QByteArray(buffer.ptr, qsizetype(buffer.size));
        git_buf_dispose(&buffer);
        GCCheck(applied);
    }

    // Paths stay bytes throughout: a name that is not UTF-8 has no QString that names it.
    const QByteArray fullPath = workingDirectory + path;
    QByteArray folder = workingDirectory;
    const QList<QByteArray> components = path.split('/');
    for (qsizetype index = 0; index + 1 < components.size(); ++index) {
        folder += components[index];
        if (mkdir(folder.constData(), 0777) != 0 && errno != EEXIST)
            throw GCError(GIT_ERROR, QStringLiteral("Could not make the folder of “%1”.").arg(displayPath(path)));
        folder += '/';
    }
    // The new content goes to a file beside the old one and replaces it in one step, keeping its permissions.
    struct stat existing;
    const bool existed = lstat(fullPath.constData(), &existing) == 0;
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t permissions = existed ? (existing.st_mode & 07777)
                                       : ((mode == GCFileMode::executable ? 0777 : 0666) & ~mask);
    QByteArray temporaryPath = folder + ".quilvo-write-XXXXXX";
    const int descriptor = mkostemp(temporaryPath.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw GCError(GIT_ERROR, QStringLiteral("Could not write “%1”.").arg(displayPath(path)));
    QFile file;
    bool written = file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        && file.write(converted) == converted.size() && file.flush() && fchmod(descriptor, permissions) == 0;
    if (file.isOpen())
        file.close();
    else
        close(descriptor);
    written = written && rename(temporaryPath.constData(), fullPath.constData()) == 0;
    if (!written) {
        unlink(temporaryPath.constData());
        throw GCError(GIT_ERROR, QStringLiteral("Could not write “%1”.").arg(displayPath(path)));
    }
}

} // namespace

// ---- Files ----

void GCAddFilesToIndex(const GCRepository& repository, const QList<QByteArray>& paths)
{
    if (paths.isEmpty())
        return;
    repository.updateRepositoryIndex([&](const GCIndex& index) {
        for (const QByteArray& path : paths)
            repository.addFileInWorkingDirectory(path, index);
    });
}

void GCRemoveFilesFromIndex(const GCRepository& repository, const QList<QByteArray>& paths)
{
    if (paths.isEmpty())
        return;
    repository.updateRepositoryIndex([&](const GCIndex& index) {
        for (const QByteArray& path : paths)
            repository.removeEntry(path, index, false);
    });
}

void GCResetFilesInIndexToHEAD(const GCRepository& repository, const QList<QByteArray>& paths)
{
    if (paths.isEmpty())
        return;
    const GCTreeHandle head = headTree(repository.handle());
    repository.updateRepositoryIndex([&](const GCIndex& index) {
        for (const QByteArray& path : paths) {
            checkedPath(path);
            const std::optional<GCIndexFile> file = head ? treeFile(head.get(), path) : std::nullopt;
            if (!file) {
                repository.removeEntry(path, index, false);
                continue;
            }
            // An entry that already matches keeps its stat data, so Git need not read the file again.
            const std::optional<GCIndexFile> current = index.fileAtPath(path);
            if (!current || current->SHA1 != file->SHA1 || current->mode != file->mode)
                repository.addFileEntry(*file, index);
        }
    });
}

void GCCheckoutFilesFromIndex(const GCRepository& repository, const QList<QByteArray>& paths)
{
    if (paths.isEmpty())
        return;
    std::vector<QByteArray> ownedPaths;
    std::vector<char*> pathPointers;
    for (const QByteArray& path : paths) {
        checkRelativePath(path);
        ownedPaths.push_back(path);
    }
    for (QByteArray& path : ownedPaths)
        pathPointers.push_back(path.data());
    // The kept index: checking out reads the handle's index anyway, and one read of a large index is enough.
    const GCIndex index = repository.keptRepositoryIndex();
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH | GIT_CHECKOUT_DONT_UPDATE_INDEX;
    options.paths.strings = pathPointers.data();
    options.paths.count = pathPointers.size();
    GCCheck(git_checkout_index(repository.handle(), index.handle(), &options));
}

void GCAddSubmoduleToRepositoryIndex(const GCRepository& repository, const QString& name)
{
    git_submodule* rawSubmodule = nullptr;
    GCCheck(git_submodule_lookup(&rawSubmodule, repository.handle(), name.toUtf8().constData()));
    const std::unique_ptr<git_submodule, GCFree<git_submodule, git_submodule_free>> submodule(rawSubmodule);
    const QByteArray path(git_submodule_path(submodule.get()));
    // Its HEAD is read as the working directory's snapshot reads it, so what is staged is the commit shown.
    const GCSubmoduleCheckout checkout = GCSubmoduleCheckout::read((workingDirectoryOf(repository.handle()) + path).toStdString());
    if (!checkout.commit)
        throw GCError(GIT_ERROR, QStringLiteral("The submodule “%1” has no checked-out commit.").arg(name));
    repository.updateRepositoryIndex([&](const GCIndex& index) {
        repository.addFileEntry({path, GCFileMode::commit, GCOIDToString(*checkout.commit), {}}, index);
    });
}

void GCAddFileWithContents(const GCRepository& repository, const QByteArray& path, const QByteArray& contents,
                           GCFileMode mode, const GCIndex& index)
{
    repository.addFileEntry({path, mode, repository.createBlobWithData(contents), {}}, index);
}

// ---- Lines ----

void GCAddLinesInWorkingDirectoryFile(const GCRepository& repository, const QByteArray& path, const GCIndex& index,
                                      const GCLineFilter& filter)
{
    checkRelativePath(path);
    const std::optional<WorkingDirectoryFile> staged = indexFile(repository, index, path);
    const std::optional<WorkingDirectoryFile> working = readWorkingDirectoryFile(repository.handle(), path);
    const LineMerge merge = mergeLines(staged ? staged->content : QByteArray(), working ? working->content : QByteArray(),
                                       path, filter);
    if (merge.appliedChanges == 0)
        return;
    // Every change taken stages the working directory's state, a deleted file included.
    if (merge.skippedChanges == 0 && !working) {
        repository.removeEntry(path, index, false);
        return;
    }
    GCAddFileWithContents(repository, path, merge.content, staged ? staged->mode : working->mode, index);
}

void GCResetLinesInFile(const GCRepository& repository, const QByteArray& path, const GCIndex& index,
                        const std::optional<GCCommit>& commit, const GCLineFilter& filter)
{
    checkRelativePath(path);
    std::optional<GCIndexFile> committed;
    if (commit) {
        git_tree* rawTree = nullptr;
        GCCheck(git_commit_tree(&rawTree, commit->handle()));
        committed = treeFile(GCTreeHandle(rawTree).get(), path);
        if (committed)
            checkNotSubmodule(committed->mode, path);
    }
    const std::optional<WorkingDirectoryFile> staged = indexFile(repository, index, path);
    const QByteArray committedContent = committed ? repository.exportBlobWithSHA1(committed->SHA1) : QByteArray();
    // The taken changes are undone: the commit's text gets back the changes that are not taken.
    const LineMerge merge = mergeLines(committedContent, staged ? staged->content : QByteArray(), path, negated(filter));
    if (merge.skippedChanges == 0)
        return;
    if (merge.appliedChanges == 0 && !committed) {
        repository.removeEntry(path, index, false);
        return;
    }
    GCAddFileWithContents(repository, path, merge.content, staged ? staged->mode : committed->mode, index);
}

void GCCheckoutLinesFromFileFromIndex(const GCRepository& repository, const QByteArray& path, const GCLineFilter& filter)
{
    GCCheckoutLinesFromFileFromIndex(repository, path, repository.keptRepositoryIndex(), filter);
}

void GCCheckoutLinesFromFileFromIndex(const GCRepository& repository, const QByteArray& path, const GCIndex& index,
                                      const GCLineFilter& filter)
{
    checkRelativePath(path);
    const std::optional<WorkingDirectoryFile> staged = indexFile(repository, index, path);
    const std::optional<WorkingDirectoryFile> working = readWorkingDirectoryFile(repository.handle(), path);
    if ((working && working->mode == GCFileMode::link) || (staged && staged->mode == GCFileMode::link))
        throw GCError(GIT_ERROR, QStringLiteral("The lines of the link “%1” cannot be discarded.").arg(displayPath(path)));
    const LineMerge merge = mergeLines(staged ? staged->content : QByteArray(), working ? working->content : QByteArray(),
                                       path, negated(filter));
    if (merge.skippedChanges == 0)
        return;
    writeWorkingDirectoryFile(repository.handle(), path, merge.content,
                              working ? working->mode : staged ? staged->mode : GCFileMode::blob);
}
