#pragma once

#include <utility>

/// A field that a value keeps alive without letting it take part in the value's equality: any two are equal,
/// whatever they hold. Deliberately not hashable.
template <typename T>
struct IgnoredForEquatable {
    T wrappedValue;

    friend bool operator==(const IgnoredForEquatable&, const IgnoredForEquatable&) { return true; }
};
