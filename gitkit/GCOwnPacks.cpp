#include "gitkit/GCOwnPacks.h"

#include "gitkit/GCError.h"
#include "gitkit/GCPackWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>

#include <git2.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

// Quilvo's own packs are named, one a line, in "objects/info/quilvo-packs", which Git leaves alone. A pack is
// listed before it is moved in place, so a crash leaves at most a name without its pack, which reading passes
// over; a pack that is not listed is treated as anyone's.

namespace {

struct Settings {
    std::mutex mutex;
    GCOwnPacks::Limits limits;
    std::function<void(GCOwnPacks::MergeStep)> mergeStepHook;
};

Settings& settings()
{
    static Settings shared;
    return shared;
}

void reachedStep(GCOwnPacks::MergeStep step)
{
    std::function<void(GCOwnPacks::MergeStep)> hook;
    {
        std::lock_guard lock(settings().mutex);
        hook = settings().mergeStepHook;
    }
    if (hook)
        hook(step);
}

void syncPath(const QString& path, int flags)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        throw GCError(GIT_ERROR, QStringLiteral("Could not write “%1” to disk: %2.").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    ::close(descriptor);
}

void syncFile(const QString& path)
{
    syncPath(path, O_RDONLY);
}

void syncFolder(const QString& path)
{
    syncPath(path, O_RDONLY | O_DIRECTORY);
}

void rename(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw GCError(GIT_ERROR, QStringLiteral("Could not move “%1” into place: %2.").arg(from, QString::fromLocal8Bit(std::strerror(errno))));
}

QString packFolder(const QString& objectsPath)
{
    return objectsPath + QStringLiteral("/pack");
}

QString listPath(const QString& objectsPath)
{
    return objectsPath + QStringLiteral("/info/quilvo-packs");
}

bool isPackName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^pack-[0-9a-f]{40}$"));
    return pattern.match(name).hasMatch();
}

bool packIsPresent(const QString& objectsPath, const QString& name)
{
    const QString base = packFolder(objectsPath) + '/' + name;
    return QFileInfo::exists(base + QStringLiteral(".idx")) && QFileInfo::exists(base + QStringLiteral(".pack"));
}

