#pragma once

// Private to gitkit: the references of one repository handle as last read, so that listing branches, tags and
// snapshots costs what changed instead of a read of every reference file.

#include "gitkit/GCSnapshot.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <git2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Every reference under "refs/" (except the program's own under "refs/quilvo/") with where it points. It is read
/// again whole when the folders that hold references, or "packed-refs", changed since it was read (a reference is
/// written by renaming a lock file into its folder, which changes the folder), or when one of them had changed so
/// shortly before that a second change could carry the same time. After the program's own write through the handle
/// only the folders it wrote into are looked at again, by their entries: a name that came, went or names another
/// file since is read again, so another program's write into the same folder at the same moment is seen too.
class GCReferenceCache {
public:
    using References = std::map<QString, GCSnapshot::Target>;

    /// The cache of the handle, or nothing for a handle opened elsewhere.
    static std::shared_ptr<GCReferenceCache> of(const std::shared_ptr<git_repository>& handle);

    /// The references as they are now, shared until the next change; throws GCError when they cannot be read.
    std::shared_ptr<const References> references(git_repository* repository);
    /// A number that stays the same exactly as long as the names of the references (not where they point) stay the
    /// same; no two caches hand out the same number.
    quint64 namesVersion(git_repository* repository);

    /// The folders that hold references, "refs" first (without the program's own), as of the references now.
    QStringList folders(git_repository* repository);

    /// Called before the handle writes the references with these full names: remembers whether the cache was current
    /// then, and what the folders they are in held.
    void willWrite(git_repository* repository, const QStringList& fullNames);
    /// Called after the handle wrote (or tried to write) the references with these full names: when the cache was
    /// current before, only what changed in their folders is read again.
    void didWrite(git_repository* repository, const QStringList& fullNames);

    /// Lets go of everything read, for a handle that is freed: the cache itself lives on while weak references to
    /// the handle do.
    void forget();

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

    /// What a folder holds: each reference file's name with its inode (a write renames a new file into place, so
    /// the number changes), and its subfolders.
    struct Listing {
        bool exists = false;
        /// Each file as its inode and its name ended by a zero byte, in the order the folder gives them: a folder in
        /// which nothing changed gives the same bytes again.
        std::string files;
        QByteArrayList folders;
        /// The names of the files that came, went or were replaced since the other listing of the folder.
        std::vector<std::string_view> changedFilesSince(const Listing& before) const;
    };

    /// The stamp of the folders found when the references were last read whole.
    Stamp stampNow() const;
    /// Whether a change shown by the stamp is so recent that a later one could carry the same time.
    static bool isRacy(const Stamp& stamp);
    /// The time of the clock that times files, in nanoseconds.
    static qint64 coarseNow();
    static Listing list(const QByteArray& folder);
    /// The folder of each full name below "refs/", or nothing when one is not in a folder known to hold references.
    std::optional<std::vector<QByteArray>> foldersOf(const QStringList& fullNames) const;
    /// Brings the references up to date without reading them whole, where the stamp and the listings of the unsettled
    /// folders tell what changed, reading `alsoRead` again too; false when they cannot, and the references must be
    /// read whole.
    bool refresh(git_repository* repository, const QStringList& alsoRead = {});
    /// Reads these references again into the cache (those below "refs/" that are not the program's own); false when
    /// one cannot be read.
    bool readAgain(git_repository* repository, const QStringList& fullNames);
    void readAll(git_repository* repository);

    std::mutex m_mutex;
    bool m_read = false;
    std::shared_ptr<const References> m_references;
    quint64 m_namesVersion = 0;
    QByteArray m_commonPath;
    std::vector<QByteArray> m_folders;
    Stamp m_stamp;
    // The stamp shows a change too recent to tell from a later one in the same clock tick.
    bool m_stampIsRacy = false;
    bool m_currentBeforeWrite = false;
    // Folders the program wrote into whose last change is too recent for their stamp to tell another one in the same
    // clock tick, each with what it held when the references were last brought up to date: they are listed again at
    // each look until their stamp settles.
    std::map<QByteArray, Listing> m_unsettled;
    // Folders the program wrote into, once settled: what they hold while their stamp shows no change.
    std::map<QByteArray, Listing> m_settled;
};

/// The folder and every folder below it, found without looking at each file.
QStringList GCFolderTree(const QString& root);
/// The same for the repository's "refs" folder, from the handle's cache when it has one.
QStringList GCReferenceFolderTree(const std::shared_ptr<git_repository>& handle, const QString& root);

/// Where the reference with the full name points now, or nothing when it does not exist; read through libgit2.
std::optional<GCSnapshot::Target> GCCurrentReferenceTarget(git_repository* repository, const QString& fullName);

/// Reads the references through the handle's cache when it has one, else through libgit2.
std::shared_ptr<const GCReferenceCache::References> GCCurrentReferences(const std::shared_ptr<git_repository>& handle);
/// The cache's names version of the handle, or nothing for a handle without a cache.
std::optional<quint64> GCCurrentReferenceNamesVersion(const std::shared_ptr<git_repository>& handle);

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
