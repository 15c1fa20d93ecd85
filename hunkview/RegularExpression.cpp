/*
 * Compiles a pattern and throws a PlainError if it is malformed, so callers get only valid
 * expressions.
 */
#include "hunkview/RegularExpression.h"

#include "model/PlainError.h"

QRegularExpression makeRegularExpression(const QString& pattern, QRegularExpression::PatternOptions options)
{
    // Added to whatever options the caller passes, so \w and \d also match letters and digits
    // beyond ASCII, such as "é".
    QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid()) {
        // The platform's code for a pattern that does not compile.
        constexpr int invalidPatternCode = 2048;
        throw PlainError(QStringLiteral("NSCocoaErrorDomain"), invalidPatternCode,
                         {{NSLocalizedDescriptionKey,
                           QStringLiteral("The pattern “%1” is not a valid regular expression: %2.")
                               .arg(pattern, expression.errorString())}});
    }
    return expression;
}
