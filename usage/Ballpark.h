#pragma once

#include <QString>

/// The power of ten nearest to the value on a logarithmic scale, as text: 0 → "0", 31 → "10", 32 → "100",
/// −5 → "-10", 0.2 → "0.1", 0.00001 → "1e-05". Powers from 1 up print as whole numbers, limited to the 64-bit
/// range; smaller ones print as the shortest decimal of the double, in exponent form below 0.0001. NaN is "nan".
QString ballparkDescription(double value);

/// The value truncated toward zero to a whole number, limited to the 64-bit range; NaN counts as 0.
QString truncatedIntegerDescription(double value);

/// A flag as signal parameters carry it: "true" or "false".
inline QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}
