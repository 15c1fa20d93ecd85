#pragma once

#include <QString>

#include <functional>

/// Lets a test make a named point of the program fail as if the Git call there had failed, to show what a failure
/// half way leaves behind. The points can be armed only in builds made with QUILVO_FAILURE_INJECTION (the test
/// builds); elsewhere a check does nothing.
namespace GCFailureInjection {

/// Throws a GCError (code -1) naming the point when the point is armed; the failure fires once, then disarms.
void check(const char* point);

/// Makes the next check of the point fail; `skippedChecks` checks pass first. Test builds only.
void arm(const QString& point, int skippedChecks = 0);
/// Runs `action` at the next check of the point instead of failing there: another program at work at that moment,
/// or the process ending there. The check throws what the action throws. Test builds only.
void arm(const QString& point, std::function<void()> action, int skippedChecks = 0);
/// Forgets every armed point. Test builds only.
void disarmAll();
/// Whether an armed point has not fired yet. Test builds only.
bool isArmed(const QString& point);

/// Arms a point for the scope, disarming everything at its end. Test builds only.
class ScopedFailure {
public:
    explicit ScopedFailure(const QString& point, int skippedChecks = 0) { arm(point, skippedChecks); }
    ~ScopedFailure() { disarmAll(); }
    ScopedFailure(const ScopedFailure&) = delete;
    ScopedFailure& operator=(const ScopedFailure&) = delete;
};

} // namespace GCFailureInjection
