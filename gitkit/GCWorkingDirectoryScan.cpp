#include "gitkit/GCWorkingDirectoryScan.h"

#include "gitkit/GCError.h"

#include <git2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_set>
#include <vector>

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};
using IndexHandle = std::unique_ptr<git_index, Deleter<git_index, git_index_free>>;
using StatusListHandle = std::unique_ptr<git_status_list, Deleter<git_status_list, git_status_list_free>>;
using ConfigHandle = std::unique_ptr<git_config, Deleter<git_config, git_config_free>>;

bool trustsFileModes(git_repository* repository)
{
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repository) < 0)
        return true;
    ConfigHandle config(raw);
    int value = 1;
    if (git_config_get_bool(&value, config.get(), "core.filemode") < 0)
        return true;
    return value != 0;
}

std::string workingDirectory(git_repository* repository)
{
    const char* path = git_repository_workdir(repository);
    if (!path)
        throw GCError(GIT_EBAREREPO, QStringLiteral("The repository has no working directory."));
    return path;  // ends in "/"
}

// Collects every folder that leads to a file, so that the watcher sees files appear in it.
struct FolderCollector {
    std::set<std::string> folders;
    std::string lastFolder = std::string(1, '\0');

    void add(const std::string& path)
    {
        const std::size_t last = path.rfind('/');
        if (last == std::string::npos)
            return;
        // Index order keeps the files of one folder together, so most paths repeat the last folder.
        if (lastFolder.size() == last && path.compare(0, last, lastFolder) == 0)
            return;
        lastFolder = path.substr(0, last);
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
    }
};

}

bool GCStatMatchesEntry(const struct stat& status, const git_index_entry& entry, std::int64_t recordedAt)
{
    if (GCEntryModeForStat(status) != entry.mode)
        return false;
    if (static_cast<std::uint32_t>(status.st_size) != entry.file_size || static_cast<std::uint32_t>(status.st_ino) != entry.ino)
        return false;
    if (static_cast<std::int32_t>(status.st_mtim.tv_sec) != entry.mtime.seconds
        || static_cast<std::int32_t>(status.st_ctim.tv_sec) != entry.ctime.seconds)
        return false;
    // Nanoseconds only count when both sides know them (git may be built without them).
    if (entry.mtime.nanoseconds != 0 && static_cast<std::uint32_t>(status.st_mtim.tv_nsec) != entry.mtime.nanoseconds)
        return false;
    if (entry.ctime.nanoseconds != 0 && static_cast<std::uint32_t>(status.st_ctim.tv_nsec) != entry.ctime.nanoseconds)
        return false;
    // A file changed in the same second as it was recorded may change again unseen by its timestamps.
    return static_cast<std::int64_t>(entry.mtime.seconds) + 1 < recordedAt;
}

void GCFillEntryStat(git_index_entry& entry, const struct stat& status)
{
    entry.ctime.seconds = static_cast<std::int32_t>(status.st_ctim.tv_sec);
    entry.ctime.nanoseconds = static_cast<std::uint32_t>(status.st_ctim.tv_nsec);
    entry.mtime.seconds = static_cast<std::int32_t>(status.st_mtim.tv_sec);
    entry.mtime.nanoseconds = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
    entry.dev = static_cast<std::uint32_t>(status.st_dev);
    entry.ino = static_cast<std::uint32_t>(status.st_ino);
    entry.uid = static_cast<std::uint32_t>(status.st_uid);
    entry.gid = static_cast<std::uint32_t>(status.st_gid);
    entry.file_size = static_cast<std::uint32_t>(status.st_size);
}

