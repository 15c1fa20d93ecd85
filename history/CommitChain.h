#pragma once

#include "model/PhysicalCommit.h"

#include <QUuid>

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

/// The commits of a first-parent chain, tip first, as a value. Copies share the commits; so do the older part of a
/// chain (`oldest`) and a chain grown by newer commits on top of its tip (`growing`), which adds only the new
/// commits as long as no other chain grew from the same tip. Growing is for the main thread only.
class CommitChain {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = PhysicalCommit;
        using difference_type = std::ptrdiff_t;
        using pointer = const PhysicalCommit*;
        using reference = const PhysicalCommit&;

        Iterator() = default;
        Iterator(const CommitChain* chain, std::size_t index) : m_chain(chain), m_index(index) { }

        reference operator*() const { return (*m_chain)[m_index]; }
        pointer operator->() const { return &(*m_chain)[m_index]; }
        reference operator[](difference_type offset) const { return (*m_chain)[std::size_t(difference_type(m_index) + offset)]; }
        Iterator& operator++() { ++m_index; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++m_index; return old; }
        Iterator& operator--() { --m_index; return *this; }
        Iterator operator--(int) { Iterator old = *this; --m_index; return old; }
        Iterator& operator+=(difference_type offset) { m_index = std::size_t(difference_type(m_index) + offset); return *this; }
        Iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend Iterator operator+(Iterator iterator, difference_type offset) { return iterator += offset; }
        friend Iterator operator+(difference_type offset, Iterator iterator) { return iterator += offset; }
        friend Iterator operator-(Iterator iterator, difference_type offset) { return iterator -= offset; }
        friend difference_type operator-(const Iterator& a, const Iterator& b)
        {
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

    private:
        const CommitChain* m_chain = nullptr;
        std::size_t m_index = 0;
    };
    using value_type = PhysicalCommit;
    using const_iterator = Iterator;

    CommitChain() = default;
    /// A chain of these commits, tip first.
    explicit CommitChain(const std::vector<PhysicalCommit>& commits);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    /// The commit at that place, counted from the tip.
    const PhysicalCommit& operator[](std::size_t index) const;
    /// The same, throwing std::out_of_range past the end.
    const PhysicalCommit& at(std::size_t index) const;
    const PhysicalCommit& front() const { return (*this)[0]; }
    const PhysicalCommit& back() const { return (*this)[m_size - 1]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_size); }
    std::vector<PhysicalCommit> toVector() const { return {begin(), end()}; }

    /// The oldest `count` commits (the whole chain when it is shorter).
    CommitChain oldest(std::size_t count) const;
    /// This chain with `newer` (tip first) on top of its tip.
    CommitChain growing(const std::vector<PhysicalCommit>& newer) const;
    /// This chain with `older` (tip first, the first being the first parent of this chain's oldest commit) below
    /// its oldest commit, for a chain read from its tip down in parts. Copies the chain's commits once.
    CommitChain extendedBelow(const std::vector<PhysicalCommit>& older) const;

    /// The place, counted from the tip, of the newest commit with the identifier.
    std::optional<std::size_t> firstIndex(const QUuid& lineageID) const;
    /// The place, counted from the tip, of the oldest commit with the identifier.
    std::optional<std::size_t> lastIndex(const QUuid& lineageID) const;
    bool hasDuplicateLineageIDs() const;
    /// The hash of the commits in order; equal chains hash equally. Kept per commit, so a grown chain hashes only
    /// what it added.
    size_t hash() const;

    friend bool operator==(const CommitChain& a, const CommitChain& b);
    friend bool operator==(const CommitChain& chain, const std::vector<PhysicalCommit>& commits);

private:
    struct Store;
    CommitChain(std::shared_ptr<Store> store, std::size_t size) : m_store(std::move(store)), m_size(size) { }

    // The commits root first; only ever appended to, so that every chain over it keeps its own length.
    std::shared_ptr<Store> m_store;
    std::size_t m_size = 0;
};

template <>
struct std::hash<CommitChain> {
    size_t operator()(const CommitChain& chain) const noexcept { return chain.hash(); }
};
