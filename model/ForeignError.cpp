/*
 * Copies a standard exception's type name and what() text into strings, so both stay readable
 * afterwards; an empty text falls back to the base description.
 */
#include "model/ForeignError.h"

#include "model/DebugLiteral.h"
#include "model/ErrorText.h"

ForeignError::ForeignError(const std::exception& exception)
    : m_typeName(qualifiedErrorTypeName(exception))
    , m_message(QString::fromUtf8(exception.what()))
{
}

QString ForeignError::debugDescription() const
{
    return m_typeName + u'(' + debugLiteral(m_message) + u')';
}

QString ForeignError::localizedDescription() const
{
    if (m_message.isEmpty())
        return BaseError::localizedDescription();
    return m_message;
}
