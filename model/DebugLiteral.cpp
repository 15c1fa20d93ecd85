/*
 * Writes text as quoted, escaped literals, alone or as a bracketed list whose elements go through
 * the single-text version.
 */
#include "model/DebugLiteral.h"

QString debugLiteral(const QString& text)
{
    QString result;
    // The two extra places are for the quotation marks; escapes can still make the result grow.
    result.reserve(text.size() + 2);
    result += u'"';
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '\\': result += QStringLiteral("\\\\"); break;
        case '"': result += QStringLiteral("\\\""); break;
        case '\'': result += QStringLiteral("\\'"); break;
        case '\0': result += QStringLiteral("\\0"); break;
        case '\n': result += QStringLiteral("\\n"); break;
        case '\r': result += QStringLiteral("\\r"); break;
        case '\t': result += QStringLiteral("\\t"); break;
        default:
            if (character.unicode() < 0x20 || character.unicode() == 0x7f)
                result += QStringLiteral("\\u{%1}")
                              .arg(QStringLiteral("%1").arg(character.unicode(), 2, 16, QLatin1Char('0')).toUpper());
            else
                result += character;
        }
    }
    result += u'"';
    return result;
}

QString debugLiteral(const QStringList& texts)
{
    QStringList literals;
    literals.reserve(texts.size());
    for (const QString& text : texts)
        literals.append(debugLiteral(text));
    return u'[' + literals.join(QStringLiteral(", ")) + u']';
}
