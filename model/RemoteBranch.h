#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"
#include "model/JSONDecoder.h"

#include <QJsonValue>
#include <QString>

#include <optional>

/// A remote-tracking branch by its name on the remote and the remote's name, in a repository it does not keep
/// alive.
struct RemoteBranch {
    GCRepository::Weak repository;
    QString name;
    QString remoteName;

    RemoteBranch(GCRepository::Weak repository, QString name, QString remoteName);
    RemoteBranch(const GCRepository& repository, QString name, QString remoteName);

    /// The branch object ("<remote>/<name>"), or nothing when there is no such branch.
    std::optional<GCRemoteBranch> gcBranch() const;
    /// The remote, or nothing when there is no remote of that name.
    std::optional<GCRemote> gcRemote() const;
    /// The branch's tip, or nothing when there is no such branch.
    std::optional<GCCommit> tipCommit() const;

    /// {"name": ..., "remoteName": ...}
    QJsonValue toJSON() const;
    /// A branch of the decoder's repository; the branch need not exist.
    static RemoteBranch fromJSON(const QJsonValue& json, const JSONDecoder& decoder);

    friend bool operator==(const RemoteBranch& a, const RemoteBranch& b);
};

size_t qHash(const RemoteBranch& branch, size_t seed = 0);

template <>
struct std::hash<RemoteBranch> {
    size_t operator()(const RemoteBranch& branch) const { return qHash(branch); }
};
