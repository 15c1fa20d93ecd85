#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct git_index;
struct git_odb;
struct git_oid;
struct git_repository;

/// The blobs of the working-directory files that looks found changed or untracked, which a look never writes into the
/// repository. Each is known by its id and kept as Git would store it while it is small and the memory for them
/// lasts; any other is read from its file when asked for (and verified against its id). One per objects folder,
/// shared by every handle on it and safe on any thread. A write that records such a blob, or that overwrites or
/// deletes its file, stores it first (`GCWriteWorkingDirectoryObjects`).
class GCWorkingDirectoryObjects {
public:
    /// The content kept in memory, at most, of one file and of all of them.
    static constexpr std::size_t largestKeptFile = 256 << 10;
    static constexpr std::size_t keptContentLimit = 64 << 20;

    /// Files found together (by one thread in one folder, say), handed over at once under one lock. Belongs to one
    /// thread at a time. Its paths are relative to `root` (absolute, ending in "/"), or absolute without one.
    class Batch {
    public:
        explicit Batch(std::string root = {});
        ~Batch();
        Batch(Batch&&) noexcept;
        Batch& operator=(Batch&&) noexcept;
        /// As `GCWorkingDirectoryObjects::addFile` does once handed over.
        void addFile(const git_oid& id, std::string_view path, std::string* content = nullptr);
        /// As `GCWorkingDirectoryObjects::addContent` does once handed over.
        void addContent(const git_oid& id, std::string_view path, std::string content);
        bool empty() const;
        /// The bytes of content it holds until handed over.
        std::size_t contentSize() const { return m_contentSize; }

    private:
        friend class GCWorkingDirectoryObjects;
        struct File;
        void add(const git_oid& id, std::string_view path, std::string* content, bool keepAnyway);
        std::string m_root;
        std::vector<File> m_files;
        std::string m_paths;
        std::vector<std::string> m_contents;
        std::size_t m_contentSize = 0;
    };

    GCWorkingDirectoryObjects();
    ~GCWorkingDirectoryObjects();

    /// The blobs of the repository's objects folder; made when there are none yet.
    static std::shared_ptr<GCWorkingDirectoryObjects> of(git_repository* repository);
    static std::shared_ptr<GCWorkingDirectoryObjects> of(const QByteArray& objectsFolder);

    /// The file at `path` (absolute) holds the blob `id` as it is; `content`, when given, is that content, kept when
    /// the limits allow.
    void addFile(const git_oid& id, const std::string& path, std::string* content = nullptr);
    /// The file at `path` (absolute) is stored as `content`, which is kept whatever its size: the file alone cannot
    /// give it back.
    void addContent(const git_oid& id, const std::string& path, std::string content);
    /// Adds every file of the batch, in its order, and empties it.
    void add(Batch& batch);
    /// The blob's content when it is one of these and still to be had: nothing when unknown, or when it was not kept
    /// and no file of it holds it any more.
    std::optional<std::string> read(const git_oid& id) const;
    bool contains(const git_oid& id) const;
    /// The paths a blob was found at, for telling the user which file it was.
    std::vector<std::string> pathsOf(const git_oid& id) const;
    std::size_t count() const;
    /// The blob is stored now: it no longer needs keeping.
    void forget(const git_oid& id);
    /// The bytes of content kept in memory.
    std::size_t keptContentSize() const;

private:
    struct Files;
    mutable std::mutex m_lock;
    std::unique_ptr<Files> m_files;  // guarded by m_lock
};

/// Lets an object database read the working-directory blobs of `objectsFolder` as if they were stored; writes still
/// go to the folder, also of these blobs.
void GCAddWorkingDirectoryObjectReader(git_odb* database, const QByteArray& objectsFolder);

/// Writes into the repository's object database every blob that the index names (only at `paths`, when given) and
/// that only a look has seen, so that the tree or index file about to be written finds each of its objects, or
/// so that a blob stays to be had once its file is overwritten. Throws when such a blob is no longer to be had (its
/// file changed since the look), naming the file.
void GCWriteWorkingDirectoryObjects(git_repository* repository, const git_index* index,
    const std::vector<QByteArray>* paths = nullptr);
