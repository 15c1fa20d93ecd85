#include "hunkview/IntraLineChanges.h"

#include "hunkview/RegularExpression.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A number with dotted parts, or a run of word characters. The number alternative has no nested repetition,
// so a long run of digits followed by a letter cannot make the matcher backtrack without bound.
const QString tokenPattern = QStringLiteral("\\b(\\d+(?:\\.\\d+)*|\\w+)\\b");

std::vector<int> graphemeBoundaries(const QString& text)
{
    std::vector<int> boundaries {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        boundaries.push_back(int(next));
    if (boundaries.back() != text.size())
        boundaries.push_back(int(text.size()));
    return boundaries;
}

int characterCount(const QString& text) { return int(graphemeBoundaries(text).size()) - 1; }

// One side of the comparison: its characters as small integers, their UTF-16 places, and which character
// positions lie strictly inside a token. The text is framed by pad characters that no text can hold, so that
// both sides begin and end alike (which anchors the comparison at both ends) while a pad never merges with a
// combining mark or matches a character of the text. Every position, pads included, maps into the text itself.
struct Side {
    std::vector<int> boundaries; // characters + 1 entries
    std::vector<int> characters; // pad + characters + pad entries
    std::vector<char> insideToken; // as many entries as `characters`, and one more
    int padLength = 0;

    int count() const { return int(characters.size()); }
    int utf16(int position) const
    {
        const int inText = std::clamp(position - padLength, 0, int(boundaries.size()) - 1);
        return boundaries[size_t(inText)];
    }
};

// Below every character number: the pad is no character of any text.
constexpr int padCharacter = -1;

Side makeSide(const QString& text, int padLength, int maximumTokenLength, QHash<QString, int>& characterIDs)
{
    Side side;
    side.padLength = padLength;
    side.boundaries = graphemeBoundaries(text);
    const int textCount = int(side.boundaries.size()) - 1;
    side.characters.reserve(size_t(textCount + 2 * padLength));
    side.characters.assign(size_t(padLength), padCharacter);
    for (int position = 0; position < textCount; ++position) {
        const int start = side.boundaries[size_t(position)], length = side.boundaries[size_t(position) + 1] - start;
        // A character of one UTF-16 unit is its own number; longer ones are numbered past that range.
        if (length == 1) {
            side.characters.push_back(text[start].unicode());
            continue;
        }
        const QString character = text.mid(start, length);
        auto known = characterIDs.constFind(character);
        if (known == characterIDs.constEnd())
            known = characterIDs.insert(character, 0x10000 + int(characterIDs.size()));
        side.characters.push_back(known.value());
    }
    side.characters.insert(side.characters.end(), size_t(padLength), padCharacter);
    side.insideToken.assign(side.characters.size() + 1, 0);
    static const QRegularExpression tokens = [] {
        try {
            return makeRegularExpression(tokenPattern);
        } catch (...) {
            return QRegularExpression();
        }
    }();
    if (!tokens.isValid())
        return side;
    int position = 0;
    for (auto matches = tokens.globalMatch(text); matches.hasNext();) {
        const auto match = matches.next();
        const int start = int(match.capturedStart()), end = int(match.capturedEnd());
        if (end - start >= maximumTokenLength)
            continue;
        while (position <= textCount && side.boundaries[size_t(position)] <= start)
            ++position;
        for (; position <= textCount && side.boundaries[size_t(position)] < end; ++position)
            side.insideToken[size_t(position + padLength)] = 1;
    }
    return side;
}

// The start positions of every run of `gramLength` characters of a side, in increasing order.
// Short grams fit in the string's own storage, so looking one up allocates nothing.
using GramIndex = std::unordered_map<std::u32string, std::vector<int>>;

std::u32string gramAt(const Side& side, int position, int gramLength)
{
    std::u32string gram(size_t(gramLength), U'\0');
    for (int index = 0; index < gramLength; ++index)
        gram[size_t(index)] = char32_t(side.characters[size_t(position + index)]);
    return gram;
}

GramIndex makeGramIndex(const Side& side, int gramLength)
{
    GramIndex index;
    for (int position = 0; position + gramLength <= side.count(); ++position)
        index[gramAt(side, position, gramLength)].push_back(position);
    return index;
}

// The comparison ran out of its budget of steps.
struct BudgetExhausted { };

struct Comparison {
    const Side& first;
    const Side& second;
    const GramIndex& secondGrams;
    int gramLength;
    std::int64_t* budget; // steps left; none: unbounded
    TextRanges firstChanges;
    TextRanges secondChanges;

    void spend()
    {
        if (budget && --*budget < 0)
            throw BudgetExhausted();
    }

    // Longest common stretch of first[a0, a1) and second[b0, b1) that starts and ends outside tokens; then
    // the same for what lies left and right of it. What nothing matches is changed.
    void compare(int a0, int a1, int b0, int b1)
    {
        int bestG = 0, bestH = 0, bestLength = -1;
        for (int g = a0; g + gramLength <= a1; ++g) {
            spend();
            if (first.insideToken[size_t(g)])
                continue;
            if (bestLength + 1 > std::min(a1 - g, b1 - b0))
                break;
            const auto found = secondGrams.find(gramAt(first, g, gramLength));
            if (found == secondGrams.end())
                continue;
            const std::vector<int>& candidates = found->second;
            for (auto h = std::lower_bound(candidates.begin(), candidates.end(), b0); h != candidates.end(); ++h) {
                spend();
                if (*h + gramLength > b1)
                    break;
                if (second.insideToken[size_t(*h)] || bestLength + 1 > std::min(a1 - g, b1 - *h))
                    continue;
                int matched = gramLength;
                for (int length = std::max(gramLength, bestLength + 1); g + length <= a1 && *h + length <= b1; ++length) {
                    spend();
                    if (first.insideToken[size_t(g + length)] || second.insideToken[size_t(*h + length)])
                        continue;
                    while (matched < length && first.characters[size_t(g + matched)] == second.characters[size_t(*h + matched)])
                        ++matched;
                    if (matched < length)
                        break;
                    bestG = g;
                    bestH = *h;
                    bestLength = length;
                }
            }
        }
        if (a0 == a1 || bestLength < gramLength) {
            if (a0 == a1 && b0 == b1)
                return;
            firstChanges.insert({first.utf16(a0), first.utf16(a1) - first.utf16(a0)});
            secondChanges.insert({second.utf16(b0), second.utf16(b1) - second.utf16(b0)});
            return;
        }
        compare(a0, bestG, b0, bestH);
        compare(bestG + bestLength, a1, bestH + bestLength, b1);
    }
};

std::optional<ChangedTokenRanges> compareTexts(const QString& deletedText, const QString& addedText, int padLength,
                                               int maximumTokenLength, std::int64_t* budget)
{
    QHash<QString, int> characterIDs;
    const Side first = makeSide(deletedText, padLength, maximumTokenLength, characterIDs);
    const Side second = makeSide(addedText, padLength, maximumTokenLength, characterIDs);
    const GramIndex secondGrams = makeGramIndex(second, padLength);
    Comparison comparison {first, second, secondGrams, padLength, budget, {}, {}};
    try {
        comparison.compare(0, first.count(), 0, second.count());
    } catch (const BudgetExhausted&) {
        return std::nullopt;
    }
    return ChangedTokenRanges {std::move(comparison.firstChanges), std::move(comparison.secondChanges)};
}

TextRanges shifted(const TextRanges& ranges, int offset)
{
    TextRanges result;
    for (const auto& range : ranges)
        result.insert(range.shifted(offset));
    return result;
}

bool splitsSurrogatePair(const QString& text, int position)
{
    return position > 0 && position < text.size() && text[position].isLowSurrogate() && text[position - 1].isHighSurrogate();
}

}

