/*
 * Makes blobs readable through libgit2 before they are stored, by remembering which
 * working-directory files hold them. Batches of ids and paths are entered into a store shared by
 * everyone who uses the same objects folder; a backend added to an object database answers reads
 * from that store. A read takes kept content when there is some, else reads the files known for
 * the blob and accepts bytes that still hash to its id. Writing the index's blobs stores them for
 * real and then forgets them here. One lock guards the registry and another each store's tables,
 * and files are read from disk outside both.
 */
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
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Gives one key to all spellings of a folder: trailing slashes go, links are resolved. A folder
// that does not exist has no canonical path and keeps its written one; "/" is not shortened to
// nothing.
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
    // Copied out before the buffer is released.
    const QByteArray folder(path.ptr, qsizetype(path.size));
    git_buf_dispose(&path);
    return folder;
}

// Never destroyed, as the registry: a thread still at work when the program ends (reading tags, looking) may open a
// repository after the program's own objects are gone.
std::mutex& registryLock()
{
    static auto* const lock = new std::mutex;
    return *lock;
}

// Held weakly: the blobs live while a database or a look of the repository needs them.
std::map<QByteArray, std::weak_ptr<GCWorkingDirectoryObjects>>& registry()
{
    // To be used only while registryLock() is held.
    static auto* const stores = new std::map<QByteArray, std::weak_ptr<GCWorkingDirectoryObjects>>;
    return *stores;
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
    // Opening a pipe could block until someone writes to it, so only regular files go further.
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    // Refuses a link that took the file's place after the lstat.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string content;
    char buffer[1 << 16];
    // Reads to the end instead of trusting the size from the stat; whether the bytes are the
    // wanted ones is decided later by their hash.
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

// Tells whether the bytes are still those of the blob, since a file may have changed after it was
// recorded. A failure to hash counts as no.
bool holds(const std::string& content, const git_oid& id)
{
    git_oid hashed;
    return git_odb_hash(&hashed, content.data(), content.size(), GIT_OBJECT_BLOB) == 0 && git_oid_equal(&hashed, &id);
}

struct Reader {
    git_odb_backend parent;  // first, so that libgit2's pointer to it is a pointer to the whole
    // Shares ownership, so the store lives as long as a database has this reader.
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
    // libgit2 takes over this buffer and frees it itself, so it must come from its own allocator.
    // For an empty blob a null result is no failure.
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

// Reads and verifies the whole content just to give its length, as the size of a file that has
// changed would not be the blob's.
int readBlobHeader(size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* id)
{
    const std::optional<std::string> content = objectsOf(backend).read(*id);
    if (!content)
        return GIT_ENOTFOUND;
    *length = content->size();
    *type = GIT_OBJECT_BLOB;
    return 0;
}

// Answers from the tables without touching the disk, so a blob can exist here and still not be
// found by a read once its file has changed.
int blobExists(git_odb_backend* backend, const git_oid* id)
{
    return objectsOf(backend).contains(*id) ? 1 : 0;
}

// A write asks whether the object is stored already; these blobs are not, so the write goes on to the folder.
int notStored(git_odb_backend*, const git_oid*)
{
    return GIT_ENOTFOUND;
}

// Called when libgit2 lets go of the backend; deleting the whole Reader also gives up its share of
// the store.
void freeReader(git_odb_backend* backend)
{
    delete reinterpret_cast<Reader*>(backend);
}

// After every reader of the repository's own objects, alternates included.
constexpr int readerPriority = -10;

// An open-addressing table of positions in a list, each found by a key that the item at the position gives: a few
// bytes a file where a node-based map would take tens.
class PositionTable {
public:
    // Marks a slot never used since the table was laid out. Together with `removed` it takes the
    // two highest values, so positions must stay below them.
    static constexpr std::uint32_t none = UINT32_MAX;

    // The slot holding a position whose item `matches`, or null.
    template <typename Matches>
    std::uint32_t* find(std::size_t hash, const Matches& matches)
    {
        if (m_slots.empty())
            return nullptr;
        // Steps to the next slot and wraps round: with 16 slots, 15 is followed by 0. Removed
        // slots are passed over, since an item may have been placed beyond them; the search ends
        // at an empty slot, which the half-full limit guarantees.
        for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t position = m_slots[slot];
            if (position == none)
                return nullptr;
            if (position != removed && matches(position))
                return &m_slots[slot];
        }
    }

    // Adds a position not in the table; `hashOf` gives the hash of any position in it, for growing.
    template <typename HashOf>
    void insert(std::size_t hash, std::uint32_t position, const HashOf& hashOf)
    {
        // At most half full, removed slots counted: a miss then ends after a few probes.
        if ((m_used + m_removed + 1) * 2 > m_slots.size())
            rehash(std::max<std::size_t>(16, std::bit_ceil((m_used + 1) * 2)), hashOf);
        // With 16 slots the eighth position still fits, (7 + 1) * 2 being 16; the ninth makes 18
        // and the table is laid out again with 32.
        place(hash, position);
    }

    // Takes a slot from find(), with no insertion in between. Marking it empty instead would cut
    // off items that were placed after it in the same run.
    void erase(std::uint32_t* slot)
    {
        *slot = removed;
        --m_used;
        ++m_removed;
    }

    // Every position mapped anew, as after the list was compacted.
    template <typename HashOf>
    void rebuild(const std::vector<std::uint32_t>& positions, const HashOf& hashOf)
    {
        // 100 positions ask for 202 slots and get 256, so the table is under half full from the
        // start. The positions must be distinct.
        m_slots.assign(std::max<std::size_t>(16, std::bit_ceil(positions.size() * 2 + 2)), none);
        m_used = m_removed = 0;
        for (const std::uint32_t position : positions)
            place(hashOf(position), position);
    }

    std::size_t size() const { return m_used; }

private:
    static constexpr std::uint32_t removed = UINT32_MAX - 1;

    // Works as a mask only because the number of slots is a power of two, which 16 and bit_ceil
    // ensure.
    std::size_t mask() const { return m_slots.size() - 1; }

    // Takes the first free or removed slot without looking for a duplicate; callers make sure that
    // the position is not there yet.
    void place(std::size_t hash, std::uint32_t position)
    {
        std::size_t slot = hash & mask();
        while (m_slots[slot] != none && m_slots[slot] != removed)
            slot = (slot + 1) & mask();
        // Subtracts 1 when a removed slot is used again; it has to look before the slot is
        // overwritten.
        m_removed -= m_slots[slot] == removed;
        m_slots[slot] = position;
        ++m_used;
    }

    // Lays the table out anew without its removed marks. It need not grow: with 16 slots, 4 used
    // and 4 removed, the next insertion asks for bit_ceil(10), which is 16 again.
    template <typename HashOf>
    void rehash(std::size_t size, const HashOf& hashOf)
    {
        std::vector<std::uint32_t> positions;
        positions.reserve(m_used);
        for (const std::uint32_t position : m_slots) {
            if (position != none && position != removed)
                positions.push_back(position);
        }
        m_slots.assign(size, none);
        m_used = m_removed = 0;
        for (const std::uint32_t position : positions)
            place(hashOf(position), position);
    }

    std::vector<std::uint32_t> m_slots;
    std::size_t m_used = 0;
    // Counted with the used ones for the load, as both make a search longer.
    std::size_t m_removed = 0;
};

// An object id is itself a hash, so its first bytes are spread well enough. memcpy reads them
// whatever their alignment.
std::size_t hashOfId(const git_oid& id)
{
    std::size_t value;
    std::memcpy(&value, id.id, sizeof value);
    return value;
}

struct OidHash {
    std::size_t operator()(const git_oid& id) const { return hashOfId(id); }
};

struct OidEqual {
    bool operator()(const git_oid& one, const git_oid& other) const { return git_oid_equal(&one, &other); }
};

// Mixes in the folder's number, so that a name found in many folders does not land in the same
// slot each time.
std::size_t hashOfName(std::uint32_t folder, std::string_view name)
{
    return std::hash<std::string_view>()(name) ^ (std::size_t(folder) * 0x9e3779b97f4a7c15ULL);
}

}

