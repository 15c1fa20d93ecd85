#pragma once

#include <QHash>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <type_traits>
#include <optional>

/// Feeds items one after another into one hash; the order of the items matters.
class Hasher {
public:
    Hasher& combine(size_t value)
    {
        m_state = mix(m_state ^ (value + 0x9E3779B97F4A7C15ull + (m_state << 6) + (m_state >> 2)));
        return *this;
    }
    Hasher& combineByte(std::uint8_t value) { return combine(value); }
    Hasher& combine(const QUuid& uuid) { return combine(qHash(uuid)); }

    /// Its length, then each element's std::hash, in order.
    template <typename List>
    Hasher& combineList(const List& list)
    {
        combine(static_cast<size_t>(std::size(list)));
        for (const auto& element : list)
            combine(std::hash<std::decay_t<decltype(element)>>{}(element));
        return *this;
    }

    size_t finish() const { return m_state; }

private:
    // The finaliser of SplitMix64: a cheap mix that spreads every input bit over the whole word.
    static size_t mix(std::uint64_t value)
    {
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
        return static_cast<size_t>(value ^ (value >> 31));
    }

    std::uint64_t m_state = 0x84222325CBF29CE4ull;
};
