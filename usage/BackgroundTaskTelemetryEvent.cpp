/*
 * Turns a background event into the name and parameters of a signal. Both methods visit the same
 * variant with one handler per alternative, so a new kind of event does not compile until each of
 * them handles it.
 */
#include "usage/BackgroundTaskTelemetryEvent.h"

#include "model/Overloaded.h"

#include <array>

QString BackgroundTaskTelemetryEvent::caseName() const
{
    return std::visit(overloaded{
                          [](const ReloadWorkdirCache&) { return QStringLiteral("reloadWorkdirCache"); },
                          [](const TakeRefExternalChangesUndoSnapshot&) {
                              return QStringLiteral("takeRefExternalChangesUndoSnapshot");
                          },
                          [](const EncounteredIncompatibleRepoState&) {
                              return QStringLiteral("encounteredIncompatibleRepoState");
                          },
                          [](const DiscoveredRecoveryInformation&) {
                              return QStringLiteral("discoveredRecoveryInformation");
                          },
                      },
                      value);
}

SignalParameters BackgroundTaskTelemetryEvent::parameters() const
{
    SignalParameters parameters;
    // Shared by the two timed events, so both report their duration under the same key.
    const auto addTimeTaken = [&](double seconds) {
        addMilliseconds(parameters, QStringLiteral("timeTakenMilliseconds"), seconds);
    };
    std::visit(overloaded{
                   [&](const ReloadWorkdirCache& event) { addTimeTaken(event.timeTakenSeconds); },
                   [&](const TakeRefExternalChangesUndoSnapshot& event) { addTimeTaken(event.timeTakenSeconds); },
                   [&](const EncounteredIncompatibleRepoState& event) {
                       // The number follows the name so that unknown states can still be told
                       // apart: 3 gives "cherryPick (3)" and 42 gives "unknown (42)".
                       parameters[QStringLiteral("state")] = repositoryStateName(event.state) + QStringLiteral(" (")
                           + QString::number(event.state) + u')';
                   },
                   [](const DiscoveredRecoveryInformation&) {},
               },
               value);
    return parameters;
}

QString repositoryStateName(quint32 state)
{
    // The state is the index, so the order of the names is the mapping: 0 is "none", 9 is
    // "applyMailboxOrRebase". Inserting or moving a name would relabel the states after it.
    static const std::array<const char*, 10> names{
        "none",   "merge",       "revert", "cherryPick", "bisect", "rebase", "rebaseInteractive", "rebaseMerge",
        "applyMailbox", "applyMailboxOrRebase",
    };
    // The state is unsigned, so this one comparison covers all values outside the table, from 10
    // up.
    return state < names.size() ? QString::fromLatin1(names[state]) : QStringLiteral("unknown");
}