// A path runs from the end of the one before to its own pathEnd: "a.c" and "src/b.c" lie in
// m_paths as "a.csrc/b.c", with ends 3 and 10.
struct GCWorkingDirectoryObjects::Batch::File {
    git_oid id;
    std::uint32_t pathEnd;  // in m_paths
    std::int32_t content;   // in m_contents; -1: none
    bool keepAnyway;
};

GCWorkingDirectoryObjects::Batch::Batch(std::string root) : m_root(std::move(root)) { }
// Defined here, below File, because destroying or moving the list of files needs the complete
// type.
GCWorkingDirectoryObjects::Batch::~Batch() = default;
GCWorkingDirectoryObjects::Batch::Batch(Batch&&) noexcept = default;
GCWorkingDirectoryObjects::Batch& GCWorkingDirectoryObjects::Batch::operator=(Batch&&) noexcept = default;

bool GCWorkingDirectoryObjects::Batch::empty() const
{
    return m_files.empty();
}

// When the content is small enough it is moved out of the caller's string. Without it the blob is
// read from the file when wanted.
void GCWorkingDirectoryObjects::Batch::addFile(const git_oid& id, std::string_view path, std::string* content)
{
    // A file too large to be kept is not carried along only to be dropped.
    add(id, path, content && content->size() <= largestKeptFile ? content : nullptr, false);
}

