#pragma once

#include "gitkit/BaseError.h"

/// An error that is nothing but a domain, a code and user information.
class PlainError : public BaseError {
public:
    PlainError(QString domain, int code, QVariantMap userInfo = {});

    QString domain() const override { return m_domain; }
    int code() const override { return m_code; }
    QVariantMap userInfo() const override { return m_userInfo; }
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<PlainError>(*this); }
    QString debugDescription() const override;

private:
    QString m_domain;
    int m_code;
    QVariantMap m_userInfo;
};

/// The error that the error presenter never shows: thrown when the user has already been told or has cancelled.
PlainError silencedError();

/// The localized description of the silenced error.
inline const QString silencedErrorDescription = QStringLiteral("quilvo-silenced-error");
