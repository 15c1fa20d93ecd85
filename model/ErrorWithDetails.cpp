/*
 * Presents a wrapped error with added details by merging three sources of user information: the
 * wrapped error's entries, the combined suggestion text and the extra entries. The merge is done
 * on each call and leaves the stored parts unchanged.
 */
#include "model/ErrorWithDetails.h"

#include "model/DebugLiteral.h"
#include "model/ErrorText.h"

ErrorWithDetails::ErrorWithDetails(const std::exception& wrappedError, QString details, QVariantMap extraUserInfo)
    : m_wrappedError(asPlatformError(wrappedError))
    , m_details(std::move(details))
    , m_extraUserInfo(std::move(extraUserInfo))
{
}

QString ErrorWithDetails::domain() const
{
    return QStringLiteral("Quilvo.ErrorWithDetails");
}

QVariantMap ErrorWithDetails::userInfo() const
{
    QVariantMap result = m_wrappedError->userInfo();
    const QVariant suggestion = result.value(NSLocalizedRecoverySuggestionErrorKey);
    // The description stands in when there is no suggestion. "Try again." with details "Disk full"
    // gives "Try again.\n\nDisk full".
    const QString wrappedText = (suggestion.typeId() == QMetaType::QString ? suggestion.toString()
                                                                           : m_wrappedError->localizedDescription())
                                    .trimmed();
    result.insert(NSLocalizedRecoverySuggestionErrorKey,
                  wrappedText.isEmpty() ? m_details : wrappedText + QStringLiteral("\n\n") + m_details);
    // Entries already present win, so an extra entry cannot replace the combined suggestion.
    for (auto entry = m_extraUserInfo.cbegin(); entry != m_extraUserInfo.cend(); ++entry) {
        if (!result.contains(entry.key()))
            result.insert(entry.key(), entry.value());
    }
    return result;
}

QString ErrorWithDetails::debugDescription() const
{
    // Passing both texts in one call keeps a "%2" inside the first from being taken as a
    // placeholder.
    return QStringLiteral("Quilvo.ErrorWithDetails(wrappedError: %1, details: %2)")
        .arg(m_wrappedError->debugDescription(), debugLiteral(m_details));
}
