#pragma once

#include "gitkit/GCCommit.h"
#include "model/CommitMessage.h"
#include "model/CommitSignature.h"

#include <QString>
#include <QUuid>

#include <concepts>
#include <functional>
#include <optional>
#include <vector>

/// A commit value: names one logical commit by its lineage identifier and carries as much as is known of it.
/// The four kinds are PhysicalCommit, CompleteVirtualCommit, MetadataOnlyCommit and MessageOnlyCommit;
/// AnyCommit holds one of them when the kind is known only at run time.
template <typename T>
concept Commit = std::equality_comparable<T> && requires(T commit, const T constCommit, QUuid id, QString text) {
    typename T::VirtualCopyType;
    typename T::ForgettingChangesCopyType;
    { constCommit.lineageID() } -> std::convertible_to<QUuid>;
    commit.setLineageID(id);
    { constCommit.message() } -> std::convertible_to<QString>;
    commit.setMessage(text);
    { constCommit.gcSecondaryParents() } -> std::convertible_to<const std::vector<GCCommit>&>;
    { constCommit.virtualCopy() } -> std::same_as<typename T::VirtualCopyType>;
    { constCommit.forgettingChanges() } -> std::same_as<typename T::ForgettingChangesCopyType>;
    { std::hash<T>{}(constCommit) } -> std::convertible_to<size_t>;
};

/// A commit whose content (the tree of `changes`) is known.
template <typename T>
concept CommitWithChanges = Commit<T> && requires(const T commit) {
    { commit.changes() } -> std::convertible_to<GCCommit>;
};

/// A commit whose SHA-1 and signatures are known.
template <typename T>
concept CommitWithMetadata = Commit<T> && requires(const T commit) {
    { commit.sha1() } -> std::convertible_to<QString>;
    { commit.authorSignature() } -> std::convertible_to<CommitSignature>;
    { commit.committerSignature() } -> std::convertible_to<CommitSignature>;
};

/// The value's virtual copy, under another lineage identifier.
template <Commit C>
typename C::VirtualCopyType virtualCopyWithLineageID(const C& commit, const QUuid& lineageID)
{
    auto copy = commit.virtualCopy();
    copy.setLineageID(lineageID);
    return copy;
}

/// Whether `other` is present and has the same lineage identifier; an absent commit never matches.
template <Commit C, Commit Other>
bool hasSameLineage(const C& commit, const std::optional<Other>& other)
{
    return other && other->lineageID() == commit.lineageID();
}

template <Commit C, Commit Other>
bool hasSameLineage(const C& commit, const Other& other)
{
    return other.lineageID() == commit.lineageID();
}

/// The first 7 characters of the commit's SHA-1, or the whole text when it is shorter, as commit rows show it.
template <CommitWithMetadata C>
QString shortSHA1(const C& commit)
{
    return QString(commit.sha1()).left(7);
}

/// The first line of the commit's message.
template <Commit C>
QString messageSummary(const C& commit)
{
    return splitCommitMessage(commit.message()).summary;
}
