#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRect>

#include <functional>
#include <map>
#include <set>
#include <vector>

class EditorFileDetailsViewController;

/// A one-column table of rows of varying height that makes views only for the rows on screen (and those asked
/// for). A row's height is estimated until the row is first laid out, then measured once and kept until the owner
/// says it changed, so opening a long list costs what is visible, not what is listed.
class EditorFileDetailsTableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    /// A row's view; the table deletes the views it owns when their rows leave, and hides the others.
    struct RowView {
        QWidget* view = nullptr;
        bool ownedByTable = false;
    };
    struct DataSource {
        std::function<int()> numberOfRows;
        /// The last row's height may follow those of the rows above it: it is asked again when they change.
        std::function<qreal(int row)> heightOfRow;
        /// A cheap height for a row not laid out yet.
        std::function<qreal(int row)> estimatedHeightOfRow;
        std::function<RowView(int row)> viewForRow;
        /// Called with the rows about to be shown; true when it changed the rows, which are then looked at again.
        std::function<bool(int first, int last)> prepareRows;
    };
    /// The space left and right of the rows.
    static constexpr int horizontalInset = 10;

    explicit EditorFileDetailsTableView(QWidget* parent = nullptr);
    ~EditorFileDetailsTableView() override;

    QPointer<EditorFileDetailsViewController> owner;
    DataSource dataSource;

    int numberOfRows() const { return int(m_heights.size()); }
    /// Asks for the rows again; views of rows that stay are asked for again as well.
    /// `knownHeights`: per row, its height when it is the same row with the same content as before the reload, NaN
    /// where not (or shorter than the rows): those rows are not estimated again.
    void reloadData(const std::vector<qreal>& knownHeights = {});
    /// The rows' heights are asked again when they are next laid out.
    void noteHeightOfRowsChanged(int first, int last);
    /// `removed` rows from `first` on became `inserted` others; the rows around them keep their heights and views.
    /// When they lie above what is shown, the table scrolls by the height they gained, so that nothing on screen
    /// moves.
    void replaceRows(int first, int removed, int inserted);
    bool isLayingOut() const { return m_isLayingOut; }
    /// The width of the rows.
    int rowWidth() const;
    /// The width the rows lose to the insets.
    int intercellSpacingWidth() const { return 2 * horizontalInset; }
    /// The row's rectangle in the table's content, from the top of the first row.
    QRect rectOfRow(int row);
    /// The row at a height in the table's content, or -1.
    int rowAtY(qreal y);
    /// The height of all rows together.
    qreal contentHeight();
    /// The view of a row: the one on screen, or, when asked to, made and placed at its row even off screen.
    QWidget* viewAtRow(int row, bool makeIfNecessary);
    /// Every row that has a view now, in row order.
    void enumerateAvailableRowViews(const std::function<void(int row, QWidget* view)>& body);
    /// The height the table currently gives a row (estimated or measured).
    qreal currentHeightOfRow(int row) const { return row >= 0 && row < numberOfRows() ? m_heights[size_t(row)] : 0; }
    /// Scrolls so that the row's top is the top of what is shown.
    void scrollRowToTop(int row);
    /// Scrolls to a height in the table's content.
    void scrollToY(int y);
    int scrollPosition() const;
    /// Lays the rows on screen out again.
    void layoutRows();
    /// Takes away the views of gone rows that were kept for holding the focus and were not given a row again; one
    /// that still holds the focus gives it up.
    void dropLingeringViews();

signals:
    /// The scroll position moved other than by the table itself keeping its rows in place or its range in bounds.
    void scrollPositionDidChange();
    void sizeDidChange();
    /// A row's view asked for its size to be looked at again: its height may have changed.
    void rowViewsDidRequestLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    /// Moves the scroll bar as the table's own doing: no `scrollPositionDidChange` comes of it.
    template <typename Move>
    void moveScrollBarItself(Move&& move)
    {
        ++m_ownScrolling;
        move();
        --m_ownScrolling;
    }

    struct PlacedRow {
        QPointer<QWidget> view;
        bool ownedByTable = false;
    };
    struct TopAnchor {
        int row = -1;
        qreal intoRow = 0;
    };
    TopAnchor topAnchor();
    /// Scrolls so that the row that was at the top (now at `rowNow`) is where it was.
    void keepTopRowInPlace(const TopAnchor& anchor, int rowNow);
    /// Builds the sums of the heights again where a row came or went.
    void ensureOffsets();
    /// Makes the sums for the rows after the first `keptRows`, whose sums are kept, as if they had no height.
    void extendOffsets(size_t keptRows);
    /// The top of a row in the table's content; the row count gives the bottom of the last.
    qreal offsetOfRow(int row);
    /// Sets a row's height, keeping the sums of the heights.
    void setHeightOfRow(int row, qreal height);
    void updateScrollBar();
    void place(int row, PlacedRow& placed);
    void drop(PlacedRow& placed);
    /// Measures the rows in the visible range until their heights stand.
    void measureVisibleRows(int& first, int& last);

    std::vector<qreal> m_heights;
    std::vector<char> m_measured;  // bytes, not bits: a row inserted in a long list moves the others at once
    /// The heights summed in a Fenwick tree (one-based): a row's top, and the row at a height, are found and kept
    /// in a number of steps that grows with the logarithm of the rows, so that deciding or measuring one row of a
    /// long list does not add up every row again.
    std::vector<qreal> m_heightSums;
    bool m_offsetsValid = false;
    std::map<int, PlacedRow> m_placedRows;
    /// Rows made on request outside the visible range; they stay until the next reload.
    std::set<int> m_requestedRows;
    /// Views of rows gone in a reload that still held the focus; dropped once they lose it.
    std::vector<PlacedRow> m_lingeringViews;
    bool m_isLayingOut = false;
    int m_ownScrolling = 0;
};