// Kept whatever its size: the content may differ from the file's own bytes, so the file could not
// be relied on to give it back.
void GCWorkingDirectoryObjects::Batch::addContent(const git_oid& id, std::string_view path, std::string content)
{
    add(id, path, &content, true);
}

void GCWorkingDirectoryObjects::Batch::add(const git_oid& id, std::string_view path, std::string* content, bool keepAnyway)
{
    m_paths += path;
    std::int32_t kept = -1;
    if (content) {
        kept = static_cast<std::int32_t>(m_contents.size());
        m_contentSize += content->size();
        m_contents.push_back(std::move(*content));
    }
    // Taken after the path was appended, so it marks where this path ends.
    m_files.push_back({id, static_cast<std::uint32_t>(m_paths.size()), kept, keepAnyway});
}

// The files known to hold each blob: a list of files, each a name in a folder with the blob it holds, found by
// their blob and by their path through tables of positions. A blob is known while a file holds it.
struct GCWorkingDirectoryObjects::Files {
    static constexpr std::uint32_t none = PositionTable::none;

    struct File {
        git_oid id;
        std::uint32_t folder;       // in folders; none once the file is forgotten
        std::uint32_t nameStart;    // in names
        std::uint32_t nameLength;
        std::uint32_t nextOfBlob;   // the next file of the same blob, or none
    };

    std::vector<File> files;
    // All names one after another. Files refer to them by offset, since the string moves as it
    // grows.
    std::string names;
    // The map keeps its keys in place while it grows, so these pointers stay valid.
    std::vector<const std::string*> folders;  // keys of folderPositions, each ending in "/"
    std::unordered_map<std::string, std::uint32_t> folderPositions;
    PositionTable byPath;
    PositionTable byBlob;  // the first file of each blob
    // Content kept in memory, for blobs that a file here holds; it is dropped with the last such
    // file.
    std::unordered_map<git_oid, std::shared_ptr<const std::string>, OidHash, OidEqual> contents;
    std::size_t keptContentSize = 0;
    // Files still in the list but in neither table; it decides when compact() is worthwhile.
    std::size_t forgottenCount = 0;

    std::string_view nameOf(const File& file) const { return std::string_view(names).substr(file.nameStart, file.nameLength); }
    std::string pathOf(const File& file) const { return *folders[file.folder] + std::string(nameOf(file)); }

