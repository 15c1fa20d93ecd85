#pragma once

#include "gitkit/GCFileMode.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct git_index;
struct git_repository;

/// The file-system data an index keeps for a file to notice cheaply that it changed on disk.
struct GCIndexStatData {
    std::int32_t ctimeSeconds = 0;
    std::uint32_t ctimeNanoseconds = 0;
    std::int32_t mtimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint32_t device = 0;
    std::uint32_t inode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t fileSize = 0;
    friend bool operator==(const GCIndexStatData&, const GCIndexStatData&) = default;
};

/// One file entry of an index (not part of a conflict). Paths are bytes: they are never normalised.
/// Tells one version of an index file from another: its stat data and the checksum that ends it. Equal stamps
/// with a checksum mean equal content; without one (an index written with its hash skipped), only the stat data.
struct GCIndexFileStamp {
    std::array<std::int64_t, 7> statData {};
    std::array<unsigned char, 20> checksum {};

    bool hasChecksum() const;
    /// The stamp of the index file at a path now, or nothing when there is none.
    static std::optional<GCIndexFileStamp> read(const QByteArray& path);

    friend bool operator==(const GCIndexFileStamp&, const GCIndexFileStamp&) = default;
};

struct GCIndexFile {
    QByteArray path;
    GCFileMode mode = GCFileMode::blob;
    QString SHA1;
    GCIndexStatData statData;
    friend bool operator==(const GCIndexFile&, const GCIndexFile&) = default;
};

/// Which sides of a conflict hold the file.
enum class GCIndexConflictStatus : int {
    none = 0,
    bothModified = 1,   // ancestor, ours and theirs
    bothAdded = 2,      // ours and theirs, no ancestor
    deletedByUs = 3,    // ancestor and theirs
    deletedByThem = 4,  // ancestor and ours
};

/// One conflict of an index. The three sides usually share one path; in a rename conflict they sit at
/// different paths and still form one conflict. `path` is our side's path, else their side's, else the
/// ancestor's.
struct GCIndexConflict {
    QByteArray path;
    std::optional<QByteArray> ancestorPath;
    std::optional<QByteArray> ourPath;
    std::optional<QByteArray> theirPath;
    GCIndexConflictStatus status = GCIndexConflictStatus::none;
    std::optional<QString> ancestorBlobSHA1;
    GCFileMode ancestorFileMode = GCFileMode::unreadable;
    std::optional<QString> ourBlobSHA1;
    GCFileMode ourFileMode = GCFileMode::unreadable;
    std::optional<QString> theirBlobSHA1;
    GCFileMode theirFileMode = GCFileMode::unreadable;

    /// Whether the sides sit at more than one path.
    bool isRenameConflict() const;
    /// Whether one of the sides sits at the path.
    bool touchesPath(const QByteArray& otherPath) const;

    friend bool operator==(const GCIndexConflict&, const GCIndexConflict&) = default;
};

/// Frees an index: one of many entries on the thread of background releases when the main thread lets go of it,
/// which would otherwise spend ten milliseconds on it, more while other threads allocate.
void GCFreeIndex(git_index* index);

/// An index: the repository's own (read from disk, written back explicitly) or one that lives in memory
/// only. Copies share one libgit2 index; equality is identity of that index.
class GCIndex {
public:
    GCIndex(std::shared_ptr<git_repository> repository, std::shared_ptr<git_index> index, bool inMemory);

    bool isInMemory() const { return m_inMemory; }
    bool isEmpty() const;
    bool hasConflicts() const;
    /// The number of file entries and conflict side entries.
    std::size_t entryCount() const;

    /// The file entry at a path, or nothing (also when the path is conflicted).
    std::optional<GCIndexFile> fileAtPath(const QByteArray& path) const;
    /// The conflict one of whose sides sits at the path, or nothing.
    std::optional<GCIndexConflict> conflictAtPath(const QByteArray& path) const;

    /// Runs the block for every file entry in path order; the block stops the walk by setting `stop`.
    void enumerateFilesUsingBlock(const std::function<void(const GCIndexFile& file, bool& stop)>& block) const;
    /// Runs the block for every conflict in order of `path`; the block stops the walk by setting `stop`.
    void enumerateConflictsUsingBlock(const std::function<void(const GCIndexConflict& conflict, bool& stop)>& block) const;
    QList<GCIndexConflict> conflicts() const;
    /// A new index in memory only holding a copy of every entry, stat data included; rename records are not copied.
    GCIndex inMemoryEntryCopy() const;
    /// Whether both hold the same entries (path, conflict side, mode and object) and rename records; stat data
    /// is not compared.
    bool hasSameEntries(const GCIndex& other) const;
    /// Sorts what libgit2 sorts lazily on the first read after a change, so that an index no one changes any more
    /// can then be read on several threads at once.
    void prepareForConcurrentReads() const;

    git_index* handle() const { return m_index.get(); }
    git_repository* repositoryHandle() const { return m_repository.get(); }
    std::shared_ptr<git_repository> sharedRepositoryHandle() const { return m_repository; }

    friend bool operator==(const GCIndex& a, const GCIndex& b) { return a.m_index == b.m_index; }

private:
    std::shared_ptr<git_repository> m_repository;
    std::shared_ptr<git_index> m_index;
    bool m_inMemory;
};

/// The paths whose file entries differ between two indexes by mode or object, in path order: `addedOrChanged`
/// lists those `newIndex` adds or changes, `removed` those it no longer has (a null `oldIndex` is an empty one).
/// Conflict sides and stat data are not compared. `unchanged` gets the paths that are the same in both. Any list
/// may be null.
void GCChangedFilesBetweenIndexes(const GCIndex* oldIndex, const GCIndex& newIndex, QList<QByteArray>* addedOrChanged,
    QList<QByteArray>* removed, QList<QByteArray>* unchanged = nullptr);
