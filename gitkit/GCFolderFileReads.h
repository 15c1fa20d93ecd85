#pragma once

#include "gitkit/GCWorkingDirectoryObjects.h"
#include "gitkit/GCWorkingDirectoryWalk.h"

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

struct git_index_entry;
struct git_oid;
class GCRepositoryHandlePool;

/// Throws (GIT_EUSER) once `cancelled` is set: a look stops at the next folder or file.
void GCStopLookWhenCancelled(const std::atomic<bool>* cancelled);

/// Whether a look asks the system for every file ahead of reading it, rather than only once the read of a file of
/// its folder had to wait on the disk (tests).
std::atomic<bool>& GCAlwaysReadAhead();

/// The files of one folder of a look whose stat data could not vouch for their content, read and hashed once the
/// folder's listing has been gone through, in its order. Where one read waits on the disk, the rest of the folder
/// most likely does too: the system is then told of the next files before each read, so that the disk has many reads
/// at once rather than one per thread.
class GCFolderFileReads {
public:
    /// What the files of a look share.
    struct Look {
        const std::string& root;
        bool unfiltered;      // stored as they are, with no filter looked up
        bool strictLineEnds;  // text goes through the filters, which may refuse it
        GCRepositoryHandlePool& handles;
        GCWorkingDirectoryObjects& objects;
        const std::atomic<bool>* cancelled;
        std::atomic<std::size_t>& filteredFileCount;
        std::atomic<std::size_t>& readAheadFileCount;
    };

    /// The file `child`, whose entry waits for its id at `entry` among the folder's. `stage0` is the repository
    /// index's entry of it and `recorded` what it was last known as, of the same mode; either may be null.
    void add(std::size_t entry, const GCWorkingDirectoryWalk::Child& child, const git_index_entry* stage0,
        const git_index_entry* recorded, const struct stat& status);

    /// Reads them in the folder open at `descriptor` (`folder`: "" or ending in "/"), giving each entry its id; the
    /// content found changed goes into `found`. A file removed, or replaced by something of another kind, before it
    /// could be read loses its entry: it is not there, as Git's own status would have it a moment later, and the
    /// change notice that follows brings what replaced it.
    void readAll(const Look& look, int descriptor, const std::string& folder,
        std::vector<GCWorkingDirectoryWalk::Entry>& entries, GCWorkingDirectoryObjects::Batch& found);

private:
    struct File {
        std::size_t entry;
        const GCWorkingDirectoryWalk::Child* child;
        const git_index_entry* stage0;
        const git_index_entry* recorded;
        struct stat status;
    };
    struct Ahead;

    void askAhead(const Look& look, int descriptor, std::size_t current, Ahead& ahead) const;
    void hash(const Look& look, const File& file, bool read, git_oid& id, GCWorkingDirectoryObjects::Batch& found);

    std::vector<File> m_files;
    std::string m_content;  // the file read last, its memory used again for the next
    std::string m_path;     // its path, likewise
};
