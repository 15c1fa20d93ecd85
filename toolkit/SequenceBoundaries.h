#pragma once

#include <initializer_list>
#include <ostream>

/// The vertical edges at which an item of a run touches its neighbours: `start` is the item's top edge,
/// `end` its bottom edge. A set: the empty value touches neither neighbour.
struct SequenceBoundaries {
    int rawValue = 0;

    static const SequenceBoundaries start;
    static const SequenceBoundaries end;
    static const SequenceBoundaries all;

    constexpr SequenceBoundaries() = default;
    constexpr explicit SequenceBoundaries(int raw)
        : rawValue(raw)
    {
    }
    constexpr SequenceBoundaries(std::initializer_list<SequenceBoundaries> members)
    {
        for (auto member : members)
            rawValue |= member.rawValue;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(SequenceBoundaries members) const { return (rawValue & members.rawValue) == members.rawValue; }
    /// The edges of {start, end} that are not in this set.
    constexpr SequenceBoundaries complement() const;

    friend constexpr SequenceBoundaries operator|(SequenceBoundaries a, SequenceBoundaries b) { return SequenceBoundaries(a.rawValue | b.rawValue); }
    friend constexpr SequenceBoundaries operator&(SequenceBoundaries a, SequenceBoundaries b) { return SequenceBoundaries(a.rawValue & b.rawValue); }
    friend constexpr SequenceBoundaries operator^(SequenceBoundaries a, SequenceBoundaries b) { return SequenceBoundaries(a.rawValue ^ b.rawValue); }
    friend constexpr SequenceBoundaries operator-(SequenceBoundaries a, SequenceBoundaries b) { return SequenceBoundaries(a.rawValue & ~b.rawValue); }
    friend constexpr bool operator==(SequenceBoundaries, SequenceBoundaries) = default;
};

inline constexpr SequenceBoundaries SequenceBoundaries::start(1);
inline constexpr SequenceBoundaries SequenceBoundaries::end(2);
inline constexpr SequenceBoundaries SequenceBoundaries::all(3);

constexpr SequenceBoundaries SequenceBoundaries::complement() const { return all - *this; }

inline std::ostream& operator<<(std::ostream& stream, SequenceBoundaries edges)
{
    const bool start = edges.contains(SequenceBoundaries::start), end = edges.contains(SequenceBoundaries::end);
    return stream << "[" << (start ? "start" : "") << (start && end ? ", " : "") << (end ? "end" : "") << "]";
}