ChangedTokenRanges changedTokenRanges(const QString& deletedText, const QString& addedText, int padLength,
                                      int maximumTokenLength)
{
    return *compareTexts(deletedText, addedText, padLength, maximumTokenLength, nullptr);
}

double changedFraction(const TextRanges& ranges, const QString& text)
{
    int trimmedStart = 0, trimmedEnd = int(text.size());
    while (trimmedStart < trimmedEnd && text[trimmedStart].isSpace())
        ++trimmedStart;
    while (trimmedEnd > trimmedStart && text[trimmedEnd - 1].isSpace())
        --trimmedEnd;
    if (trimmedStart == trimmedEnd)
        return 0;
    const std::vector<int> boundaries = graphemeBoundaries(text);
    const auto charactersBetween = [&](int start, int end) {
        return int(std::lower_bound(boundaries.begin(), boundaries.end(), end)
                   - std::lower_bound(boundaries.begin(), boundaries.end(), start));
    };
    int changed = 0;
    for (const auto& range : ranges) {
        if (range.location < 0 || range.end() > text.size() || splitsSurrogatePair(text, range.location)
            || splitsSurrogatePair(text, range.end()))
            continue;
        const int start = std::clamp(range.location, trimmedStart, trimmedEnd);
        const int end = std::clamp(range.end(), trimmedStart, trimmedEnd);
        changed += charactersBetween(start, end);
    }
    return double(changed) / charactersBetween(trimmedStart, trimmedEnd);
}

