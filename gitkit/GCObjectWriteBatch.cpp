#include "gitkit/GCObjectWriteBatch.h"

#include "gitkit/GCCheckedObjectReader.h"
#include "gitkit/GCError.h"
#include "gitkit/GCOwnPacks.h"
#include "gitkit/GCPackWriter.h"
#include "gitkit/GCWorkingDirectoryObjects.h"

#include <QByteArray>
#include <QFile>

#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

// The objects of a batch live in an object-database backend of our own, in front of the repository's objects.
// Flushing writes a few of them as loose objects and more as one pack without deltas: packing is then as cheap
// as compressing each object once, where libgit2's pack builder would search deltas between all of them.

namespace {

struct OidLess {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_cmp(&a, &b) < 0; }
};

struct MemoryBackend {
    git_odb_backend parent;  // first, so that libgit2's pointer to it is a pointer to the whole
    struct Object {
        git_object_t type;
        QByteArray data;
    };
    std::map<git_oid, Object, OidLess> objects;
};

MemoryBackend* memoryOf(git_odb_backend* backend)
{
    return reinterpret_cast<MemoryBackend*>(backend);
}

int copyOut(void** buffer, size_t* length, git_object_t* type, git_odb_backend* backend, const MemoryBackend::Object& object)
{
    void* copy = git_odb_backend_data_alloc(backend, size_t(object.data.size()));
    if (!copy && !object.data.isEmpty())
        return GIT_ERROR;
    if (!object.data.isEmpty())
        std::memcpy(copy, object.data.constData(), size_t(object.data.size()));
    *buffer = copy;
    *length = size_t(object.data.size());
    *type = object.type;
    return 0;
}

int memoryRead(void** buffer, size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* oid)
{
    const auto& objects = memoryOf(backend)->objects;
    const auto found = objects.find(*oid);
    if (found == objects.end())
        return GIT_ENOTFOUND;
    return copyOut(buffer, length, type, backend, found->second);
}

const std::pair<const git_oid, MemoryBackend::Object>* findPrefix(git_odb_backend* backend, const git_oid* prefix, size_t length, int* status)
{
    const std::pair<const git_oid, MemoryBackend::Object>* match = nullptr;
    for (const auto& entry : memoryOf(backend)->objects) {
        if (git_oid_ncmp(&entry.first, prefix, length) != 0)
            continue;
        if (match) {
            *status = GIT_EAMBIGUOUS;
            return nullptr;
        }
        match = &entry;
    }
    *status = match ? 0 : GIT_ENOTFOUND;
    return match;
}

int memoryReadPrefix(git_oid* out, void** buffer, size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* prefix,
                     size_t prefixLength)
{
    int status = 0;
    const auto* match = findPrefix(backend, prefix, prefixLength, &status);
    if (!match)
        return status;
    git_oid_cpy(out, &match->first);
    return copyOut(buffer, length, type, backend, match->second);
}

int memoryReadHeader(size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* oid)
{
    const auto& objects = memoryOf(backend)->objects;
    const auto found = objects.find(*oid);
    if (found == objects.end())
        return GIT_ENOTFOUND;
    *length = size_t(found->second.data.size());
    *type = found->second.type;
    return 0;
}

int memoryWrite(git_odb_backend* backend, const git_oid* oid, const void* data, size_t length, git_object_t type)
{
    memoryOf(backend)->objects.insert_or_assign(*oid, MemoryBackend::Object{type, QByteArray(static_cast<const char*>(data), qsizetype(length))});
    return 0;
}

int memoryExists(git_odb_backend* backend, const git_oid* oid)
{
    return memoryOf(backend)->objects.contains(*oid) ? 1 : 0;
}

int memoryExistsPrefix(git_oid* out, git_odb_backend* backend, const git_oid* prefix, size_t prefixLength)
{
    int status = 0;
    const auto* match = findPrefix(backend, prefix, prefixLength, &status);
    if (!match)
        return status;
    git_oid_cpy(out, &match->first);
    return 0;
}

void memoryFree(git_odb_backend* backend)
{
    delete memoryOf(backend);
}

MemoryBackend* newMemoryBackend()
{
    auto* backend = new MemoryBackend();
    GCCheck(git_odb_init_backend(&backend->parent, GIT_ODB_BACKEND_VERSION));
    backend->parent.read = memoryRead;
    backend->parent.read_prefix = memoryReadPrefix;
    backend->parent.read_header = memoryReadHeader;
    backend->parent.write = memoryWrite;
    backend->parent.exists = memoryExists;
    backend->parent.exists_prefix = memoryExistsPrefix;
    backend->parent.free = memoryFree;
    return backend;
}

std::map<git_repository*, GCObjectWriteBatch*>& batches()
{
    static std::map<git_repository*, GCObjectWriteBatch*> open;
    return open;
}

