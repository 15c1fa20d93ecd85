#pragma once

#include <QByteArray>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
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

    /// The blobs of the repository's objects folder; made when there are none yet.
    static std::shared_ptr<GCWorkingDirectoryObjects> of(git_repository* repository);
    static std::shared_ptr<GCWorkingDirectoryObjects> of(const QByteArray& objectsFolder);

    /// The file at `path` (absolute) holds the blob `id` as it is; `content`, when given, is that content, kept when
    /// the limits allow.
    void addFile(const git_oid& id, const std::string& path, std::string* content = nullptr);
    /// The file at `path` (absolute) is stored as `content`, which is kept whatever its size: the file alone cannot
    /// give it back.
    void addContent(const git_oid& id, const std::string& path, std::string content);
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
    struct Blob {
        std::vector<const std::string*> paths;  // keys of m_idOfPath
        std::shared_ptr<const std::string> content;
    };
    struct OidHash {
        std::size_t operator()(const git_oid& id) const;
    };
    struct OidEqual {
        bool operator()(const git_oid& one, const git_oid& other) const;
    };
    void add(const git_oid& id, const std::string& path, std::string* content, bool keepAnyway);

    mutable std::mutex m_lock;
    std::unordered_map<git_oid, Blob, OidHash, OidEqual> m_blobs;
    std::unordered_map<std::string, git_oid> m_idOfPath;  // the blob each file was last found to hold
    std::size_t m_keptContentSize = 0;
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
