/*
 * Reads, hashes and compares single files of the working directory so that the ids, modes and stat
 * data agree with those Git keeps in its index. Callers pass in the stat of the file, which must
 * not have followed a link, as links are told apart by its mode. Stat data is narrowed to the
 * index's 32-bit fields in the same way when it is stored and when it is compared. A file that is
 * to be stored is hashed after its clean filters, and its id goes into a batch with its path or
 * its filtered content; nothing is written to the object database here.
 */
#include "gitkit/GCWorkingDirectoryScan.h"

#include "gitkit/GCError.h"
#include "gitkit/GCFileDescriptor.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCWorkingDirectoryObjects.h"

#include <git2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

std::string GCWorkingDirectoryRoot(git_repository* repository)
{
    const char* path = git_repository_workdir(repository);
    if (!path)
        throw GCError(GIT_EBAREREPO, QStringLiteral("The repository has no working directory."));
    return path;  // ends in "/"
}

// Leaves the repository alone when the root is already the one set; the comparison is of plain
// text, so the root needs its final "/". The last argument, 0, keeps libgit2 from writing a ".git"
// link or core.worktree. The result is a libgit2 code for the caller to check.
int GCSetWorkingDirectoryRoot(git_repository* repository, const std::string& root)
{
    const char* current = git_repository_workdir(repository);
    if (current && root == current)
        return 0;
    return git_repository_set_workdir(repository, root.c_str(), 0);
}

void GCHashUnfilteredFile(const std::string& root, const std::string& relativePath, const struct stat& status, git_oid* id)
{
    const std::string absolutePath = root + relativePath;
    // The blob of a link is the text of its target, not the content of the file it points to.
    if (S_ISLNK(status.st_mode)) {
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = readlink(absolutePath.c_str(), target.data(), target.size());
        if (length < 0)
            throw GCError(GIT_ERROR, QStringLiteral("Couldn't read the link %1.").arg(QString::fromStdString(relativePath)));
        // readlink adds no terminating zero, so the length it returned counts, not the size of the
        // buffer.
        GCCheck(git_odb_hash(id, target.data(), static_cast<std::size_t>(length), GIT_OBJECT_BLOB));
        return;
    }
    GCCheck(git_odb_hashfile(id, absolutePath.c_str(), GIT_OBJECT_BLOB));
}

