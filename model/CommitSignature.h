#pragma once

#include "gitkit/GCCommit.h"

#include <QDateTime>
#include <QString>

#include <functional>

/// The author or the committer of a commit. Names and e-mails compare under Unicode canonical equivalence;
/// dates as points in time (no time zone is kept).
struct CommitSignature {
    QString name;
    QString email;
    QDateTime date;

    static CommitSignature authorOf(const GCCommit& commit);
    static CommitSignature committerOf(const GCCommit& commit);

    friend bool operator==(const CommitSignature& a, const CommitSignature& b);
};

size_t qHash(const CommitSignature& signature, size_t seed = 0) noexcept;

template <>
struct std::hash<CommitSignature> {
    size_t operator()(const CommitSignature& signature) const noexcept { return qHash(signature); }
};
