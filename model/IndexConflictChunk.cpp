/*
 * Copies one conflict of an index into a plain value that can be compared, kept in hash sets and
 * printed. The constructor takes the fields over unchanged, absent paths and SHA-1s included, and
 * the hash then runs over the same fields that equality compares.
 */
#include "model/IndexConflictChunk.h"

#include "model/Hashing.h"

#include <ostream>

namespace {

QString sideDescription(const std::optional<QString>& sha1, GCFileMode mode)
{
    // The mode is shown as its enum number, and a side without a blob still shows its mode: an
    // absent SHA-1 with mode 0 gives ø(0).
    return QStringLiteral("%1(%2)").arg(sha1 ? sha1->left(7) : QStringLiteral("ø"), QString::number(static_cast<int>(mode)));
}

template <typename T>
size_t optionalHash(const std::optional<T>& value)
{
    // Adding 1 keeps a present value whose hash is 0 apart from an absent one, which gives 0.
    return value ? qHash(*value) + 1 : 0;
}

}

IndexConflictChunk::IndexConflictChunk(const GCIndexConflict& conflict)
    : canonicalPath(conflict.path)
    , ancestorPath(conflict.ancestorPath)
    , ourPath(conflict.ourPath)
    , theirPath(conflict.theirPath)
    , status(conflict.status)
    , ourBlobSHA1(conflict.ourBlobSHA1)
    , ourFileMode(conflict.ourFileMode)
    , theirBlobSHA1(conflict.theirBlobSHA1)
    , theirFileMode(conflict.theirFileMode)
    , ancestorBlobSHA1(conflict.ancestorBlobSHA1)
    , ancestorFileMode(conflict.ancestorFileMode)
{
}

QString IndexConflictChunk::description() const
{
    // One substitution pass: a path holding "%1" must not be taken for a place holder.
    return QStringLiteral("\"%1\" <%2>: %3/%4")
        .arg(QString::fromUtf8(canonicalPath), QString::number(static_cast<int>(status)),
            sideDescription(ourBlobSHA1, ourFileMode), sideDescription(theirBlobSHA1, theirFileMode));
}

size_t qHash(const IndexConflictChunk& chunk, size_t seed) noexcept
{
    // Hasher depends on order, so the same SHA-1 on our side and on their side feeds the hash
    // differently. A field added to the struct enters equality by itself but must be added here by
    // hand.
    return Hasher()
        .combine(seed)
        .combine(qHash(chunk.canonicalPath))
        .combine(optionalHash(chunk.ancestorPath))
        .combine(optionalHash(chunk.ourPath))
        .combine(optionalHash(chunk.theirPath))
        .combine(static_cast<size_t>(chunk.status))
        .combine(optionalHash(chunk.ourBlobSHA1))
        .combine(static_cast<size_t>(chunk.ourFileMode))
        .combine(optionalHash(chunk.theirBlobSHA1))
        .combine(static_cast<size_t>(chunk.theirFileMode))
        .combine(optionalHash(chunk.ancestorBlobSHA1))
        .combine(static_cast<size_t>(chunk.ancestorFileMode))
        .finish();
}

void PrintTo(const IndexConflictChunk& chunk, std::ostream* stream)
{
    *stream << chunk.description().toStdString();
}
