#pragma once

#include <git2/index.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Tracked files whose content a look at the working directory found to be what the repository index holds, where
/// the index's own stat data could not vouch for them (the files are as recent as the index, as a clone or checkout
/// leaves them). Kept in a file of the program's own across openings, so that a later look trusts their stat data as
/// Git trusts an index that its status has refreshed, without reading them again.
struct GCVerifiedFiles {
    struct File {
        std::string path;
        git_index_entry data {};  // mode, id and stat data; no path
        friend bool operator==(const File& one, const File& other);
    };

    /// Wall-clock seconds when the look that verified them began; a file changed within a second of it is not kept.
    std::int64_t verifiedAt = 0;
    std::vector<File> files;  // by path

    /// The file at the path, or null.
    const File* find(const std::string& path) const;

    /// What the file at `path` holds; nothing when it is missing, unreadable or of another format.
    static std::shared_ptr<const GCVerifiedFiles> read(const QString& path);
    /// Replaces the file at `path` (its folder made when missing) by these files, or removes it when there are
    /// none. A failure leaves the file as it was or removed: it is only ever a shortcut, so nothing is thrown.
    void write(const QString& path) const;
    /// Removes the temporary files that writes of `path` left behind when the program was ended half way through
    /// one; the file itself stays.
    static void removeLeftovers(const QString& path);
};
