/*
 * Keeps equality and hashing in step: both go through the canonical text functions for the
 * message, so that two commits that compare equal also hash alike.
 */
#include "model/MessageOnlyCommit.h"

#include "model/CanonicalText.h"
#include "model/Hashing.h"

MessageOnlyCommit::MessageOnlyCommit(QUuid lineageID, QString message, std::vector<GCCommit> gcSecondaryParents)
    : m_lineageID(lineageID)
    , m_message(std::move(message))
    , m_gcSecondaryParents(std::move(gcSecondaryParents))
{
}

bool operator==(const MessageOnlyCommit& a, const MessageOnlyCommit& b)
{
    return a.m_lineageID == b.m_lineageID && canonicallyEquivalent(a.m_message, b.m_message)
        && a.m_gcSecondaryParents == b.m_gcSecondaryParents;
}

size_t std::hash<MessageOnlyCommit>::operator()(const MessageOnlyCommit& commit) const noexcept
{
    // Uses canonicalHash because a hash of the raw text could differ for messages that operator==
    // takes as equal.
    return Hasher()
        .combine(commit.lineageID())
        .combine(canonicalHash(commit.message()))
        .combineList(commit.gcSecondaryParents())
        .finish();
}
