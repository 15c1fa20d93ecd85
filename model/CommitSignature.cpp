/*
 * Reads the author and the committer of a commit into signatures and gives these an equality and a
 * hash that must agree. Dates are brought to UTC when a signature is built, so later steps see
 * only the instant.
 */
#include "model/CommitSignature.h"

#include "model/CanonicalText.h"
#include "model/Hashing.h"

namespace {
// Only the instant counts: the same moment in two time zones is one date.
QDateTime instant(const QDateTime& date)
{
    return date.isValid() ? date.toUTC() : date;
}
}

CommitSignature CommitSignature::authorOf(const GCCommit& commit)
{
    return {commit.authorName(), commit.authorEmail(), instant(commit.authorDate())};
}

CommitSignature CommitSignature::committerOf(const GCCommit& commit)
{
    return {commit.committerName(), commit.committerEmail(), instant(commit.committerDate())};
}

bool operator==(const CommitSignature& a, const CommitSignature& b)
{
    return canonicallyEquivalent(a.name, b.name) && canonicallyEquivalent(a.email, b.email) && a.date == b.date;
}

size_t qHash(const CommitSignature& signature, size_t seed) noexcept
{
    // Name and e-mail go through canonicalHash because == compares them by canonical equivalence;
    // hashing the raw text could separate equal signatures.
    Hasher hasher;
    hasher.combine(seed)
        .combine(canonicalHash(signature.name))
        .combine(canonicalHash(signature.email))
        .combine(static_cast<size_t>(signature.date.isValid() ? signature.date.toMSecsSinceEpoch() : 0));
    return hasher.finish();
}
