#pragma once

#include "model/Commit.h"
#include "model/CompleteVirtualCommit.h"
#include "model/MessageOnlyCommit.h"
#include "model/MetadataOnlyCommit.h"
#include "model/PhysicalCommit.h"

#include <concepts>
#include <functional>
#include <variant>

class HashableAnyCommitWithChanges;

/// A commit value of any of the four kinds, known only at run time. The kinds form a closed set, so the
/// history engine holds them in a variant and keeps one code path for every kind; values of different kinds are
/// never equal.
class AnyCommit {
public:
    using Value = std::variant<PhysicalCommit, CompleteVirtualCommit, MetadataOnlyCommit, MessageOnlyCommit>;
    using VirtualCopyType = AnyCommit;
    using ForgettingChangesCopyType = AnyCommit;

    template <typename Kind>
        requires std::constructible_from<Value, Kind>
    AnyCommit(Kind commit)
        : m_value(std::move(commit))
    {
    }
    AnyCommit(const HashableAnyCommitWithChanges& commit);

    const Value& value() const { return m_value; }
    template <typename Kind>
    const Kind* getIf() const { return std::get_if<Kind>(&m_value); }

    QUuid lineageID() const;
    void setLineageID(const QUuid& lineageID);
    QString message() const;
    void setMessage(const QString& message);
    const std::vector<GCCommit>& gcSecondaryParents() const;

    AnyCommit virtualCopy() const;
    AnyCommit forgettingChanges() const;

    friend bool operator==(const AnyCommit& a, const AnyCommit& b) { return a.m_value == b.m_value; }

private:
    Value m_value;
};

template <>
struct std::hash<AnyCommit> {
    size_t operator()(const AnyCommit& commit) const noexcept;
};

/// A commit with content whose kind (PhysicalCommit or CompleteVirtualCommit) is known only at run time, so that
/// it can sit inside hashable values. Two boxes are equal only when they hold one kind and equal values.
class HashableAnyCommitWithChanges {
public:
    using Value = std::variant<PhysicalCommit, CompleteVirtualCommit>;
    using VirtualCopyType = CompleteVirtualCommit;
    using ForgettingChangesCopyType = MetadataOnlyCommit;

    template <typename Kind>
        requires std::constructible_from<Value, Kind>
    HashableAnyCommitWithChanges(Kind commit)
        : m_value(std::move(commit))
    {
    }

    const Value& value() const { return m_value; }
    template <typename Kind>
    const Kind* getIf() const { return std::get_if<Kind>(&m_value); }

    QUuid lineageID() const;
    void setLineageID(const QUuid& lineageID);
    QString message() const;
    void setMessage(const QString& message);
    const std::vector<GCCommit>& gcSecondaryParents() const;
    const GCCommit& changes() const;

    CompleteVirtualCommit virtualCopy() const;
    MetadataOnlyCommit forgettingChanges() const;

    friend bool operator==(const HashableAnyCommitWithChanges& a, const HashableAnyCommitWithChanges& b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};

template <>
struct std::hash<HashableAnyCommitWithChanges> {
    size_t operator()(const HashableAnyCommitWithChanges& commit) const noexcept;
};

static_assert(CommitWithChanges<PhysicalCommit> && CommitWithMetadata<PhysicalCommit>);
static_assert(CommitWithChanges<CompleteVirtualCommit> && CommitWithMetadata<CompleteVirtualCommit>);
static_assert(CommitWithMetadata<MetadataOnlyCommit> && !CommitWithChanges<MetadataOnlyCommit>);
static_assert(Commit<MessageOnlyCommit> && !CommitWithMetadata<MessageOnlyCommit>);
static_assert(Commit<AnyCommit> && CommitWithChanges<HashableAnyCommitWithChanges>);
