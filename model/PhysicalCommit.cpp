/*
 * Separates a repository commit's merge parents from its first parent, and builds virtual copies
 * from the message, SHA-1 and signatures as they are read at that moment.
 */
#include "model/PhysicalCommit.h"

#include "model/Hashing.h"

PhysicalCommit::PhysicalCommit(QUuid lineageID, GCCommit gcCommit, const GCRepository& repository)
    : m_gcCommit(std::move(gcCommit))
    , m_lineageID(lineageID)
{
    auto parents = repository.lookupParentsForCommit(m_gcCommit);
    // The first parent is left out: parents P, Q, R store Q, R, and a single parent stores
    // nothing. A root commit has no parents, and stepping past the start of an empty list would be
    // undefined.
    if (!parents.empty())
        m_gcSecondaryParents.assign(std::next(parents.begin()), parents.end());
}

PhysicalCommit::PhysicalCommit(QUuid lineageID, GCCommit gcCommit, std::vector<GCCommit> gcSecondaryParents)
    : m_gcCommit(std::move(gcCommit))
    , m_lineageID(lineageID)
    , m_gcSecondaryParents(std::move(gcSecondaryParents))
{
}

CompleteVirtualCommit PhysicalCommit::virtualCopy() const
{
    return CompleteVirtualCommit(m_lineageID, m_gcCommit.message(), m_gcSecondaryParents, m_gcCommit,
        m_gcCommit.SHA1(), authorSignature(), committerSignature());
}

size_t std::hash<PhysicalCommit>::operator()(const PhysicalCommit& commit) const noexcept
{
    return Hasher()
        .combine(qHash(commit.gcCommit()))
        .combine(commit.lineageID())
        .combineList(commit.gcSecondaryParents())
        .finish();
}
