/*
 * Turns libgit2's negative results into GCError exceptions; zero and positive results, which may
 * carry a count, pass through GCCheck untouched.
 */
#include "gitkit/GCError.h"

#include <git2.h>

GCError::GCError(int code, QString message)
    : m_code(code)
    , m_message(std::move(message))
{
}

QString GCError::debugDescription() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain()).arg(m_code).arg(m_message);
}

void GCCheck(int result)
{
    if (result >= 0)
        return;
    // Read the message now: the next libgit2 call may replace it.
    const git_error* last = git_error_last();
    // `fromUtf8` copies the text, so clearing libgit2's error below cannot affect it.
    QString message = last && last->message ? QString::fromUtf8(last->message) : QStringLiteral("Unknown libgit2 error.");
    git_error_clear();
    throw GCError(result, message);
}
