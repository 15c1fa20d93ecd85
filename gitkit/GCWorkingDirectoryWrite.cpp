/*
 * Brings the files on disk and the repository's index file to a wanted state. A write takes
 * "index.lock", plans every deletion and write while only reading the disk, stores the blobs
 * involved, builds the new index under a temporary name, then deletes, writes and finally renames
 * the index into place. Planning fills the sets and the list that applying works through, and
 * deletions are planned first because the checks of the writes ask what will be gone by then. The
 * index comes last because it records the stat data of the files just written. A check without a
 * write runs the same planning and stops there.
 */
#include "gitkit/GCWorkingDirectoryWrite.h"

#include "gitkit/GCError.h"
#include "gitkit/GCFailureInjection.h"
#include "gitkit/GCFileDescriptor.h"
#include "gitkit/GCWorkingDirectoryObjects.h"

#include <git2.h>
#include <git2/sys/index.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// The free function is part of the type, so the deleter carries no state and a handle cannot be
// given the wrong function. std::unique_ptr does not call it for a null pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};
using IndexHandle = std::unique_ptr<git_index, Deleter<git_index, git_index_free>>;
using BlobHandle = std::unique_ptr<git_blob, Deleter<git_blob, git_blob_free>>;
using OdbHandle = std::unique_ptr<git_odb, Deleter<git_odb, git_odb_free>>;

[[noreturn]] void fail(const QString& message, int code = GIT_ERROR)
{
    throw GCError(code, message);
}

QString quoted(const QByteArray& path)
{
    return QStringLiteral("“%1”").arg(QString::fromUtf8(path));
}

// The default argument reads errno at each call, before the body runs, so formatting the message
// cannot change the reason it reports. A caller that found the failure without a system call
// passes its own number, as checkSafe() does.
[[noreturn]] void failWithSystemError(const QString& action, const QByteArray& path, int error = errno)
{
    fail(QStringLiteral("Couldn't %1 %2: %3.").arg(action, quoted(path), QString::fromLocal8Bit(std::strerror(error))));
}

// A file the write may not destroy stands where the write must change something: the user can move it.
[[noreturn]] void failUntrackedInTheWay(const QByteArray& path)
{
    fail(QStringLiteral("The untracked file %1 is in the way: move or delete it, then try again.").arg(quoted(path)));
}

// A path without a slash comes back whole: lastIndexOf() gives -1, so the text is taken from
// position 0. "a/b.txt" has its slash at 1 and gives "b.txt".
QByteArray lastComponent(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// "a/b/c" gives "a/b". A path at the top gives an empty one, which absolute() turns into the root
// of the working directory.
QByteArray parentFolder(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

// Serves both the files to write and the entries of the stage. A folder's mode is refused: folders
// come into being through the paths of the files in them.
bool isWritableMode(std::uint32_t mode)
{
    return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE || mode == GIT_FILEMODE_LINK || mode == GIT_FILEMODE_COMMIT;
}

enum class DiskKind { absent, file, link, folder, other };

// lstat() describes a link itself, so a link to a folder is a link here and never a folder. A
// failed lstat() counts as absent, which includes a path whose leading part is a plain file.
// `status` may be read only when the result is not absent.
DiskKind diskKind(const std::string& absolutePath, struct stat* status)
{
    if (lstat(absolutePath.c_str(), status) != 0)
        return DiskKind::absent;
    if (S_ISLNK(status->st_mode))
        return DiskKind::link;
    if (S_ISREG(status->st_mode))
        return DiskKind::file;
    if (S_ISDIR(status->st_mode))
        return DiskKind::folder;
    return DiskKind::other;
}

// "a/b/c.txt" gives "a" and "a/b", and a path at the top gives none. The outermost comes first,
// and callers rely on it: the checks stop at the first obstacle, and openParent() goes down one
// folder at a time.
QList<QByteArray> leadingFolders(const QByteArray& path)
{
    QList<QByteArray> folders;
    for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1))
        folders.append(path.left(slash));
    return folders;
}

// One file (or submodule folder) to put in place once the deletions are done.
struct PlannedWrite {
    QByteArray path;
    std::uint32_t mode = 0;
    git_oid id {};
    std::optional<QByteArray> content;  // conflict markers; otherwise the blob's content is read when writing
    bool inPlace = false;                 // overwrites the file that stands there instead of making a new one
};

// plan() must come before apply(): it only reads the disk and fills the collections below, and
// apply() acts on them without asking again whether a file may go. The snapshot, the wanted index
// and the captured paths are held by reference, so they must outlive the writer.
class Writer {
public:
    // The repository must have a working directory: m_root is built straight from
    // git_repository_workdir(), which gives null for a bare one. Both functions that make a writer
    // test that first.
    Writer(git_repository* repository, const GCWorkingDirectoryScan& snapshot, const GCIndex& workingDirectory,
        const QSet<QByteArray>& capturedPaths)
        : m_repository(repository)
        , m_snapshot(snapshot)
        , m_workingDirectory(workingDirectory)
        , m_capturedPaths(capturedPaths)
        , m_root(git_repository_workdir(repository))
    {
        git_odb* odb = nullptr;
        GCCheck(git_repository_odb(&odb, repository));
        m_odb.reset(odb);
    }

