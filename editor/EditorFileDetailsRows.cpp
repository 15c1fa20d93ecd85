// The details' rows: which file and hunk each one shows, their views and their heights.

#include "editor/EditorFileDetailsViewController.h"

#include "editor/EditorFileDetailsTableView.h"
#include "editor/EditorSingleFileDetailsViewController.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"

#include <QFontMetricsF>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

using RowKind = EditorFileDetailsViewController::RowID::Kind;

} // namespace

// Builds the row list on first use and keeps it in `m_rows` until that is reset. Each placed file
// gives a header and then its content rows, and a single padding row closes the list. Two files,
// one with three hunks and one undecided, make header, hunk, hunk, hunk, header, pending, padding:
// seven rows. The returned reference is to the stored list, so it sees rows that `placeFiles` adds
// later, while references to single rows may not outlive such growth.
const std::vector<EditorFileDetailsViewController::Row>& EditorFileDetailsViewController::rows()
{
    if (m_rows)
        return *m_rows;
    // A long list's rows, their heights and their sums are megabytes that the first list would touch all at once: its
    // first files have rows now, the others on the turns that follow.
    const size_t placed = std::min(fileCount(), std::max(m_placedFileCount, filesPlacedAtOnce));
    std::vector<Row> rows;
    // A header and one content row for each file, plus the padding; files with several hunks make
    // the vector grow past this.
    rows.reserve(2 * placed + 1);
    for (size_t file = 0; file < placed; ++file) {
        rows.push_back({quint32(file), 0, RowKind::header});
        appendContentRows(quint32(file), decidedContentOfFile(file), rows);
    }
    // The padding has to stay last: `findRow` takes the last index for it, and `placeFiles` pops
    // it before adding files.
    rows.push_back({});
    m_rows = std::move(rows);
    // Kept apart from the rows, so a list built again after a reset covers at least as many files
    // as before, as far as there still are that many.
    m_placedFileCount = placed;
    if (placed < fileCount())
        scheduleFilePlacement();
    return *m_rows;
}

// Asks for one more batch on a later turn of the event loop. The flag lets only one timer wait at
// a time, however often rows are built meanwhile.
void EditorFileDetailsViewController::scheduleFilePlacement()
{
    if (m_filePlacementScheduled)
        return;
    m_filePlacementScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before placing, because `placeFiles` schedules the next batch itself; with the
        // flag still set, that request would be ignored and the chain would end after one batch.
        m_filePlacementScheduled = false;
        placeFiles(m_placedFileCount + filesPlacedPerTurn);
    });
}

// Extends the list so that the first `count` files have rows, and tells the table about just the
// part that changed. It never takes files away: a count at or below the placed one does nothing.
void EditorFileDetailsViewController::placeFiles(size_t count)
{
    count = std::min(count, fileCount());
    if (!m_rows) {
        // The next rows are made with these files.
        m_placedFileCount = std::max(m_placedFileCount, count);
        return;
    }
    std::vector<Row>& rows = *m_rows;
    // `replaceRows` counts in the table's own row numbers, so the splice is made only while the
    // table holds as many rows as this list.
    if (count <= m_placedFileCount || int(rows.size()) != m_tableView->numberOfRows())
        return;
    // The new files' rows go in the padding's place, and the padding after them.
    const int first = int(rows.size()) - 1;
    rows.pop_back();
    // Room for every file's header and pending row at once: growing a long list's rows part by part would copy them
    // all again at each doubling.
    if (rows.capacity() < rows.size() + 2 * (count - m_placedFileCount) + 1)
        rows.reserve(std::max(rows.size() + 2 * (count - m_placedFileCount), 2 * fileCount()) + 1);
    for (size_t file = m_placedFileCount; file < count; ++file) {
        rows.push_back({quint32(file), 0, RowKind::header});
        appendContentRows(quint32(file), decidedContentOfFile(file), rows);
    }
    rows.push_back({});
    // The list and the count are complete before the table is told, since `replaceRows` asks its
    // data source for the new rows' heights during the call.
    m_placedFileCount = count;
    // One row, the old padding, is exchanged for the new files' rows and the new padding. With 7
    // rows before and two pending files added, `first` is 6, the list grows to 11 and 5 rows are
    // inserted.
    m_tableView->replaceRows(first, 1, int(rows.size()) - first);
    if (m_placedFileCount < fileCount())
        scheduleFilePlacement();
}

