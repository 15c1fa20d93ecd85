/*
 * Holds one index entry as a plain value whose equality and hash both cover path, mode and SHA-1,
 * so that sets of entries can be compared.
 */
#pragma once

#include "gitkit/GCFileMode.h"
#include "gitkit/GCIndex.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

/// One file entry of an index snapshot, compared over all its fields.
struct IndexFileInfo {
    QByteArray path;
    GCFileMode mode = GCFileMode::blob;
    QString sha1;

    // The braces fill the members by position, so their declaration order matters here.
    static IndexFileInfo fromFile(const GCIndexFile& file) { return {file.path, file.mode, file.SHA1}; }
    /// "path": abc1234(2)
    QString description() const;

    friend bool operator==(const IndexFileInfo&, const IndexFileInfo&) = default;
};

size_t qHash(const IndexFileInfo& info, size_t seed = 0) noexcept;

// std::unordered_set uses this by default.
template <>
struct std::hash<IndexFileInfo> {
    size_t operator()(const IndexFileInfo& info) const noexcept { return qHash(info); }
};

void PrintTo(const IndexFileInfo& info, std::ostream* stream);