    void plan(const GCWorkingDirectoryChanges& changes);
    void apply();
    const std::map<QByteArray, struct stat>& writtenFiles() const { return m_written; }

private:
    // libgit2 ends the working directory's path with a slash, so the relative path is simply
    // appended.
    std::string absolute(const QByteArray& path) const { return m_root + path.toStdString(); }
    void checkSafe(const QByteArray& path) const;
    bool isTracked(const QByteArray& path);
    void checkNotUntracked(const QByteArray& path);
    void checkTargetConsistency() const;
    void checkAccess(const QByteArray& path, int access, const QString& action, const QByteArray& changed) const;
    void checkPermissions() const;
    GCFileDescriptor openParent(const QByteArray& path, bool create) const;
    void removeFolderTree(int parent, const QByteArray& folder);
    bool isUnchangedSinceSnapshot(const QByteArray& path, const struct stat& status) const;
    void planDeletion(const QByteArray& path);
    void planWrite(PlannedWrite write);
    void planConflict(const GCIndexConflict& conflict, bool plain);
    void planSide(const QByteArray& path, int stage);
    void checkFolderEmptiedByDeletions(const QByteArray& folder);
    void pruneEmptyParents(const QByteArray& path);
    void put(const PlannedWrite& write);

    git_repository* m_repository;
    const GCWorkingDirectoryScan& m_snapshot;
    const GCIndex& m_workingDirectory;
    const QSet<QByteArray>& m_capturedPaths;
    IndexHandle m_repositoryIndex;  // read when first needed
    std::string m_root;
    OdbHandle m_odb;
    std::set<QByteArray> m_deletions;            // files and links to remove
    std::set<QByteArray> m_foldersToEmpty;       // folders where a file will stand
    std::vector<PlannedWrite> m_writes;
    // Stat data taken right after each file or link was written, by path, for the new index. A
    // submodule's folder gets no entry.
    std::map<QByteArray, struct stat> m_written;
};

void Writer::checkSafe(const QByteArray& path) const
{
    if (!GCIsSafeWorkingDirectoryPath(path))
        fail(QStringLiteral("Refusing the unsafe path %1.").arg(quoted(path)));
    // Lengths are in bytes. PATH_MAX counts the closing null, so reaching it is already too long:
    // with a limit of 4096 and a root of 3 bytes, a path of 4092 passes and one of 4093 does not.
    // NAME_MAX leaves the null out, hence the plain comparison for components.
    bool tooLong = m_root.size() + size_t(path.size()) >= PATH_MAX;
    for (const QByteArray& component : path.split('/'))
        tooLong = tooLong || component.size() > NAME_MAX;
    if (tooLong)
        failWithSystemError(QStringLiteral("write"), path, ENAMETOOLONG);
}

// Asks the index file as it stood at the first call; the loaded index is then kept for the
// writer's whole life. git_index_find() matches a path at any stage, so a file in conflict counts
// as tracked too.
bool Writer::isTracked(const QByteArray& path)
{
    if (!m_repositoryIndex) {
        git_index* index = nullptr;
        GCCheck(git_index_open(&index, (std::string(git_repository_path(m_repository)) + "index").c_str()));
        m_repositoryIndex.reset(index);
    }
    size_t position = 0;
    return git_index_find(&position, m_repositoryIndex.get(), path.constData()) == 0;
}

// Git never destroys a file it does not track; only the caller knows whether it kept that file's content.
void Writer::checkNotUntracked(const QByteArray& path)
{
    if (!m_capturedPaths.contains(path) && !isTracked(path))
        failUntrackedInTheWay(path);
}

// Compares from cheap to dear: the entry, the mode, the stat data, and the content's hash last.
// Stat data that differs does not yet mean a change: a file that was only touched still passes on
// its hash. A path the snapshot does not hold at stage 0 counts as changed.
bool Writer::isUnchangedSinceSnapshot(const QByteArray& path, const struct stat& status) const
{
    const git_index_entry* entry = git_index_get_bypath(m_snapshot.index.get(), path.constData(), 0);
    if (!entry)
        return false;
    const std::uint32_t mode = GCEntryModeForStat(status);
    if (mode != entry->mode)
        return false;
    if (GCStatMatchesEntry(status, *entry, m_snapshot.startedAt))
        return true;
    git_oid id;
    GCHashWorkingDirectoryFile(m_repository, path.toStdString(), status, &id);
    return git_oid_equal(&id, &entry->id);
}

// Adds the path to m_deletions, or returns quietly when nothing has to be removed. What stands
// there must still be what the snapshot saw, and must be tracked or captured, or the whole write
// is refused.
void Writer::planDeletion(const QByteArray& path)
{
    checkSafe(path);
    for (const QByteArray& folder : leadingFolders(path)) {
        struct stat status;
        const DiskKind kind = diskKind(absolute(folder), &status);
        if (kind == DiskKind::folder)
            continue;
        // A link that is itself due to be deleted has taken the place of the folder the path was
        // in, so nothing beneath it is touched. This sees only deletions planned so far: the link
        // has to come before the paths beneath it.
        if (kind == DiskKind::link && !m_deletions.count(folder))
            fail(QStringLiteral("Refusing to delete %1 through a symbolic link.").arg(quoted(path)));
        return;  // nothing of ours stands at the path
    }
    const git_index_entry* known = git_index_get_bypath(m_snapshot.index.get(), path.constData(), 0);
    if (known && known->mode == GIT_FILEMODE_COMMIT)
        return;  // a submodule's folder holds a repository of its own: never deleted
    struct stat status;
    const DiskKind kind = diskKind(absolute(path), &status);
    if (kind == DiskKind::absent)
        return;
    if ((kind != DiskKind::file && kind != DiskKind::link) || !isUnchangedSinceSnapshot(path, status))
        fail(QStringLiteral("The file %1 changed since the working directory was last read.").arg(quoted(path)));
    // Being in the snapshot does not make a file tracked, so the repository's index is asked as
    // well.
    checkNotUntracked(path);
    m_deletions.insert(path);
}