// Names a row by kind, file URL and, for a hunk, lineage, none of which depends on its position,
// so the row can be found again by `findRow` after the list is rebuilt. A row out of range gives a
// default ID.
EditorFileDetailsViewController::RowID EditorFileDetailsViewController::rowID(int row)
{
    const std::vector<Row>& all = rows();
    if (row < 0 || row >= int(all.size()))
        return {};
    const Row& shown = all[size_t(row)];
    if (shown.kind == RowKind::bottomPadding)
        return RowID::bottomPadding();
    RowID id {shown.kind, m_slotFiles[shown.file].url(), {}};
    if (shown.kind == RowKind::hunk) {
        const auto& content = decidedContentOfFile(shown.file);
        // If the content no longer has this hunk, the ID goes out with its lineage unset.
        const auto* hunks = content ? content->hunks() : nullptr;
        if (hunks && shown.hunk < hunks->size())
            id.lineageID = (*hunks)[shown.hunk].lineageID;
    }
    return id;
}

// Covers the placed files and the padding only; files still waiting for their turn are not in the
// list.
std::vector<EditorFileDetailsViewController::RowID> EditorFileDetailsViewController::rowIDs()
{
    std::vector<RowID> ids;
    const int count = int(rows().size());
    ids.reserve(size_t(count));
    for (int row = 0; row < count; ++row)
        ids.push_back(rowID(row));
    return ids;
}

// Gives `size_t(-1)` both for a row out of range and for the padding, which belongs to no file.
size_t EditorFileDetailsViewController::fileOfRow(int row)
{
    const std::vector<Row>& all = rows();
    const quint32 file = row >= 0 && size_t(row) < all.size() ? all[size_t(row)].file : noFile;
    return file == noFile ? size_t(-1) : size_t(file);
}

EditorSingleFileDetailsViewController* EditorFileDetailsViewController::childOfRow(int row)
{
    return childAt(fileOfRow(row));
}

// Null for rows of other kinds, rows out of range, and hunks that the file's content doesn't hold.
// The pointer leads into that content, so it must not be kept beyond a change of it.
const FileDeltaHunk* EditorFileDetailsViewController::hunkOfRow(int row)
{
    const std::vector<Row>& all = rows();
    if (row < 0 || row >= int(all.size()) || all[size_t(row)].kind != RowKind::hunk)
        return nullptr;
    const Row& shown = all[size_t(row)];
    const auto& content = decidedContentOfFile(shown.file);
    const auto* hunks = content ? content->hunks() : nullptr;
    return hunks && shown.hunk < hunks->size() ? &(*hunks)[shown.hunk].hunk : nullptr;
}

// Adds at least one row for any file: a pending row while its content is undecided, one row per
// hunk, or a fallback row when there are no hunks. The hunk's index is stored in the row and later
// used to look it up in the content.
void EditorFileDetailsViewController::appendContentRows(quint32 file,
                                                        const std::optional<EditorSingleFileDetailsViewController::ViewContent>& content,
                                                        std::vector<Row>& rows)
{
    if (!content) {
        rows.push_back({file, 0, RowKind::pending});
        return;
    }
    const auto* hunks = content->hunks();
    if (hunks && !hunks->empty()) {
        for (size_t hunk = 0; hunk < hunks->size(); ++hunk)
            rows.push_back({file, quint32(hunk), RowKind::hunk});
    } else {
        rows.push_back({file, 0, RowKind::fallback});
    }
}

// Looks among the placed files first, and only on a miss places all the remaining ones at once,
// which can be costly for a long list. The padding exists from the start, so missing it is no
// reason to place files. Gives -1 if the row still isn't found.
int EditorFileDetailsViewController::rowForID(const RowID& id)
{
    const int row = findRow(id);
    if (row >= 0 || id.kind == RowKind::bottomPadding || m_placedFileCount >= fileCount())
        return row;
    // A file not placed yet: asked for, it is placed with those before it.
    placeFiles(fileCount());
    return findRow(id);
}

