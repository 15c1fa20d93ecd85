#include "gitkit/GCReferenceCache.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCRepositoryHandle.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

namespace {

using Target = GCSnapshot::Target;
using ReferenceIteratorHandle = std::unique_ptr<git_reference_iterator,
                                                GCFree<git_reference_iterator, git_reference_iterator_free>>;

const QString ownReferencesPrefix = QStringLiteral("refs/quilvo/");

Target targetOf(const git_reference* reference)
{
    if (git_reference_type(reference) == GIT_REFERENCE_SYMBOLIC)
        return {std::nullopt, QString::fromUtf8(git_reference_symbolic_target(reference))};
    return {GCOIDBytes(*git_reference_target(reference)), QString()};
}

GCReferenceCache::References readAllReferences(git_repository* repository)
{
    GCReferenceCache::References references;
    git_reference_iterator* rawIterator = nullptr;
    GCCheck(git_reference_iterator_new(&rawIterator, repository));
    const ReferenceIteratorHandle iterator(rawIterator);
    for (;;) {
        git_reference* raw = nullptr;
        const int result = git_reference_next(&raw, iterator.get());
        if (result == GIT_ITEROVER) {
            git_error_clear();
            break;
        }
        GCCheck(result);
        const GCReferenceHandle reference(raw);
        const QString name = QString::fromUtf8(git_reference_name(reference.get()));
        if (!name.startsWith(ownReferencesPrefix))
            references.emplace(name, targetOf(reference.get()));
    }
    return references;
}

// The folder and every folder below it, except `ownFolder`; a folder that cannot be listed is kept but not entered.
// The entries' types come with the listing: no file is looked at on its own.
void collectFolders(const QByteArray& folder, const QByteArray& ownFolder, std::vector<QByteArray>& folders)
{
    folders.push_back(folder);
    DIR* directory = opendir(folder.constData());
    if (!directory)
        return;
    while (const dirent* entry = readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
        }
        if (isFolder && path != ownFolder)
            collectFolders(path, ownFolder, folders);
    }
    closedir(directory);
}

// Shared by every cache, so that a version names one set of names of one cache.
quint64 nextNamesVersion()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

bool haveSameNames(const GCReferenceCache::References& a, const GCReferenceCache::References& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
}

}

std::shared_ptr<GCReferenceCache> GCRepositoryHandleDeleter::makeReferenceCache()
{
    return std::make_shared<GCReferenceCache>();
}

std::shared_ptr<GCReferenceCache> GCReferenceCache::of(const std::shared_ptr<git_repository>& handle)
{
    const GCRepositoryHandleDeleter* deleter = std::get_deleter<GCRepositoryHandleDeleter>(handle);
    return deleter ? deleter->referenceCache : nullptr;
}

void GCReferenceCache::forget()
{
    // Freed after the lock.
    GCReferenceCache none;
    const std::lock_guard lock(m_mutex);
    m_read = false;
    m_stampIsRacy = false;
    m_currentBeforeWrite = false;
    m_references.swap(none.m_references);
    m_commonPath.swap(none.m_commonPath);
    m_folders.swap(none.m_folders);
    m_stamp.entries.swap(none.m_stamp.entries);
    m_unsettled.swap(none.m_unsettled);
    m_settled.swap(none.m_settled);
}

GCReferenceCache::Stamp GCReferenceCache::stampNow() const
{
    Stamp stamp;
    stamp.entries.reserve(m_folders.size() + 8);
    const auto add = [&](const QByteArray& path) {
        Stamp::Entry entry{path};
        struct stat status {};
        if (stat(path.constData(), &status) == 0) {
            entry.exists = true;
            entry.inode = qint64(status.st_ino);
            entry.size = qint64(status.st_size);
            entry.modifiedSeconds = qint64(status.st_mtim.tv_sec);
            entry.modifiedNanoseconds = qint64(status.st_mtim.tv_nsec);
        }
        stamp.entries.push_back(std::move(entry));
    };
    add(m_commonPath + "packed-refs");
    // "refs" itself changes whenever the program's own folder comes and goes with its bookkeeping: it is stamped
    // by what it holds besides that folder, each of its references (such as "refs/stash") by itself.
    const QByteArray root = m_commonPath + "refs";
    QByteArrayList names;
    if (DIR* directory = opendir(root.constData())) {
        while (const dirent* entry = readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != ".." && name != "quilvo")
                names.append(name);
        }
        closedir(directory);
    }
    std::sort(names.begin(), names.end());
    stamp.entries.push_back({names.join('/')});
    for (const QByteArray& name : names) {
        if (!std::binary_search(m_folders.begin(), m_folders.end(), root + '/' + name))
            add(root + '/' + name);
    }
    for (const QByteArray& folder : m_folders)
        add(folder);
    return stamp;
}

