#include "gitkit/GCWorkingDirectoryObjects.h"

#include "gitkit/GCCheckedObjectReader.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <QFileInfo>

#include <git2.h>
#include <git2/sys/odb_backend.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

QByteArray folderKey(const QByteArray& objectsFolder)
{
    QByteArray key = objectsFolder;
    while (key.size() > 1 && key.endsWith('/'))
        key.chop(1);
    const QString canonical = QFileInfo(QFile::decodeName(key)).canonicalFilePath();
    return canonical.isEmpty() ? key : QFile::encodeName(canonical);
}

QByteArray objectsFolderOf(git_repository* repository)
{
    git_buf path = GIT_BUF_INIT;
    GCCheck(git_repository_item_path(&path, repository, GIT_REPOSITORY_ITEM_OBJECTS));
    const QByteArray folder(path.ptr, qsizetype(path.size));
    git_buf_dispose(&path);
    return folder;
}

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

// Held weakly: the blobs live while a database or a look of the repository needs them.
std::map<QByteArray, std::weak_ptr<GCWorkingDirectoryObjects>>& registry()
{
    static std::map<QByteArray, std::weak_ptr<GCWorkingDirectoryObjects>> stores;
    return stores;
}

// What a file holds as a link's target or as its bytes; nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (S_ISLNK(status.st_mode)) {
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        return target;
    }
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            close(descriptor);
            return std::nullopt;
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    close(descriptor);
    return content;
}

bool holds(const std::string& content, const git_oid& id)
{
    git_oid hashed;
    return git_odb_hash(&hashed, content.data(), content.size(), GIT_OBJECT_BLOB) == 0 && git_oid_equal(&hashed, &id);
}

struct Reader {
    git_odb_backend parent;  // first, so that libgit2's pointer to it is a pointer to the whole
    std::shared_ptr<GCWorkingDirectoryObjects> objects;
};

const GCWorkingDirectoryObjects& objectsOf(git_odb_backend* backend)
{
    return *reinterpret_cast<Reader*>(backend)->objects;
}

int readBlob(void** buffer, size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* id)
{
    const std::optional<std::string> content = objectsOf(backend).read(*id);
    if (!content)
        return GIT_ENOTFOUND;
    void* copy = git_odb_backend_data_alloc(backend, content->size());
    if (!copy && !content->empty())
        return GIT_ERROR;
    if (!content->empty())
        std::memcpy(copy, content->data(), content->size());
    *buffer = copy;
    *length = content->size();
    *type = GIT_OBJECT_BLOB;
    return 0;
}

int readBlobHeader(size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* id)
{
    const std::optional<std::string> content = objectsOf(backend).read(*id);
    if (!content)
        return GIT_ENOTFOUND;
    *length = content->size();
    *type = GIT_OBJECT_BLOB;
    return 0;
}

int blobExists(git_odb_backend* backend, const git_oid* id)
{
    return objectsOf(backend).contains(*id) ? 1 : 0;
}

// A write asks whether the object is stored already; these blobs are not, so the write goes on to the folder.
int notStored(git_odb_backend*, const git_oid*)
{
    return GIT_ENOTFOUND;
}

void freeReader(git_odb_backend* backend)
{
    delete reinterpret_cast<Reader*>(backend);
}

// After every reader of the repository's own objects, alternates included.
constexpr int readerPriority = -10;

}

std::size_t GCWorkingDirectoryObjects::OidHash::operator()(const git_oid& id) const
{
    std::size_t value;
    std::memcpy(&value, id.id, sizeof value);
    return value;
}

bool GCWorkingDirectoryObjects::OidEqual::operator()(const git_oid& one, const git_oid& other) const
{
    return git_oid_equal(&one, &other);
}

std::shared_ptr<GCWorkingDirectoryObjects> GCWorkingDirectoryObjects::of(git_repository* repository)
{
    return of(objectsFolderOf(repository));
}

std::shared_ptr<GCWorkingDirectoryObjects> GCWorkingDirectoryObjects::of(const QByteArray& objectsFolder)
{
    const QByteArray key = folderKey(objectsFolder);
    const std::lock_guard lock(registryLock());
    auto& stores = registry();
    for (auto store = stores.begin(); store != stores.end();)
        store = store->second.expired() ? stores.erase(store) : std::next(store);
    std::weak_ptr<GCWorkingDirectoryObjects>& entry = stores[key];
    std::shared_ptr<GCWorkingDirectoryObjects> objects = entry.lock();
    if (!objects) {
        objects = std::make_shared<GCWorkingDirectoryObjects>();
        entry = objects;
    }
    return objects;
}

void GCWorkingDirectoryObjects::addFile(const git_oid& id, const std::string& path, std::string* content)
{
    add(id, path, content, false);
}

void GCWorkingDirectoryObjects::addContent(const git_oid& id, const std::string& path, std::string content)
{
    add(id, path, &content, true);
}

