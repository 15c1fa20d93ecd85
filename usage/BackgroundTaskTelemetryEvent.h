#pragma once

#include "usage/TelemetryEvent.h"

#include <variant>

/// Work of the repository model or the document layer that ran without the user asking: "backgroundTask." followed
/// by the case.
struct BackgroundTaskTelemetryEvent {
    /// The working-directory cache was rebuilt.
    struct ReloadWorkdirCache {
        double timeTakenSeconds;
    };
    /// The references were captured to detect external changes.
    struct TakeRefExternalChangesUndoSnapshot {
        double timeTakenSeconds;
    };
    /// A repository was left mid-operation by Git.
    struct EncounteredIncompatibleRepoState {
        quint32 state;  // GCRepositoryState's numeric value
    };
    /// A recovery journal was found when a repository was opened.
    struct DiscoveredRecoveryInformation {};
    using Case = std::variant<ReloadWorkdirCache, TakeRefExternalChangesUndoSnapshot, EncounteredIncompatibleRepoState,
                              DiscoveredRecoveryInformation>;

    static BackgroundTaskTelemetryEvent reloadWorkdirCache(double timeTakenSeconds)
    {
        return {ReloadWorkdirCache{timeTakenSeconds}};
    }
    static BackgroundTaskTelemetryEvent takeRefExternalChangesUndoSnapshot(double timeTakenSeconds)
    {
        return {TakeRefExternalChangesUndoSnapshot{timeTakenSeconds}};
    }
    static BackgroundTaskTelemetryEvent encounteredIncompatibleRepoState(quint32 state)
    {
        return {EncounteredIncompatibleRepoState{state}};
    }
    static BackgroundTaskTelemetryEvent discoveredRecoveryInformation() { return {DiscoveredRecoveryInformation{}}; }

    static QString name() { return QStringLiteral("backgroundTask"); }
    QString caseName() const;
    /// Times as "timeTakenMilliseconds" and "timeTakenMillisecondsBallpark"; a state as its name and number
    /// ("rebaseInteractive (6)", "unknown (12)").
    SignalParameters parameters() const;

    Case value;
};
static_assert(TelemetryEvent<BackgroundTaskTelemetryEvent>);

/// The name of a GCRepositoryState value, "unknown" for a value outside the known ones.
QString repositoryStateName(quint32 state);
