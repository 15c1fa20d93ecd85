#pragma once

#include "gitkit/GCBranch.h"

/// A remote-tracking branch under "refs/remotes/"; `name()` is "<remote>/<branch>".
class GCRemoteBranch : public GCBranch {
public:
    GCRemoteBranch(std::shared_ptr<git_repository> repository, QString fullName, const std::array<unsigned char, 20>& tipID,
        QString remoteName);

    /// The remote's name, which may itself contain slashes.
    QString remoteName() const { return m_remoteName; }
    /// The branch's name on the remote, without the remote's name.
    QString branchName() const;

private:
    QString m_remoteName;
};

template <>
struct std::hash<GCRemoteBranch> {
    size_t operator()(const GCRemoteBranch& branch) const noexcept { return qHash(branch); }
};
