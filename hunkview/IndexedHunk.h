#pragma once

#include "model/FileDeltaHunk.h"

#include <optional>
#include <vector>

/// A hunk with its lines indexed by flat line index, so that drawing a line and finding its group take constant
/// time however many groups the hunk has.
class IndexedHunk {
public:
    using Line = FileDeltaHunk::Line;

    IndexedHunk() = default;
    explicit IndexedHunk(FileDeltaHunk hunk);

    const FileDeltaHunk& hunk() const { return m_hunk; }
    int lineCount() const { return int(m_places.size()); }
    /// The line at a flat index; none outside the hunk.
    const Line* line(int lineIndex) const;
    /// The group that holds a flat line; none outside the hunk.
    std::optional<int> groupIndex(int lineIndex) const;
    /// The flat index of a group's first line; the line count for a group past the last.
    int firstLineIndex(int groupIndex) const;

private:
    struct Place {
        int group;
        int index;
    };

    FileDeltaHunk m_hunk;
    std::vector<Place> m_places;
    std::vector<int> m_groupStarts;
};
