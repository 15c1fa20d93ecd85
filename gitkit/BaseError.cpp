/*
 * Builds an error's readable texts from its user information, for people and for callers of
 * std::exception.
 */
#include "gitkit/BaseError.h"

QString BaseError::localizedDescription() const
{
    const QVariant description = userInfo().value(NSLocalizedDescriptionKey);
    // A value of another type counts as absent instead of being converted.
    if (description.typeId() == QMetaType::QString)
        return description.toString();
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain()).arg(code());
}

const char* BaseError::what() const noexcept
{
    try {
        // Logs and test failures read this: our own errors carry their text as the recovery suggestion.
        QString text = localizedDescription();
        const QVariant suggestion = userInfo().value(NSLocalizedRecoverySuggestionErrorKey);
        if (suggestion.typeId() == QMetaType::QString && !suggestion.toString().isEmpty() && suggestion.toString() != text)
            text += u' ' + suggestion.toString();
        // Kept in the member because the returned pointer must outlive this call; the next call
        // replaces it.
        m_what = text.toStdString();
    } catch (...) {
        return "error";
    }
    return m_what.c_str();
}