/// The listed packs that are still there, in the order they were listed (Git's own gc may have taken some).
QStringList readList(const QString& objectsPath)
{
    QFile file(listPath(objectsPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString name = QString::fromLatin1(line.trimmed());
        if (isPackName(name) && !names.contains(name) && packIsPresent(objectsPath, name))
            names.append(name);
    }
    return names;
}

void writeList(const QString& objectsPath, const QStringList& names)
{
    QDir().mkpath(objectsPath + QStringLiteral("/info"));
    QSaveFile file(listPath(objectsPath));
    if (!file.open(QIODevice::WriteOnly))
        throw GCError(GIT_ERROR, QStringLiteral("Could not write the list of Quilvo's packs: %1.").arg(file.errorString()));
    for (const QString& name : names)
        file.write(name.toLatin1() + '\n');
    file.flush();
    ::fsync(file.handle());
    if (!file.commit())
        throw GCError(GIT_ERROR, QStringLiteral("Could not write the list of Quilvo's packs: %1.").arg(file.errorString()));
}

/// An exclusive lock on a file beside the list, between threads and processes; it goes with the process, so a
/// crash leaves none behind.
class FileLock {
public:
    FileLock(const QString& path, bool wait)
    {
        QDir().mkpath(QFileInfo(path).path());
        m_descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_descriptor >= 0 && ::flock(m_descriptor, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
    }
    ~FileLock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool isHeld() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

/// Serialises the changes of the list; waits for it.
struct ListLock : FileLock {
    explicit ListLock(const QString& objectsPath)
        : FileLock(listPath(objectsPath) + QStringLiteral(".lock"), true)
    {
    }
};

/// Held by the one merge of a repository's packs at a time, in this process or another, without waiting; the list
/// lock is only taken for the moments the list changes, so that writes go on while a merge reads and writes.
struct MergeLock : FileLock {
    explicit MergeLock(const QString& objectsPath)
        : FileLock(listPath(objectsPath) + QStringLiteral(".merge-lock"), false)
    {
    }
};

quint32 bigEndian(const uchar* bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

/// The ids of the objects in a pack, read from its version 2 index.
std::vector<git_oid> objectIdsOf(const QString& objectsPath, const QString& name)
{
    QFile file(packFolder(objectsPath) + '/' + name + QStringLiteral(".idx"));
    if (!file.open(QIODevice::ReadOnly))
        throw GCError(GIT_ERROR, QStringLiteral("Could not read the index of %1: %2.").arg(name, file.errorString()));
    const QByteArray index = file.readAll();
    const auto* bytes = reinterpret_cast<const uchar*>(index.constData());
    constexpr qsizetype header = 8 + 256 * 4;
    if (index.size() < header || std::memcmp(bytes, "\377tOc", 4) != 0 || bigEndian(bytes + 4) != 2)
        throw GCError(GIT_ERROR, QStringLiteral("The index of %1 is not one Quilvo can read.").arg(name));
    const quint32 count = bigEndian(bytes + 8 + 255 * 4);
    if (index.size() < header + qsizetype(count) * GIT_OID_RAWSZ)
        throw GCError(GIT_ERROR, QStringLiteral("The index of %1 is cut short.").arg(name));
    std::vector<git_oid> ids(count);
    for (quint32 position = 0; position < count; ++position)
        git_oid_fromraw(&ids[position], bytes + header + qsizetype(position) * GIT_OID_RAWSZ);
    return ids;
}

quint32 objectCountOf(const QString& objectsPath, const QString& name)
{
    QFile file(packFolder(objectsPath) + '/' + name + QStringLiteral(".idx"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(8 + 256 * 4);
    if (header.size() < 8 + 256 * 4)
        return 0;
    return bigEndian(reinterpret_cast<const uchar*>(header.constData()) + 8 + 255 * 4);
}

/// Which packs to merge, smallest first, the way Git keeps its packs in a geometric progression: the large packs
/// that are each at least twice the size of all smaller ones together stay, so a merge rewrites little, and the
/// number of packs left grows only with the logarithm of the objects written.
QStringList packsToMerge(const QString& objectsPath, QStringList names, std::size_t limit)
{
    std::vector<std::pair<quint64, QString>> packs;
    for (const QString& name : names)
        packs.emplace_back(objectCountOf(objectsPath, name), name);
    std::sort(packs.begin(), packs.end());
    std::size_t merged = std::min<std::size_t>(2, packs.size());
    quint64 total = 0;
    for (std::size_t position = 0; position < merged; ++position)
        total += packs[position].first;
    // The smallest packs go in until the next one is large against all of them together.
    while (merged < packs.size() && packs[merged].first < 2 * total)
        total += packs[merged++].first;
    // A progression that still leaves too many packs (only with an enormous number of objects) is merged whole.
    if (packs.size() - merged + 1 > limit)
        merged = packs.size();
    QStringList chosen;
    for (std::size_t position = 0; position < merged; ++position)
        chosen.append(packs[position].second);
    return chosen;
}

/// Staging folders that a crash left behind; a live merge holds the list lock, so an old one is nobody's.
void removeAbandonedStaging(const QString& objectsPath)
{
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDir objects(objectsPath);
    for (const QFileInfo& folder : objects.entryInfoList({QStringLiteral("quilvo-incoming-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder.lastModified() < hourAgo)
            QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

void removePack(const QString& objectsPath, const QString& name)
{
    const QString base = packFolder(objectsPath) + '/' + name;
    // The index first: without it no reader starts using the pack, and one that has it open keeps reading.
    for (const QString& suffix : {QStringLiteral(".idx"), QStringLiteral(".pack"), QStringLiteral(".rev")}) {
        QFile file(base + suffix);
        if (file.exists() && !file.remove())
            throw GCError(GIT_ERROR, QStringLiteral("Could not remove the merged pack %1: %2.").arg(name, file.errorString()));
    }
}

}

QString GCObjectsPath(git_repository* repository)
{
    git_buf path = GIT_BUF_INIT;
    GCCheck(git_repository_item_path(&path, repository, GIT_REPOSITORY_ITEM_OBJECTS));
    QString objects = QFile::decodeName(QByteArray(path.ptr, qsizetype(path.size)));
    git_buf_dispose(&path);
    while (objects.endsWith('/'))
        objects.chop(1);
    return objects;
}

GCPackWriter::GCPackWriter(const QString& objectsPath, quint32 objectCount)
    : m_objectsPath(objectsPath)
    , m_staging(objectsPath + QStringLiteral("/quilvo-incoming-XXXXXX"))
    , m_remaining(objectCount)
{
    if (!m_staging.isValid())
        throw GCError(GIT_ERROR, QStringLiteral("Could not make a folder to write a pack in: %1.").arg(m_staging.errorString()));
    git_indexer_options options = GIT_INDEXER_OPTIONS_INIT;
    GCCheck(git_indexer_new(&m_indexer, QFile::encodeName(m_staging.path()).constData(), 0, nullptr, &options));
    uchar header[12] = {'P', 'A', 'C', 'K', 0, 0, 0, 2};
    for (int byte = 0; byte < 4; ++byte)
        header[8 + byte] = uchar(objectCount >> (24 - 8 * byte));
    append(header, sizeof header);
}

GCPackWriter::~GCPackWriter()
{
    git_indexer_free(m_indexer);
}

void GCPackWriter::append(const void* data, std::size_t size)
{
    m_pack.append(static_cast<const char*>(data), qsizetype(size));
}

// Each object is its type and size, then its deflated content.
void GCPackWriter::add(git_object_t type, const void* data, std::size_t size)
{
    Q_ASSERT(m_remaining > 0);
    --m_remaining;
    QByteArray entry;
    quint64 left = size;
    uchar byte = uchar((int(type) << 4) | (left & 0x0f));
    left >>= 4;
    while (left) {
        entry.append(char(byte | 0x80));
        byte = left & 0x7f;
        left >>= 7;
    }
    entry.append(char(byte));
    uLongf length = compressBound(uLong(size));
    const qsizetype start = entry.size();
    entry.resize(start + qsizetype(length));
    if (compress2(reinterpret_cast<Bytef*>(entry.data() + start), &length, static_cast<const Bytef*>(data), uLong(size), 1) != Z_OK)
        throw GCError(GIT_ERROR, QStringLiteral("Could not compress an object for writing."));
    entry.resize(start + qsizetype(length));
    append(entry.constData(), std::size_t(entry.size()));
}

QString GCPackWriter::stage()
{
    Q_ASSERT(m_remaining == 0);
    // libgit2's indexer is given the pack in one piece: fed object by object, it misreads objects that span
    // its appends.
    m_pack.append(QCryptographicHash::hash(m_pack, QCryptographicHash::Sha1));
    git_indexer_progress progress = {};
    GCCheck(git_indexer_append(m_indexer, m_pack.constData(), std::size_t(m_pack.size()), &progress));
    GCCheck(git_indexer_commit(m_indexer, &progress));
    m_pack.clear();
    m_name = QStringLiteral("pack-") + QString::fromLatin1(git_indexer_name(m_indexer));
    const QString staged = m_staging.path() + '/' + m_name;
    syncFile(staged + QStringLiteral(".pack"));
    syncFile(staged + QStringLiteral(".idx"));
    return m_name;
}

void GCPackWriter::moveInPlace()
{
    const QString staged = m_staging.path() + '/' + m_name;
    const QString target = packFolder(m_objectsPath) + '/' + m_name;
    QDir().mkpath(packFolder(m_objectsPath));
    rename(staged + QStringLiteral(".pack"), target + QStringLiteral(".pack"));
    rename(staged + QStringLiteral(".idx"), target + QStringLiteral(".idx"));
    syncFolder(packFolder(m_objectsPath));
}

void GCAddOwnPack(git_repository* repository, GCPackWriter& writer)
{
    const QString objectsPath = GCObjectsPath(repository);
    const QString name = writer.stage();
    // Under the lock, so that a merge never reads the list between the listing and the move.
    const ListLock lock(objectsPath);
    if (lock.isHeld()) {
        QStringList names = readList(objectsPath);
        if (!names.contains(name))
            names.append(name);
        writeList(objectsPath, names);
    }
    writer.moveInPlace();
}

GCOwnPacks::Limits GCOwnPacks::limits()
{
    std::lock_guard lock(settings().mutex);
    return settings().limits;
}

void GCOwnPacks::setLimits(const Limits& limits)
{
    std::lock_guard lock(settings().mutex);
    settings().limits = limits;
}

void GCOwnPacks::setMergeStepHook(std::function<void(MergeStep)> hook)
{
    std::lock_guard lock(settings().mutex);
    settings().mergeStepHook = std::move(hook);
}

QStringList GCOwnPacks::listed(const GCRepository& repository)
{
    return readList(GCObjectsPath(repository.handle()));
}

namespace {

/// Merges the packs in the object database folder without touching any repository handle, so it may run on any
/// thread; returns whether it merged.
bool mergePacks(const QString& objectsPath)
{
    const MergeLock mergeLock(objectsPath);
    if (!mergeLock.isHeld())
        return false;
    removeAbandonedStaging(objectsPath);
    QStringList chosen;
    {
        const ListLock lock(objectsPath);
        if (!lock.isHeld())
            return false;
        const QStringList names = readList(objectsPath);
        const std::size_t limit = std::max<std::size_t>(GCOwnPacks::limits().packLimit, 1);
        if (std::size_t(names.size()) <= limit)
            return false;
        QStringList candidates = names;
        // A pack someone chose to keep is left as it is.
        candidates.removeIf([&](const QString& name) {
            return QFileInfo::exists(packFolder(objectsPath) + '/' + name + QStringLiteral(".keep"));
        });
        chosen = packsToMerge(objectsPath, candidates, limit);
    }
    if (chosen.size() < 2)
        return false;

    std::set<git_oid, decltype([](const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; })> ids;
    for (const QString& name : chosen) {
        const std::vector<git_oid> packIds = objectIdsOf(objectsPath, name);
        ids.insert(packIds.begin(), packIds.end());
    }
    git_odb* database = nullptr;
    GCCheck(git_odb_open(&database, QFile::encodeName(objectsPath).constData()));
    const std::unique_ptr<git_odb, decltype(&git_odb_free)> ownedDatabase(database, git_odb_free);
    GCPackWriter writer(objectsPath, quint32(ids.size()));
    for (const git_oid& id : ids) {
        git_odb_object* object = nullptr;
        GCCheck(git_odb_read(&object, database, &id));
        const std::unique_ptr<git_odb_object, decltype(&git_odb_object_free)> ownedObject(object, git_odb_object_free);
        writer.add(git_odb_object_type(object), git_odb_object_data(object), git_odb_object_size(object));
    }
    const QString mergedName = writer.stage();
    reachedStep(GCOwnPacks::MergeStep::packStaged);
    {
        // Listed before it is in place, so that no crash leaves it behind as anyone's pack; a listed name without
        // its pack is passed over when the list is read. The list is read again: writes may have added packs.
        const ListLock lock(objectsPath);
        QStringList names = readList(objectsPath);
        if (!names.contains(mergedName))
            names.append(mergedName);
        writeList(objectsPath, names);
        reachedStep(GCOwnPacks::MergeStep::packListed);
        writer.moveInPlace();
        reachedStep(GCOwnPacks::MergeStep::packInPlace);
    }
    {
        const ListLock lock(objectsPath);
        for (const QString& name : chosen) {
            // Identical content gives an identical name: that pack is the merged one now.
            if (name == mergedName)
                continue;
            removePack(objectsPath, name);
            reachedStep(GCOwnPacks::MergeStep::oldPackRemoved);
        }
        syncFolder(packFolder(objectsPath));
        // Reading drops the names whose packs are gone.
        writeList(objectsPath, readList(objectsPath));
    }
    return true;
}

/// The merges running off the main thread, one at a time, and what they finished, by object database folder.
struct BackgroundMerges {
    std::mutex mutex;
    QSet<QString> pending;
    // Counts the merges finished in each folder, so that a repository knows whether it has seen the latest.
    QHash<QString, quint64> finished;
    QHash<git_repository*, quint64> seen;
    QThreadPool pool;

    BackgroundMerges() { pool.setMaxThreadCount(1); }
};

BackgroundMerges& backgroundMerges()
{
    static BackgroundMerges merges;
    return merges;
}

/// Lets the repository see the packs of a background merge that finished since it last looked.
void adoptFinishedMerges(git_repository* repository, const QString& objectsPath)
{
    BackgroundMerges& merges = backgroundMerges();
    {
        std::lock_guard lock(merges.mutex);
        const quint64 finished = merges.finished.value(objectsPath);
        quint64& seen = merges.seen[repository];
        if (seen == finished)
            return;
        seen = finished;
    }
    GCReopenObjectDatabase(repository);
}

}

bool GCOwnPacks::merge(const GCRepository& repository)
{
    if (!mergePacks(GCObjectsPath(repository.handle())))
        return false;
    GCReopenObjectDatabase(repository.handle());
    return true;
}

void GCOwnPacks::mergeInBackground(const GCRepository& repository)
{
    const QString objectsPath = GCObjectsPath(repository.handle());
    adoptFinishedMerges(repository.handle(), objectsPath);
    if (std::size_t(readList(objectsPath).size()) <= std::max<std::size_t>(limits().packLimit, 1))
        return;
    BackgroundMerges& merges = backgroundMerges();
    {
        std::lock_guard lock(merges.mutex);
        if (merges.pending.contains(objectsPath))
            return;
        merges.pending.insert(objectsPath);
    }
    merges.pool.start([objectsPath] {
        BackgroundMerges& merges = backgroundMerges();
        try {
            // Writes made while a merge ran may have added packs past the limit again.
            while (mergePacks(objectsPath)) {
                std::lock_guard lock(merges.mutex);
                ++merges.finished[objectsPath];
            }
        } catch (const std::exception& error) {
            // Every object is still in place; the packs are merged after a later write.
            qWarning("Could not merge Quilvo's packs: %s", error.what());
        }
        std::lock_guard lock(merges.mutex);
        merges.pending.remove(objectsPath);
    });
}

void GCOwnPacks::waitForBackgroundMerges()
{
    backgroundMerges().pool.waitForDone();
}

void GCOwnPacks::finishBackgroundMerges(const GCRepository& repository)
{
    waitForBackgroundMerges();
    adoptFinishedMerges(repository.handle(), GCObjectsPath(repository.handle()));
}
