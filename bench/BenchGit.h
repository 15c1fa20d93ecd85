#pragma once

// The git command and fast-import streams the benchmarks build their repositories with.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

/// Runs git in `folder`, feeding it `input`; returns its standard output, trimmed. Throws with git's error output
/// when git cannot start or fails.
QByteArray runGitIn(const QString& folder, const QStringList& arguments, const QByteArray& input = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

/// An environment for git commands that commit: no system or global configuration, Bench as author and committer.
QProcessEnvironment isolatedGitEnvironment();

/// A fast-import stream of a first-parent line of `count` commits on `ref`, marked :1 to :`count`: commit N is
/// "Commit N", made by Ada Tester at 1700000000 + N, and writes "N\n" to `fileName(N)`. With an `authorZone`
/// ("-0530") each commit also has an author line in that zone.
QByteArray numberedChainStream(const QByteArray& ref, int count, const std::function<QByteArray(int)>& fileName,
    const QByteArray& authorZone = {});
