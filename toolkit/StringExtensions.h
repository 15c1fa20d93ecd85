#pragma once

#include <QCollator>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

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

/// The user's locale with digit runs compared as numbers ("a9" before "a10"), case-sensitive.
QCollator naturalOrderCollator();

/// Sorts the items stably by their texts in natural order.
template <typename T, typename TextOf>
void sortNaturally(std::vector<T>& items, TextOf textOf)
{
    const QCollator collator = naturalOrderCollator();
    std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index)
        keys.emplace_back(collator.sortKey(textOf(items[index])), index);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}
