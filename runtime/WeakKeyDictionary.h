#pragma once

#include "runtime/Boxed.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

/// A map from objects to values that holds its keys weakly: an entry goes away by itself once its key object is
/// released. Meant for a handful of entries (it searches them in order). Not synchronised.
template <typename Key, typename Value>
class WeakKeyDictionary {
public:
    /// The value for the key, or nothing when there is none.
    std::optional<Value> value(const std::shared_ptr<Key>& key) const
    {
        for (const Entry& entry : m_entries) {
            if (!entry.first.expired() && sameObject(entry.first, key))
                return entry.second.wrappedValue();
        }
        return std::nullopt;
    }

    /// Sets the value for the key; nothing removes the key.
    void setValue(const std::shared_ptr<Key>& key, std::optional<Value> value)
    {
        std::erase_if(m_entries, [&](const Entry& entry) { return entry.first.expired() || sameObject(entry.first, key); });
        if (value)
            m_entries.emplace_back(key, Boxed<Value>(std::move(*value)));
    }

    void removeValue(const std::shared_ptr<Key>& key) { setValue(key, std::nullopt); }

    /// The entries whose keys are still alive.
    qsizetype count() const
    {
        return qsizetype(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.first.expired(); }));
    }

private:
    using Entry = std::pair<std::weak_ptr<Key>, Boxed<Value>>;

    static bool sameObject(const std::weak_ptr<Key>& held, const std::shared_ptr<Key>& key)
    {
        return !held.owner_before(key) && !key.owner_before(held);
    }

    std::vector<Entry> m_entries;
};
