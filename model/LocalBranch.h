#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRepository.h"
#include "model/JSONDecoder.h"

#include <QJsonValue>
#include <QString>

#include <optional>

/// A local branch by name ("main", without "refs/heads/") in a repository it does not keep alive.
struct LocalBranch {
    GCRepository::Weak repository;
    QString name;

    LocalBranch(GCRepository::Weak repository, QString name);
    LocalBranch(const GCRepository& repository, QString name);

    /// The branch object, or nothing when there is no such branch.
    std::optional<GCLocalBranch> gcBranch() const;
    /// The branch's tip, or nothing when there is no such branch.
    std::optional<GCCommit> tipCommit() const;

    /// The branch's name as a JSON string.
    QJsonValue toJSON() const;
    /// A branch of the decoder's repository; the branch need not exist.
    static LocalBranch fromJSON(const QJsonValue& json, const JSONDecoder& decoder);

    /// Equal when both repositories are gone, or both are alive and the same, and the names are equivalent.
    friend bool operator==(const LocalBranch& a, const LocalBranch& b);
};

size_t qHash(const LocalBranch& branch, size_t seed = 0);

template <>
struct std::hash<LocalBranch> {
    size_t operator()(const LocalBranch& branch) const { return qHash(branch); }
};

/// Whether two weak repository references name the same living repository, or are both gone.
bool sameRepository(const GCRepository::Weak& a, const GCRepository::Weak& b);
/// A hash of a weak repository reference that agrees with sameRepository.
size_t repositoryHash(const GCRepository::Weak& repository, size_t seed);
