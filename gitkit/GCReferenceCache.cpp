#include "gitkit/GCReferenceCache.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCRepositoryHandle.h"

#include <QDir>
#include <QFile>

#include <algorithm>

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

bool GCReferenceCache::isCurrent() const
{
    return m_read && !m_stampIsRacy && stampNow() == m_stamp;
}

void GCReferenceCache::readAll(git_repository* repository)
{
    m_read = false;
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
    m_references = std::make_shared<const References>(readAllReferences(repository));
    m_read = true;
}

std::shared_ptr<const GCReferenceCache::References> GCReferenceCache::references(git_repository* repository)
{
    const std::lock_guard lock(m_mutex);
    if (!isCurrent())
        readAll(repository);
    return m_references;
}

QStringList GCReferenceCache::folders(git_repository* repository)
{
    const std::lock_guard lock(m_mutex);
    if (!isCurrent())
        readAll(repository);
    QStringList names {QFile::decodeName(m_commonPath + "refs")};
    for (const QByteArray& folder : m_folders)
        names.append(QFile::decodeName(folder));
    return names;
}

void GCReferenceCache::willWrite(git_repository*)
{
    const std::lock_guard lock(m_mutex);
    m_currentBeforeWrite = isCurrent();
}

void GCReferenceCache::didWrite(git_repository* repository, const QStringList& fullNames)
{
    const std::lock_guard lock(m_mutex);
    if (!m_currentBeforeWrite) {
        m_read = false;
        return;
    }
    m_currentBeforeWrite = false;
    auto references = std::make_shared<References>(*m_references);
    try {
        for (const QString& fullName : fullNames) {
            if (fullName.startsWith(ownReferencesPrefix) || !fullName.startsWith(QStringLiteral("refs/")))
                continue;
            if (const std::optional<Target> target = GCCurrentReferenceTarget(repository, fullName))
                references->insert_or_assign(fullName, *target);
            else
                references->erase(fullName);
        }
    } catch (const GCError&) {
        // Read whole at the next look.
        m_read = false;
        return;
    }
    m_references = std::move(references);
    // The program's own write made the folders racy; it is what they show.
    m_stamp = stampNow();
    m_stampIsRacy = false;
    // A folder emptied and removed, or a reference in a new folder: the folders are found again with the next whole
    // read.
    for (const Stamp::Entry& entry : m_stamp.entries) {
        if (!entry.exists && std::binary_search(m_folders.begin(), m_folders.end(), entry.path))
            m_read = false;
    }
    for (const QString& fullName : fullNames) {
        const qsizetype slash = fullName.lastIndexOf(u'/');
        if (slash > 4 && !std::binary_search(m_folders.begin(), m_folders.end(), m_commonPath + QFile::encodeName(fullName.left(slash))))
            m_read = false;
    }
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

GCReferenceWriteScope::GCReferenceWriteScope(const std::shared_ptr<git_repository>& handle, QStringList fullNames)
    : m_cache(GCReferenceCache::of(handle))
    , m_repository(handle.get())
    , m_fullNames(std::move(fullNames))
{
    if (m_cache)
        m_cache->willWrite(m_repository);
}

GCReferenceWriteScope::~GCReferenceWriteScope()
{
    if (m_cache)
        m_cache->didWrite(m_repository, m_fullNames);
}
