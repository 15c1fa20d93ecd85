#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Text as a person reads it: a character is a grapheme cluster (a letter with its combining marks, an emoji
// sequence), not a UTF-16 unit. Positions are UTF-16 offsets that lie on character boundaries.

/// The number of characters.
qsizetype characterCount(QStringView text);

/// The text cut to at most `length` characters: unchanged when it fits; otherwise its first `length` characters,
/// without the whitespace and punctuation characters at their end, followed by "…".
QString truncated(const QString& text, qsizetype length);

/// The position `offset` characters from `index` (backwards when negative), or nothing when that passes the
/// start, or passes the last character (the end, when `allowingEndIndex`). An offset of 0 gives `index` itself.
std::optional<qsizetype> boundedIndex(const QString& text, qsizetype index, qsizetype offset, bool allowingEndIndex);

/// The first `limit` names, then "N more" for the rest, joined as an English list ("a, b, c, and 2 more").
QString formattedList(const QStringList& names, int limit);

/// The name between typographic quotation marks, as alert texts show names: “name”.
QString quotedName(const QString& name);
