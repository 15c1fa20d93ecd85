/*
 * Turns an error case into two texts: one for the user and one that spells out the case and its
 * values for debugging. The constructor makes the user text once and stores it, so userInfo and
 * the description getters all return the same string. The debug text is built anew at each call.
 */
#include "model/QuilvoError.h"

#include "model/DebugLiteral.h"
#include "model/Overloaded.h"

#include <QCoreApplication>

namespace {

QString textOf(const QuilvoError::Case& errorCase)
{
    // There is no catch-all lambda, so a case added to the variant does not compile until it gets
    // a text here and in debugDescription.
    return std::visit(
        overloaded{
            [](const QuilvoError::Informative& c) { return c.description; },
            [](const QuilvoError::FailedOperation& c) {
                // The description must continue the sentence and carry no full stop: "open the
                // file" gives "Failed to open the file."
                return QStringLiteral("Failed to ") + c.operationDescription + u'.';
            },
            [](const QuilvoError::UnexpectedState& c) {
                return QStringLiteral("Unexpected state: ") + c.description + u'.';
            },
            [](const QuilvoError::NotImplemented& c) {
                return c.featureDescription + QStringLiteral(" is not currently supported.");
            },
            [](const QuilvoError::ExternalProcessExecutionFailed& c) {
                // Shows just the last path component of the program: /usr/bin/git with the
                // argument status becomes the list git, status.
                const QStringList command = QStringList{c.processURL.fileName()} + c.arguments;
                return u'`' + debugLiteral(command) + QStringLiteral("` failed with exit code ")
                    + QString::number(c.exitCode) + QStringLiteral(". Error output:\n") + c.errorOutput;
            },
            [](const QuilvoError::KeychainError& c) {
                return QStringLiteral("Couldn't ") + c.operationDescription
                    + QStringLiteral(" because of keychain error: ") + keychainErrorMessage(c.resultCode);
            },
            [](const QuilvoError::Generic&) {
                return QCoreApplication::translate("QuilvoError", "Unspecified error.");
            },
        },
        errorCase);
}

} // namespace

QString keychainErrorMessage(qint32 resultCode)
{
    return QStringLiteral("keychain error ") + QString::number(resultCode);
}

// The text is made from m_case, since the parameter has been moved from by then. This relies on
// m_case being declared before m_text, as members are initialized in declaration order.
QuilvoError::QuilvoError(Case errorCase)
    : m_case(std::move(errorCase))
    , m_text(textOf(m_case))
{
}

QString QuilvoError::domain() const
{
    return QStringLiteral("Quilvo.QuilvoError");
}

int QuilvoError::code() const
{
    // The code is the position in the variant: Informative is 0, FailedOperation 1, Generic 6.
    // Reordering the cases or inserting one before the end changes the codes of existing errors.
    return int(m_case.index());
}

QVariantMap QuilvoError::userInfo() const
{
    return {{NSLocalizedRecoverySuggestionErrorKey, m_text}};
}

QString QuilvoError::debugDescription() const
{
    const QString prefix = QStringLiteral("Quilvo.QuilvoError.");
    return prefix
        + std::visit(
            overloaded{
                [](const Informative& c) {
                    return QStringLiteral("informative(description: %1)").arg(debugLiteral(c.description));
                },
                [](const FailedOperation& c) {
                    return QStringLiteral("failedOperation(operationDescription: %1)")
                        .arg(debugLiteral(c.operationDescription));
                },
                [](const UnexpectedState& c) {
                    return QStringLiteral("unexpectedState(description: %1)").arg(debugLiteral(c.description));
                },
                [](const NotImplemented& c) {
                    return QStringLiteral("notImplemented(featureDescription: %1)")
                        .arg(debugLiteral(c.featureDescription));
                },
                [](const ExternalProcessExecutionFailed& c) {
                    // The four values go into one arg call, which replaces all markers in a single
                    // pass, so a "%1" inside the arguments or error output stays as it is. That
                    // overload takes strings only, hence QString::number.
                    return QStringLiteral(
                               "externalProcessExecutionFailed(processURL: %1, arguments: %2, exitCode: %3, "
                               "errorOutput: %4)")
                        .arg(c.processURL.toString(), debugLiteral(c.arguments), QString::number(c.exitCode),
                             debugLiteral(c.errorOutput));
                },
                [](const KeychainError& c) {
                    return QStringLiteral("keychainError(operationDescription: %1, resultCode: %2)")
                        .arg(debugLiteral(c.operationDescription), QString::number(c.resultCode));
                },
                [](const Generic&) { return QStringLiteral("generic"); },
            },
            m_case);
}
