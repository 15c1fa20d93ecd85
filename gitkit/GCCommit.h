#pragma once

#include "gitkit/GCRepository.h"
#include "gitkit/GCSignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

struct git_commit;
struct git_repository;

/// A commit of a repository. A value: copies share the parsed commit and keep its repository open;
/// two commits are equal when they have the same object id.
class GCCommit {
public:
    /// Takes ownership of a looked-up commit of `repository`.
    GCCommit(std::shared_ptr<git_repository> repository, git_commit* commit);

    GCRepository repository() const;

    QString SHA1() const;
    /// The first 7 hexadecimal digits of the SHA-1.
    QString shortSHA1() const;
    QString treeSHA1() const;
    /// The message as stored, unchanged (leading blank lines and the final line feed included).
    QString message() const;
    /// The message's first paragraph on one line.
    QString summary() const;

    QString authorName() const;
    QString authorEmail() const;
    /// The author's time with the author's own offset from UTC.
    QDateTime authorDate() const;
    QString committerName() const;
    QString committerEmail() const;
    QDateTime committerDate() const;
    GCSignature author() const;
    GCSignature committer() const;

    /// The SHA-1s of the parents, first parent first.
    QStringList parentSHA1s() const;
    int parentCount() const;

    git_commit* handle() const { return m_commit.get(); }
    /// The 20 bytes of the object id.
    const std::array<unsigned char, 20>& id() const { return m_id; }

    friend bool operator==(const GCCommit& a, const GCCommit& b) { return a.m_id == b.m_id; }

private:
    std::shared_ptr<git_repository> m_repository;
    std::shared_ptr<git_commit> m_commit;
    std::array<unsigned char, 20> m_id;
};

size_t qHash(const GCCommit& commit, size_t seed = 0) noexcept;

template <>
struct std::hash<GCCommit> {
    size_t operator()(const GCCommit& commit) const noexcept { return qHash(commit); }
};
