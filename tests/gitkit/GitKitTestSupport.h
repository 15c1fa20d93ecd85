#pragma once

// Helpers shared by the gitkit tests.

#include "gitkit/GCError.h"
#include "gitkit/GCOwnPacks.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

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

/// Sets the limits of Quilvo's packs for one test and puts the defaults back after it, merge hook included.
class OwnPackLimitsScope {
public:
    explicit OwnPackLimitsScope(GCOwnPacks::Limits limits) { GCOwnPacks::setLimits(limits); }
    ~OwnPackLimitsScope()
    {
        GCOwnPacks::setLimits({});
        GCOwnPacks::setMergeStepHook({});
    }
    OwnPackLimitsScope(const OwnPackLimitsScope&) = delete;
    OwnPackLimitsScope& operator=(const OwnPackLimitsScope&) = delete;
};