// Returns true only when the bytes read are exactly as many as the stat promised. False means the
// file is over the limit, could not be opened or has another length by now; the content may then
// hold part of it and must not be used.
bool GCReadWholeFile(int folderDescriptor, const std::string& name, const struct stat& status, std::string& content,
    bool* waitedOnDisk)
{
    if (status.st_size > GCLargestWholeFileRead)
        return false;
    // The name is resolved in the open folder, and a link put in the file's place since the stat
    // makes the open fail.
    const GCFileDescriptor file(openat(folderDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    // One byte more than expected tells a file that grew. A regular file reads short only at its end, which
    // spares most files a second read.
    content.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t length = 0;
    const auto size = static_cast<std::size_t>(status.st_size);
    bool askIfInMemory = waitedOnDisk != nullptr;
    while (length < content.size()) {
        const std::size_t wanted = content.size() - length;
        ssize_t count;
        if (std::exchange(askIfInMemory, false)) {
            // Only the first read asks: it refuses when nothing is in memory, or stops short of what is not.
            const iovec part {content.data() + length, wanted};
            // The offset -1 uses and advances the file's own position, so a plain read can go on
            // where this one stopped.
            count = preadv2(file.get(), &part, 1, -1, RWF_NOWAIT);
            if (count < 0 && errno == EAGAIN)
                *waitedOnDisk = true;
            // For a file of 10 bytes, 11 are wanted. A count of 10 is the whole file and falls
            // through to the end of the loop; a count of 4 is kept and the remaining 7 are read as
            // usual; an error counts as 0 bytes.
            if (count < 0 || (static_cast<std::size_t>(count) < wanted && length + static_cast<std::size_t>(count) != size)) {
                length += static_cast<std::size_t>(std::max<ssize_t>(count, 0));
                continue;  // read as usual from there
            }
        } else {
            count = read(file.get(), content.data() + length, wanted);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
        }
        length += static_cast<std::size_t>(count);
        // Asking for 11 bytes and getting 10 means the end was reached, without another read to
        // learn it.
        if (static_cast<std::size_t>(count) < wanted)
            break;
    }
    // A file that shrank gives fewer bytes, one that grew fills the extra byte; both are refused.
    if (length != size)
        return false;
    content.resize(length);
    return true;
}

// Tells whether a file may be taken for the recorded one without reading it. With an mtime of 100
// seconds, a record made at 102 is accepted (101 < 102) and one made at 101 is not.
bool GCStatMatchesEntry(const struct stat& status, const git_index_entry& entry, std::int64_t recordedAt)
{
    if (GCEntryModeForStat(status) != entry.mode)
        return false;
    // The index keeps the low 32 bits, so the stat is cut the same way: a file of 4294967301 bytes
    // is compared as 5.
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

// Sets the stat fields alone; the mode, id and path remain for the caller to fill.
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

// Only the owner's execute bit counts: 0744 is executable, 0654 is not. Anything but a link or a
// regular file gives 0, which is no tracked file's mode.
std::uint32_t GCEntryModeForStat(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return GIT_FILEMODE_LINK;
    if (S_ISREG(status.st_mode))
        return (status.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    return 0;
}

void GCHashWorkingDirectoryFile(git_repository* repository, const std::string& relativePath, const struct stat& status,
    git_oid* id)
{
    const std::string root = GCWorkingDirectoryRoot(repository);
    // Filters do not apply to the target of a link.
    if (S_ISLNK(status.st_mode))
        return GCHashUnfilteredFile(root, relativePath, status, id);
    // The relative path at the end is the one the attributes, and so the filters, are chosen by.
    GCCheck(git_repository_hashfile(id, repository, (root + relativePath).c_str(), GIT_OBJECT_BLOB, relativePath.c_str()));
}

// False means only that the filters may change the content: "$Idle" is enough for it, though ident
// would leave that alone.
bool GCIsStoredAsItIs(std::string_view content)
{
    // libgit2's clean filters are the line ends' and ident's: one drops a carriage return before a line feed, the
    // other empties "$Id...$"; neither touches anything else.
    return content.find("\r\n") == std::string_view::npos && content.find("$Id") == std::string_view::npos;
}

void GCStoreWorkingDirectoryFile(git_repository* repository, const std::string& relativePath, const struct stat& status,
    const git_oid* known, GCWorkingDirectoryObjects::Batch& found, git_oid* id)
{
    const std::string root = GCWorkingDirectoryRoot(repository);
    // The filters Git's own add would apply; without any, the file is stored as it is.
    git_filter_list* rawFilters = nullptr;
    // The list stays null for a link, and also when no filter applies to the path.
    if (!S_ISLNK(status.st_mode))
        GCCheck(git_filter_list_load(&rawFilters, repository, nullptr, relativePath.c_str(), GIT_FILTER_TO_ODB, GIT_FILTER_DEFAULT));
    const std::unique_ptr<git_filter_list, GCFree<git_filter_list, git_filter_list_free>> filters(rawFilters);
    if (!filters) {
        GCHashUnfilteredFile(root, relativePath, status, id);
        // A blob equal to the known one needs no place in the batch.
        if (!known || !git_oid_equal(id, known))
            found.addFile(*id, relativePath);
        return;
    }
    git_buf content = GIT_BUF_INIT;
    const auto disposeContent = [](git_buf* buffer) { git_buf_dispose(buffer); };
    // Releases the buffer on every way out, including a throw from the checks below.
    const std::unique_ptr<git_buf, decltype(disposeContent)> contentOwner(&content, disposeContent);
    GCCheck(git_filter_list_apply_to_file(&content, filters.get(), repository, relativePath.c_str()));
    GCCheck(git_odb_hash(id, content.ptr, content.size, GIT_OBJECT_BLOB));
    // The id is that of the filtered bytes, which the file itself may not hold, so the content
    // goes along with it.
    if (!known || !git_oid_equal(id, known))
        found.addContent(*id, relativePath, std::string(content.ptr, content.size));
}
