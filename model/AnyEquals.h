#pragma once

#include <concepts>
#include <type_traits>

/// Whether two values are equal by the equality of their own type. Values of unrelated types are never equal, and
/// neither are values of a type without equality; a value of a derived type compares with one of its base type
/// through the base's equality, whichever comes first.
template <typename A, typename B>
bool anyEquals(const A& first, const B& second)
{
    if constexpr (!std::equality_comparable<A> || !std::equality_comparable<B>) {
        return false;
    } else if constexpr (std::is_same_v<A, B>) {
        return first == second;
    } else if constexpr (std::is_polymorphic_v<A> && std::is_polymorphic_v<B>) {
        if (const auto* secondAsFirst = dynamic_cast<const A*>(&second); secondAsFirst && first == *secondAsFirst)
            return true;
        const auto* firstAsSecond = dynamic_cast<const B*>(&first);
        return firstAsSecond && *firstAsSecond == second;
    } else if constexpr (std::is_base_of_v<A, B>) {
        return first == static_cast<const A&>(second);
    } else if constexpr (std::is_base_of_v<B, A>) {
        return static_cast<const B&>(first) == second;
    } else {
        return false;
    }
}
