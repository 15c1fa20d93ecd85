#include "gitkit/GCFolderFileReads.h"

#include "gitkit/GCError.h"
#include "gitkit/GCFileDescriptor.h"
#include "gitkit/GCRepositoryHandlePool.h"
#include "gitkit/GCWorkingDirectoryScan.h"

#include <git2.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// Whether a file is read whole on the look's thread, rather than through the filters or in parts.
bool readsWhole(const GCFolderFileReads::Look& look, const struct stat& status)
{
    return S_ISREG(status.st_mode) && (look.unfiltered || !look.strictLineEnds) && status.st_size <= GCLargestWholeFileRead;
}

}

void GCStopLookWhenCancelled(const std::atomic<bool>* cancelled)
{
    if (cancelled && cancelled->load(std::memory_order_relaxed))
        throw GCError(GIT_EUSER, QStringLiteral("The look at the working directory was cancelled."));
}

std::atomic<bool>& GCAlwaysReadAhead()
{
    static std::atomic<bool> always {false};
    return always;
}

// The files the system was told of ahead of their reading.
struct GCFolderFileReads::Ahead {
    std::size_t end = 0;     // the first file not told of yet
    std::int64_t bytes = 0;  // told of and not read yet
};

void GCFolderFileReads::add(std::size_t entry, const GCWorkingDirectoryWalk::Child& child, const git_index_entry* stage0,
    const git_index_entry* recorded, const struct stat& status)
{
    m_files.push_back({entry, &child, stage0, recorded, status});
}

void GCFolderFileReads::readAll(const Look& look, int descriptor, const std::string& folder,
    std::vector<GCWorkingDirectoryWalk::Entry>& entries, GCWorkingDirectoryObjects::Batch& found)
{
    bool onDisk = GCAlwaysReadAhead().load(std::memory_order_relaxed);
    Ahead ahead;
    bool anyGone = false;
    for (std::size_t index = 0; index < m_files.size(); ++index) {
        GCStopLookWhenCancelled(look.cancelled);
        if (onDisk)
            askAhead(look, descriptor, index, ahead);
        const File& file = m_files[index];
        if (index < ahead.end && readsWhole(look, file.status))
            ahead.bytes -= file.status.st_size;
        const bool read = readsWhole(look, file.status)
            && GCReadWholeFile(descriptor, file.child->key, file.status, m_content, onDisk ? nullptr : &onDisk);
        m_path.assign(folder).append(file.child->key);
        git_index_entry& entry = entries[file.entry].data;
        try {
            hash(look, file, read, entry.id, found);
        } catch (const GCError&) {
            struct stat status;
            const bool gone = fstatat(descriptor, file.child->key.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
                ? (status.st_mode & S_IFMT) != (file.status.st_mode & S_IFMT)
                : errno == ENOENT || errno == ENOTDIR;
            if (!gone)
                throw;
            entry.mode = 0;  // no entry of a file has it
            anyGone = true;
        }
        // Content is not held back for long.
        if (found.contentSize() > GCWorkingDirectoryObjects::largestKeptFile * 16)
            look.objects.add(found);
    }
    m_files.clear();
    if (anyGone)
        std::erase_if(entries, [](const GCWorkingDirectoryWalk::Entry& entry) { return entry.data.mode == 0; });
}

// Tells the system of the next files to read, as far as a few megabytes past the one at `current`. Each is opened
// and closed again: files kept open for their reading could use up what the process may open.
void GCFolderFileReads::askAhead(const Look& look, int descriptor, std::size_t current, Ahead& ahead) const
{
    constexpr std::size_t mostFiles = 128;
    constexpr std::int64_t mostBytes = 16 << 20;
    for (ahead.end = std::max(ahead.end, current);
         ahead.end < m_files.size() && ahead.end < current + mostFiles && ahead.bytes < mostBytes; ++ahead.end) {
        const File& file = m_files[ahead.end];
        if (!readsWhole(look, file.status))
            continue;
        // Counted whether or not it opens, as its reading counts it off.
        ahead.bytes += file.status.st_size;
        const GCFileDescriptor opened(openat(descriptor, file.child->key.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0)
            continue;  // its read meets the failure
        posix_fadvise(opened.get(), 0, file.status.st_size, POSIX_FADV_WILLNEED);
        ++look.readAheadFileCount;
    }
}

// The file's id, from its content when `read` whole, else read through the filters or in parts.
void GCFolderFileReads::hash(const Look& look, const File& file, bool read, git_oid& id, GCWorkingDirectoryObjects::Batch& found)
{
    const git_index_entry* recorded = file.recorded;
    // A file whose stat data cannot vouch for it is most often unchanged, only too recent for its timestamps to tell
    // (a fresh clone or checkout): it is hashed on this thread, and only a changed one is kept among the
    // working-directory objects, read from its file when asked for; none is written. Most files are stored as they
    // are whatever their attributes say, which their bytes tell without looking the attributes up.
    if (read && (look.unfiltered || GCIsStoredAsItIs(m_content))) {
        GCCheck(git_odb_hash(&id, m_content.data(), m_content.size(), GIT_OBJECT_BLOB));
        // The content of a changed tracked file is kept, as long as the memory for it lasts; an untracked file's is
        // read from it when asked for.
        if (!recorded || !git_oid_equal(&id, &recorded->id))
            found.addFile(id, m_path, file.stage0 ? &m_content : nullptr);
    } else if (look.unfiltered) {
        GCHashUnfilteredFile(look.root, m_path, file.status, &id);
        if (!recorded || !git_oid_equal(&id, &recorded->id))
            found.addFile(id, m_path);
    } else {
        ++look.filteredFileCount;
        const GCRepositoryHandlePool::Lease handle(look.handles);
        GCStoreWorkingDirectoryFile(handle.get(), m_path, file.status, recorded ? &recorded->id : nullptr, found, &id);
    }
}