// A folder may give way to a file only if every file in it is already planned for deletion. With
// "a/x" planned, "a" passes even if it also holds an empty "a/b", but a further "a/notes" refuses
// the write. A repository inside the folder refuses it too, as checkSafe() keeps paths through
// ".git" out of m_deletions.
void Writer::checkFolderEmptiedByDeletions(const QByteArray& folder)
{
    DIR* directory = opendir(absolute(folder).c_str());
    if (!directory)
        failWithSystemError(QStringLiteral("read the folder"), folder);
    std::vector<QByteArray> children;
    while (const dirent* child = readdir(directory)) {
        if (std::strcmp(child->d_name, ".") != 0 && std::strcmp(child->d_name, "..") != 0)
            children.push_back(folder + '/' + child->d_name);
    }
    // The names are gathered and the folder closed before going deeper, so only one folder is open
    // at a time, however deep the tree.
    closedir(directory);
    for (const QByteArray& child : children) {
        struct stat status;
        const DiskKind kind = diskKind(absolute(child), &status);
        if (kind == DiskKind::folder)
            checkFolderEmptiedByDeletions(child);
        else if (!m_deletions.count(child))
            failUntrackedInTheWay(child);
    }
}

// Checks one write against the disk as it will be after the planned deletions, then queues it. The
// write is taken by value because the choice of rewriting in place is recorded in it here.
void Writer::planWrite(PlannedWrite write)
{
    checkSafe(write.path);
    if (!isWritableMode(write.mode))
        fail(QStringLiteral("The entry %1 has the file mode %2, which Git does not know.").arg(quoted(write.path), QString::number(write.mode, 8)));
    for (const QByteArray& folder : leadingFolders(write.path)) {
        struct stat status;
        const DiskKind kind = diskKind(absolute(folder), &status);
        // Nothing can stand below a missing folder, so there is no more to check; openParent()
        // makes the missing ones later.
        if (kind == DiskKind::absent)
            break;
        if (kind == DiskKind::folder)
            continue;
        if (m_deletions.count(folder))
            break;  // removed before the writes, then made a folder
        if (kind == DiskKind::link)
            fail(QStringLiteral("Refusing to write %1 through a symbolic link.").arg(quoted(write.path)));
        fail(QStringLiteral("Refusing to write %1: %2 is in the way.").arg(quoted(write.path), quoted(folder)));
    }
    struct stat status;
    const DiskKind kind = diskKind(absolute(write.path), &status);
    const bool submodule = write.mode == GIT_FILEMODE_COMMIT;
    if (kind == DiskKind::folder) {
        // A submodule keeps the folder that is there with all its content. Any other entry needs
        // the folder gone first.
        if (!submodule) {
            checkFolderEmptiedByDeletions(write.path);
            m_foldersToEmpty.insert(write.path);
        }
    } else if (kind != DiskKind::absent && !m_deletions.count(write.path)) {
        if ((kind != DiskKind::file && kind != DiskKind::link) || !isUnchangedSinceSnapshot(write.path, status))
            fail(QStringLiteral("The file %1 changed since the working directory was last read.").arg(quoted(write.path)));
        checkNotUntracked(write.path);
        // A file of its own (no other hard link) is rewritten in place, which spares making a new inode;
        // anything else is removed first.
        write.inPlace = kind == DiskKind::file && status.st_nlink == 1
            && (write.mode == GIT_FILEMODE_BLOB || write.mode == GIT_FILEMODE_BLOB_EXECUTABLE);
        // New files and links are made only where nothing stands, so the old one has to go first.
        // That covers links, files with several hard links, and a file that becomes a link or a
        // submodule's folder.
        if (!write.inPlace)
            m_deletions.insert(write.path);
    }
    // Merged content is already in memory, and a submodule's id names a commit of another
    // repository, so only the remaining writes need their object here. Asking now keeps a missing
    // object from stopping the write half way.
    if (!submodule && !write.content && !git_odb_exists(m_odb.get(), &write.id))
        fail(QStringLiteral("The object of %1 is missing.").arg(quoted(write.path)), GIT_ENOTFOUND);
    m_writes.push_back(std::move(write));
}

// Stage 2 is our side of a conflict and stage 3 theirs. A side that deleted the file has no entry,
// and then nothing is planned for it.
void Writer::planSide(const QByteArray& path, int stage)
{
    const git_index_entry* entry = git_index_get_bypath(m_workingDirectory.handle(), path.constData(), stage);
    if (!entry)
        return;
    PlannedWrite write;
    write.path = path;
    write.mode = entry->mode;
    write.id = entry->id;
    planWrite(std::move(write));
}

