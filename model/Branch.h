#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "model/JSONDecoder.h"

#include <QJsonValue>
#include <QString>

#include <concepts>
#include <optional>

/// A branch named, not held: its name and a weak reference to its repository; the gitkit objects are looked up
/// when needed. Branches compare and hash by value and have a JSON form.
template <typename T>
concept Branch = std::equality_comparable<T> && requires(const T branch, const QJsonValue json, const JSONDecoder decoder) {
    { branch.repository } -> std::convertible_to<GCRepository::Weak>;
    { branch.name } -> std::convertible_to<QString>;
    branch.gcBranch();
    { branch.tipCommit() } -> std::same_as<std::optional<GCCommit>>;
    { branch.toJSON() } -> std::convertible_to<QJsonValue>;
    { T::fromJSON(json, decoder) } -> std::same_as<T>;
    { qHash(branch, size_t(0)) } -> std::convertible_to<size_t>;
};
