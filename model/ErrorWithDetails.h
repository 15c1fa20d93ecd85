#pragma once

#include "gitkit/BaseError.h"

#include <QMetaType>

#include <functional>

// User-information keys that shape how the error presenter shows an error.
inline const QString useQuilvoRichPresentationKey = QStringLiteral("useQuilvoRichPresentation");  // bool
inline const QString summaryKey = QStringLiteral("summary");                                      // QString
inline const QString defaultButtonTitleKey = QStringLiteral("defaultButtonTitle");                // QString
inline const QString didPresentKey = QStringLiteral("didPresent");                                // DidPresentFunction

/// Called once after the presenter's alert has been dismissed.
using DidPresentFunction = std::function<void()>;
Q_DECLARE_METATYPE(DidPresentFunction)

/// Wraps any error with an explanatory details text and extra user-information entries. Its domain and code are
/// its own, never the wrapped error's.
class ErrorWithDetails : public BaseError {
public:
    ErrorWithDetails(const std::exception& wrappedError, QString details, QVariantMap extraUserInfo = {});

    const std::shared_ptr<const BaseError>& wrappedError() const { return m_wrappedError; }
    const QString& details() const { return m_details; }
    const QVariantMap& extraUserInfo() const { return m_extraUserInfo; }

    QString domain() const override;
    int code() const override { return 1; }
    /// The wrapped error's user information with the combined text under the recovery-suggestion key and the
    /// extra entries whose keys are not taken yet.
    QVariantMap userInfo() const override;
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<ErrorWithDetails>(*this); }
    QString debugDescription() const override;

private:
    std::shared_ptr<const BaseError> m_wrappedError;
    QString m_details;
    QVariantMap m_extraUserInfo;
};