IntraLineChanges::LineRanges IntraLineChanges::changedRangesOfLineGroup(const IndexedHunk& hunk, int groupIndex,
                                                                         const TextOffset& textOffset)
{
    if (groupIndex < 0 || size_t(groupIndex) >= hunk.hunk().lineGroups.size())
        return {};
    const int firstLineIndex = hunk.firstLineIndex(groupIndex);
    const auto& group = hunk.hunk().lineGroups[size_t(groupIndex)];
    using Change = FileDeltaHunk::Line::Change;
    size_t deletedCount = 0;
    while (deletedCount < group.size() && group[deletedCount].change == Change::deleted)
        ++deletedCount;
    size_t addedCount = 0;
    while (deletedCount + addedCount < group.size() && group[deletedCount + addedCount].change == Change::added)
        ++addedCount;
    if ((deletedCount >= maximumRunLength && addedCount >= maximumRunLength) || addedCount < deletedCount || deletedCount == 0)
        return {};

    LineRanges result;
    std::int64_t budget = comparisonBudget;
    for (size_t pair = 0; pair < deletedCount; ++pair) {
        const auto& deleted = group[pair];
        const auto& added = group[deletedCount + pair];
        if (characterCount(deleted.text) >= maximumLineCharacters || characterCount(added.text) >= maximumLineCharacters)
            continue;
        const auto compared = compareTexts(deleted.text, added.text, 2, 23, &budget);
        // Past the budget the group shows whole changed lines only: the rest would cost more than it shows.
        if (!compared)
            return {};
        const ChangedTokenRanges& ranges = *compared;
        if (std::max(changedFraction(ranges.deleted, deleted.text), changedFraction(ranges.added, added.text))
            > maximumChangedFraction)
            return {};
        const int deletedIndex = firstLineIndex + int(pair), addedIndex = firstLineIndex + int(deletedCount + pair);
        const auto deletedOffset = textOffset(deletedIndex);
        if (!deletedOffset)
            continue;
        result[deletedIndex] = shifted(ranges.deleted, *deletedOffset);
        if (const auto addedOffset = textOffset(addedIndex))
            result[addedIndex] = shifted(ranges.added, *addedOffset);
    }
    return result;
}

TextRanges IntraLineChanges::changedRanges(const IndexedHunk* hunk, int lineIndex, const TextOffset& textOffset)
{
    const auto group = hunk ? hunk->groupIndex(lineIndex) : std::nullopt;
    if (!group)
        return {};
    auto cached = m_cachedChangedRangesByLineGroupIndex.find(*group);
    if (cached == m_cachedChangedRangesByLineGroupIndex.end()) {
        ++m_comparedGroupCount;
        cached = m_cachedChangedRangesByLineGroupIndex.emplace(*group, changedRangesOfLineGroup(*hunk, *group, textOffset)).first;
    }
    const auto line = cached->second.find(lineIndex);
    return line == cached->second.end() ? TextRanges() : line->second;
}
