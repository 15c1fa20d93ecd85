#pragma once

#include "gitkit/GCRepository.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

struct git_repository;

/// A configured remote as read: its name and URLs. Equal when repository and name are the same.
class GCRemote {
public:
    GCRemote(std::shared_ptr<git_repository> repository, QString name, QString URL, QString pushURL);

    GCRepository repository() const;
    QString name() const { return m_name; }
    QString URL() const { return m_URL; }
    /// The URL pushes go to: the push URL when one is configured, else the URL.
    QString pushURL() const { return m_pushURL.isEmpty() ? m_URL : m_pushURL; }

    friend bool operator==(const GCRemote& a, const GCRemote& b)
    {
        return a.m_repository == b.m_repository && a.m_name == b.m_name;
    }

private:
    std::shared_ptr<git_repository> m_repository;
    QString m_name;
    QString m_URL;
    QString m_pushURL;
};

inline size_t qHash(const GCRemote& remote, size_t seed = 0) noexcept
{
    return qHash(remote.name(), seed);
}

template <>
struct std::hash<GCRemote> {
    size_t operator()(const GCRemote& remote) const noexcept { return qHash(remote); }
};

/// Stops every remote operation of the process at once and for good: their transports stop waiting and end their
/// SSH children. For quitting, so that the program never waits for a server.
void GCCancelAllRemoteOperations();
