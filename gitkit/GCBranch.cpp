/*
 * Derives display names, hashes and hexadecimal ids from a branch's stored reference name and tip,
 * without reading the repository again. GCRemoteBranch builds on name() and takes the remote's
 * part off as well.
 */
#include "gitkit/GCBranch.h"

#include "gitkit/GCHandles.h"
#include "gitkit/GCRemoteBranch.h"

namespace {
const QString localPrefix = QStringLiteral("refs/heads/");
const QString remotePrefix = QStringLiteral("refs/remotes/");
}

GCBranch::GCBranch(std::shared_ptr<git_repository> repository, QString fullName, const std::array<unsigned char, 20>& tipID)
    : m_repository(std::move(repository))
    , m_fullName(std::move(fullName))
    , m_tipID(tipID)
{
    Q_ASSERT(m_repository);
}

GCRepository GCBranch::repository() const
{
    return GCRepository::fromHandle(m_repository);
}

QString GCBranch::name() const
{
    if (m_fullName.startsWith(localPrefix))
        return m_fullName.mid(localPrefix.size());
    if (m_fullName.startsWith(remotePrefix))
        return m_fullName.mid(remotePrefix.size());
    // A reference under neither prefix, such as "refs/tags/v1", keeps its full name.
    return m_fullName;
}

QString GCBranch::tipSHA1() const
{
    return GCOIDToString(GCOIDFromBytes(m_tipID));
}

size_t qHash(const GCBranch& branch, size_t seed) noexcept
{
    // The repository is left out although equality compares it: equal branches still hash alike.
    return qHashMulti(seed, branch.fullName(), GCOIDBytesHash(branch.tipID()));
}

GCRemoteBranch::GCRemoteBranch(std::shared_ptr<git_repository> repository, QString fullName,
    const std::array<unsigned char, 20>& tipID, QString remoteName)
    : GCBranch(std::move(repository), std::move(fullName), tipID)
    , m_remoteName(std::move(remoteName))
{
}

QString GCRemoteBranch::branchName() const
{
    const QString shortName = name();
    // The slash belongs to the match: for the remote "origin", "origin/feature/x" gives
    // "feature/x", while "origin2/main" stays whole.
    if (!m_remoteName.isEmpty() && shortName.startsWith(m_remoteName + u'/'))
        return shortName.mid(m_remoteName.size() + 1);
    return shortName;
}