    // Gives a new folder the next free number, which is also its place in `folders`.
    std::uint32_t folderPosition(std::string_view folder)
    {
        auto [found, isNew] = folderPositions.try_emplace(std::string(folder), static_cast<std::uint32_t>(folders.size()));
        if (isNew)
            folders.push_back(&found->first);
        return found->second;
    }

    // The slot returned holds until the next insertion into byBlob, which may lay the table out
    // again.
    std::uint32_t* blobSlot(const git_oid& id)
    {
        return byBlob.find(hashOfId(id), [&](std::uint32_t position) { return git_oid_equal(&files[position].id, &id); });
    }

    std::uint32_t firstOf(const git_oid& id) const
    {
        // The search changes nothing; the cast only reaches the one lookup that hands out a
        // writable slot.
        const std::uint32_t* slot = const_cast<Files*>(this)->blobSlot(id);
        return slot ? *slot : none;
    }

    // Puts the file at the head of its blob's chain: adding 7 to a chain that starts at 3 gives 7,
    // 3. The slot can be reused because both files have the same id and so the same hash.
    void addToBlob(std::uint32_t position)
    {
        File& file = files[position];
        if (std::uint32_t* first = blobSlot(file.id)) {
            file.nextOfBlob = *first;
            *first = position;
            return;
        }
        file.nextOfBlob = none;
        byBlob.insert(hashOfId(file.id), position, [&](std::uint32_t other) { return hashOfId(files[other].id); });
    }

    // A file holds one blob at a time: what it held before is no longer the look's, unless another file holds it.
    void removeFromBlob(std::uint32_t position)
    {
        // The file must still have its old id here, as the chain is found by it.
        const File& file = files[position];
        std::uint32_t* first = blobSlot(file.id);
        if (*first == position) {
            if (file.nextOfBlob != none) {
                *first = file.nextOfBlob;
                return;
            }
            // This was the last file of the blob, so the blob is no longer known and its content
            // goes too.
            byBlob.erase(first);
            dropContent(file.id);
            return;
        }
        // The links run one way, so the file before this one is found from the head.
        std::uint32_t previous = *first;
        while (files[previous].nextOfBlob != position)
            previous = files[previous].nextOfBlob;
        files[previous].nextOfBlob = file.nextOfBlob;
    }

    // Does nothing for a blob without kept content.
    void dropContent(const git_oid& id)
    {
        if (const auto content = contents.find(id); content != contents.end()) {
            keptContentSize -= content->second->size();
            contents.erase(content);
        }
    }

