#pragma once

#include "gitkit/BaseError.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

/// The general error of the program. Its case and associated values are data; its text is made with it and
/// travels under NSLocalizedRecoverySuggestionErrorKey, and is its localized description too.
class QuilvoError : public BaseError {
public:
    struct Informative {
        QString description;  // a complete message
    };
    struct FailedOperation {
        QString operationDescription;  // follows "Failed to "
    };
    struct UnexpectedState {
        QString description;
    };
    struct NotImplemented {
        QString featureDescription;
    };
    struct ExternalProcessExecutionFailed {
        QUrl processURL;
        QStringList arguments;
        qint32 exitCode = 0;
        QString errorOutput;
    };
    struct KeychainError {
        QString operationDescription;
        qint32 resultCode = 0;
    };
    struct Generic {};
    using Case = std::variant<Informative, FailedOperation, UnexpectedState, NotImplemented,
                              ExternalProcessExecutionFailed, KeychainError, Generic>;

    explicit QuilvoError(Case errorCase);

    static QuilvoError informative(QString description) { return QuilvoError(Informative{std::move(description)}); }
    static QuilvoError failedOperation(QString operationDescription)
    {
        return QuilvoError(FailedOperation{std::move(operationDescription)});
    }
    static QuilvoError unexpectedState(QString description)
    {
        return QuilvoError(UnexpectedState{std::move(description)});
    }
    static QuilvoError notImplemented(QString featureDescription)
    {
        return QuilvoError(NotImplemented{std::move(featureDescription)});
    }
    static QuilvoError externalProcessExecutionFailed(QUrl processURL, QStringList arguments, qint32 exitCode,
                                                      QString errorOutput)
    {
        return QuilvoError(ExternalProcessExecutionFailed{std::move(processURL), std::move(arguments), exitCode,
                                                          std::move(errorOutput)});
    }
    static QuilvoError keychainError(QString operationDescription, qint32 resultCode)
    {
        return QuilvoError(KeychainError{std::move(operationDescription), resultCode});
    }
    static QuilvoError generic() { return QuilvoError(Generic{}); }

    const Case& errorCase() const { return m_case; }
    /// The case's text.
    const QString& localizedText() const { return m_text; }
    QString errorDescription() const { return m_text; }

    QString domain() const override;
    int code() const override;
    QVariantMap userInfo() const override;
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<QuilvoError>(*this); }
    QString debugDescription() const override;
    QString localizedDescription() const override { return m_text; }

private:
    Case m_case;
    QString m_text;
};

/// The message of a keychain status code ("keychain error " and the code: the secret service has no table).
QString keychainErrorMessage(qint32 resultCode);