void GCWorkingDirectoryObjects::add(const git_oid& id, const std::string& path, std::string* content, bool keepAnyway)
{
    const std::lock_guard lock(m_lock);
    auto [known, isNew] = m_idOfPath.try_emplace(path, id);
    const std::string* key = &known->first;
    // A file holds one blob at a time: what it held before is no longer the look's.
    if (!isNew && !git_oid_equal(&known->second, &id)) {
        const auto blob = m_blobs.find(known->second);
        if (blob != m_blobs.end()) {
            std::erase(blob->second.paths, key);
            if (blob->second.paths.empty()) {
                m_keptContentSize -= blob->second.content ? blob->second.content->size() : 0;
                m_blobs.erase(blob);
            }
        }
        known->second = id;
    }
    Blob& blob = m_blobs[id];
    if (std::find(blob.paths.begin(), blob.paths.end(), key) == blob.paths.end())
        blob.paths.push_back(key);
    if (!content || blob.content)
        return;
    const bool fits = content->size() <= largestKeptFile && m_keptContentSize + content->size() <= keptContentLimit;
    if (keepAnyway || fits) {
        m_keptContentSize += content->size();
        blob.content = std::make_shared<const std::string>(std::move(*content));
    }
}

std::optional<std::string> GCWorkingDirectoryObjects::read(const git_oid& id) const
{
    std::vector<std::string> paths;
    {
        const std::lock_guard lock(m_lock);
        const auto blob = m_blobs.find(id);
        if (blob == m_blobs.end())
            return std::nullopt;
        if (blob->second.content)
            return *blob->second.content;
        for (const std::string* path : blob->second.paths)
            paths.push_back(*path);
    }
    // Read without the lock: a file may be large, and may have changed since the look, which its id tells.
    for (const std::string& path : paths) {
        std::optional<std::string> content = readFile(path);
        if (content && holds(*content, id))
            return content;
    }
    return std::nullopt;
}

bool GCWorkingDirectoryObjects::contains(const git_oid& id) const
{
    const std::lock_guard lock(m_lock);
    return m_blobs.contains(id);
}

std::vector<std::string> GCWorkingDirectoryObjects::pathsOf(const git_oid& id) const
{
    const std::lock_guard lock(m_lock);
    std::vector<std::string> paths;
    if (const auto blob = m_blobs.find(id); blob != m_blobs.end()) {
        for (const std::string* path : blob->second.paths)
            paths.push_back(*path);
    }
    return paths;
}

std::size_t GCWorkingDirectoryObjects::count() const
{
    const std::lock_guard lock(m_lock);
    return m_blobs.size();
}

void GCWorkingDirectoryObjects::forget(const git_oid& id)
{
    const std::lock_guard lock(m_lock);
    const auto blob = m_blobs.find(id);
    if (blob == m_blobs.end())
        return;
    const std::vector<const std::string*> paths = blob->second.paths;
    m_keptContentSize -= blob->second.content ? blob->second.content->size() : 0;
    m_blobs.erase(blob);
    for (const std::string* path : paths) {
        const std::string key = *path;
        m_idOfPath.erase(key);
    }
}

std::size_t GCWorkingDirectoryObjects::keptContentSize() const
{
    const std::lock_guard lock(m_lock);
    return m_keptContentSize;
}

void GCAddWorkingDirectoryObjectReader(git_odb* database, const QByteArray& objectsFolder)
{
    GCAddObjectReader(database, new Reader {}, readerPriority, [&](Reader& reader) {
        reader.objects = GCWorkingDirectoryObjects::of(objectsFolder);
        reader.parent.read = readBlob;
        reader.parent.read_header = readBlobHeader;
        reader.parent.exists = blobExists;
        reader.parent.freshen = notStored;
        reader.parent.free = freeReader;
    });
}

void GCWriteWorkingDirectoryObjects(git_repository* repository, const git_index* index, const std::vector<QByteArray>* paths)
{
    const std::shared_ptr<GCWorkingDirectoryObjects> objects = GCWorkingDirectoryObjects::of(repository);
    if (objects->count() == 0)
        return;
    std::vector<git_oid> ids;
    auto* entries = const_cast<git_index*>(index);
    const auto take = [&](const git_index_entry* entry) {
        if (entry && entry->mode != GIT_FILEMODE_COMMIT && objects->contains(entry->id))
            ids.push_back(entry->id);
    };
    if (paths) {
        for (const QByteArray& path : *paths) {
            for (int stage = 0; stage <= 3; ++stage)
                take(git_index_get_bypath(entries, path.constData(), stage));
        }
    } else {
        const std::size_t count = git_index_entrycount(index);
        for (std::size_t position = 0; position < count; ++position)
            take(git_index_get_byindex(entries, position));
    }
    if (ids.empty())
        return;
    git_odb* rawDatabase = nullptr;
    GCCheck(git_repository_odb(&rawDatabase, repository));
    const std::unique_ptr<git_odb, GCFree<git_odb, git_odb_free>> database(rawDatabase);
    for (const git_oid& id : ids) {
        const std::optional<std::string> content = objects->read(id);
        // An earlier write may have stored it before its file went.
        std::size_t length = 0;
        git_object_t type = GIT_OBJECT_INVALID;
        if (!content && git_odb_read_header(&length, &type, database.get(), &id) == 0) {
            objects->forget(id);
            continue;
        }
        if (!content) {
            const std::vector<std::string> found = objects->pathsOf(id);
            const QString path = found.empty() ? GCOIDToString(id) : QString::fromStdString(found.front());
            throw GCError(GIT_ENOTFOUND, QStringLiteral("The file “%1” changed after it was read; nothing was written.").arg(path));
        }
        git_oid written;
        GCCheck(git_odb_write(&written, database.get(), content->data(), content->size(), GIT_OBJECT_BLOB));
        objects->forget(id);
    }
}