    // Records that a file holds a blob. A new path gets a new position; a known path with another
    // id moves from the old blob's chain to the new one; a known path with the same id stays as it
    // is. Content is considered last, when the blob is surely known.
    void add(const git_oid& id, std::uint32_t folder, std::string_view name, std::string* content, bool keepAnyway)
    {
        const std::size_t hash = hashOfName(folder, name);
        std::uint32_t* slot = byPath.find(hash, [&](std::uint32_t position) {
            return files[position].folder == folder && nameOf(files[position]) == name;
        });
        if (!slot) {
            // Offsets and positions are 32 bits wide, and the two highest positions are reserved
            // by the table. Checked before anything is changed.
            if (names.size() + name.size() > UINT32_MAX || files.size() >= none - 1)
                throw std::length_error("too many working-directory files to keep track of");
            const auto position = static_cast<std::uint32_t>(files.size());
            files.push_back({id, folder, static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()), none});
            names += name;
            byPath.insert(hash, position, [&](std::uint32_t other) { return hashOfName(files[other].folder, nameOf(files[other])); });
            addToBlob(position);
        } else if (!git_oid_equal(&files[*slot].id, &id)) {
            // The order matters: leaving the old chain needs the old id, joining the new one needs
            // the new id.
            removeFromBlob(*slot);
            files[*slot].id = id;
            addToBlob(*slot);
        }
        // Equal ids mean equal bytes, so one copy serves all files of the blob.
        if (!content || contents.contains(id))
            return;
        // Content kept regardless counts towards the total as well, and so leaves less room for
        // what comes later.
        const bool fits = content->size() <= largestKeptFile && keptContentSize + content->size() <= keptContentLimit;
        if (keepAnyway || fits) {
            // The size is added before the content is moved away.
            keptContentSize += content->size();
            contents.emplace(id, std::make_shared<const std::string>(std::move(*content)));
        }
    }

    // Forgets the blob with all files known to hold it; an unknown id is ignored. The files stay
    // in the list, marked, until enough have gathered.
    void forget(const git_oid& id)
    {
        std::uint32_t* first = blobSlot(id);
        if (!first)
            return;
        for (std::uint32_t position = *first; position != none;) {
            File& file = files[position];
            // The hash needs the folder, so it is computed before the folder is cleared.
            const std::size_t hash = hashOfName(file.folder, nameOf(file));
            byPath.erase(byPath.find(hash, [&](std::uint32_t other) { return other == position; }));
            file.folder = none;
            ++forgottenCount;
            // Reads the next link and clears it in one step.
            position = std::exchange(file.nextOfBlob, none);
        }
        byBlob.erase(first);
        dropContent(id);
        // Compacting copies every remaining file, so it waits until more than half are forgotten:
        // 1501 of 3000, but at least 1025 in a smaller list.
        if (forgottenCount > 1024 && forgottenCount * 2 > files.size())
            compact();
    }

    // Lets go of the files forgotten, and of their names and folders.
    void compact()
    {
        std::vector<File> kept;
        kept.reserve(files.size() - forgottenCount);
        std::string keptNames;
        // Maps old positions to new ones: with the middle one of three files forgotten, it holds
        // 0, none, 1, and a chain 2, 0 becomes 1, 0.
        std::vector<std::uint32_t> renumbered(files.size(), none);
        std::unordered_map<std::string, std::uint32_t> keptFolderPositions;
        std::vector<const std::string*> keptFolders;
        std::vector<std::uint32_t> newFolder(folders.size(), none);
        for (std::uint32_t position = 0; position < files.size(); ++position) {
            File file = files[position];
            if (file.folder == none)
                continue;
            if (newFolder[file.folder] == none) {
                auto [found, isNew] = keptFolderPositions.try_emplace(*folders[file.folder], static_cast<std::uint32_t>(keptFolders.size()));
                keptFolders.push_back(&found->first);
                newFolder[file.folder] = found->second;
            }
            // Must be read before nameStart changes, as it still points into the old names.
            const std::string_view name = nameOf(file);
            file.folder = newFolder[file.folder];
            file.nameStart = static_cast<std::uint32_t>(keptNames.size());
            keptNames += name;
            renumbered[position] = static_cast<std::uint32_t>(kept.size());
            kept.push_back(file);
        }
        std::vector<std::uint32_t> all(kept.size());
        std::vector<std::uint32_t> firsts;
        for (std::uint32_t position = 0; position < kept.size(); ++position) {
            all[position] = position;
            // A blob is forgotten with its whole chain, so a remaining file links only to files
            // that remain.
            if (kept[position].nextOfBlob != none)
                kept[position].nextOfBlob = renumbered[kept[position].nextOfBlob];
        }
        // The first file of each blob is the one the old table pointed at.
        for (std::uint32_t old = 0; old < files.size(); ++old) {
            // Uses the old table and the old list, so it has to run before they are replaced
            // below.
            if (renumbered[old] != none && firstOf(files[old].id) == old)
                firsts.push_back(renumbered[old]);
        }
        files = std::move(kept);
        names = std::move(keptNames);
        folders = std::move(keptFolders);
        // Moving the map keeps its keys where they are, so the pointers in `folders` remain good.
        folderPositions = std::move(keptFolderPositions);
        forgottenCount = 0;
        // The tables come last, since their hashes are computed from the new lists.
        byPath.rebuild(all, [&](std::uint32_t position) { return hashOfName(files[position].folder, nameOf(files[position])); });
        byBlob.rebuild(firsts, [&](std::uint32_t position) { return hashOfId(files[position].id); });
    }

    // Follows the chain from its head, so the file added last comes first. An unknown blob gives
    // an empty list.
    std::vector<std::string> pathsOf(const git_oid& id) const
    {
        std::vector<std::string> paths;
        for (std::uint32_t position = firstOf(id); position != none; position = files[position].nextOfBlob)
            paths.push_back(pathOf(files[position]));
        return paths;
    }
};

