#pragma once

#include <QHashFunctions>

#include <functional>
#include <memory>
#include <utility>

/// A value kept behind a shared reference, so that a value type can hold a value of its own type
/// (`std::optional<Boxed<Line>>` inside `Line`). Copies share the box. Equality and hashing look through the
/// box: two boxes are equal when their values are, never by identity, and a box hashes as its value.
template <typename T>
class Boxed {
public:
    explicit Boxed(T value)
        : m_box(std::make_shared<T>(std::move(value)))
    {
    }

    T& wrappedValue() { return *m_box; }
    const T& wrappedValue() const { return *m_box; }

    friend bool operator==(const Boxed& first, const Boxed& second) { return *first.m_box == *second.m_box; }
    friend size_t qHash(const Boxed& box, size_t seed = 0) { return qHash(*box.m_box, seed); }

private:
    std::shared_ptr<T> m_box;
};

template <typename T>
struct std::hash<Boxed<T>> {
    size_t operator()(const Boxed<T>& box) const { return std::hash<T>()(box.wrappedValue()); }
};
