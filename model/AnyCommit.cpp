/*
 * Forwards each call on the two commit wrappers to whichever kind their variant holds, using
 * `std::visit`. Setters change the held value in place, while the copying methods build new
 * commits and leave the source alone. Every visitor must return one type for all kinds, which is
 * why results are wrapped or given an explicit return type. Both hashes mix in the kind, in step
 * with equality.
 */
#include "model/AnyCommit.h"

#include "model/Hashing.h"

#include <QHash>
#include <QLatin1StringView>

// The explicit return type lets both kinds yield the wider variant, each landing in the
// alternative of its own type.
AnyCommit::AnyCommit(const HashableAnyCommitWithChanges& commit)
    : m_value(std::visit([](const auto& kind) -> Value { return kind; }, commit.value()))
{
}

QUuid AnyCommit::lineageID() const
{
    return std::visit([](const auto& commit) { return commit.lineageID(); }, m_value);
}

void AnyCommit::setLineageID(const QUuid& lineageID)
{
    // The visitor takes the commit by reference; taken by value, only a copy would get the new
    // identifier.
    std::visit([&](auto& commit) { commit.setLineageID(lineageID); }, m_value);
}

QString AnyCommit::message() const
{
    return std::visit([](const auto& commit) -> QString { return commit.message(); }, m_value);
}

void AnyCommit::setMessage(const QString& message)
{
    std::visit([&](auto& commit) { commit.setMessage(message); }, m_value);
}

// Without the spelled-out reference type the lambda would return a copy, and the caller would get
// a reference to a dead temporary.
const std::vector<GCCommit>& AnyCommit::gcSecondaryParents() const
{
    return std::visit([](const auto& commit) -> const std::vector<GCCommit>& { return commit.gcSecondaryParents(); },
        m_value);
}

AnyCommit AnyCommit::virtualCopy() const
{
    // Kinds may have different copy types, so each result is wrapped to give the visitor one
    // return type.
    return std::visit([](const auto& commit) { return AnyCommit(commit.virtualCopy()); }, m_value);
}

AnyCommit AnyCommit::forgettingChanges() const
{
    return std::visit([](const auto& commit) { return AnyCommit(commit.forgettingChanges()); }, m_value);
}

size_t std::hash<AnyCommit>::operator()(const AnyCommit& commit) const noexcept
{
    return Hasher()
        .combine(commit.value().index())
        .combine(std::visit([](const auto& kind) { return std::hash<std::decay_t<decltype(kind)>>{}(kind); },
            commit.value()))
        .finish();
}

QUuid HashableAnyCommitWithChanges::lineageID() const
{
    return std::visit([](const auto& commit) { return commit.lineageID(); }, m_value);
}

void HashableAnyCommitWithChanges::setLineageID(const QUuid& lineageID)
{
    std::visit([&](auto& commit) { commit.setLineageID(lineageID); }, m_value);
}

QString HashableAnyCommitWithChanges::message() const
{
    return std::visit([](const auto& commit) -> QString { return commit.message(); }, m_value);
}

void HashableAnyCommitWithChanges::setMessage(const QString& message)
{
    std::visit([&](auto& commit) { commit.setMessage(message); }, m_value);
}

const std::vector<GCCommit>& HashableAnyCommitWithChanges::gcSecondaryParents() const
{
    return std::visit([](const auto& commit) -> const std::vector<GCCommit>& { return commit.gcSecondaryParents(); },
        m_value);
}

const GCCommit& HashableAnyCommitWithChanges::changes() const
{
    return std::visit([](const auto& commit) -> const GCCommit& { return commit.changes(); }, m_value);
}

CompleteVirtualCommit HashableAnyCommitWithChanges::virtualCopy() const
{
    // Both kinds give a CompleteVirtualCommit here, so no wrapping is needed.
    return std::visit([](const auto& commit) { return commit.virtualCopy(); }, m_value);
}

MetadataOnlyCommit HashableAnyCommitWithChanges::forgettingChanges() const
{
    return std::visit([](const auto& commit) { return commit.forgettingChanges(); }, m_value);
}

size_t std::hash<HashableAnyCommitWithChanges>::operator()(const HashableAnyCommitWithChanges& commit) const noexcept
{
    // The boxed value's own hash, then the name of its kind.
    static const QLatin1StringView kindNames[] = {QLatin1StringView("Quilvo.PhysicalCommit"),
        QLatin1StringView("Quilvo.CompleteVirtualCommit")};
    // The names are indexed by the variant's alternative, so their order must follow `Value`, and
    // a new kind needs a name or the index runs past the array.
    return Hasher()
        .combine(std::visit([](const auto& kind) { return std::hash<std::decay_t<decltype(kind)>>{}(kind); },
            commit.value()))
        .combine(qHash(kindNames[commit.value().index()]))
        .finish();
}
