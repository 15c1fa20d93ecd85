#pragma once

// The difference between two row lists, and the ordered steps that turn the old list into the new one, one call
// after another as a table view takes them. Generic over the element type (hashable and equatable); knows nothing
// of the timeline.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

/// Removals (offsets into the old collection) and insertions (offsets into the new one); a removal and an insertion
/// of one element may name each other, which makes the pair a move. Walked removals first, from the highest offset
/// down, then insertions from the lowest offset up.
template <typename Element>
class CollectionDifference {
public:
    struct Change {
        enum class Kind { remove, insert };
        Kind kind;
        std::size_t offset;
        Element element;
        /// The offset of the other side of a move.
        std::optional<std::size_t> associatedWith;

        friend bool operator==(const Change&, const Change&) = default;
    };

    /// One call on the rows as the earlier steps left them.
    struct ChangeStep {
        /// Insert the element so that it ends up at this row.
        struct Insert {
            Element element;
            std::size_t at;
            friend bool operator==(const Insert&, const Insert&) = default;
        };
        /// Remove the row at this index.
        struct Remove {
            Element element;
            std::size_t at;
            friend bool operator==(const Remove&, const Remove&) = default;
        };
        /// Move the row at `from` so that it ends up at `to`.
        struct Move {
            Element element;
            std::size_t from;
            std::size_t to;
            friend bool operator==(const Move&, const Move&) = default;
        };
        using Case = std::variant<Insert, Remove, Move>;

        Case value;

        friend bool operator==(const ChangeStep&, const ChangeStep&) = default;
    };

    CollectionDifference() = default;
    /// Takes changes in any order; each offset appears at most once per side.
    explicit CollectionDifference(std::vector<Change> changes)
    {
        for (Change& change : changes)
            (change.kind == Change::Kind::remove ? m_removals : m_insertions).push_back(std::move(change));
        const auto byOffset = [](const Change& a, const Change& b) { return a.offset < b.offset; };
        std::sort(m_removals.begin(), m_removals.end(), byOffset);
        std::sort(m_insertions.begin(), m_insertions.end(), byOffset);
    }

    /// The difference of `newer` from `older`, each a random-access list with `size()` and `operator[]`. Elements
    /// equal at both ends are matched first, so a change near one end costs the length of the changed middle plus
    /// one comparison per unchanged element. Within the middle, the longest run of elements found once on each side
    /// in the same order stays; everything else is removed or inserted.
    template <typename Older, typename Newer>
    static CollectionDifference between(const Older& older, const Newer& newer)
    {
        const std::size_t oldCount = older.size();
        const std::size_t newCount = newer.size();
        std::size_t prefix = 0;
        while (prefix < oldCount && prefix < newCount && older[prefix] == newer[prefix])
            ++prefix;
        std::size_t suffix = 0;
        while (suffix < oldCount - prefix && suffix < newCount - prefix
               && older[oldCount - 1 - suffix] == newer[newCount - 1 - suffix])
            ++suffix;

        std::vector<Element> oldMiddle;
        std::vector<Element> newMiddle;
        oldMiddle.reserve(oldCount - prefix - suffix);
        newMiddle.reserve(newCount - prefix - suffix);
        for (std::size_t index = prefix; index < oldCount - suffix; ++index)
            oldMiddle.push_back(older[index]);
        for (std::size_t index = prefix; index < newCount - suffix; ++index)
            newMiddle.push_back(newer[index]);

        const auto [keptOld, keptNew] = keptElements(oldMiddle, newMiddle);
        std::vector<Change> changes;
        for (std::size_t index = 0; index < oldMiddle.size(); ++index) {
            if (!keptOld[index])
                changes.push_back({Change::Kind::remove, prefix + index, oldMiddle[index], std::nullopt});
        }
        for (std::size_t index = 0; index < newMiddle.size(); ++index) {
            if (!keptNew[index])
                changes.push_back({Change::Kind::insert, prefix + index, newMiddle[index], std::nullopt});
        }
        return CollectionDifference(std::move(changes));
    }

    const std::vector<Change>& removals() const { return m_removals; }
    const std::vector<Change>& insertions() const { return m_insertions; }
    bool empty() const { return m_removals.empty() && m_insertions.empty(); }

    /// The changes in walking order: removals from the highest offset down, then insertions from the lowest up.
    std::vector<Change> changes() const
    {
        std::vector<Change> ordered(m_removals.rbegin(), m_removals.rend());
        ordered.insert(ordered.end(), m_insertions.begin(), m_insertions.end());
        return ordered;
    }

    /// Pairs each removal with the insertion of an equal element, where that element is removed once and inserted
    /// once. Doing it again changes nothing.
    CollectionDifference inferringMoves() const
    {
        const auto uniqueOffsets = [](const std::vector<Change>& side) {
            std::unordered_map<Element, std::optional<std::size_t>, std::hash<Element>> offsets;
            for (const Change& change : side) {
                const auto [found, inserted] = offsets.try_emplace(change.element, change.offset);
                if (!inserted)
                    found->second.reset();
            }
            return offsets;
        };
        const auto removed = uniqueOffsets(m_removals);
        const auto inserted = uniqueOffsets(m_insertions);
        const auto pair = [](const Change& change, const auto& ownSide, const auto& otherSide) {
            Change paired = change;
            const auto own = ownSide.find(change.element);
            const auto other = otherSide.find(change.element);
            if (own != ownSide.end() && own->second && other != otherSide.end() && other->second)
                paired.associatedWith = other->second;
            return paired;
        };
        CollectionDifference result;
        for (const Change& removal : m_removals)
            result.m_removals.push_back(pair(removal, removed, inserted));
        for (const Change& insertion : m_insertions)
            result.m_insertions.push_back(pair(insertion, inserted, removed));
        return result;
    }

