#pragma once

#include "gitkit/GCFileMode.h"
#include "gitkit/GCIndex.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

/// One conflict of an index snapshot, compared over all its fields (an absent path or SHA-1 equals only
/// an absent one).
struct IndexConflictChunk {
    QByteArray canonicalPath;
    std::optional<QByteArray> ancestorPath;
    std::optional<QByteArray> ourPath;
    std::optional<QByteArray> theirPath;
    GCIndexConflictStatus status = GCIndexConflictStatus::none;
    std::optional<QString> ourBlobSHA1;
    GCFileMode ourFileMode = GCFileMode::unreadable;
    std::optional<QString> theirBlobSHA1;
    GCFileMode theirFileMode = GCFileMode::unreadable;
    std::optional<QString> ancestorBlobSHA1;
    GCFileMode ancestorFileMode = GCFileMode::unreadable;

    explicit IndexConflictChunk(const GCIndexConflict& conflict);

    /// "path" <1>: abc1234(2)/ø(0) — our side, then their side; the ancestor is left out.
    QString description() const;

    friend bool operator==(const IndexConflictChunk&, const IndexConflictChunk&) = default;
};

size_t qHash(const IndexConflictChunk& chunk, size_t seed = 0) noexcept;

template <>
struct std::hash<IndexConflictChunk> {
    size_t operator()(const IndexConflictChunk& chunk) const noexcept { return qHash(chunk); }
};

void PrintTo(const IndexConflictChunk& chunk, std::ostream* stream);
