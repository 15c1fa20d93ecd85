/*
 * The constructor walks the groups once, giving each flat line its place and each group its start,
 * so the lookups only check bounds and read a table.
 */
#include "hunkview/IndexedHunk.h"

IndexedHunk::IndexedHunk(FileDeltaHunk hunk)
    : m_hunk(std::move(hunk))
{
    m_groupStarts.reserve(m_hunk.lineGroups.size());
    for (int group = 0; group < int(m_hunk.lineGroups.size()); ++group) {
        // Taken before the group's own lines are added: groups of 2, 0 and 3 lines start at 0, 2
        // and 2.
        m_groupStarts.push_back(int(m_places.size()));
        for (int index = 0; index < int(m_hunk.lineGroups[size_t(group)].size()); ++index)
            m_places.push_back({group, index});
    }
}

const IndexedHunk::Line* IndexedHunk::line(int lineIndex) const
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return nullptr;
    const Place place = m_places[size_t(lineIndex)];
    return &m_hunk.lineGroups[size_t(place.group)][size_t(place.index)];
}

std::optional<int> IndexedHunk::groupIndex(int lineIndex) const
{
    if (lineIndex < 0 || lineIndex >= lineCount())
        return std::nullopt;
    return m_places[size_t(lineIndex)].group;
}

int IndexedHunk::firstLineIndex(int groupIndex) const
{
    if (groupIndex < 0)
        return 0;
    return groupIndex < int(m_groupStarts.size()) ? m_groupStarts[size_t(groupIndex)] : lineCount();
}