// Searches the placed rows only and returns the first match, or -1. For a pending, header or
// fallback row, kind and file settle it; a hunk must also match in lineage.
int EditorFileDetailsViewController::findRow(const RowID& id)
{
    const std::vector<Row>& all = rows();
    if (id.kind == RowKind::bottomPadding)
        return id == RowID::bottomPadding() ? int(all.size()) - 1 : -1;
    // The rows of a file lie together: its path is compared once for all of them.
    const std::optional<QByteArray> path = m_slotFiles.pathOfURL(id.file);
    if (!path)
        return -1;
    // No file's row carries this value, so the first candidate always has its path compared.
    quint32 comparedFile = noFile;
    bool fileMatches = false;
    for (size_t row = 0; row < all.size(); ++row) {
        const Row& candidate = all[row];
        if (candidate.kind != id.kind)
            continue;
        if (candidate.file != comparedFile) {
            comparedFile = candidate.file;
            fileMatches = m_slotFiles[candidate.file].path == *path;
        }
        // The lineage is looked up only within the matching file, as `rowID` goes through the
        // file's content each time.
        if (fileMatches && (id.kind != RowKind::hunk || rowID(int(row)).lineageID == id.lineageID))
            return int(row);
    }
    return -1;
}

// Makes or fetches the widget for a row. `ownedByTable` decides its end: the table deletes an
// owned view when it drops the row, but merely hides one that belongs to the file's controller and
// may be shown again.
QWidget* EditorFileDetailsViewController::viewForRow(int row, bool& ownedByTable)
{
    ownedByTable = false;
    const std::vector<Row>& all = rows();
    if (row < 0 || row >= int(all.size()))
        return nullptr;
    // A copy, so it stays good even if a call below changes the list.
    const Row id = all[size_t(row)];
    if (id.kind == RowKind::bottomPadding || id.kind == RowKind::pending) {
        ownedByTable = true;
        return new QWidget;
    }
    EditorSingleFileDetailsViewController* child = childOfRow(row);
    if (!child)
        return nullptr;
    switch (id.kind) {
    case RowKind::header:
        return child->view();
    case RowKind::hunk:
        return child->hunkView(int(id.hunk));
    case RowKind::fallback:
        ownedByTable = true;
        return child->fallbackView();
    case RowKind::bottomPadding:
    case RowKind::pending:
        break;
    }
    return nullptr;
}

// The height a row really needs, which for a hunk means laying out text. The table asks for it
// when a row is about to be seen or its view is requested, and uses `estimatedHeightOfRow` until
// then.
qreal EditorFileDetailsViewController::heightOfRow(int row)
{
    const std::vector<Row>& rows = this->rows();
    if (row < 0 || row >= int(rows.size()))
        return unknownRowHeight;
    const Row id = rows[size_t(row)];
    switch (id.kind) {
    case RowKind::header:
        return EditorSingleFileDetailsViewController::headerHeight;
    case RowKind::pending:
        return pendingRowHeight;
    case RowKind::fallback: {
        const auto& content = decidedContentOfFile(fileOfRow(row));
        const auto* fallback = content ? content->fallback() : nullptr;
        if (!fallback)
            return unknownRowHeight;
        return EditorSingleFileDetailsViewController::fallbackHeight(*fallback);
    }
    case RowKind::hunk: {
        const FileDeltaHunk* hunk = hunkOfRow(row);
        EditorSingleFileDetailsViewController* child = hunk ? childOfRow(row) : nullptr;
        if (!child)
            return unknownRowHeight;
        const int lineCount = hunk->lineCount();
        // Used when no view can be configured or had. With a ratio of 18.4, a hunk of 3 lines
        // gives 55.2, rounded to 55.
        const auto estimate = [&] {
            return m_estimatedRowHeightToLineCountRatio ? std::round(lineCount * *m_estimatedRowHeightToLineCountRatio)
                                                        : unknownRowHeight;
        };
        const qreal width = measuringWidth();
        const int index = int(id.hunk);
        // A hunk of more lines than are ever laid out whole is not even handed to the measuring view: its text is
        // long to take.
        if (lineCount <= EditorHunkTextView::eagerlyLaidOutLineCount) {
            // One view serves to measure all short hunks, so a row's height can be known without
            // making the row's own view.
            if (!child->configureHunkView(*m_hunkViewForMeasuring, index))
                return estimate();
            m_hunkViewForMeasuring->prepareForReuse();
            if (m_hunkViewForMeasuring->textView()->isLaidOutWholeAtOnce())
                return m_hunkViewForMeasuring->heightForWidth(std::max(1, int(width)));
        }
        // Too long to lay out whole: the row's own view lays out what is seen and measures the rest bit by bit, and
        // the row follows its height as it settles (`followLongHunkHeights`).
        EditorHunkView* view = child->hunkView(index);
        return view ? view->heightForWidth(std::max(1, int(width))) : estimate();
    }
    // Fills the viewport below the last file, so that its header can be scrolled to the top. With
    // a viewport of 800 and a last file of 40 for the header and 300 for its hunk, the padding is
    // 460. A last file taller than the viewport leaves the minimum of 1.
    case RowKind::bottomPadding: {
        int lastHeader = -1;
        for (int index = int(rows.size()) - 1; index >= 0 && lastHeader < 0; --index) {
            if (rows[size_t(index)].kind == RowKind::header)
                lastHeader = index;
        }
        if (lastHeader < 0)
            return 1.0;
        qreal sum = 0;
        // Stops before the padding itself, so the recursion goes only one level deep. It measures
        // the last file's rows in full, which is why the estimate below doesn't ask for this
        // height.
        for (int index = lastHeader; index < row; ++index)
            sum += heightOfRow(index);
        return std::max<qreal>(1.0, m_tableView->viewport()->height() - sum);
    }
    }
    return unknownRowHeight;
}

