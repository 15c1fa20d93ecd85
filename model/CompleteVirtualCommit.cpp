/*
 * Builds a virtual commit from its seven parts and defines when two of them are equal and how they
 * hash. The constructor takes its larger arguments by value and moves them into place. Equality
 * and hash cover the same seven fields, which is what lets the class serve as a key in hashed
 * containers.
 */
#include "model/CompleteVirtualCommit.h"

#include "model/CanonicalText.h"
#include "model/Hashing.h"

CompleteVirtualCommit::CompleteVirtualCommit(QUuid lineageID, QString message, std::vector<GCCommit> gcSecondaryParents,
    GCCommit changes, QString sha1, CommitSignature authorSignature, CommitSignature committerSignature)
    : m_lineageID(lineageID)
    , m_message(std::move(message))
    , m_gcSecondaryParents(std::move(gcSecondaryParents))
    , m_changes(std::move(changes))
    , m_sha1(std::move(sha1))
    , m_authorSignature(std::move(authorSignature))
    , m_committerSignature(std::move(committerSignature))
{
}

bool operator==(const CompleteVirtualCommit& a, const CompleteVirtualCommit& b)
{
    // The message may differ in Unicode form, such as "é" as one code point or as "e" plus an
    // accent; the SHA-1 text must match exactly.
    return a.m_lineageID == b.m_lineageID && canonicallyEquivalent(a.m_message, b.m_message)
        && a.m_gcSecondaryParents == b.m_gcSecondaryParents && a.m_changes == b.m_changes && a.m_sha1 == b.m_sha1
        && a.m_authorSignature == b.m_authorSignature && a.m_committerSignature == b.m_committerSignature;
}

size_t std::hash<CompleteVirtualCommit>::operator()(const CompleteVirtualCommit& commit) const noexcept
{
    return Hasher()
        .combine(commit.lineageID())
        .combine(canonicalHash(commit.message()))
        .combineList(commit.gcSecondaryParents())
        .combine(qHash(commit.changes()))
        .combine(qHash(commit.sha1()))
        .combine(qHash(commit.authorSignature()))
        .combine(qHash(commit.committerSignature()))
        .finish();
}