GCWorkingDirectoryObjects::GCWorkingDirectoryObjects() : m_files(std::make_unique<Files>()) { }

GCWorkingDirectoryObjects::~GCWorkingDirectoryObjects() = default;

std::shared_ptr<GCWorkingDirectoryObjects> GCWorkingDirectoryObjects::of(git_repository* repository)
{
    return of(objectsFolderOf(repository));
}

// Gives everyone who names the same objects folder the same store. Looking up and creating happen
// under one lock, so two threads cannot each make their own.
std::shared_ptr<GCWorkingDirectoryObjects> GCWorkingDirectoryObjects::of(const QByteArray& objectsFolder)
{
    const QByteArray key = folderKey(objectsFolder);
    const std::lock_guard lock(registryLock());
    auto& stores = registry();
    // Clears entries whose store has gone, so the registry does not grow with every repository
    // opened.
    for (auto store = stores.begin(); store != stores.end();)
        store = store->second.expired() ? stores.erase(store) : std::next(store);
    // A key not seen before gets an empty weak pointer, whose lock() is null.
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
    Batch batch;
    batch.addFile(id, path, content);
    add(batch);
}

void GCWorkingDirectoryObjects::addContent(const git_oid& id, const std::string& path, std::string content)
{
    Batch batch;
    batch.addContent(id, path, std::move(content));
    add(batch);
}

// Enters the whole batch under one lock and leaves it empty, with its root, ready to be filled
// again.
void GCWorkingDirectoryObjects::add(Batch& batch)
{
    if (batch.empty())
        return;
    {
        const std::lock_guard lock(m_lock);
        // The files of a batch most often share their folder.
        std::string_view lastFolder;
        std::uint32_t lastFolderPosition = Files::none;
        std::string absoluteFolder = batch.m_root;
        std::uint32_t pathStart = 0;
        for (Batch::File& file : batch.m_files) {
            const std::string_view path = std::string_view(batch.m_paths).substr(pathStart, file.pathEnd - pathStart);
            pathStart = file.pathEnd;
            const std::size_t slash = path.rfind('/');
            // With the root "/w/", "src/a.c" gives the folder "src/", stored as "/w/src/", and the
            // name "a.c". A path without a slash belongs to the root itself, which therefore has
            // to end in "/".
            const std::string_view folder = path.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
            // The test for none is needed for a first file in the root, whose empty folder equals
            // the initial lastFolder.
            if (lastFolderPosition == Files::none || folder != lastFolder) {
                lastFolder = folder;
                absoluteFolder.resize(batch.m_root.size());
                absoluteFolder += folder;
                lastFolderPosition = m_files->folderPosition(absoluteFolder);
            }
            std::string* content = file.content >= 0 ? &batch.m_contents[static_cast<std::size_t>(file.content)] : nullptr;
            m_files->add(file.id, lastFolderPosition, path.substr(folder.size()), content, file.keepAnyway);
        }
    }
    // Done after the lock is released, so freeing a large batch holds up no one.
    batch = Batch(std::move(batch.m_root));
}

