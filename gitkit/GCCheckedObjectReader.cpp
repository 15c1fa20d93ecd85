/*
 * Plugs readers of loose objects into a libgit2 object database, one for each folder. A read turns
 * the id into a path, loads the file whole and inflates it in two stages: a small buffer for the
 * header, then a body of the size the header gives. The result code steers libgit2: GIT_ENOTFOUND
 * and GIT_PASSTHROUGH let it try the next reader, while GIT_ERROR ends the search with the
 * recorded message.
 */
#include "gitkit/GCCheckedObjectReader.h"

#include "gitkit/GCError.h"

#include <QFile>

#include <git2.h>
#include <git2/sys/odb_backend.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct CheckedReader {
    git_odb_backend parent;  // first, so that libgit2's pointer to it is a pointer to the whole
    std::string folder;      // ends in "/"
};

const CheckedReader& readerOf(const git_odb_backend* backend)
{
    return *reinterpret_cast<const CheckedReader*>(backend);
}

// Records the message as libgit2's last error and returns the code, so that a caller can fail in
// one statement.
int damaged(const char* message)
{
    git_error_set_str(GIT_ERROR_ODB, message);
    return GIT_ERROR;
}

// The whole file, or GIT_ENOTFOUND; any other failure is left to libgit2's own reader.
int readWholeFile(const std::string& path, std::vector<unsigned char>& data)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT || errno == ENOTDIR ? GIT_ENOTFOUND : GIT_PASSTHROUGH;
    struct stat status;
    // The limit also keeps the size within zlib's uInt, to which inflateObject casts it.
    if (fstat(file, &status) != 0 || status.st_size > INT_MAX) {
        close(file);
        return GIT_PASSTHROUGH;
    }
    data.resize(size_t(status.st_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = read(file, data.data() + done, data.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // An early end or a read error keeps what was read; a stream cut short this way is then
        // reported by inflateInto.
        if (count <= 0)
            break;
        done += size_t(count);
    }
    close(file);
    data.resize(done);
    return 0;
}

// Fills `out` completely or up to the end of the stream. Every call of inflate must make progress: running out
// of input before the end is a truncated object, which libgit2's own loop would retry for ever.
int inflateInto(z_stream& stream, unsigned char* out, size_t size, size_t* produced)
{
    *produced = 0;
    // For a size of zero the loop is skipped and the result is Z_OK, with the stream untouched.
    while (*produced < size) {
        stream.next_out = out + *produced;
        // avail_out is only a uInt, so a larger body is filled in several slices.
        stream.avail_out = uInt(std::min<size_t>(size - *produced, UINT_MAX));
        const uInt before = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        *produced += before - stream.avail_out;
        if (status == Z_STREAM_END)
            return Z_STREAM_END;
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && *produced < size))
            return damaged("The loose object is truncated.");
        if (status != Z_OK)
            return damaged("The loose object is not valid compressed data.");
    }
    return Z_OK;
}

// Loose objects written by very old Git are not zlib streams of their own; libgit2 reads those.
bool isZlibStream(const std::vector<unsigned char>& data)
{
    // For example 0x78 0x01: the low four bits are 8 (deflate), the top bit is clear, and 0x7801
    // is 30721, or 31 × 991.
    return data.size() >= 2 && (data[0] & 0x8F) == 0x08 && ((data[0] << 8) | data[1]) % 31 == 0;
}

int inflateObject(git_odb_backend* backend, const std::vector<unsigned char>& compressed, void** buffer, size_t* length,
    git_object_t* type)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return damaged("Couldn't start reading a loose object.");
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    unsigned char header[64];
    size_t headerLength = 0;
    // A negative status is an error already recorded by damaged(); otherwise it is Z_OK or
    // Z_STREAM_END.
    int status = inflateInto(stream, header, sizeof header, &headerLength);
    const auto* end = static_cast<const unsigned char*>(std::memchr(header, 0, headerLength));
    if (status < 0 || !end) {
        inflateEnd(&stream);
        return status < 0 ? status : damaged("The loose object has no valid header.");
    }
    const std::string text(reinterpret_cast<const char*>(header), size_t(end - header));
    const size_t blank = text.find(' ');
    const git_object_t objectType = blank == std::string::npos ? GIT_OBJECT_INVALID : git_object_string2type(text.substr(0, blank).c_str());
    const std::string digits = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    // At most 18 digits, so stoull can't overflow or throw and size + 1 can't wrap.
    if (objectType == GIT_OBJECT_INVALID || digits.empty() || digits.size() > 18
        || digits.find_first_not_of("0123456789") != std::string::npos) {
        inflateEnd(&stream);
        return damaged("The loose object has no valid header.");
    }
    const size_t size = std::stoull(digits);
    // The first stage usually inflates some of the body too: "blob 100" and its zero byte take 9
    // of the 64 bytes, so 55 body bytes are here and 45 remain.
    const size_t already = headerLength - size_t(end + 1 - header);
    // Without this check the memcpy would overrun the body and size - already would wrap.
    if (already > size) {
        inflateEnd(&stream);
        return damaged("The loose object is longer than its header says.");
    }
    // Taken from libgit2's allocator because libgit2 owns the buffer after success; the extra byte
    // holds a closing zero.
    auto* body = static_cast<unsigned char*>(git_odb_backend_data_alloc(backend, size + 1));
    if (!body) {
        inflateEnd(&stream);
        return damaged("Out of memory reading a loose object.");
    }
    std::memcpy(body, end + 1, already);
    body[size] = 0;
    size_t rest = 0;
    // A small object may have ended within the header buffer, and then nothing is left to inflate.
    if (status != Z_STREAM_END)
        status = inflateInto(stream, body + already, size - already, &rest);
    if (status == Z_OK) {
        // The body is complete; the stream must end here.
        unsigned char extra;
        // A full buffer doesn't show whether the stream has ended: a 56-byte blob with its 8-byte
        // header fills the 64 bytes exactly. Asking for one more byte settles it, and also makes
        // zlib check its trailing checksum.
        size_t more = 0;
        status = inflateInto(stream, &extra, 1, &more);
        if (status >= 0 && (more > 0 || status != Z_STREAM_END))
            status = damaged("The loose object is longer than its header says.");
    }
    // The stream may end early in either stage, for instance after 40 body bytes where the header
    // says 100.
    if (status == Z_STREAM_END && (already + rest != size))
        status = damaged("The loose object is shorter than its header says.");
    if (status == Z_STREAM_END && stream.avail_in != 0)
        status = damaged("The loose object has data after its end.");
    inflateEnd(&stream);
    // Only Z_STREAM_END counts as success; on every other path the body is freed and the caller's
    // outputs stay unset.
    if (status != Z_STREAM_END) {
        git_odb_backend_data_free(backend, body);
        return status;
    }
    *buffer = body;
    *length = size;
    *type = objectType;
    return 0;
}

