/*
 * Lists one folder from its open descriptor into entries sorted by key, and carries over what an
 * earlier listing knew about ignored entries. The carrying over walks both lists once side by
 * side, so both must be sorted by the same key. Reading starts at the descriptor's current
 * position, so it must be newly opened or rewound.
 */
#include "gitkit/GCWorkingDirectoryWalk.h"

#include "gitkit/GCError.h"

#include <git2/errors.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Child = GCWorkingDirectoryWalk::Child;
using Kind = GCWorkingDirectoryWalk::Kind;
using Listing = GCWorkingDirectoryWalk::Listing;
using Stamp = GCWorkingDirectoryWalk::Stamp;

void addChild(Listing& listing, int descriptor, const char* name, unsigned char type)
{
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return;
    // The name marks the folder as holding a repository and is not listed as a child.
    if (std::strcmp(name, ".git") == 0) {
        listing.holdsRepository = true;
        return;
    }
    Child child {name};
    // Some file systems do not report a type, so the entry is asked for its own, without following
    // a link. When that fails it ends as Kind::other.
    if (type == DT_UNKNOWN) {
        struct stat status;
        if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : S_ISLNK(status.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    child.kind = type == DT_DIR ? Kind::folder : (type == DT_REG || type == DT_LNK) ? Kind::file : Kind::other;
    // The slash gives the order of full paths: "lib/" sorts after "lib.c", where a bare "lib"
    // would come before it.
    if (child.kind == Kind::folder)
        child.key += '/';
    listing.children.push_back(std::move(child));
}

} // namespace

std::shared_ptr<Listing> GCReadFolderListing(int descriptor, const std::string& folder, const Stamp& stamp, const Listing* known)
{
    auto listing = std::make_shared<Listing>();
    listing->stamp = stamp;
    // Read straight from the folder's own descriptor: a directory stream would cost a copy of the descriptor
    // and a few calls more for each folder, which count in a tree of thousands.
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t filled = getdents64(descriptor, buffer, sizeof buffer);
        if (filled < 0 && errno == EINTR)
            continue;
        if (filled < 0)
            throw GCError(GIT_ERROR, QStringLiteral("Couldn't read the folder %1.").arg(QString::fromStdString(folder)));
        if (filled == 0)
            break;
        for (ssize_t offset = 0; offset < filled;) {
            const auto* item = reinterpret_cast<const dirent64*>(buffer + offset);
            // Records vary in length, so the step comes from the record itself.
            offset += item->d_reclen;
            addChild(*listing, descriptor, item->d_name, item->d_type);
        }
    }
    std::sort(listing->children.begin(), listing->children.end(), [](const Child& one, const Child& other) { return one.key < other.key; });
    // What was known of the ignore rules still holds for an entry of the same name and kind.
    if (known) {
        // A file "build" that became a folder has the key "build/" now, so it does not inherit the
        // old answer.
        auto knownChild = known->children.begin();
        for (Child& child : listing->children) {
            while (knownChild != known->children.end() && knownChild->key < child.key)
                ++knownChild;
            if (knownChild != known->children.end() && knownChild->key == child.key && knownChild->kind == child.kind)
                child.ignored = knownChild->ignored;
        }
    }
    return listing;
}
