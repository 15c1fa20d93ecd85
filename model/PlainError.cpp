/*
 * Renders a plain error as one line of domain, code and localized description, and builds the
 * silenced error, which carries its marker text in the user information.
 */
#include "model/PlainError.h"

PlainError::PlainError(QString domain, int code, QVariantMap userInfo)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
{
}

QString PlainError::debugDescription() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(localizedDescription());
}

PlainError silencedError()
{
    return PlainError(QString(), 0, {{NSLocalizedDescriptionKey, silencedErrorDescription}});
}