std::optional<std::string> GCWorkingDirectoryObjects::read(const git_oid& id) const
{
    std::vector<std::string> paths;
    {
        const std::lock_guard lock(m_lock);
        if (const auto content = m_files->contents.find(id); content != m_files->contents.end())
            return *content->second;
        // Copied, since the list may change as soon as the lock is released.
        paths = m_files->pathsOf(id);
    }
    // Read without the lock: a file may be large, and may have changed since the look, which its id tells.
    for (const std::string& path : paths) {
        // Tries the files in turn; one that is gone or changed is passed over, as another may
        // still hold the blob.
        std::optional<std::string> content = readFile(path);
        if (content && holds(*content, id))
            return content;
    }
    return std::nullopt;
}

// Says that a file was recorded for the blob, not that it still holds it.
bool GCWorkingDirectoryObjects::contains(const git_oid& id) const
{
    const std::lock_guard lock(m_lock);
    return m_files->firstOf(id) != Files::none;
}

std::vector<std::string> GCWorkingDirectoryObjects::pathsOf(const git_oid& id) const
{
    const std::lock_guard lock(m_lock);
    return m_files->pathsOf(id);
}

std::size_t GCWorkingDirectoryObjects::count() const
{
    const std::lock_guard lock(m_lock);
    // Counts blobs, not files: three files of the same content count once.
    return m_files->byBlob.size();
}

void GCWorkingDirectoryObjects::forget(const git_oid& id)
{
    const std::lock_guard lock(m_lock);
    m_files->forget(id);
}

std::size_t GCWorkingDirectoryObjects::keptContentSize() const
{
    const std::lock_guard lock(m_lock);
    return m_files->keptContentSize;
}

void GCAddWorkingDirectoryObjectReader(git_odb* database, const QByteArray& objectsFolder)
{
    // The Reader is handed over as a backend, and freeReader deletes it in the end. No write
    // function is set here, so this reader stores nothing itself.
    GCAddObjectReader(database, new Reader {}, readerPriority, [&](Reader& reader) {
        reader.objects = GCWorkingDirectoryObjects::of(objectsFolder);
        reader.parent.read = readBlob;
        reader.parent.read_header = readBlobHeader;
        reader.parent.exists = blobExists;
        reader.parent.freshen = notStored;
        reader.parent.free = freeReader;
    });
}

// Stores the blobs that the index names and this store knows, for the whole index or just the
// given paths. An id is forgotten only after its write succeeded, so a failure leaves the
// remaining ones known for another try.
void GCWriteWorkingDirectoryObjects(git_repository* repository, const git_index* index, const std::vector<QByteArray>* paths)
{
    const std::shared_ptr<GCWorkingDirectoryObjects> objects = GCWorkingDirectoryObjects::of(repository);
    if (objects->count() == 0)
        return;
    std::vector<git_oid> ids;
    // libgit2's lookups ask for a non-const index, though it is only read here.
    auto* entries = const_cast<git_index*>(index);
    const auto take = [&](const git_index_entry* entry) {
        // Entries of submodules name commits, not blobs. The entry is null when a path has nothing
        // at the stage asked for.
        if (entry && entry->mode != GIT_FILEMODE_COMMIT && objects->contains(entry->id))
            ids.push_back(entry->id);
    };
    if (paths) {
        for (const QByteArray& path : *paths) {
            // Stage 0 is the ordinary entry; 1 to 3 are the ancestor, our and their side of a
            // conflict.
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
        // This also covers an id listed twice: the first round stores and forgets it, the second
        // finds no content here but the object in the database, and goes on.
        if (!content && git_odb_read_header(&length, &type, database.get(), &id) == 0) {
            objects->forget(id);
            continue;
        }
        if (!content) {
            const std::vector<std::string> found = objects->pathsOf(id);
            // Names one of the files that held the blob, or the id when no file is known any more.
            const QString path = found.empty() ? GCOIDToString(id) : QString::fromStdString(found.front());
            throw GCError(GIT_ENOTFOUND, QStringLiteral("The file “%1” changed after it was read; nothing was written.").arg(path));
        }
        git_oid written;
        GCCheck(git_odb_write(&written, database.get(), content->data(), content->size(), GIT_OBJECT_BLOB));
        objects->forget(id);
    }
}
