/*
 * Builds the event from an exception by storing its log text at once, so the event holds no
 * reference to the exception.
 */
#include "usage/OtherTelemetryEvent.h"

#include "model/ErrorText.h"

OtherTelemetryEvent OtherTelemetryEvent::encounteredErrorReadingEditorSubjectChanges(const std::exception& error)
{
    return {EncounteredErrorReadingEditorSubjectChanges{errorLogText(error)}};
}

QString OtherTelemetryEvent::caseName() const
{
    return QStringLiteral("encounteredErrorReadingEditorSubjectChanges");
}

SignalParameters OtherTelemetryEvent::parameters() const
{
    // std::get throws for any other alternative, so a second case needs a branch here.
    const auto& event = std::get<EncounteredErrorReadingEditorSubjectChanges>(value);
    return {{QStringLiteral("encounteredError"), event.errorLogText}};
}
