#include "gitkit/GCFailureInjection.h"

#ifdef QUILVO_FAILURE_INJECTION

#include "gitkit/GCError.h"

#include <QHash>

#include <git2/errors.h>

namespace {

// Main thread only, as the code it fails.
QHash<QString, int>& armedPoints()
{
    static QHash<QString, int> points;
    return points;
}

}

namespace GCFailureInjection {

void check(const char* point)
{
    QHash<QString, int>& points = armedPoints();
    if (points.isEmpty())
        return;
    const auto found = points.find(QString::fromLatin1(point));
    if (found == points.end())
        return;
    if (found.value() > 0) {
        --found.value();
        return;
    }
    points.erase(found);
    throw GCError(GIT_ERROR, QStringLiteral("Injected failure at %1.").arg(QString::fromLatin1(point)));
}

void arm(const QString& point, int skippedChecks)
{
    armedPoints().insert(point, skippedChecks);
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