// A conflict becomes the file the user resolves: both sides merged with markers where they share a path,
// else each side at its own path.
void Writer::planConflict(const GCIndexConflict& conflict, bool plain)
{
    const bool sharedPath = conflict.ourPath && conflict.theirPath && *conflict.ourPath == *conflict.theirPath;
    if (!sharedPath) {
        if (conflict.ourPath)
            planSide(*conflict.ourPath, 2);
        if (conflict.theirPath)
            planSide(*conflict.theirPath, 3);
        return;
    }
    const QByteArray path = *conflict.ourPath;
    git_index* index = m_workingDirectory.handle();
    // Without `plain`, the entry at stage 1 serves as the ancestor only if the conflict names this
    // same path as its ancestor's. Otherwise the two sides are merged without one.
    const git_index_entry* ancestor = plain || conflict.ancestorPath == path
        ? git_index_get_bypath(index, path.constData(), 1)
        : nullptr;
    const git_index_entry* ours = git_index_get_bypath(index, path.constData(), 2);
    const git_index_entry* theirs = git_index_get_bypath(index, path.constData(), 3);
    if (!ours || !theirs)
        return;
    git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
    options.our_label = "ours";
    options.their_label = "theirs";
    git_merge_file_result result {};
    // Both ways out free the result, which libgit2 allocated; the content is copied into the write
    // before that.
    if (git_merge_file_from_index(&result, m_repository, ancestor, ours, theirs, &options) < 0 || !result.ptr) {
        git_merge_file_result_free(&result);
        planSide(path, 2);  // sides that cannot be merged as text (links, submodules): ours stands
        return;
    }
    PlannedWrite write;
    write.path = path;
    // When the merge settles on no mode, the file keeps that of our side.
    write.mode = result.mode ? result.mode : ours->mode;
    write.content = QByteArray(result.ptr, static_cast<qsizetype>(result.len));
    git_merge_file_result_free(&result);
    planWrite(std::move(write));
}

// Turns the lists of changed paths into deletions and writes. The deletions must all be planned
// before the first write, because planWrite() accepts an obstacle only if it is already among
// them. The checks at the end need the complete plan, so they stay last.
void Writer::plan(const GCWorkingDirectoryChanges& changes)
{
    for (const QByteArray& path : changes.pathsToDelete)
        planDeletion(path);
    const QList<GCIndexConflict> conflicts = m_workingDirectory.conflicts();
    for (const QByteArray& path : changes.pathsToWrite) {
        if (const auto file = m_workingDirectory.fileAtPath(path)) {
            PlannedWrite write;
            write.path = path;
            write.mode = git_index_get_bypath(m_workingDirectory.handle(), path.constData(), 0)->mode;
            write.id = git_index_get_bypath(m_workingDirectory.handle(), path.constData(), 0)->id;
            planWrite(std::move(write));
            continue;
        }
        const auto conflict = std::find_if(conflicts.begin(), conflicts.end(),
            [&](const GCIndexConflict& candidate) { return candidate.touchesPath(path); });
        if (conflict != conflicts.end())
            planConflict(*conflict, !conflict->isRenameConflict());
        else
            checkSafe(path);  // neither a file nor a conflict: nothing to write
    }
    std::set<QByteArray> otherPaths(changes.otherConflictPaths.begin(), changes.otherConflictPaths.end());
    for (const QByteArray& path : otherPaths)
        checkSafe(path);
    // Going through the conflicts rather than the paths plans each conflict once here, even when
    // both of its paths are listed: one with "a" as our path and "b" as theirs gives a single call
    // for the two.
    for (const GCIndexConflict& conflict : conflicts) {
        if (!(conflict.ourPath && otherPaths.count(*conflict.ourPath)) && !(conflict.theirPath && otherPaths.count(*conflict.theirPath)))
            continue;
        planConflict(conflict, false);
    }
    // The order of writing then depends on the paths alone, not on the lists they came from.
    std::sort(m_writes.begin(), m_writes.end(), [](const PlannedWrite& a, const PlannedWrite& b) { return a.path < b.path; });
    checkTargetConsistency();
    checkPermissions();
}

// A path that is both a file (or link) and a folder would have the write put files beneath a link it has just
// made, or fail half way; either way the target is refused before anything changes.
void Writer::checkTargetConsistency() const
{
    std::set<QByteArray> written;
    git_index* target = m_workingDirectory.handle();
    for (const PlannedWrite& write : m_writes) {
        size_t position = 0;
        // git_index_find() gives the first entry of a path, and entries are sorted, so a second
        // one would come right after it. Both must be at stage 0 to count: the stages of a
        // conflict share a path rightfully.
        const bool twiceInTarget = git_index_find(&position, target, write.path.constData()) == 0
            && position + 1 < git_index_entrycount(target)
            && GIT_INDEX_ENTRY_STAGE(git_index_get_byindex(target, position)) == 0
            && write.path == git_index_get_byindex(target, position + 1)->path
            && GIT_INDEX_ENTRY_STAGE(git_index_get_byindex(target, position + 1)) == 0;
        if (!written.insert(write.path).second || twiceInTarget)
            fail(QStringLiteral("Refusing a working directory that holds %1 twice.").arg(quoted(write.path)));
    }
    for (const QByteArray& path : written) {
        // The target's index is asked as well as the planned writes, because the clash may be with
        // an entry that this write leaves alone: writing "a/b" is refused if the target also holds
        // a file "a".
        for (const QByteArray& folder : leadingFolders(path)) {
            size_t position = 0;
            if (written.count(folder) || git_index_find(&position, target, folder.constData()) == 0)
                fail(QStringLiteral("Refusing a working directory that holds %1 both as a file and as a folder.").arg(quoted(folder)));
        }
        // The search starts at "a/" and not at the element after "a": "." sorts before "/", so
        // "a.txt" stands between "a" and "a/b" and would hide the clash.
        const QByteArray prefix = path + '/';
        const auto next = written.lower_bound(prefix);
        size_t position = 0;
        if ((next != written.end() && next->startsWith(prefix)) || git_index_find_prefix(&position, target, prefix.constData()) == 0)
            fail(QStringLiteral("Refusing a working directory that holds %1 both as a file and as a folder.").arg(quoted(path)));
    }
}

