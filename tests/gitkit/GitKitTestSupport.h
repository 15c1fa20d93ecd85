#pragma once

// Helpers shared by the gitkit tests.

#include "gitkit/GCError.h"
#include "gitkit/GCOwnPacks.h"
#include "tests/support/HeapInUse.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

/// What a call threw: the GCError's code and message; code 0 when it threw nothing.
struct GCFailure {
    int code = 0;
    QString message;
};

inline GCFailure failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const GCError& error) {
        return {error.code(), error.message()};
    }
    return {};
}

/// The code of the GCError a call throws, or 0 when it throws nothing.
inline int errorCode(const std::function<void()>& body)
{
    return failureOf(body).code;
}

/// The code of the GCError a call must throw with a message; a call that throws nothing fails the test.
inline int expectGCError(const std::function<void()>& body)
{
    try {
        body();
    } catch (const GCError& error) {
        EXPECT_FALSE(error.message().isEmpty());
        return error.code();
    }
    ADD_FAILURE() << "no GCError was thrown";
    return 0;
}

/// "line 1\n" to "line `count`\n".
inline QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += "line " + QByteArray::number(line) + "\n";
    return text;
}

/// Writes an object straight into the repository's object folder, unchecked, as a stranger's repository may
/// hold it; returns its SHA-1.
inline QString writeLooseObject(const QString& gitDirectory, const QByteArray& type, const QByteArray& content)
{
    const QByteArray object = type + ' ' + QByteArray::number(content.size()) + '\0' + content;
    const QString id = QString::fromLatin1(QCryptographicHash::hash(object, QCryptographicHash::Sha1).toHex());
    const QString folder = gitDirectory + "/objects/" + id.left(2);
    QDir().mkpath(folder);
    QFile file(folder + "/" + id.mid(2));
    if (!file.exists()) {
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qCompress(object).mid(4));  // zlib data without Qt's length prefix
    }
    return id;
}

/// One entry of a tree written byte by byte: any mode, any name, in the order given.
struct RawTreeEntry {
    QByteArray mode;
    QByteArray name;
    QString id;
};

inline QString writeRawTree(const QString& gitDirectory, const QList<RawTreeEntry>& entries)
{
    QByteArray content;
    for (const RawTreeEntry& entry : entries)
        content += entry.mode + ' ' + entry.name + '\0' + QByteArray::fromHex(entry.id.toLatin1());
    return writeLooseObject(gitDirectory, "tree", content);
}

/// Runs `body` in a child process and returns what it returns (an exception gives 100, a crash 128 plus the
/// signal), or -1 when the child had not ended after `seconds`; it is then killed. Guards calls that may hang.
inline int exitStatusInChild(const std::function<int()>& body, int seconds = 120)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        int status = 100;
        try {
            status = body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the child threw: %s\n", error.what());
        } catch (...) {
        }
        _exit(status);
    }
    for (int tick = 0; tick < seconds * 20; ++tick) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(50000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}
/// Sets the limits of Quilvo's packs for one test and puts the defaults back after it, merge hook included.
class OwnPackLimitsScope {
public:
    explicit OwnPackLimitsScope(GCOwnPacks::Limits limits) { GCOwnPacks::setLimits(limits); }
    ~OwnPackLimitsScope()
    {
        GCOwnPacks::waitForBackgroundMerges();
        GCOwnPacks::setLimits({});
        GCOwnPacks::setMergeStepHook({});
    }
    OwnPackLimitsScope(const OwnPackLimitsScope&) = delete;
    OwnPackLimitsScope& operator=(const OwnPackLimitsScope&) = delete;
};
