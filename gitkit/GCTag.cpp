#include "gitkit/GCTag.h"

#include "gitkit/GCHandles.h"

#include <cstring>

GCTag::GCTag(std::shared_ptr<git_repository> repository, QString name, const std::array<unsigned char, 20>& targetID)
    : m_repository(std::move(repository))
    , m_name(std::move(name))
    , m_targetID(targetID)
{
    Q_ASSERT(m_repository);
}

GCRepository GCTag::repository() const
{
    return GCRepository::fromHandle(m_repository);
}

QString GCTag::targetSHA1() const
{
    git_oid oid;
    std::memcpy(oid.id, m_targetID.data(), m_targetID.size());
    return GCOIDToString(oid);
}

size_t qHash(const GCTag& tag, size_t seed) noexcept
{
    size_t target = 0;
    std::memcpy(&target, tag.targetID().data(), sizeof target);
    return qHashMulti(seed, tag.name(), target);
}
