#pragma once

#include "tests/support/TemporaryRepository.h"

#include <QString>

/// A bare repository in a temporary folder standing in for a remote, with a first commit on "main", and a working
/// clone of it ("the writer") through which a test changes the remote as another machine would.
class TemporaryRemote {
public:
    TemporaryRemote();

    QString path() const { return m_bare.path(); }
    /// The remote's file:// URL.
    QString url() const;
    QString revParse(const QString& revision) const { return m_bare.revParse(revision); }
    TemporaryRepository& bare() { return m_bare; }
    TemporaryRepository& writer() { return m_writer; }

    /// Commits a new file on the writer's `branch`, on top of the remote's tip of it, and pushes the branch; returns
    /// the commit's SHA-1.
    QString pushNewCommit(const QString& message, const QString& branch = QStringLiteral("main"));
    /// Makes `repository` (a fresh one) a clone of this remote under `remoteName`, with "main" checked out and
    /// tracking the remote's "main".
    void cloneInto(TemporaryRepository& repository, const QString& remoteName = QStringLiteral("origin")) const;

private:
    TemporaryRepository m_bare;
    TemporaryRepository m_writer;
    int m_commitCount = 0;
};
