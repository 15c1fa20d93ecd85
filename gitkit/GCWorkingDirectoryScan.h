#pragma once

#include "gitkit/GCWorkingDirectoryObjects.h"

#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct git_index;
struct git_index_entry;
struct git_repository;
struct stat;

class GCRepositoryHandles;
struct GCWorkingDirectoryWalk;
struct GCVerifiedFiles;

/// What one look at the working directory found: an in-memory index of every file that is not ignored
/// (each entry with the stat data of its file; a submodule at the commit its folder has checked out), the ignored
/// paths as found (an ignored folder is one entry ending in "/"), and the folders that were looked into, for watching.
struct GCWorkingDirectoryScan {
    std::shared_ptr<git_index> index;
    QStringList ignoredPaths;
    QStringList folders;
    /// The folders (absolute) of the submodules' own Git directories where a change can move what they have
    /// checked out, for watching.
    QStringList submoduleFolders;
    /// Wall-clock seconds when the look began; files changed within a second of it are not trusted by stat.
    std::int64_t startedAt = 0;
    /// What the look learned of each folder, the rules and the configuration, so that the next look reads
    /// again only what changed.
    std::shared_ptr<const GCWorkingDirectoryWalk> walk;
    /// The tracked files whose content this look found to be the repository index's where the index's stat data
    /// could not vouch for them, for later looks, also by another process.
    std::shared_ptr<const GCVerifiedFiles> verified;
    /// Where the blobs of the files this look found changed or untracked can be read; none is written.
    std::shared_ptr<GCWorkingDirectoryObjects> objects;
    /// How many files this look read to learn their content.
    std::size_t hashedFileCount = 0;
    /// How many of those it sent through the filters that their attributes give.
    std::size_t filteredFileCount = 0;
    /// How many of the files it read it asked the system for ahead of reading them, their folder's files not in memory.
    std::size_t readAheadFileCount = 0;
    /// How many paths it asked the ignore rules about.
    std::size_t ignoreQuestionCount = 0;
};

/// Looks at the working directory. Every file's stat data is read; files whose stat data matches the
/// repository index or the previous look keep their blob, every other file is hashed with the clean
/// filters, and its blob, when the index lacks it, is kept readable in the repository's working-directory objects;
/// nothing is written to the object database. Folders whose stat data did not change keep the previous
/// look's listing. Everything is looked at afresh when the ignore rules, the attributes or the
/// configuration that affects the look changed, or when `ignoreRulesGeneration` (the caller's own rules)
/// differs from the previous look's. Conflicted paths are taken as the files on disk. When nothing but `previous`
/// holds its index, that index is brought up to date in place and shared by the new look (`previous` is then done
/// with); otherwise it is left as it was. A file that `verified` holds with the stat data and the id that it and the
/// repository index have now is trusted without being read. Once `cancelled` is set, the look stops at the next
/// folder or file and throws (GIT_EUSER). The threads of the look take their handles on the repository from
/// `keptHandles` when given, and give them back there; otherwise they open handles for the look alone.
GCWorkingDirectoryScan scanWorkingDirectory(git_repository* repository, GCWorkingDirectoryScan* previous,
    std::uint64_t ignoreRulesGeneration = 0, const GCVerifiedFiles* verified = nullptr,
    const std::atomic<bool>* cancelled = nullptr, GCRepositoryHandles* keptHandles = nullptr);

/// The top of the repository's working directory, ending in "/"; throws when it has none.
std::string GCWorkingDirectoryRoot(git_repository* repository);

/// Points a handle at a working directory as `git_repository_workdir` gives it (ending in "/"), unless the handle
/// has it already: libgit2 keeps the path it made for nothing then. libgit2's return code.
int GCSetWorkingDirectoryRoot(git_repository* repository, const std::string& root);

/// Hashes a file as it is, for when no filter can apply (a link as its target); needs no repository, so any thread
/// may call it.
void GCHashUnfilteredFile(const std::string& root, const std::string& relativePath, const struct stat& status,
    struct git_oid* id);

/// The largest file that `GCReadWholeFile` reads.
constexpr std::int64_t GCLargestWholeFileRead = 32 << 20;

/// Reads the whole of the file `name` in the folder open at `folderDescriptor` into `content`, which keeps its memory
/// from one file to the next: false for a file larger than `GCLargestWholeFileRead`, one that cannot be read, or one
/// whose size is no longer what `status` gave. With `waitedOnDisk`, sets it when the system had none of the file in
/// memory, where the system can tell.
bool GCReadWholeFile(int folderDescriptor, const std::string& name, const struct stat& status, std::string& content,
    bool* waitedOnDisk = nullptr);

/// Whether the stat data of a file on disk is the one an entry recorded, closely enough that the file's
/// content can be trusted to be unchanged without reading it (`recordedAt` is when the entry was taken).
bool GCStatMatchesEntry(const struct stat& status, const git_index_entry& entry, std::int64_t recordedAt);

/// Fills an entry's stat data (not its path, id or mode) from a file's stat data.
void GCFillEntryStat(git_index_entry& entry, const struct stat& status);

/// The index mode of a file on disk (0 for anything that is not a file or a symbolic link).
std::uint32_t GCEntryModeForStat(const struct stat& status);

/// Hashes a working-directory file as Git would store it (clean filters applied, a link as its target).
void GCHashWorkingDirectoryFile(git_repository* repository, const std::string& relativePath, const struct stat& status,
    struct git_oid* id);

/// Whether the clean filters store a file of this content as it is, whatever attributes the file has (with the
/// line-end check of core.safecrlf off, which can refuse a file instead).
bool GCIsStoredAsItIs(std::string_view content);

/// Hashes a working-directory file as Git's add would store it (clean filters applied, a link as its target) and,
/// unless its id is `known`, adds the blob to `found` (whose root is the working directory's), to be kept readable
/// among the working-directory objects, writing nothing. Calls libgit2 on `repository` only, so threads that each hold
/// a repository handle of their own may call it at once.
void GCStoreWorkingDirectoryFile(git_repository* repository, const std::string& relativePath, const struct stat& status,
    const struct git_oid* known, GCWorkingDirectoryObjects::Batch& found, struct git_oid* id);