qint64 GCReferenceCache::coarseNow()
{
    // Files are timed by the coarse clock (or a finer one, never behind it).
    timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool GCReferenceCache::isRacy(const Stamp& stamp)
{
    // File times come from a clock that moves in ticks of up to 10 ms.
    constexpr qint64 tickNanoseconds = 20'000'000;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNanoseconds = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return std::any_of(stamp.entries.begin(), stamp.entries.end(), [&](const Stamp::Entry& entry) {
        return entry.exists && entry.modifiedSeconds * 1'000'000'000 + entry.modifiedNanoseconds >= nowNanoseconds - tickNanoseconds;
    });
}

GCReferenceCache::Listing GCReferenceCache::list(const QByteArray& folder)
{
    Listing listing;
    DIR* directory = opendir(folder.constData());
    if (!directory)
        return listing;
    listing.exists = true;
    while (const dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = lstat((folder + '/' + name).constData(), &status) == 0 && S_ISDIR(status.st_mode);
        }
        if (isFolder) {
            listing.folders.append(QByteArray(name));
            continue;
        }
        const quint64 inode = entry->d_ino;
        listing.files.append(reinterpret_cast<const char*>(&inode), sizeof inode);
        listing.files.append(name, std::strlen(name) + 1);
    }
    closedir(directory);
    std::sort(listing.folders.begin(), listing.folders.end());
    return listing;
}

std::vector<std::string_view> GCReferenceCache::Listing::changedFilesSince(const Listing& before) const
{
    // Each file as its inode and name, read from the listing's bytes.
    struct Cursor {
        const std::string& bytes;
        std::size_t position = 0;
        bool atEnd() const { return position >= bytes.size(); }
        quint64 inode() const
        {
            quint64 inode = 0;
            std::memcpy(&inode, bytes.data() + position, sizeof inode);
            return inode;
        }
        std::string_view name() const { return std::string_view(bytes.data() + position + sizeof(quint64)); }
        void advance() { position += sizeof(quint64) + name().size() + 1; }
    };
    std::vector<std::string_view> changed;
    Cursor now {files};
    Cursor then {before.files};
    // A folder keeps its order where nothing was added or removed: files are compared in step while the names match.
    for (; !now.atEnd() && !then.atEnd() && now.name() == then.name(); now.advance(), then.advance()) {
        if (now.inode() != then.inode())
            changed.push_back(now.name());
    }
    std::unordered_map<std::string_view, quint64> remaining;
    for (; !then.atEnd(); then.advance())
        remaining.emplace(then.name(), then.inode());
    for (; !now.atEnd(); now.advance()) {
        const auto known = remaining.find(now.name());
        if (known == remaining.end()) {
            changed.push_back(now.name());
            continue;
        }
        if (known->second != now.inode())
            changed.push_back(now.name());
        remaining.erase(known);
    }
    for (const auto& [name, inode] : remaining)
        changed.push_back(name);
    return changed;
}