using DatabaseHandle = std::unique_ptr<git_odb, decltype(&git_odb_free)>;

DatabaseHandle openDatabase(git_repository* repository)
{
    git_odb* database = nullptr;
    const QByteArray objects = QFile::encodeName(GCObjectsPath(repository));
    GCCheck(git_odb_open(&database, objects.constData()));
    DatabaseHandle owned(database, git_odb_free);
    // A fresh database must read damaged loose objects as carefully as the one it replaces.
    GCAddCheckedLooseObjectReaders(database, objects);
    GCAddWorkingDirectoryObjectReader(database, objects);
    return owned;
}

}

GCObjectWriteBatch::GCObjectWriteBatch(const GCRepository& repository)
{
    git_repository* handle = repository.handle();
    if (batches().contains(handle))
        return;
    git_odb* original = nullptr;
    GCCheck(git_repository_odb(&original, handle));
    try {
        installBatchDatabase(handle);
    } catch (...) {
        git_odb_free(original);
        throw;
    }
    m_repository = repository.sharedHandle();
    m_originalDatabase = original;
    batches().emplace(handle, this);
}

// A database of its own with the memory in front and the repository's objects behind.
void GCObjectWriteBatch::installBatchDatabase(git_repository* handle)
{
    git_odb* batch = nullptr;
    GCCheck(git_odb_new(&batch));
    DatabaseHandle ownedBatch(batch, git_odb_free);
    MemoryBackend* memory = newMemoryBackend();
    const int added = git_odb_add_backend(batch, &memory->parent, 1000);
    if (added < 0)
        memoryFree(&memory->parent);
    GCCheck(added);
    // The repository's own objects stay readable; alternates are never written to, so every write lands
    // in memory.
    const QByteArray objects = QFile::encodeName(GCObjectsPath(handle));
    GCCheck(git_odb_add_disk_alternate(batch, objects.constData()));
    GCAddCheckedLooseObjectReaders(batch, objects);
    GCAddWorkingDirectoryObjectReader(batch, objects);
    GCCheck(git_repository_set_odb(handle, batch));
    git_odb_free(m_batchDatabase);
    m_batchDatabase = ownedBatch.release();
    m_memory = &memory->parent;
}

GCObjectWriteBatch::~GCObjectWriteBatch()
{
    if (!m_repository)
        return;
    try {
        flush();
    } catch (...) {
        // Nothing can be reported from a destructor; callers flush explicitly to learn of failures.
    }
    end();
}

void GCObjectWriteBatch::flush()
{
    if (!m_repository)
        return;
    auto& objects = memoryOf(m_memory)->objects;
    if (objects.empty())
        return;
    if (objects.size() < GCOwnPacks::limits().looseObjectLimit) {
        // Loose objects are written to a temporary file and renamed into place, so none is ever half there.
        for (const auto& [oid, object] : objects) {
            git_oid written;
            GCCheck(git_odb_write(&written, m_originalDatabase, object.data.constData(), std::size_t(object.data.size()), object.type));
        }
        objects.clear();
        return;
    }
    GCPackWriter writer(GCObjectsPath(m_repository.get()), quint32(objects.size()));
    for (const auto& [oid, object] : objects)
        writer.add(object.type, object.data.constData(), std::size_t(object.data.size()));
    GCAddOwnPack(m_repository.get(), writer);
    // The objects are on disk now; the databases find the new pack once they look again.
    GCCheck(git_odb_refresh(m_batchDatabase));
    GCCheck(git_odb_refresh(m_originalDatabase));
    objects.clear();
    try {
        GCOwnPacks::mergeInBackground(GCRepository::fromHandle(m_repository));
    } catch (const std::exception& error) {
        // Every object is still in place; the packs are merged on a later write.
        qWarning("Could not merge Quilvo's packs: %s", error.what());
    }
}

/// After a merge: fresh databases that no longer hold the removed packs open.
void GCObjectWriteBatch::reopenDatabases()
{
    git_repository* handle = m_repository.get();
    DatabaseHandle original = openDatabase(handle);
    installBatchDatabase(handle);
    git_odb_free(m_originalDatabase);
    m_originalDatabase = original.release();
}

void GCObjectWriteBatch::end() noexcept
{
    git_repository_set_odb(m_repository.get(), m_originalDatabase);
    git_odb_free(m_originalDatabase);
    git_odb_free(m_batchDatabase);
    batches().erase(m_repository.get());
    m_repository.reset();
}

void GCReopenObjectDatabase(git_repository* repository)
{
    const auto batch = batches().find(repository);
    if (batch != batches().end()) {
        batch->second->reopenDatabases();
        return;
    }
    DatabaseHandle database = openDatabase(repository);
    GCCheck(git_repository_set_odb(repository, database.get()));
}
