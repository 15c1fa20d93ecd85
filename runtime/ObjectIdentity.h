#pragma once

#include <QHashFunctions>

#include <functional>
#include <type_traits>

/// The identity of an object by its address, for telling who sent a notification without owning it.
/// Made from any pointer; polymorphic objects are reduced to their most-derived address first, so that a
/// widget seen through a base-class pointer is still the same sender.
class ObjectIdentity {
public:
    constexpr ObjectIdentity() = default;
    constexpr ObjectIdentity(std::nullptr_t) { }

    template <typename T>
    ObjectIdentity(const T* object)
    {
        if constexpr (std::is_polymorphic_v<T>)
            m_address = dynamic_cast<const void*>(object);
        else
            m_address = object;
    }

    bool isNull() const { return m_address == nullptr; }
    const void* address() const { return m_address; }

    friend bool operator==(const ObjectIdentity&, const ObjectIdentity&) = default;
    friend size_t qHash(const ObjectIdentity& identity, size_t seed = 0) { return qHash(identity.m_address, seed); }

private:
    const void* m_address = nullptr;
};

template <>
struct std::hash<ObjectIdentity> {
    size_t operator()(const ObjectIdentity& identity) const noexcept { return std::hash<const void*>()(identity.address()); }
};
