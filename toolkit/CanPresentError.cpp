#include "toolkit/CanPresentError.h"

#include "model/ErrorText.h"
#include "model/ErrorWithDetails.h"
#include "model/PlainError.h"
#include "toolkit/AlertHost.h"

#include <QWidget>

#include <stdexcept>

namespace {

std::optional<QString> stringValue(const QVariantMap& userInfo, const QString& key)
{
    const QVariant value = userInfo.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

DidPresentFunction didPresentFunction(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(didPresentKey);
    if (value.typeId() != qMetaTypeId<DidPresentFunction>())
        return {};
    return value.value<DidPresentFunction>();
}

/// Runs the error's "didPresent" closure. The sheet calls it from the event loop, where nothing may be thrown, and
/// a failure in it is the closure's own: it is logged, never shown as if it were the error just presented.
void callDidPresent(const DidPresentFunction& didPresent)
{
    try {
        didPresent();
    } catch (const std::exception& failure) {
        qWarning("An error's didPresent action failed: %s", failure.what());
    } catch (...) {
        qWarning("An error's didPresent action failed.");
    }
}

/// The informative text under a summary: the error's own text, marked when the error comes from outside.
QString detailsText(const std::exception& error)
{
    const QString unpunctuated = unpunctuatedErrorText(error);
    if (unpunctuated.startsWith(CanPresentError::passthroughPrefix))
        return unpunctuated.mid(CanPresentError::passthroughPrefix.size());
    // Only the type test looks through the wrapper; the text is always the wrapper's own.
    const auto* withDetails = dynamic_cast<const ErrorWithDetails*>(&error);
    const std::exception& inner = withDetails && withDetails->wrappedError() ? *withDetails->wrappedError() : error;
    if (isProgramError(inner))
        return userFacingErrorText(error);
    // An outside error without any text gets nothing, not a lone prefix and full stop.
    if (unpunctuated.trimmed().isEmpty())
        return QString();
    return CanPresentError::gitErrorPrefix + userFacingErrorText(error);
}

void presentRichAlert(const QVariantMap& thrownInfo, const QVariantMap& shownInfo)
{
    const std::optional<QString> summary = stringValue(thrownInfo, summaryKey);
    const std::optional<QString> details = stringValue(shownInfo, NSLocalizedRecoverySuggestionErrorKey);
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.messageText = stringValue(shownInfo, NSLocalizedDescriptionKey).value_or(QString());
    alert.informativeText = summary ? *summary : details.value_or(QString());
    alert.buttonTitles = {stringValue(thrownInfo, defaultButtonTitleKey).value_or(QStringLiteral("OK"))};
    if (summary && details)
        alert.details = *details;
    AlertHost::current().runModal(alert);
    if (const DidPresentFunction didPresent = didPresentFunction(thrownInfo))
        callDidPresent(didPresent);
}

void present(const std::exception& error, const std::optional<QString>& summary, QWidget* window)
{
    if (localizedDescriptionOf(error) == silencedErrorDescription)
        return;

    const std::shared_ptr<const BaseError> thrown = asPlatformError(error);
    const QVariantMap thrownInfo = thrown->userInfo();
    QVariantMap shownInfo = thrownInfo;
    if (summary) {
        shownInfo.insert(NSLocalizedDescriptionKey, *summary);
        shownInfo.insert(NSLocalizedRecoverySuggestionErrorKey, detailsText(error));
    }

    const QVariant rich = thrownInfo.value(useQuilvoRichPresentationKey);
    if (rich.typeId() == QMetaType::Bool && rich.toBool()) {
        presentRichAlert(thrownInfo, shownInfo);
        return;
    }

    // The standard error alert: the description as message, the recovery suggestion as informative text.
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.messageText = stringValue(shownInfo, NSLocalizedDescriptionKey).value_or(thrown->localizedDescription());
    alert.informativeText = stringValue(shownInfo, NSLocalizedRecoverySuggestionErrorKey).value_or(QString());
    alert.buttonTitles = {QStringLiteral("OK")};
    if (window) {
        AlertHost::current().beginSheet(alert, window, [didPresent = didPresentFunction(thrownInfo)](int) {
            if (didPresent)
                callDidPresent(didPresent);
        });
        return;
    }
    AlertHost::current().runModal(alert);
}

}  // namespace

void CanPresentError::presentError(const std::exception& error, const std::optional<QString>& summary, QWidget* window)
{
    // This is the last handler before the event loop: nothing may escape it, not even from a didPresent closure.
    try {
        present(error, summary, window);
    } catch (const std::exception& failure) {
        qWarning("Couldn't present an error: %s", failure.what());
    } catch (...) {
        qWarning("Couldn't present an error.");
    }
}

void CanPresentError::presentError(const std::exception_ptr& error, const std::optional<QString>& summary,
                                   QWidget* window)
{
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        presentError(exception, summary, window);
    } catch (...) {
        presentError(std::runtime_error("Unknown error."), summary, window);
    }
}
