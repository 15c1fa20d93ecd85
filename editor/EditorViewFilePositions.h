#pragma once

#include "editor/EditorViewFile.h"

#include <QHash>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

/// Where each file of a list is, by one of its fields (its path or its URL). One table of hashes rather than a node
/// per file: a long list's table is made and let go of in one piece, and a probe compares keys only where the hashes
/// are equal. Of two files with one key, the first is found. A slot holds the low half of the hash and the position
/// in four bytes each: the table of a list of 150,000 files is then 4 MB.
template <auto field>
class EditorViewFilePositions {
public:
    using Key = std::remove_cvref_t<decltype(std::declval<EditorViewFile>().*field)>;

    EditorViewFilePositions() = default;
    explicit EditorViewFilePositions(const std::vector<EditorViewFile>& files)
    {
        if (files.empty())
            return;
        m_slots.assign(std::bit_ceil(files.size() * 2), {0, absent});
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t position = 0; position < files.size(); ++position) {
            const Key& key = files[position].*field;
            const std::uint32_t hash = std::uint32_t(qHash(key));
            for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                auto& [slotHash, slotPosition] = m_slots[slot];
                if (slotPosition == absent) {
                    m_slots[slot] = {hash, std::uint32_t(position)};
                    break;
                }
                if (slotHash == hash && files[slotPosition].*field == key)
                    break;
            }
        }
    }

    bool empty() const { return m_slots.empty(); }
    /// The position of the first file with the key in `files`, the list the table was made of.
    std::optional<std::size_t> find(const std::vector<EditorViewFile>& files, const Key& key) const
    {
        if (m_slots.empty())
            return std::nullopt;
        const std::uint32_t hash = std::uint32_t(qHash(key));
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const auto& [slotHash, slotPosition] = m_slots[slot];
            if (slotPosition == absent)
                return std::nullopt;
            if (slotHash == hash && files[slotPosition].*field == key)
                return slotPosition;
        }
    }

private:
    static constexpr std::uint32_t absent = std::uint32_t(-1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_slots;
};