std::optional<std::vector<QByteArray>> GCReferenceCache::foldersOf(const QStringList& fullNames) const
{
    std::vector<QByteArray> folders;
    for (const QString& fullName : fullNames) {
        if (fullName.startsWith(ownReferencesPrefix) || !fullName.startsWith(QStringLiteral("refs/")))
            continue;
        const qsizetype slash = fullName.lastIndexOf(u'/');
        // A reference in "refs" itself is stamped by itself, and a new folder is found by a whole read.
        const QByteArray folder = m_commonPath + QFile::encodeName(fullName.left(slash));
        if (slash <= 4 || !std::binary_search(m_folders.begin(), m_folders.end(), folder))
            return std::nullopt;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

bool GCReferenceCache::readAgain(git_repository* repository, const QStringList& fullNames)
{
    if (fullNames.isEmpty())
        return true;
    auto references = std::make_shared<References>(*m_references);
    bool namesChanged = false;
    try {
        for (const QString& fullName : fullNames) {
            if (fullName.startsWith(ownReferencesPrefix) || !fullName.startsWith(QStringLiteral("refs/")))
                continue;
            if (const std::optional<Target> target = GCCurrentReferenceTarget(repository, fullName))
                namesChanged |= references->insert_or_assign(fullName, *target).second;
            else
                namesChanged |= references->erase(fullName) > 0;
        }
    } catch (const GCError&) {
        return false;
    }
    m_references = std::move(references);
    if (namesChanged)
        m_namesVersion = nextNamesVersion();
    return true;
}

bool GCReferenceCache::refresh(git_repository* repository, const QStringList& alsoRead)
{
    if (!m_read || m_stampIsRacy)
        return false;
    // Listed before the stamp is taken: a change before the listing shows in the stamp, one after it in the next
    // listing, as the folder's stamp cannot have settled by then.
    const qint64 listedAt = coarseNow();
    std::map<QByteArray, Listing> listings;
    for (const auto& [folder, listing] : m_unsettled)
        listings.emplace(folder, list(folder));
    const Stamp stamp = stampNow();
    if (stamp.entries.size() != m_stamp.entries.size())
        return false;
    for (std::size_t position = 0; position < stamp.entries.size(); ++position) {
        const Stamp::Entry& entry = stamp.entries[position];
        if (entry.path != m_stamp.entries[position].path)
            return false;
        if (entry != m_stamp.entries[position] && !m_unsettled.count(entry.path))
            return false;
    }
    QStringList changedNames = alsoRead;
    for (const auto& [folder, listing] : listings) {
        const Listing& before = m_unsettled.at(folder);
        // A folder that came or went is found by a whole read.
        if (!listing.exists || listing.folders != before.folders)
            return false;
        if (listing.files == before.files)
            continue;
        const QString prefix = QFile::decodeName(folder.mid(m_commonPath.size())) + u'/';
        for (const std::string_view name : listing.changedFilesSince(before)) {
            // A lock file is a write still under way: the reference changes when it is renamed into place.
            if (!name.ends_with(".lock"))
                changedNames.append(prefix + QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
        }
    }
    if (!readAgain(repository, changedNames))
        return false;
    m_stamp = stamp;
    for (auto& [folder, listing] : listings) {
        const auto entry = std::find_if(stamp.entries.begin(), stamp.entries.end(), [&](const Stamp::Entry& candidate) {
            return candidate.path == folder;
        });
        // Listed once the clock that times files had moved past its last change: a later change gets a later time
        // and shows in its stamp, so the listing holds until then.
        if (entry != stamp.entries.end() && entry->modifiedSeconds * 1'000'000'000 + entry->modifiedNanoseconds < listedAt) {
            m_unsettled.erase(folder);
            m_settled[folder] = std::move(listing);
        } else {
            m_unsettled[folder] = std::move(listing);
        }
    }
    return true;
}

void GCReferenceCache::readAll(git_repository* repository)
{
    m_read = false;
    m_unsettled.clear();
    m_settled.clear();
    m_commonPath = QFile::encodeName(QString::fromUtf8(git_repository_commondir(repository)));
    if (!m_commonPath.endsWith('/'))
        m_commonPath += '/';
    m_folders.clear();
    collectFolders(m_commonPath + "refs", m_commonPath + "refs/quilvo", m_folders);
    // The root is stamped by its entries.
    m_folders.erase(m_folders.begin());
    std::sort(m_folders.begin(), m_folders.end());
    // Stamped before reading: a change made while the references are read shows at the next look.
    m_stamp = stampNow();
    m_stampIsRacy = isRacy(m_stamp);
    auto references = std::make_shared<const References>(readAllReferences(repository));
    if (!m_references || !haveSameNames(*m_references, *references))
        m_namesVersion = nextNamesVersion();
    m_references = std::move(references);
    m_read = true;
}

std::shared_ptr<const GCReferenceCache::References> GCReferenceCache::references(git_repository* repository)
{
    const std::lock_guard lock(m_mutex);
    if (!refresh(repository))
        readAll(repository);
    return m_references;
}

quint64 GCReferenceCache::namesVersion(git_repository* repository)
{
    const std::lock_guard lock(m_mutex);
    if (!refresh(repository))
        readAll(repository);
    return m_namesVersion;
}

QStringList GCReferenceCache::folders(git_repository* repository)
{
    const std::lock_guard lock(m_mutex);
    if (!refresh(repository))
        readAll(repository);
    QStringList names {QFile::decodeName(m_commonPath + "refs")};
    for (const QByteArray& folder : m_folders)
        names.append(QFile::decodeName(folder));
    return names;
}

void GCReferenceCache::willWrite(git_repository* repository, const QStringList& fullNames)
{
    const std::lock_guard lock(m_mutex);
    m_currentBeforeWrite = false;
    const std::optional<std::vector<QByteArray>> folders = m_read ? foldersOf(fullNames) : std::nullopt;
    if (!folders)
        return;
    // Listed before the cache is found current: what they hold then is what the references say. A settled listing
    // still holds while the stamp shows no change.
    std::map<QByteArray, Listing> listings;
    for (const QByteArray& folder : *folders) {
        if (!m_unsettled.count(folder) && !m_settled.count(folder))
            listings.emplace(folder, list(folder));
    }
    if (!refresh(repository))
        return;
    for (const QByteArray& folder : *folders) {
        if (const auto settled = m_settled.find(folder); settled != m_settled.end()) {
            m_unsettled.insert_or_assign(folder, std::move(settled->second));
            m_settled.erase(settled);
        }
    }
    m_unsettled.merge(listings);
    m_currentBeforeWrite = true;
}

void GCReferenceCache::didWrite(git_repository* repository, const QStringList& fullNames)
{
    const std::lock_guard lock(m_mutex);
    // What changed in the folders written into since they were listed is read again, whoever wrote it; a change
    // anywhere else means a whole read. The program's own references are read again whatever the listing shows: a
    // file number freed by its write may already name another program's write to the same reference.
    if (!m_currentBeforeWrite || !foldersOf(fullNames) || !refresh(repository, fullNames))
        m_read = false;
    m_currentBeforeWrite = false;
}

QStringList GCFolderTree(const QString& root)
{
    std::vector<QByteArray> folders;
    collectFolders(QFile::encodeName(root), QByteArray(), folders);
    QStringList names;
    names.reserve(qsizetype(folders.size()));
    for (const QByteArray& folder : folders)
        names.append(QFile::decodeName(folder));
    return names;
}

QStringList GCReferenceFolderTree(const std::shared_ptr<git_repository>& handle, const QString& root)
{
    const std::shared_ptr<GCReferenceCache> cache = GCReferenceCache::of(handle);
    const QString commonRoot = QFile::decodeName(git_repository_commondir(handle.get())) + QStringLiteral("refs");
    if (!cache || QDir::cleanPath(root) != QDir::cleanPath(commonRoot))
        return GCFolderTree(root);
    return cache->folders(handle.get());
}

std::optional<GCSnapshot::Target> GCCurrentReferenceTarget(git_repository* repository, const QString& fullName)
{
    git_reference* raw = nullptr;
    const int result = git_reference_lookup(&raw, repository, fullName.toUtf8().constData());
    if (result == GIT_ENOTFOUND) {
        git_error_clear();
        return std::nullopt;
    }
    GCCheck(result);
    const GCReferenceHandle reference(raw);
    return targetOf(reference.get());
}

std::shared_ptr<const GCReferenceCache::References> GCCurrentReferences(const std::shared_ptr<git_repository>& handle)
{
    if (const std::shared_ptr<GCReferenceCache> cache = GCReferenceCache::of(handle))
        return cache->references(handle.get());
    return std::make_shared<const GCReferenceCache::References>(readAllReferences(handle.get()));
}

std::optional<quint64> GCCurrentReferenceNamesVersion(const std::shared_ptr<git_repository>& handle)
{
    if (const std::shared_ptr<GCReferenceCache> cache = GCReferenceCache::of(handle))
        return cache->namesVersion(handle.get());
    return std::nullopt;
}

GCReferenceWriteScope::GCReferenceWriteScope(const std::shared_ptr<git_repository>& handle, QStringList fullNames)
    : m_cache(GCReferenceCache::of(handle))
    , m_repository(handle.get())
    , m_fullNames(std::move(fullNames))
{
    if (m_cache)
        m_cache->willWrite(m_repository, m_fullNames);
}

GCReferenceWriteScope::~GCReferenceWriteScope()
{
    if (m_cache)
        m_cache->didWrite(m_repository, m_fullNames);
}
