#pragma once

#include "gitkit/GCRepository.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <memory>

struct git_repository;

/// A branch as read from its reference: its full name and the commit it pointed at when it was read.
/// A value that keeps its repository open; equal when repository, full name and that commit are the same.
class GCBranch {
public:
    GCBranch(std::shared_ptr<git_repository> repository, QString fullName, const std::array<unsigned char, 20>& tipID);

    GCRepository repository() const;
    /// The reference name, such as "refs/heads/main" or "refs/remotes/origin/main".
    QString fullName() const { return m_fullName; }
    /// The name people see: "main" for a local branch, "origin/main" for a remote one.
    QString name() const;
    /// The SHA-1 of the tip as it was when the branch was read; the repository may have moved it since.
    QString tipSHA1() const;
    const std::array<unsigned char, 20>& tipID() const { return m_tipID; }

    friend bool operator==(const GCBranch& a, const GCBranch& b)
    {
        return a.m_repository == b.m_repository && a.m_fullName == b.m_fullName && a.m_tipID == b.m_tipID;
    }

private:
    std::shared_ptr<git_repository> m_repository;
    QString m_fullName;
    std::array<unsigned char, 20> m_tipID;
};

size_t qHash(const GCBranch& branch, size_t seed = 0) noexcept;

template <>
struct std::hash<GCBranch> {
    size_t operator()(const GCBranch& branch) const noexcept { return qHash(branch); }
};
