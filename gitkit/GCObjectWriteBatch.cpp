#include "gitkit/GCObjectWriteBatch.h"

#include "gitkit/GCCheckedObjectReader.h"
#include "gitkit/GCError.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <git2.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

// The objects of a batch live in an object-database backend of our own, in front of the repository's objects.
// Flushing writes them as one pack without deltas: packing is then as cheap as compressing each object once,
// where libgit2's pack builder would search deltas between all of them.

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

void appendBigEndian(QByteArray& pack, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        pack.append(char((value >> shift) & 0xff));
}

// A version 2 pack of whole objects: the header, each object's type and size followed by its deflated data,
// and the SHA-1 of everything before it.
QByteArray packOf(const std::map<git_oid, MemoryBackend::Object, OidLess>& objects)
{
    QByteArray pack("PACK");
    appendBigEndian(pack, 2);
    appendBigEndian(pack, quint32(objects.size()));
    std::vector<unsigned char> deflated;
    for (const auto& [oid, object] : objects) {
        quint64 size = quint64(object.data.size());
        unsigned char byte = static_cast<unsigned char>((int(object.type) << 4) | (size & 0x0f));
        size >>= 4;
        while (size) {
            pack.append(char(byte | 0x80));
            byte = size & 0x7f;
            size >>= 7;
        }
        pack.append(char(byte));
        uLongf length = compressBound(uLong(object.data.size()));
        deflated.resize(length);
        if (compress2(deflated.data(), &length, reinterpret_cast<const Bytef*>(object.data.constData()), uLong(object.data.size()), 1) != Z_OK)
            throw GCError(GIT_ERROR, QStringLiteral("Could not compress an object for writing."));
        pack.append(reinterpret_cast<const char*>(deflated.data()), qsizetype(length));
    }
    pack.append(QCryptographicHash::hash(pack, QCryptographicHash::Sha1));
    return pack;
}

std::set<git_repository*>& repositoriesInBatch()
{
    static std::set<git_repository*> repositories;
    return repositories;
}

}

GCObjectWriteBatch::GCObjectWriteBatch(const GCRepository& repository)
{
    git_repository* handle = repository.handle();
    if (repositoriesInBatch().contains(handle))
        return;
    git_odb* original = nullptr;
    GCCheck(git_repository_odb(&original, handle));
    git_odb* batch = nullptr;
    try {
        GCCheck(git_odb_new(&batch));
        MemoryBackend* memory = newMemoryBackend();
        const int added = git_odb_add_backend(batch, &memory->parent, 1000);
        if (added < 0)
            memoryFree(&memory->parent);
        GCCheck(added);
        m_memory = &memory->parent;
        // The repository's own objects stay readable; alternates are never written to, so every write lands
        // in memory.
        const QByteArray objects = QByteArray(git_repository_path(handle)) + "objects";
        GCCheck(git_odb_add_disk_alternate(batch, objects.constData()));
        GCAddCheckedLooseObjectReaders(batch, objects);
        GCCheck(git_repository_set_odb(handle, batch));
    } catch (...) {
        git_odb_free(batch);
        git_odb_free(original);
        m_memory = nullptr;
        throw;
    }
    m_repository = repository.sharedHandle();
    m_originalDatabase = original;
    m_batchDatabase = batch;
    repositoriesInBatch().insert(handle);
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
    const QByteArray pack = packOf(objects);
    git_odb_writepack* writer = nullptr;
    GCCheck(git_odb_write_pack(&writer, m_originalDatabase, nullptr, nullptr));
    git_indexer_progress progress = {};
    int result = writer->append(writer, pack.constData(), size_t(pack.size()), &progress);
    if (result >= 0)
        result = writer->commit(writer, &progress);
    writer->free(writer);
    GCCheck(result);
    // The objects are on disk now; the batch database finds the new pack once it looks again.
    GCCheck(git_odb_refresh(m_batchDatabase));
    objects.clear();
}

void GCObjectWriteBatch::end() noexcept
{
    git_repository_set_odb(m_repository.get(), m_originalDatabase);
    git_odb_free(m_originalDatabase);
    git_odb_free(m_batchDatabase);
    repositoriesInBatch().erase(m_repository.get());
    m_repository.reset();
}