std::string objectPath(const git_odb_backend* backend, const git_oid* id)
{
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, id);
    // The first two digits name the folder and the other 38 the file.
    return readerOf(backend).folder + std::string(hex, 2) + "/" + std::string(hex + 2);
}

int checkedRead(void** buffer, size_t* length, git_object_t* type, git_odb_backend* backend, const git_oid* id)
{
    std::vector<unsigned char> compressed;
    if (const int found = readWholeFile(objectPath(backend, id), compressed); found < 0)
        return found;
    if (!isZlibStream(compressed))
        return GIT_PASSTHROUGH;
    return inflateObject(backend, compressed, buffer, length, type);
}

int checkedReadPrefix(git_oid* out, void** buffer, size_t* length, git_object_t* type, git_odb_backend* backend,
    const git_oid* prefix, size_t prefixLength)
{
    // A full-length prefix is a plain id and needs no directory search.
    if (prefixLength >= GIT_OID_HEXSZ) {
        git_oid_cpy(out, prefix);
        return checkedRead(buffer, length, type, backend, prefix);
    }
    // The search needs both digits of the folder name.
    if (prefixLength < 2)
        return GIT_PASSTHROUGH;
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, prefix);
    const std::string folder = readerOf(backend).folder + std::string(hex, 2) + "/";
    // For the prefix "ab12f" the folder is "ab/" and the names must begin with "12f".
    const std::string wanted(hex + 2, prefixLength - 2);
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return GIT_ENOTFOUND;
    std::string found;
    bool ambiguous = false;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // Only complete object names count, which passes over temporary files and the entries "."
        // and "..".
        if (name.size() != GIT_OID_HEXSZ - 2 || name.compare(0, wanted.size(), wanted) != 0
            || name.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        // Tested before `found` is overwritten, so a second match sets it.
        ambiguous = ambiguous || !found.empty();
        found = name;
    }
    closedir(directory);
    if (found.empty())
        return GIT_ENOTFOUND;
    if (ambiguous) {
        git_error_set_str(GIT_ERROR_ODB, "The prefix names more than one loose object.");
        return GIT_EAMBIGUOUS;
    }
    if (git_oid_fromstr(out, (std::string(hex, 2) + found).c_str()) < 0)
        return GIT_ERROR;
    return checkedRead(buffer, length, type, backend, out);
}

void freeReader(git_odb_backend* backend)
{
    // libgit2 calls this through parent.free; deleting as CheckedReader also destroys the folder
    // string.
    delete reinterpret_cast<CheckedReader*>(backend);
}

void addReader(git_odb* database, QByteArray folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    // The callbacks are set inside `fill` because it runs after git_odb_init_backend, which would
    // reset them.
    GCAddObjectReader(database, new CheckedReader, GCCheckedLooseObjectPriority, [&](CheckedReader& reader) {
        reader.folder = folder.toStdString();
        reader.parent.read = checkedRead;
        reader.parent.read_prefix = checkedReadPrefix;
        reader.parent.free = freeReader;
    });
}

}

void GCAddCheckedLooseObjectReaders(git_odb* database, const QByteArray& objectsFolder)
{
    addReader(database, objectsFolder);
    // Alternates hold loose objects too; one level, as nearly every repository that has them uses.
    QFile alternates(QString::fromUtf8(objectsFolder) + QStringLiteral("/info/alternates"));
    if (!alternates.open(QIODevice::ReadOnly))
        return;
    for (QByteArray line : alternates.readAll().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A relative line is resolved against the objects folder, so "../../other/objects" starts
        // from there.
        addReader(database, line.startsWith('/') ? line : objectsFolder + '/' + line);
    }
}
