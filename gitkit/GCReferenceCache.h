#pragma once

// Private to gitkit: the references of one repository handle as last read, so that listing branches, tags and
// snapshots costs what changed instead of a read of every reference file.

#include "gitkit/GCSnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <git2.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

/// Every reference under "refs/" (except the program's own under "refs/quilvo/") with where it points. It is read
/// again whole when the folders that hold references, or "packed-refs", changed since it was read (a reference is
/// written by renaming a lock file into its folder, which changes the folder), or when one of them had changed so
/// shortly before that a second change could carry the same time; references the program itself writes through the
/// handle are read again one by one. Another program's write into the same folder within the same moment as the
/// program's own write is seen with the next change there.
class GCReferenceCache {
public:
    using References = std::map<QString, GCSnapshot::Target>;

    /// The cache of the handle, or nothing for a handle opened elsewhere.
    static std::shared_ptr<GCReferenceCache> of(const std::shared_ptr<git_repository>& handle);

    /// The references as they are now, shared until the next change; throws GCError when they cannot be read.
    std::shared_ptr<const References> references(git_repository* repository);

    /// The folders that hold references, "refs" first (without the program's own), as of the references now.
    QStringList folders(git_repository* repository);

    /// Called before the handle writes references: remembers whether the cache was current then.
    void willWrite(git_repository* repository);
    /// Called after the handle wrote (or tried to write) the references with these full names: when the cache was
    /// current before, only they are read again.
    void didWrite(git_repository* repository, const QStringList& fullNames);

private:
    /// What the reference folders and "packed-refs" looked like: equal stamps mean no reference changed between.
    struct Stamp {
        struct Entry {
            QByteArray path;
            bool exists = false;
            qint64 inode = 0;
            qint64 size = 0;
            qint64 modifiedSeconds = 0;
            qint64 modifiedNanoseconds = 0;
            friend bool operator==(const Entry&, const Entry&) = default;
        };
        std::vector<Entry> entries;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    /// The stamp of the folders found when the references were last read whole.
    Stamp stampNow() const;
    /// Whether a change shown by the stamp is so recent that a later one could carry the same time.
    static bool isRacy(const Stamp& stamp);
    bool isCurrent() const;
    void readAll(git_repository* repository);

    std::mutex m_mutex;
    bool m_read = false;
    std::shared_ptr<const References> m_references;
    QByteArray m_commonPath;
    std::vector<QByteArray> m_folders;
    Stamp m_stamp;
    // The stamp shows a change too recent to tell from a later one in the same clock tick.
    bool m_stampIsRacy = false;
    bool m_currentBeforeWrite = false;
};

/// The folder and every folder below it, found without looking at each file.
QStringList GCFolderTree(const QString& root);
/// The same for the repository's "refs" folder, from the handle's cache when it has one.
QStringList GCReferenceFolderTree(const std::shared_ptr<git_repository>& handle, const QString& root);

/// Where the reference with the full name points now, or nothing when it does not exist; read through libgit2.
std::optional<GCSnapshot::Target> GCCurrentReferenceTarget(git_repository* repository, const QString& fullName);

/// Reads the references through the handle's cache when it has one, else through libgit2.
std::shared_ptr<const GCReferenceCache::References> GCCurrentReferences(const std::shared_ptr<git_repository>& handle);

/// Tells the handle's cache, if any, around a write of references: `willWrite` on construction, `didWrite` with the
/// names on destruction (also when the write throws).
class GCReferenceWriteScope {
public:
    GCReferenceWriteScope(const std::shared_ptr<git_repository>& handle, QStringList fullNames);
    ~GCReferenceWriteScope();
    GCReferenceWriteScope(const GCReferenceWriteScope&) = delete;
    GCReferenceWriteScope& operator=(const GCReferenceWriteScope&) = delete;

private:
    std::shared_ptr<GCReferenceCache> m_cache;
    git_repository* m_repository;
    QStringList m_fullNames;
};
