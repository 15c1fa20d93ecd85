/*
 * Holds a remote's name and URLs together with shared ownership of its repository handle, which
 * must not be null.
 */
#include "gitkit/GCRemote.h"

GCRemote::GCRemote(std::shared_ptr<git_repository> repository, QString name, QString URL, QString pushURL)
    : m_repository(std::move(repository))
    , m_name(std::move(name))
    , m_URL(std::move(URL))
    , m_pushURL(std::move(pushURL))
{
    Q_ASSERT(m_repository);
}

GCRepository GCRemote::repository() const
{
    return GCRepository::fromHandle(m_repository);
}
