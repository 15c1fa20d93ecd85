/*
 * Resolves a stored pair of names to live repository objects at each call and caches none of them.
 * Every lookup first turns the weak repository reference into a strong one and throws if the
 * repository is gone. Equality and hashing work on the repository and the names, without looking
 * up the branch.
 */
#include "model/RemoteBranch.h"

#include "gitkit/GCError.h"
#include "model/CanonicalText.h"
#include "model/LocalBranch.h"
#include "model/QuilvoError.h"

#include <QHashFunctions>
#include <QJsonObject>

namespace {

GCRepository strongRepository(const GCRepository::Weak& repository)
{
    if (auto strong = repository.lock())
        return *strong;
    throw QuilvoError::unexpectedState(QStringLiteral("Accessing deallocated repository from RemoteBranch"));
}

// Writing and reading share these keys, so the two directions cannot drift apart.
const QString nameKey = QStringLiteral("name");
const QString remoteNameKey = QStringLiteral("remoteName");

} // namespace

RemoteBranch::RemoteBranch(GCRepository::Weak repository, QString name, QString remoteName)
    : repository(std::move(repository))
    , name(std::move(name))
    , remoteName(std::move(remoteName))
{
}

RemoteBranch::RemoteBranch(const GCRepository& repository, QString name, QString remoteName)
    : RemoteBranch(repository.weak(), std::move(name), std::move(remoteName))
{
}

std::optional<GCRemoteBranch> RemoteBranch::gcBranch() const
{
    // Locking outside GCLookup keeps a gone repository an error of its own instead of an absent
    // branch. With remoteName "origin" and name "main", the lookup is for "origin/main".
    const GCRepository strong = strongRepository(repository);
    return GCLookup([&] { return strong.findRemoteBranchWithName(remoteName + u'/' + name); });
}

std::optional<GCRemote> RemoteBranch::gcRemote() const
{
    const GCRepository strong = strongRepository(repository);
    return GCLookup([&] { return strong.lookupRemoteWithName(remoteName); });
}

std::optional<GCCommit> RemoteBranch::tipCommit() const
{
    const std::optional<GCRemoteBranch> branch = gcBranch();
    if (!branch)
        return std::nullopt;
    // The repository is locked a second time here, so this can throw even after gcBranch
    // succeeded. The tip lookup is not wrapped in GCLookup.
    return strongRepository(repository).lookupTipCommitForBranch(*branch);
}

QJsonValue RemoteBranch::toJSON() const
{
    return QJsonObject{{nameKey, name}, {remoteNameKey, remoteName}};
}

RemoteBranch RemoteBranch::fromJSON(const QJsonValue& json, const JSONDecoder& decoder)
{
    // The repository has to come from the decoder, because toJSON writes the two names only.
    const GCRepository repository = decodingRepository(decoder);
    const QJsonObject object = DecodingError::requireObject(json, QStringLiteral("RemoteBranch"));
    QString name = DecodingError::requireString(DecodingError::requireKey(object, nameKey), nameKey);
    QString remoteName = DecodingError::requireString(DecodingError::requireKey(object, remoteNameKey), remoteNameKey);
    return RemoteBranch(repository, std::move(name), std::move(remoteName));
}

bool operator==(const RemoteBranch& a, const RemoteBranch& b)
{
    return sameRepository(a.repository, b.repository) && canonicallyEquivalent(a.name, b.name)
        && canonicallyEquivalent(a.remoteName, b.remoteName);
}

size_t qHash(const RemoteBranch& branch, size_t seed)
{
    // The seed enters through the repository's hash, which then seeds the combination of both
    // names. The names use canonicalHash to agree with operator==.
    return qHashMulti(repositoryHash(branch.repository, seed), canonicalHash(branch.name),
                      canonicalHash(branch.remoteName));
}
