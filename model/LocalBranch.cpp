/*
 * Ties a branch name to a repository held weakly, and looks the branch up afresh on each call.
 * Lookups need the repository alive and throw otherwise, whereas comparing and hashing also work
 * once it is gone.
 */
#include "model/LocalBranch.h"

#include "gitkit/GCError.h"
#include "model/CanonicalText.h"
#include "model/QuilvoError.h"

#include <QHashFunctions>

namespace {

GCRepository strongRepository(const GCRepository::Weak& repository)
{
    if (auto strong = repository.lock())
        return *strong;
    throw QuilvoError::unexpectedState(QStringLiteral("Accessing deallocated repository from LocalBranch"));
}

} // namespace

bool sameRepository(const GCRepository::Weak& a, const GCRepository::Weak& b)
{
    const std::optional<GCRepository> strongA = a.lock();
    const std::optional<GCRepository> strongB = b.lock();
    // Two empty optionals are equal and an empty one never equals a filled one, which gives the
    // rule for repositories that are gone.
    return strongA == strongB;
}

size_t repositoryHash(const GCRepository::Weak& repository, size_t seed)
{
    // The result changes when the repository goes away, as equality does.
    if (const std::optional<GCRepository> strong = repository.lock())
        return qHashMulti(seed, 1, *strong);
    return qHashMulti(seed, 0);
}

LocalBranch::LocalBranch(GCRepository::Weak repository, QString name)
    : repository(std::move(repository))
    , name(std::move(name))
{
}

LocalBranch::LocalBranch(const GCRepository& repository, QString name)
    : LocalBranch(repository.weak(), std::move(name))
{
}

std::optional<GCLocalBranch> LocalBranch::gcBranch() const
{
    // The strong reference keeps the repository alive during the lookup.
    const GCRepository strong = strongRepository(repository);
    return GCLookup([&] { return strong.findLocalBranchWithName(name); });
}

std::optional<GCCommit> LocalBranch::tipCommit() const
{
    const std::optional<GCLocalBranch> branch = gcBranch();
    if (!branch)
        return std::nullopt;
    return strongRepository(repository).lookupTipCommitForBranch(*branch);
}

QJsonValue LocalBranch::toJSON() const
{
    return name;
}

LocalBranch LocalBranch::fromJSON(const QJsonValue& json, const JSONDecoder& decoder)
{
    // The repository is fetched first, so its absence is reported even when the JSON is not a
    // string.
    const GCRepository repository = decodingRepository(decoder);
    return LocalBranch(repository, DecodingError::requireString(json, QStringLiteral("LocalBranch")));
}

bool operator==(const LocalBranch& a, const LocalBranch& b)
{
    return sameRepository(a.repository, b.repository) && canonicallyEquivalent(a.name, b.name);
}

size_t qHash(const LocalBranch& branch, size_t seed)
{
    // The name must go through canonicalHash, since a plain hash could differ for names that
    // operator== treats as equal.
    return qHashMulti(repositoryHash(branch.repository, seed), canonicalHash(branch.name));
}