// A height cheap enough to ask for every row of a long list: no hunk is laid out. Kinds other than
// hunks and padding have heights that need no layout, so `heightOfRow` answers for them.
qreal EditorFileDetailsViewController::estimatedHeightOfRow(int row)
{
    const std::vector<Row>& rows = this->rows();
    if (row < 0 || row >= int(rows.size()))
        return unknownRowHeight;
    const Row& id = rows[size_t(row)];
    if (id.kind == RowKind::bottomPadding)
        return 1.0;
    if (id.kind != RowKind::hunk)
        return heightOfRow(row);
    const FileDeltaHunk* hunk = hunkOfRow(row);
    if (!hunk)
        return unknownRowHeight;
    // Without rows seen yet, a line's height in the hunk font and the hunk's paddings.
    static const qreal lineHeight = QFontMetricsF(EditorHunkTextView::hunkFont()).lineSpacing();
    // With a line spacing of 16 and no ratio yet, a hunk of 5 lines is taken as 5 * 16 + 10 = 90.
    return m_estimatedRowHeightToLineCountRatio ? std::round(hunk->lineCount() * *m_estimatedRowHeightToLineCountRatio)
                                                : std::round(hunk->lineCount() * lineHeight + 10.0);
}

// Carries heights over to a new list for files whose content is unchanged but whose place moved.
// The table must still hold the rows of `before` when this runs, as the heights are read from it
// by their old numbers. Rows without a known height stay NaN, which `reloadData` replaces with an
// estimate.
std::vector<qreal> EditorFileDetailsViewController::heightsOfMovedRows(const std::vector<Row>& before,
                                                                      const std::vector<MovedContent>& moved)
{
    // Where each file's rows began, before and now: one walk over each, without touching the files' content.
    const auto headerRows = [](const std::vector<Row>& rows) {
        std::vector<quint32> headers;
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].kind != RowKind::header)
                continue;
            // Files without a header in the list keep -1, which the loop below skips.
            if (headers.size() <= rows[row].file)
                headers.resize(rows[row].file + 1, quint32(-1));
            headers[rows[row].file] = quint32(row);
        }
        return headers;
    };
    const std::vector<Row>& now = rows();
    const std::vector<quint32> headersBefore = headerRows(before);
    const std::vector<quint32> headersNow = headerRows(now);
    std::vector<qreal> heights(now.size(), qQNaN());
    for (const MovedContent& file : moved) {
        if (file.from >= headersBefore.size() || file.to >= headersNow.size() || headersBefore[file.from] == quint32(-1)
            || headersNow[file.to] == quint32(-1))
            continue;
        // The same content makes the same rows after the header; the header's own height is no one's content.
        size_t rowBefore = headersBefore[file.from] + 1;
        size_t rowNow = headersNow[file.to] + 1;
        // Walks both lists in step and stops at the first difference, so a file that was pending
        // before and has hunks now takes over nothing. If file 2 had its header at row 5 and is
        // now file 0 with its header at row 0, rows 6 and 7 give their heights to rows 1 and 2.
        while (rowBefore < before.size() && rowNow < now.size() && before[rowBefore].file == file.from
               && now[rowNow].file == file.to && before[rowBefore].kind == now[rowNow].kind
               && before[rowBefore].hunk == now[rowNow].hunk && now[rowNow].kind != RowKind::header) {
            heights[rowNow] = m_tableView->currentHeightOfRow(int(rowBefore));
            ++rowBefore;
            ++rowNow;
        }
    }
    return heights;
}