std::uint32_t GCEntryModeForStat(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return GIT_FILEMODE_LINK;
    if (S_ISREG(status.st_mode))
        return (status.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    return 0;
}

void GCHashWorkingDirectoryFile(git_repository* repository, const std::string& relativePath, const struct stat& status,
    bool write, git_oid* id)
{
    if (write) {
        GCCheck(git_blob_create_from_workdir(id, repository, relativePath.c_str()));
        return;
    }
    const std::string absolutePath = workingDirectory(repository) + relativePath;
    if (S_ISLNK(status.st_mode)) {
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = readlink(absolutePath.c_str(), target.data(), target.size());
        if (length < 0)
            throw GCError(GIT_ERROR, QStringLiteral("Couldn't read the link %1.").arg(QString::fromStdString(relativePath)));
        GCCheck(git_odb_hash(id, target.data(), static_cast<std::size_t>(length), GIT_OBJECT_BLOB));
        return;
    }
    GCCheck(git_repository_hashfile(id, repository, absolutePath.c_str(), GIT_OBJECT_BLOB, relativePath.c_str()));
}

GCWorkingDirectoryScan scanWorkingDirectory(git_repository* repository, const GCWorkingDirectoryScan* previous)
{
    const std::string root = workingDirectory(repository);
    GCWorkingDirectoryScan scan;
    scan.startedAt = static_cast<std::int64_t>(std::time(nullptr));
    const bool fileModes = trustsFileModes(repository);
    // Taken before the status reads the index: a change made meanwhile makes the next look start afresh.
    struct stat indexStatus;
    if (stat((std::string(git_repository_path(repository)) + "index").c_str(), &indexStatus) == 0) {
        scan.repositoryIndexStamp = {static_cast<std::int64_t>(indexStatus.st_mtim.tv_sec), static_cast<std::int64_t>(indexStatus.st_mtim.tv_nsec),
            static_cast<std::int64_t>(indexStatus.st_size), static_cast<std::int64_t>(indexStatus.st_ino)};
    }

    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS | GIT_STATUS_OPT_INCLUDE_IGNORED
        | GIT_STATUS_OPT_EXCLUDE_SUBMODULES | GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    git_status_list* rawStatus = nullptr;
    GCCheck(git_status_list_new(&rawStatus, repository, &options));
    StatusListHandle status(rawStatus);

    // Paths whose file differs from the repository index (or is not in it) get a look of their own.
    std::unordered_set<std::string> differing;
    std::unordered_set<std::string> deleted;
    FolderCollector folders;
    const std::size_t count = git_status_list_entrycount(status.get());
    for (std::size_t position = 0; position < count; ++position) {
        const git_status_entry* entry = git_status_byindex(status.get(), position);
        const git_diff_delta* delta = entry->index_to_workdir;
        if (!delta)
            continue;
        const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
        if (entry->status & GIT_STATUS_IGNORED) {
            scan.ignoredPaths.append(QString::fromUtf8(path));
            continue;
        }
        if (entry->status & GIT_STATUS_WT_DELETED) {
            deleted.insert(path);
            continue;
        }
        if (entry->status & (GIT_STATUS_WT_NEW | GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_CONFLICTED
                                | GIT_STATUS_WT_UNREADABLE))
            differing.insert(path);
    }

    git_index* rawRepositoryIndex = nullptr;
    GCCheck(git_repository_index(&rawRepositoryIndex, repository));
    IndexHandle repositoryIndex(rawRepositoryIndex);
    git_index* rawSnapshot = nullptr;
    GCCheck(git_index_new(&rawSnapshot));
    scan.index = std::shared_ptr<git_index>(rawSnapshot, git_index_free);

    // Entries are gathered first and added in path order: an index keeps its entries sorted, so adding them
    // out of order would move the entries after each one.
    std::vector<git_index_entry> entries;
    const std::size_t indexCount = git_index_entrycount(repositoryIndex.get());
    entries.reserve(indexCount + differing.size());
    for (std::size_t position = 0; position < indexCount; ++position) {
        const git_index_entry* entry = git_index_get_byindex(repositoryIndex.get(), position);
        if (GIT_INDEX_ENTRY_STAGE(entry) != 0)
            continue;
        const std::string path = entry->path;
        if (deleted.count(path))
            continue;
        if ((entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) || differing.count(path)) {
            differing.insert(path);
            continue;
        }
        git_index_entry copy = *entry;
        copy.flags_extended &= ~GIT_INDEX_ENTRY_UPTODATE;
        entries.push_back(copy);
    }

    scan.deletedPaths.assign(deleted.begin(), deleted.end());
    std::sort(scan.deletedPaths.begin(), scan.deletedPaths.end());
    scan.lookedAtPaths.assign(differing.begin(), differing.end());
    std::sort(scan.lookedAtPaths.begin(), scan.lookedAtPaths.end());
    // The previous index still holds exactly this content when the repository index, the deleted, ignored and
    // looked-at paths are all as they were and every looked-at file is one the previous look trusted.
    bool unchanged = previous && previous->index && !scan.repositoryIndexStamp.empty()
        && previous->repositoryIndexStamp == scan.repositoryIndexStamp && previous->deletedPaths == scan.deletedPaths
        && previous->lookedAtPaths == scan.lookedAtPaths && previous->ignoredPaths == scan.ignoredPaths;

    for (const std::string& path : scan.lookedAtPaths) {
        const git_index_entry* known = previous && previous->index
            ? git_index_get_bypath(previous->index.get(), path.c_str(), 0)
            : nullptr;
        struct stat fileStatus;
        if (lstat((root + path).c_str(), &fileStatus) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                unchanged = unchanged && !known;
                continue;  // gone since the status was taken
            }
            throw GCError(GIT_ERROR, QStringLiteral("Couldn't read the file %1.").arg(QString::fromStdString(path)));
        }
        std::uint32_t mode = GCEntryModeForStat(fileStatus);
        if (mode == 0) {
            unchanged = unchanged && !known;
            continue;  // a nested repository or another kind of entry that is not a file
        }
        git_index_entry entry {};
        entry.path = path.c_str();
        const git_index_entry* tracked = git_index_get_bypath(repositoryIndex.get(), path.c_str(), 0);
        if (!fileModes && mode != GIT_FILEMODE_LINK)
            mode = (tracked && tracked->mode == GIT_FILEMODE_BLOB_EXECUTABLE) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
        entry.mode = mode;
        if (known && known->mode == mode && GCStatMatchesEntry(fileStatus, *known, previous->startedAt)) {
            entry.id = known->id;
        } else {
            unchanged = false;
            GCHashWorkingDirectoryFile(repository, path, fileStatus, true, &entry.id);
        }
        GCFillEntryStat(entry, fileStatus);
        entries.push_back(entry);
    }

    if (unchanged) {
        scan.index = previous->index;
        scan.folders = previous->folders;
        scan.startedAt = previous->startedAt;  // its entries' stat data was recorded then
        return scan;
    }

    std::sort(entries.begin(), entries.end(),
        [](const git_index_entry& one, const git_index_entry& other) { return std::strcmp(one.path, other.path) < 0; });
    for (const git_index_entry& entry : entries) {
        GCCheck(git_index_add(scan.index.get(), &entry));
        folders.add(entry.path);
    }

    scan.folders.reserve(static_cast<qsizetype>(folders.folders.size()));
    for (const std::string& folder : folders.folders)
        scan.folders.append(QString::fromStdString(folder));
    return scan;
}
