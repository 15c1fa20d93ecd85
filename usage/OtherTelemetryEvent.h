#pragma once

#include "usage/TelemetryEvent.h"

#include <exception>
#include <variant>

/// Occurrences worth counting that are neither user actions nor background tasks: "other." followed by the case.
struct OtherTelemetryEvent {
    /// Reading the changes of what the commit editor shows failed.
    struct EncounteredErrorReadingEditorSubjectChanges {
        QString errorLogText;
    };
    using Case = std::variant<EncounteredErrorReadingEditorSubjectChanges>;

    static OtherTelemetryEvent encounteredErrorReadingEditorSubjectChanges(const std::exception& error);

    static QString name() { return QStringLiteral("other"); }
    QString caseName() const;
    /// The error as "encounteredError", its one-line log text.
    SignalParameters parameters() const;

    Case value;
};
static_assert(TelemetryEvent<OtherTelemetryEvent>);