// Learns the average height of a hunk line from the views now in the table, and has all rows
// measured again when the width changed, since wrapping depends on it. At an unchanged width, only
// the padding depends on the viewport's height, so it alone is renewed.
void EditorFileDetailsViewController::updateRowHeightEstimate()
{
    const qreal tableWidth = m_tableView->viewport()->width();
    const qreal scrollViewHeight = m_tableView->viewport()->height();
    if (m_estimatedRowHeightToLineCountRatio && m_estimatedRowHeightIsForTableViewWidth == tableWidth) {
        if (m_bottomPaddingHeightIsForScrollViewHeight == scrollViewHeight)
            return;
        const int last = m_tableView->numberOfRows() - 1;
        m_tableView->noteHeightOfRowsChanged(last, last);
        m_bottomPaddingHeightIsForScrollViewHeight = scrollViewHeight;
        return;
    }
    qreal lineTotal = 0, heightTotal = 0;
    // Only hunk rows of decided files are read: nothing here decides a file and changes the rows.
    m_tableView->enumerateAvailableRowViews([&](int row, QWidget* view) {
        const FileDeltaHunk* hunk = hunkOfRow(row);
        if (!hunk)
            return;
        lineTotal += hunk->lineCount();
        heightTotal += view->height();
    });
    // No hunk is on hand to learn from. Besides avoiding a division by zero, forgetting the width
    // makes the next call try again.
    if (lineTotal == 0) {
        m_estimatedRowHeightToLineCountRatio.reset();
        m_estimatedRowHeightIsForTableViewWidth.reset();
        m_bottomPaddingHeightIsForScrollViewHeight.reset();
        return;
    }
    // Hunks of 10 and 30 lines with heights of 180 and 540 give 720 / 40 = 18 per line.
    m_estimatedRowHeightToLineCountRatio = heightTotal / lineTotal;
    m_estimatedRowHeightIsForTableViewWidth = tableWidth;
    m_bottomPaddingHeightIsForScrollViewHeight = scrollViewHeight;
    // Must come after the fields above are set: the table asks for new estimates and measures
    // visible rows within this call, and both use them.
    m_tableView->noteHeightOfRowsChanged(0, m_tableView->numberOfRows() - 1);
}

// Stays at the width of the last estimate while the table is being resized, until
// `updateRowHeightEstimate` takes up the new one, so that all rows are measured for the same
// width.
qreal EditorFileDetailsViewController::measuringWidth() const
{
    return m_estimatedRowHeightIsForTableViewWidth.value_or(m_tableView->viewport()->width())
        - m_tableView->intercellSpacingWidth();
}

// Compares the height each long hunk's view now reports with the one the table holds, and has the
// rows that differ measured again.
void EditorFileDetailsViewController::followLongHunkHeights()
{
    const std::vector<Row>& rows = this->rows();
    std::vector<int> changed;
    m_tableView->enumerateAvailableRowViews([&](int row, QWidget* view) {
        if (row >= int(rows.size()) || rows[size_t(row)].kind != RowKind::hunk)
            return;
        auto* hunkView = qobject_cast<EditorHunkView*>(view);
        if (!hunkView || !hunkView->hunk() || hunkView->textView()->isLaidOutWholeAtOnce())
            return;
        // At the width the row was measured for: a height asked at another would never stand.
        if (hunkView->heightForWidth(std::max(1, int(measuringWidth()))) != m_tableView->currentHeightOfRow(row))
            changed.push_back(row);
    });
    // Done after the enumeration, because noting a height lays out the table, which can place and
    // drop the very views being walked.
    for (const int row : changed)
        m_tableView->noteHeightOfRowsChanged(row, row);
}