// AT_EACCESS tests the effective user, the one the later system calls act as. A missing path is no
// refusal and passes. `changed` is the path named in the error, since `path` is often only the
// folder around it.
void Writer::checkAccess(const QByteArray& path, int access, const QString& action, const QByteArray& changed) const
{
    if (faccessat(AT_FDCWD, absolute(path).c_str(), access, AT_EACCESS) != 0 && errno != ENOENT)
        failWithSystemError(action, changed);
}

// Whatever the file system will refuse is found now, with its own reason, rather than half way through.
void Writer::checkPermissions() const
{
    // Removing a name changes the folder that holds it, so write and search permission are needed
    // there and not on the file.
    for (const QByteArray& path : m_deletions)
        checkAccess(parentFolder(path), W_OK | X_OK, QStringLiteral("delete"), path);
    for (const QByteArray& folder : m_foldersToEmpty)
        checkAccess(parentFolder(folder), W_OK | X_OK, QStringLiteral("replace the folder"), folder);
    for (const PlannedWrite& write : m_writes) {
        // Rewriting in place leaves the folder untouched, so only the file itself must be
        // writable.
        if (write.inPlace) {
            checkAccess(write.path, W_OK, QStringLiteral("write"), write.path);
            continue;
        }
        // New files and folders are made in the deepest folder that stands and stays.
        QByteArray base;
        // For "a/b/c.txt" where only "a" stands, the base is "a", since "b" will be made in it.
        // When no leading folder stands, the base stays empty and means the root.
        for (const QByteArray& folder : leadingFolders(write.path)) {
            struct stat status;
            if (diskKind(absolute(folder), &status) != DiskKind::folder || m_foldersToEmpty.count(folder))
                break;
            base = folder;
        }
        checkAccess(base, W_OK | X_OK, QStringLiteral("write"), write.path);
    }
}

