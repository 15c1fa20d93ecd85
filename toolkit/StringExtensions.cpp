/*
 * Measures, shortens and walks text by the characters a reader sees, and formats names for
 * display. Positions are UTF-16 offsets while lengths and steps count grapheme clusters, so a
 * letter with a combining mark counts once. A shared list of cluster boundaries converts between
 * the two.
 */
#include "toolkit/StringExtensions.h"

#include <QList>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <vector>

namespace {

// The positions where characters start, followed by the end of the text.
std::vector<qsizetype> characterBoundaries(QStringView text)
{
    // Holds one entry more than there are characters: "abc" gives 0, 1, 2, 3 and empty text just
    // 0, so the list is never empty.
    std::vector<qsizetype> boundaries{0};
    if (text.isEmpty())
        return boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (finder.toNextBoundary() != -1)
        boundaries.push_back(finder.position());
    return boundaries;
}

// Only characters made entirely of whitespace, line breaks and punctuation are trimmed: a comma carrying a
// combining mark is kept.
bool isWhitespaceOrPunctuation(QStringView character)
{
    for (char32_t scalar : character.toUcs4()) {
        if (!QChar::isSpace(scalar) && !QChar::isPunct(scalar))
            return false;
    }
    return true;
}

} // namespace

qsizetype characterCount(QStringView text)
{
    return qsizetype(characterBoundaries(text).size()) - 1;
}

QString truncated(const QString& text, qsizetype length)
{
    Q_ASSERT(length >= 0);
    const std::vector<qsizetype> boundaries = characterBoundaries(text);
    // Text that fits is returned unchanged, with any trailing punctuation.
    if (qsizetype(boundaries.size()) - 1 <= length)
        return text;
    qsizetype kept = length;
    // Trims what would stand before the ellipsis: "Hello, world" cut to 6 characters drops the
    // comma and becomes "Hello…". The ellipsis comes on top of the length, and if everything is
    // trimmed it stands alone.
    while (kept > 0
           && isWhitespaceOrPunctuation(QStringView(text).mid(boundaries[kept - 1], boundaries[kept] - boundaries[kept - 1])))
        --kept;
    return text.left(boundaries[kept]) + QChar(0x2026);
}

std::optional<qsizetype> boundedIndex(const QString& text, qsizetype index, qsizetype offset, bool allowingEndIndex)
{
    Q_ASSERT(index >= 0 && index <= text.size());
    if (offset == 0)
        return index;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(index);
    // Moving back cannot land on the end of the text, so the end-index flag plays no part here.
    if (offset < 0) {
        for (qsizetype step = 0; step < -offset; ++step) {
            if (finder.toPreviousBoundary() == -1)
                return std::nullopt;
        }
        return finder.position();
    }
    // Empty text has a single boundary, so this return also protects the read of the second-last
    // one below.
    if (text.isEmpty() && !allowingEndIndex)
        return std::nullopt;
    // Without the end index, the furthest position is the start of the last character. In "abc"
    // from 0, an offset of 2 gives 2, while 3 gives no result unless the end is allowed.
    const qsizetype bound = allowingEndIndex ? text.size() : characterBoundaries(text).end()[-2];
    qsizetype position = index;
    for (qsizetype step = 0; step < offset; ++step) {
        if (position >= bound)
            return std::nullopt;
        position = finder.toNextBoundary();
    }
    return position;
}

QString formattedList(const QStringList& names, int limit)
{
    QStringList entries = names.mid(0, limit);
    // Five names with a limit of 3 end in "2 more", which is joined like another name.
    if (names.size() > limit)
        entries.append(QStringLiteral("%1 more").arg(names.size() - limit));
    return QLocale(QLocale::English, QLocale::UnitedStates).createSeparatedList(entries);
}

QString quotedName(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

QCollator naturalOrderCollator()
{
    // The C locale has no collation rules (Qt then compares code points and ignores the numeric mode), so it
    // borrows English ones.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale());
    // Compares digit runs as numbers, so "file2" sorts before "file10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}
