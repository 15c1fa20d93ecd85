/*
 * Keeps a table of armed points by name, which `check` consults and from which a point is erased
 * as it fires. Without QUILVO_FAILURE_INJECTION only an empty `check` is defined.
 */
#include "gitkit/GCFailureInjection.h"

#ifdef QUILVO_FAILURE_INJECTION

#include "gitkit/GCError.h"

#include <QHash>

#include <git2/errors.h>

namespace {

struct ArmedPoint {
    int skippedChecks = 0;
    std::function<void()> action;  // none: the check fails
};

// Main thread only, as the code it fails.
QHash<QString, ArmedPoint>& armedPoints()
{
    static QHash<QString, ArmedPoint> points;
    return points;
}

}

namespace GCFailureInjection {

void check(const char* point)
{
    QHash<QString, ArmedPoint>& points = armedPoints();
    if (points.isEmpty())
        return;
    const auto found = points.find(QString::fromLatin1(point));
    if (found == points.end())
        return;
    // With 2 skipped checks, the first two calls count down to 0 and pass, and the third fires.
    if (found->skippedChecks > 0) {
        --found->skippedChecks;
        return;
    }
    // The action is moved out and its entry erased before it runs, so it may itself arm or disarm
    // points.
    const std::function<void()> action = std::move(found->action);
    points.erase(found);
    if (action) {
        action();
        return;
    }
    throw GCError(GIT_ERROR, QStringLiteral("Injected failure at %1.").arg(QString::fromLatin1(point)));
}

void arm(const QString& point, int skippedChecks)
{
    // Arming a point again replaces its earlier entry, remaining skips included.
    armedPoints().insert(point, {skippedChecks, {}});
}

void arm(const QString& point, std::function<void()> action, int skippedChecks)
{
    armedPoints().insert(point, {skippedChecks, std::move(action)});
}

void disarmAll()
{
    armedPoints().clear();
}

bool isArmed(const QString& point)
{
    return armedPoints().contains(point);
}

} // namespace GCFailureInjection

#else

namespace GCFailureInjection {

void check(const char*)
{
}

} // namespace GCFailureInjection

#endif