// The folder that holds `path`, reached without following a symbolic link anywhere on the way, so that nothing
// is ever written beneath a link, whether it stood there or this write made it. Missing folders are made when
// `create` is set; otherwise a missing folder gives an invalid descriptor.
GCFileDescriptor Writer::openParent(const QByteArray& path, bool create) const
{
    GCFileDescriptor folder(open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        failWithSystemError(QStringLiteral("open the working directory for"), path);
    for (const QByteArray& leading : leadingFolders(path)) {
        const QByteArray name = lastComponent(leading);
        // Making the folder is tried each time, and EEXIST is the usual answer for one that
        // stands. It also comes when a file or link has the name, which the open below then
        // refuses.
        if (create && mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
            failWithSystemError(QStringLiteral("create the folder"), leading);
        // O_NOFOLLOW guards only the last component of a path. Opening one component at a time,
        // each relative to the folder before it, extends that to the whole way down.
        GCFileDescriptor next(openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            if (errno == ENOENT && !create)
                return GCFileDescriptor();
            // Which of the two errors a link gives with these flags depends on the system, so both
            // mean that something other than a folder stands here.
            if (errno == ELOOP || errno == ENOTDIR)
                fail(QStringLiteral("Refusing to change %1: %2 is not a folder.").arg(quoted(path), quoted(leading)));
            failWithSystemError(QStringLiteral("open the folder"), leading);
        }
        folder = std::move(next);
    }
    return folder;
}

// Removes a tree of folders but no file in it: the files were deleted one by one before. A file
// that appeared since the planning keeps its folder from being empty, so the removal fails with an
// error and the file stays.
void Writer::removeFolderTree(int parent, const QByteArray& folder)
{
    const QByteArray name = lastComponent(folder);
    GCFileDescriptor opened(openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened.get() >= 0) {
        std::vector<QByteArray> children;
        // closedir() closes the descriptor it was given, so it gets a duplicate: the original is
        // still needed to look at the children and go into them.
        if (DIR* directory = fdopendir(dup(opened.get()))) {
            while (const dirent* child = readdir(directory)) {
                if (std::strcmp(child->d_name, ".") != 0 && std::strcmp(child->d_name, "..") != 0)
                    children.push_back(child->d_name);
            }
            closedir(directory);
        }
        for (const QByteArray& child : children) {
            struct stat status;
            // The child's own kind is asked for, so a link to a folder is not entered.
            if (fstatat(opened.get(), child.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
                removeFolderTree(opened.get(), folder + '/' + child);
        }
    }
    // A folder that is already gone is the wanted result and no error.
    if (unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        failWithSystemError(QStringLiteral("remove the folder"), folder);
}

// Works from the innermost folder outwards: for "a/b/c" first "a/b", then "a". rmdir() takes only
// empty folders, so no test is needed before it, and the root is not among the leading folders.
void Writer::pruneEmptyParents(const QByteArray& path)
{
    QList<QByteArray> folders = leadingFolders(path);
    std::reverse(folders.begin(), folders.end());
    for (const QByteArray& folder : folders) {
        if (rmdir(absolute(folder).c_str()) != 0)
            return;  // not empty (or already gone): its parents stay too
    }
}

// Makes one planned entry, creating missing folders on the way. It counts on apply() having
// removed whatever is not rewritten in place, since making a file or link fails where something
// stands.
void Writer::put(const PlannedWrite& write)
{
    const GCFileDescriptor folder = openParent(write.path, true);
    const QByteArray name = lastComponent(write.path);
    // Only the folder is made, for the submodule's own repository to fill. One that is already
    // there is left as it is.
    if (write.mode == GIT_FILEMODE_COMMIT) {
        if (mkdirat(folder.get(), name.constData(), 0777) != 0 && errno != EEXIST)
            failWithSystemError(QStringLiteral("create the folder"), write.path);
        return;
    }
    QByteArray content;
    if (write.content) {
        content = *write.content;
    } else {
        git_blob* rawBlob = nullptr;
        GCCheck(git_blob_lookup(&rawBlob, m_repository, &write.id));
        BlobHandle blob(rawBlob);
        // A link's blob is its target, taken byte for byte. Filters are for files: a line-ending
        // conversion could alter where the link points.
        if (write.mode == GIT_FILEMODE_LINK) {
            content = QByteArray(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                static_cast<qsizetype>(git_blob_rawsize(blob.get())));
        } else {
            git_buf filtered = GIT_BUF_INIT;
            git_blob_filter_options options = GIT_BLOB_FILTER_OPTIONS_INIT;
            // By default libgit2 hands back nothing for a binary blob, which would write the file empty.
            options.flags &= ~static_cast<uint32_t>(GIT_BLOB_FILTER_CHECK_FOR_BINARY);
            GCCheck(git_blob_filter(&filtered, blob.get(), write.path.constData(), &options));
            content = QByteArray(filtered.ptr, static_cast<qsizetype>(filtered.size));
            git_buf_dispose(&filtered);
        }
    }
    if (write.mode == GIT_FILEMODE_LINK) {
        if (symlinkat(content.constData(), folder.get(), name.constData()) != 0)
            failWithSystemError(QStringLiteral("create the link"), write.path);
    } else {
        const bool executable = write.mode == GIT_FILEMODE_BLOB_EXECUTABLE;
        int file = -1;
        if (write.inPlace) {
            // O_TRUNC empties the file as it is opened, so the old content is gone from here on.
            // O_NOFOLLOW makes the open fail if a link has taken the file's place since the
            // planning.
            file = openat(folder.get(), name.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (file < 0)
                failWithSystemError(QStringLiteral("write the file"), write.path);
            struct stat existing;
            // Only the owner's execute bit is compared, the one Git goes by, so a file that
            // already agrees keeps its exact permissions. Otherwise 0640 made executable becomes
            // 0750, because 0440 shifted by two is 0110, and 0755 made plain becomes 0644.
            if (file >= 0 && fstat(file, &existing) == 0 && ((existing.st_mode & S_IXUSR) != 0) != executable) {
                // The executable bits follow the read bits, as a new file's would under the same umask.
                const mode_t permissions = executable ? existing.st_mode | ((existing.st_mode & 0444) >> 2) : existing.st_mode & ~0111;
                if (fchmod(file, permissions & 07777) != 0) {
                    close(file);
                    failWithSystemError(QStringLiteral("change the mode of"), write.path);
                }
            }
        }
        // Skipped when the file was opened in place. O_EXCL makes the call fail if anything has
        // the name, a link included, so nothing is overwritten unnoticed. The umask takes its bits
        // off 0777 or 0666.
        if (file < 0)
            file = openat(folder.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0777 : 0666);
        if (file < 0)
            failWithSystemError(QStringLiteral("create the file"), write.path);
        qsizetype done = 0;
        // write() may take fewer bytes than offered: if 6 of 10 go through, the next pass offers
        // the remaining 4. Being interrupted by a signal only repeats the pass, and empty content
        // leaves an empty file.
        while (done < content.size()) {
            const ssize_t written = ::write(file, content.constData() + done, static_cast<size_t>(content.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                close(file);
                failWithSystemError(QStringLiteral("write the file"), write.path);
            }
            done += written;
        }
        // Some file systems report a failed write only on closing, so this result counts as much
        // as those above.
        if (close(file) != 0)
            failWithSystemError(QStringLiteral("write the file"), write.path);
    }
    // Taken after closing, when size and times are final, and without following a link, whose own
    // data belongs in the index.
    struct stat status;
    if (fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        m_written[write.path] = status;
}

// The order matters: files go first, then the folders they leave empty where a file will stand,
// then other emptied folders, and only then are new files made. A folder removed here that a later
// write needs is made again by openParent().
void Writer::apply()
{
    for (const QByteArray& path : m_deletions) {
        const GCFileDescriptor folder = openParent(path, false);
        // An invalid descriptor means that the parent folder is gone, and ENOENT that the file is;
        // either way there is nothing left to delete. Without AT_REMOVEDIR the call does not
        // remove an empty folder that has taken the file's place.
        if (folder.get() >= 0 && unlinkat(folder.get(), lastComponent(path).constData(), 0) != 0 && errno != ENOENT)
            failWithSystemError(QStringLiteral("delete"), path);
    }
    for (const QByteArray& folder : m_foldersToEmpty) {
        const GCFileDescriptor parent = openParent(folder, false);
        if (parent.get() >= 0)
            removeFolderTree(parent.get(), folder);
    }
    for (const QByteArray& path : m_deletions)
        pruneEmptyParents(path);
    GCFailureInjection::check("workingDirectory.afterDeletions");
    for (const PlannedWrite& write : m_writes)
        put(write);
}

// Holds "index.lock" from before the first change to after the new index is in place.
class IndexLock {
public:
    explicit IndexLock(std::string repositoryPath)
        : m_path(std::move(repositoryPath) + "index.lock")
    {
        // O_EXCL makes testing for the lock and taking it one step, so two writers cannot both get
        // it. The file stays empty and is closed at once, because its existence alone is the lock.
        const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0) {
            if (errno == EEXIST)
                fail(QStringLiteral("The index is locked: “%1” exists.").arg(QString::fromStdString(m_path)), GIT_ELOCKED);
            fail(QStringLiteral("Couldn't lock the index: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))), GIT_ELOCKED);
        }
        close(file);
    }
    // Runs on return and on an exception alike. When the constructor throws, it does not run, so a
    // lock that someone else holds is never removed from here.
    ~IndexLock() { unlink(m_path.c_str()); }
    // A copy would remove the lock file at its own end while the first holder still counts on it.
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

private:
    std::string m_path;
};

// The new stage, made in full before the first change so that an entry libgit2 refuses (an unsafe path, an
// unknown mode) fails the write while nothing has changed; the stat data of written files is added after.
class StageWriter {
public:
    StageWriter(git_repository* repository, const GCWorkingDirectoryScan& snapshot, const GCIndex& workingDirectory,
        const GCIndex& stage)
        : m_repositoryPath(git_repository_path(repository))
        , m_temporaryPath(m_repositoryPath + "index.quilvo-write")
        , m_workingDirectory(workingDirectory)
        , m_stage(stage)
    {
        // Only a write holding "index.lock" uses these files, so any found now were left by one that was killed.
        unlink(m_temporaryPath.c_str());
        // libgit2 locks an index it writes by adding ".lock" to its path, so a file left there
        // would make finish() fail.
        unlink((m_temporaryPath + ".lock").c_str());
        // No file stands at this path, so the index starts empty. It lies beside the real index,
        // which keeps the rename in finish() within one file system.
        git_index* rawIndex = nullptr;
        GCCheck(git_index_open(&rawIndex, m_temporaryPath.c_str()));
        m_index.reset(rawIndex);

        git_index* source = stage.handle();
        const std::size_t count = git_index_entrycount(source);
        for (std::size_t position = 0; position < count; ++position) {
            git_index_entry entry = *git_index_get_byindex(source, position);
            if (!isKnownIndexMode(entry.mode))
                fail(QStringLiteral("The stage entry %1 has the file mode %2, which Git does not know.")
                         .arg(quoted(entry.path), QString::number(entry.mode, 8)));
            // The stage's own stat data is dropped first, so that an entry carries either data
            // confirmed below or zeros.
            std::memset(&entry.ctime, 0, sizeof entry.ctime);
            std::memset(&entry.mtime, 0, sizeof entry.mtime);
            entry.dev = entry.ino = entry.uid = entry.gid = entry.file_size = 0;
            // Stat data only where the file on disk is known to hold exactly this entry, so that a status check
            // trusts it without reading the file; anywhere else zeros make Git look at the file.
            if (GIT_INDEX_ENTRY_STAGE(&entry) == 0 && isOnDisk(entry)) {
                const git_index_entry* known = git_index_get_bypath(snapshot.index.get(), entry.path, 0);
                // The stage, the wanted working directory and the snapshot must all agree on
                // content and mode. If the snapshot holds something else, the file is still to be
                // written: the zeros stay for now and finish() fills them in.
                if (known && git_oid_equal(&known->id, &entry.id) && known->mode == entry.mode) {
                    entry.ctime = known->ctime;
                    entry.mtime = known->mtime;
                    entry.dev = known->dev;
                    entry.ino = known->ino;
                    entry.uid = known->uid;
                    entry.gid = known->gid;
                    entry.file_size = known->file_size;
                }
            }
            GCCheck(git_index_add(m_index.get(), &entry));
        }
        const std::size_t nameCount = git_index_name_entrycount(source);
        // Rename records are kept apart from the entries, so copying the entries alone would lose
        // which paths belong to one conflict.
        for (std::size_t position = 0; position < nameCount; ++position) {
            const git_index_name_entry* name = git_index_name_get_byindex(source, position);
            GCCheck(git_index_name_add(m_index.get(), name->ancestor, name->ours, name->theirs));
        }
    }

    // Call it after the files are written, with their stat data. Adding an entry again for the
    // same path and stage replaces the one made by the constructor.
    void finish(const std::map<QByteArray, struct stat>& written)
    {
        for (const auto& [path, status] : written) {
            const git_index_entry* staged = git_index_get_bypath(m_stage.handle(), path.constData(), 0);
            // A written file may differ from what is staged, or not be staged at all. Its stat
            // data would then vouch for content the entry does not name, so it is left out.
            if (!staged || !isOnDisk(*staged))
                continue;
            git_index_entry entry = *staged;
            GCFillEntryStat(entry, status);
            GCCheck(git_index_add(m_index.get(), &entry));
        }
        GCCheck(git_index_write(m_index.get()));
        // The rename swaps the index in one step: a reader finds the old file or the new one,
        // never a part of either.
        if (rename(m_temporaryPath.c_str(), (m_repositoryPath + "index").c_str()) != 0) {
            unlink(m_temporaryPath.c_str());
            failWithSystemError(QStringLiteral("replace"), QByteArrayLiteral("index"));
        }
    }

private:
    static bool isKnownIndexMode(std::uint32_t mode) { return isWritableMode(mode); }

    // Whether the working directory written holds exactly this entry at its path.
    bool isOnDisk(const git_index_entry& entry) const
    {
        const git_index_entry* onDisk = git_index_get_bypath(m_workingDirectory.handle(), entry.path, 0);
        return onDisk && git_oid_equal(&onDisk->id, &entry.id) && onDisk->mode == entry.mode;
    }

    std::string m_repositoryPath;
    std::string m_temporaryPath;
    const GCIndex& m_workingDirectory;
    const GCIndex& m_stage;
    IndexHandle m_index;
};


// Whether the repository's index file holds exactly the entries and rename records of `stage`, stat data aside.
bool repositoryIndexHolds(git_repository* repository, const GCIndex& stage)
{
    // The repository's own index object reads the file again only when it changed since its last read.
    git_index* rawIndex = nullptr;
    GCCheck(git_repository_index(&rawIndex, repository));
    const IndexHandle onDisk(rawIndex);
    GCCheck(git_index_read(onDisk.get(), 0));
    git_index* wanted = stage.handle();
    // The remaining bits of the flags hold the length of the path, which the comparison of paths
    // covers already.
    constexpr std::uint16_t savedFlags = GIT_INDEX_ENTRY_VALID | GIT_INDEX_ENTRY_STAGEMASK;
    const std::size_t count = git_index_entrycount(wanted);
    // Equal counts allow the loops below to compare position by position, with no search and no
    // entry left over on either side.
    if (git_index_entrycount(onDisk.get()) != count || git_index_name_entrycount(onDisk.get()) != git_index_name_entrycount(wanted))
        return false;
    for (std::size_t position = 0; position < count; ++position) {
        const git_index_entry* one = git_index_get_byindex(onDisk.get(), position);
        const git_index_entry* other = git_index_get_byindex(wanted, position);
        if (std::strcmp(one->path, other->path) != 0 || one->mode != other->mode || !git_oid_equal(&one->id, &other->id)
            || (one->flags & savedFlags) != (other->flags & savedFlags)
            || (one->flags_extended & GIT_INDEX_ENTRY_EXTENDED_FLAGS) != (other->flags_extended & GIT_INDEX_ENTRY_EXTENDED_FLAGS))
            return false;
    }
    // A rename record may lack one of its paths. Two missing paths are equal, a missing and a
    // present one are not, and strcmp() must not be given null.
    const auto samePath = [](const char* one, const char* other) {
        return (!one && !other) || (one && other && std::strcmp(one, other) == 0);
    };
    const std::size_t nameCount = git_index_name_entrycount(wanted);
    for (std::size_t position = 0; position < nameCount; ++position) {
        const git_index_name_entry* one = git_index_name_get_byindex(onDisk.get(), position);
        const git_index_name_entry* other = git_index_name_get_byindex(wanted, position);
        if (!samePath(one->ancestor, other->ancestor) || !samePath(one->ours, other->ours) || !samePath(one->theirs, other->theirs))
            return false;
    }
    return true;
}

}

// Accepts only relative paths made of plain names. "a//b" and "a/" are refused for their empty
// component, and "..", which would lead out of the tree, wherever it stands. ".GIT" is refused
// like ".git", since a file system that ignores case opens the same folder for both. A null byte
// would cut the path short in system calls.
bool GCIsSafeWorkingDirectoryPath(const QByteArray& path)
{
    if (path.isEmpty() || path.startsWith('/') || path.contains('\0'))
        return false;
    for (const QByteArray& component : path.split('/')) {
        if (component.isEmpty() || component == "." || component == ".." || component.toLower() == ".git")
            return false;
    }
    return true;
}

void writeWorkingDirectoryAndStage(git_repository* repository, const GCWorkingDirectoryScan& snapshot,
    const GCIndex& workingDirectory, const GCIndex& stage, const GCWorkingDirectoryChanges& changes,
    const QSet<QByteArray>& capturedPaths)
{
    if (!git_repository_workdir(repository))
        fail(QStringLiteral("The repository has no working directory."), GIT_EBAREREPO);
    // Held until the function returns or throws, so what is read of the index while planning is
    // not changed by another program that respects the lock.
    const IndexLock lock(git_repository_path(repository));
    GCFailureInjection::check("workingDirectory.indexLocked");
    // A write that changes no file and no entry leaves the index file as it is, stat data and all, so that Git's
    // look at it stays exactly what it was.
    if (changes.pathsToWrite.isEmpty() && changes.pathsToDelete.isEmpty() && changes.otherConflictPaths.isEmpty()
        && repositoryIndexHolds(repository, stage)) {
        return;
    }
    Writer writer(repository, snapshot, workingDirectory, capturedPaths);
    writer.plan(changes);
    // Blobs that only a look has seen are stored before anything changes: those the stage names, and those of the
    // files about to be overwritten or deleted, or written from them, which whoever holds the snapshot may still read.
    GCWriteWorkingDirectoryObjects(repository, stage.handle());
    // Collects the paths of all three lists. They limit the two calls below to the entries this
    // write concerns: the snapshot for the old content, the wanted working directory for the new.
    std::vector<QByteArray> touched(changes.pathsToWrite.begin(), changes.pathsToWrite.end());
    touched.insert(touched.end(), changes.pathsToDelete.begin(), changes.pathsToDelete.end());
    touched.insert(touched.end(), changes.otherConflictPaths.begin(), changes.otherConflictPaths.end());
    GCWriteWorkingDirectoryObjects(repository, snapshot.index.get(), &touched);
    GCWriteWorkingDirectoryObjects(repository, workingDirectory.handle(), &touched);
    StageWriter stageWriter(repository, snapshot, workingDirectory, stage);
    writer.apply();
    // The index is replaced only once every file is in place, so an error in apply() leaves the
    // old index file standing.
    stageWriter.finish(writer.writtenFiles());
}

// Answers by throwing what the planning of a write would throw, and changes nothing. It takes no
// lock and does not look at a stage, so a later write can still fail on either, or on files that
// change in between.
void checkWorkingDirectoryWrite(git_repository* repository, const GCWorkingDirectoryScan& snapshot,
    const GCIndex& workingDirectory, const GCWorkingDirectoryChanges& changes, const QSet<QByteArray>& capturedPaths)
{
    if (!git_repository_workdir(repository))
        fail(QStringLiteral("The repository has no working directory."), GIT_EBAREREPO);
    Writer writer(repository, snapshot, workingDirectory, capturedPaths);
    writer.plan(changes);
}
