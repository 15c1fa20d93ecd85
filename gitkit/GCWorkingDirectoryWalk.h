#pragma once

#include "gitkit/GCFileStamp.h"
#include "gitkit/GCWorkingDirectoryScan.h"
#include "runtime/MainThreadScheduler.h"

#include <git2/index.h>
#include <git2/oid.h>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/// What one look at the working directory learned of each folder, the rules and the configuration, so that the next
/// look reads again only what changed.
struct GCWorkingDirectoryWalk {
    using Stamp = GCFileStamp;

    using PathStamps = std::vector<std::pair<std::string, Stamp>>;

    enum class Kind : std::uint8_t { file, folder, other };  // a symbolic link is a file: it is never followed

    // One entry of a folder. A folder's key ends in "/", so that keys sort as the paths below them do.
    struct Child {
        std::string key;
        Kind kind = Kind::other;
        std::int8_t ignored = -1;  // not asked yet

        std::string_view name() const { return kind == Kind::folder ? std::string_view(key).substr(0, key.size() - 1) : key; }
    };

    struct Listing {
        Stamp stamp;
        std::vector<Child> children;  // by key
        bool holdsRepository = false;  // a ".git" of its own
    };

    // One file of the snapshot: its name in its folder and the index entry without its path. Names, most short
    // enough to be held in place, spare the look an allocation per file, which its threads would wait on each other
    // for.
    struct Entry {
        std::string name;
        git_index_entry data {};

        friend bool operator==(const Entry& one, const Entry& other)
        {
            const git_index_entry& a = one.data;
            const git_index_entry& b = other.data;
            return one.name == other.name && a.mode == b.mode && git_oid_equal(&a.id, &b.id) && a.file_size == b.file_size
                && a.ino == b.ino && a.dev == b.dev && a.uid == b.uid && a.gid == b.gid && a.mtime.seconds == b.mtime.seconds
                && a.mtime.nanoseconds == b.mtime.nanoseconds && a.ctime.seconds == b.ctime.seconds
                && a.ctime.nanoseconds == b.ctime.nanoseconds;
        }
    };

    // What a look found in one folder.
    struct FolderRecord {
        std::shared_ptr<Listing> listing;
        std::vector<Entry> entries;           // by path
        std::vector<std::string> subfolders;  // looked into, by path (each ends in "/")
        std::vector<std::string> ignored;
        std::vector<std::string> submoduleFolders;  // absolute
        friend bool operator==(const FolderRecord& one, const FolderRecord& other)
        {
            return one.entries == other.entries && one.subfolders == other.subfolders && one.ignored == other.ignored
                && one.submoduleFolders == other.submoduleFolders;
        }
    };

    std::unordered_map<std::string, FolderRecord> folders;  // by path: "" for the top, else ending in "/"
    // The rule files in the tree, and those beside it (the repository's and the user's own).
    PathStamps ignoreFiles;
    PathStamps attributesFiles;
    PathStamps outsideIgnoreFiles;
    PathStamps outsideAttributesFiles;
    std::string configuration;
    std::uint64_t ignoreRulesGeneration = 0;

    /// What the look found in a folder, or null.
    const FolderRecord* recordOf(const std::string& folder) const;
    /// Adds a folder's entries and those of its subfolders, in path order, to `index` (when there is one), and
    /// gathers its ignored paths and folders into `scan`.
    void addFolder(const std::string& folder, git_index* index, GCWorkingDirectoryScan& scan) const;
};

/// The entries of the folder open at `descriptor` (named `folder` in errors), in key order, a folder's key with "/"
/// at its end; what `known`, an earlier listing of the same folder, learned of the ignore rules stays with an entry
/// of the same name and kind.
std::shared_ptr<GCWorkingDirectoryWalk::Listing> GCReadFolderListing(int descriptor, const std::string& folder,
    const GCWorkingDirectoryWalk::Stamp& stamp, const GCWorkingDirectoryWalk::Listing* known);

/// Adds a folder's entries and those of its subfolders, in path order, to `index` (when there is one), and gathers
/// its ignored paths and folders into `scan`; `recordOf` gives each folder's record, or null when it has none.
void GCAddWalkedFolder(const std::string& folder, const std::function<const GCWorkingDirectoryWalk::FolderRecord*(const std::string&)>& recordOf,
                       git_index* index, GCWorkingDirectoryScan& scan);

/// Gives `scan`, whose walk was just made, the index and the lists of the tree from `previous`, the look before it:
/// shared as they are when no folder changed; when nothing but `previous` holds its index and few paths changed,
/// with that index brought up to date in place (`previous` is then done with). False, with `scan` left alone, when
/// the index is to be built afresh.
bool GCTakeOverPreviousScan(GCWorkingDirectoryScan& scan, GCWorkingDirectoryScan& previous);

/// Lets go of a walk. When nothing else holds it, its folders' records go a few thousand paths at a time on later
/// turns of the scheduler's main thread (at once without one): a walk of a few hundred thousand paths takes tens of
/// milliseconds to free.
void GCReleaseWorkingDirectoryWalk(std::shared_ptr<const GCWorkingDirectoryWalk> walk, MainThreadScheduler* scheduler);
