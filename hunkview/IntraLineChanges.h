#pragma once

#include "hunkview/IndexedHunk.h"
#include "hunkview/TextRange.h"

#include <QString>

#include <cstdint>

#include <functional>
#include <map>
#include <optional>

/// The changed stretches of a deleted line and of the added line paired with it, each in its own text's
/// UTF-16 positions.
struct ChangedTokenRanges {
    TextRanges deleted;
    TextRanges added;
    friend bool operator==(const ChangedTokenRanges&, const ChangedTokenRanges&) = default;
};

/// Compares two lines character by character (extended grapheme clusters), anchored by word-like tokens: a
/// common stretch begins and ends only where a token of each side begins or ends, so changes come out as whole
/// words and numbers. Tokens of `maximumTokenLength` UTF-16 units or more are no anchors. Both texts are framed
/// by `padLength` pad characters that no text holds, which anchors the comparison at both ends; `padLength` is
/// also the length of the stretches that start a match. The ranges lie within their text, on character
/// boundaries.
ChangedTokenRanges changedTokenRanges(const QString& deletedText, const QString& addedText, int padLength = 2,
                                      int maximumTokenLength = 23);

/// The part of a line's text, without its surrounding white space, that the ranges cover, counted in characters;
/// 0 for a text that is all white space.
double changedFraction(const TextRanges& ranges, const QString& text);

/// The intra-line changes of one hunk, compared one line group at a time on first demand and kept until the
/// owner is given a different hunk.
class IntraLineChanges {
public:
    /// The UTF-16 offset at which a flat line starts in the shown text, when the text has that line.
    using TextOffset = std::function<std::optional<int>(int lineIndex)>;
    /// Flat line index to the changed ranges of that line in the shown text.
    using LineRanges = std::map<int, TextRanges>;

    // Beyond these the comparison would cost much and show mostly noise.
    static constexpr int maximumRunLength = 100;
    static constexpr int maximumLineCharacters = 500;
    static constexpr double maximumChangedFraction = 0.85;
    /// Steps of comparison one line group may take; past them it shows whole changed lines only. Lines of one
    /// repeated character would otherwise take seconds.
    static constexpr std::int64_t comparisonBudget = 4'000'000;

    /// Compares the deleted run of a group with the added run that follows it, line by line.
    static LineRanges changedRangesOfLineGroup(const IndexedHunk& hunk, int groupIndex, const TextOffset& textOffset);

    /// The changed ranges of a flat line in the shown text; empty without a hunk or for a line outside it.
    TextRanges changedRanges(const IndexedHunk* hunk, int lineIndex, const TextOffset& textOffset);
    /// Forgets every group; for a different hunk.
    void clear() { m_cachedChangedRangesByLineGroupIndex.clear(); }
    /// How many groups were compared since this was made; a group is compared once per hunk.
    int comparedGroupCount() const { return m_comparedGroupCount; }

private:
    std::map<int, LineRanges> m_cachedChangedRangesByLineGroupIndex;
    int m_comparedGroupCount = 0;
};