    /// The steps that, applied in order to the old rows, give the new rows; moves are inferred first.
    std::vector<ChangeStep> changeSteps() const
    {
        std::vector<ChangeStep> steps;
        if (empty())
            return steps;
        const CollectionDifference difference = inferringMoves();
        // The old offset of each element being moved, with the row where it stands in the rows built so far.
        std::vector<std::pair<std::size_t, std::size_t>> pendingMoves;

        const auto raiseOverPendingRows = [&](std::size_t target) {
            std::vector<std::size_t> rows;
            rows.reserve(pendingMoves.size());
            for (const auto& pending : pendingMoves)
                rows.push_back(pending.second);
            std::sort(rows.begin(), rows.end());
            for (const std::size_t row : rows) {
                if (target >= row)
                    ++target;
            }
            return target;
        };
        const auto raisePendingRowsFrom = [&](std::size_t row) {
            for (auto& pending : pendingMoves) {
                if (pending.second >= row)
                    ++pending.second;
            }
        };
        const auto lowerPendingRowsAfter = [&](std::size_t row) {
            for (auto& pending : pendingMoves) {
                if (pending.second > row)
                    --pending.second;
            }
        };

        for (auto removal = difference.m_removals.rbegin(); removal != difference.m_removals.rend(); ++removal) {
            if (removal->associatedWith) {
                pendingMoves.emplace_back(removal->offset, removal->offset);
            } else {
                steps.push_back({typename ChangeStep::Remove{removal->element, removal->offset}});
                lowerPendingRowsAfter(removal->offset);
            }
        }
        for (const Change& insertion : difference.m_insertions) {
            if (!insertion.associatedWith) {
                const std::size_t target = raiseOverPendingRows(insertion.offset);
                steps.push_back({typename ChangeStep::Insert{insertion.element, target}});
                raisePendingRowsFrom(target);
                continue;
            }
            const auto pending = std::find_if(pendingMoves.begin(), pendingMoves.end(),
                                              [&](const auto& move) { return move.first == *insertion.associatedWith; });
            const std::size_t from = pending->second;
            pendingMoves.erase(pending);
            lowerPendingRowsAfter(from);
            const std::size_t target = raiseOverPendingRows(insertion.offset);
            steps.push_back({typename ChangeStep::Move{insertion.element, from, target}});
            raisePendingRowsFrom(target);
        }
        return steps;
    }

    friend bool operator==(const CollectionDifference&, const CollectionDifference&) = default;

private:
    // Which elements of each middle stay: the longest sequence of elements found once on each side whose order
    // agrees on both sides (a longest increasing subsequence of their old positions, taken in new order).
    static std::pair<std::vector<bool>, std::vector<bool>> keptElements(const std::vector<Element>& oldMiddle,
                                                                        const std::vector<Element>& newMiddle)
    {
        std::vector<bool> keptOld(oldMiddle.size(), false);
        std::vector<bool> keptNew(newMiddle.size(), false);
        if (oldMiddle.empty() || newMiddle.empty())
            return {keptOld, keptNew};

        std::unordered_map<Element, std::optional<std::size_t>, std::hash<Element>> oldPositions;
        for (std::size_t index = 0; index < oldMiddle.size(); ++index) {
            const auto [found, inserted] = oldPositions.try_emplace(oldMiddle[index], index);
            if (!inserted)
                found->second.reset();
        }
        std::unordered_map<Element, std::size_t, std::hash<Element>> newCounts;
        for (const Element& element : newMiddle)
            ++newCounts[element];

        // (new position, old position) of the elements found once on each side, in new order.
        std::vector<std::pair<std::size_t, std::size_t>> common;
        for (std::size_t index = 0; index < newMiddle.size(); ++index) {
            const auto found = oldPositions.find(newMiddle[index]);
            if (found != oldPositions.end() && found->second && newCounts[newMiddle[index]] == 1)
                common.emplace_back(index, *found->second);
        }

        // Patience sorting: tails[k] is the index into `common` ending the best run of length k + 1.
        std::vector<std::size_t> tails;
        std::vector<std::optional<std::size_t>> previous(common.size());
        for (std::size_t index = 0; index < common.size(); ++index) {
            const auto place = std::lower_bound(tails.begin(), tails.end(), common[index].second,
                                                [&](std::size_t tail, std::size_t old) { return common[tail].second < old; });
            if (place != tails.begin())
                previous[index] = *(place - 1);
            if (place == tails.end())
                tails.push_back(index);
            else
                *place = index;
        }
        for (std::optional<std::size_t> index = tails.empty() ? std::nullopt : std::optional(tails.back()); index;
             index = previous[*index]) {
            keptNew[common[*index].first] = true;
            keptOld[common[*index].second] = true;
        }
        return {keptOld, keptNew};
    }

    std::vector<Change> m_removals;
    std::vector<Change> m_insertions;
};
