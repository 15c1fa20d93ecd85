#include "usage/Ballpark.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Conversions of a double past the 64-bit range are undefined, so they end at the range's edges.
qint64 clampedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

QString shortestText(double value, std::chars_format format)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The shortest text that reads back as the same double, written out in full from 0.0001 up and in exponent form
// below, as a double prints.
QString shortestDecimalText(double value)
{
    const QString scientific = shortestText(value, std::chars_format::scientific);
    const qsizetype exponentStart = scientific.indexOf(u'e');
    if (exponentStart >= 0 && scientific.mid(exponentStart + 1).toInt() < -4)
        return scientific;
    return shortestText(value, std::chars_format::fixed);
}

} // namespace

QString ballparkDescription(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    if (std::isnan(value))
        return QStringLiteral("nan");
    const double magnitude = std::pow(10.0, std::round(std::log10(std::fabs(value))));
    const double rounded = value > 0 ? magnitude : -magnitude;
    if (magnitude >= 1 || rounded == 0)
        return QString::number(clampedInteger(rounded));
    return shortestDecimalText(rounded);
}

QString truncatedIntegerDescription(double value)
{
    return QString::number(clampedInteger(std::trunc(value)));
}
