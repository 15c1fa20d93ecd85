/*
 * Supplies the values compiled into the program and turns the text of a build number into an
 * integer.
 */
#include "app/BuildInfo.h"

#include <charconv>

BuildInfo BuildInfo::current()
{
    return BuildInfo{QStringLiteral(QUILVO_SHORT_VERSION), QStringLiteral(QUILVO_BUILD_NUMBER), QStringLiteral("Quilvo")};
}

std::optional<qint64> parseBuildNumber(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QByteArray bytes = text->toUtf8();
    // from_chars takes a "-" but not a "+".
    qsizetype start = 0;
    if (bytes.startsWith('+')) {
        start = 1;
        // With the plus skipped, from_chars would read "+-5" as -5, so the pair is refused here.
        if (bytes.size() > 1 && bytes.at(1) == '-')
            return std::nullopt;
    }
    const char* first = bytes.constData() + start;
    const char* last = bytes.constData() + bytes.size();
    if (first == last)
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // Overflow sets the error; trailing text leaves end short of last, as in "12a", where parsing
    // stops at the letter.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}
