/*
 * Gives a tag its repository and hexadecimal id on demand from a shared handle and raw id bytes.
 */
#include "gitkit/GCTag.h"

#include "gitkit/GCHandles.h"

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
    return GCOIDToString(GCOIDFromBytes(m_targetID));
}

// The repository is left out: equal tags still hash alike, and equality tells apart those of
// different repositories.
size_t qHash(const GCTag& tag, size_t seed) noexcept
{
    return qHashMulti(seed, tag.name(), GCOIDBytesHash(tag.targetID()));
}
