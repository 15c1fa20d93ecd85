#include "gitkit/BaseError.h"

QString BaseError::localizedDescription() const
{
    const QVariant description = userInfo().value(NSLocalizedDescriptionKey);
    if (description.typeId() == QMetaType::QString)
        return description.toString();
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain()).arg(code());
}

const char* BaseError::what() const noexcept
{
    try {
        m_what = localizedDescription().toStdString();
    } catch (...) {
        return "error";
    }
    return m_what.c_str();
}
