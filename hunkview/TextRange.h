/*
 * A half-open range, the unit at `end()` being outside it, that serves as a key in ordered and
 * hashed containers.
 */
#pragma once

#include <QHashFunctions>

#include <ostream>
#include <set>

/// A stretch of a text in UTF-16 units. An empty range (length 0) still has a place.
struct TextRange {
    int location = 0;
    int length = 0;

    int end() const { return location + length; }
    TextRange shifted(int offset) const { return {location + offset, length}; }

    friend bool operator==(const TextRange&, const TextRange&) = default;
    // Compares location first, then length, so a TextRanges set puts (3, 5) before (4, 0).
    friend auto operator<=>(const TextRange&, const TextRange&) = default;
};

using TextRanges = std::set<TextRange>;

inline size_t qHash(const TextRange& range, size_t seed = 0) noexcept
{
    return qHashMulti(seed, range.location, range.length);
}

// GoogleTest finds a function of this name and uses it to print values in failure messages.
inline void PrintTo(const TextRange& range, std::ostream* os)
{
    *os << "(" << range.location << ", " << range.length << ")";
}

inline std::ostream& operator<<(std::ostream& os, const TextRange& range)
{
    PrintTo(range, &os);
    return os;
}
