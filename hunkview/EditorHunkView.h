#pragma once

#include "hunkview/HunkTextLayoutFragment.h"
#include "hunkview/IndexedHunk.h"
#include "hunkview/IntraLineChanges.h"
#include "hunkview/LineActionsPaletteController.h"
#include "toolkit/SequenceBoundaries.h"

#include <QMetaObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class EditorHunkGutterView;
class EditorHunkTextView;
class FreeSheetLayer;
class GutterCheckbox;
class QAbstractScrollArea;
class QKeyEvent;

/// One hunk of a file's merged staged and unstaged diff in the commit editor: line numbers, the text with its
/// diff drawing, a checkbox beside every visible group of changed lines, a selection kept on whole lines, the
/// floating line-actions palette under lines selected with the pointer, and arrow keys that move from one group
/// of changed lines to the next and on into the neighbouring hunks. It never touches the repository: staging,
/// unstaging, discarding and moving to another hunk leave through the `on…` callbacks to its owner.
class EditorHunkView : public QWidget, public HunkTextLayoutFragment::Owner {
    Q_OBJECT
public:
    using Line = FileDeltaHunk::Line;
    using LineRange = FileDeltaHunk::IndexRange;

    static constexpr qreal topBorderThickness = 1.0;
    static constexpr qreal verticalPadding = 4.0;
    /// The margin below the last hunk of a file, under its sheet.
    static constexpr qreal fileEndMargin = 12.0;
    /// The height of a file's header row above its first hunk, scrolled into sight with that hunk's first change.
    static constexpr qreal fileHeaderHeight = 39.0;
    /// More discardable lines than this ask for confirmation when discarded from the palette.
    static constexpr int maximumSelectedLineCountToDiscardUsingPaletteWithoutConfirmation = 15;
    /// The room between the palette and the text it sits beside.
    static constexpr qreal paletteGapBesideText = 12.0;

    /// Whether a group holds changes: it is not empty and its first line is changed.
    static bool isChangeGroup(const FileDeltaHunk& hunk, int groupIndex);
    /// Shows how a change group is staged on its checkbox, and where the checkbox joins its neighbours'.
    static void updateCheckbox(GutterCheckbox& checkbox, const FileDeltaHunk& hunk, int groupIndex);

    /// The owner compares `lineageID` to find its hunk views; nothing here changes it.
    explicit EditorHunkView(QUuid lineageID, QWidget* parent = nullptr);
    ~EditorHunkView() override;

    QUuid lineageID() const { return m_lineageID; }

    // What the layout fragments ask.
    const IndexedHunk* hunk() const override { return m_hunk.get(); }
    bool editable() const override { return m_editable; }
    /// The intra-line changed ranges of a flat line, in positions of the whole text; compared one line group at a
    /// time and kept until a different hunk is given.
    TextRanges changedRanges(int lineIndex) override;

    /// Shows a hunk. An equal hunk, or none, changes nothing; otherwise the selection stays where it still fits.
    void setHunk(std::optional<FileDeltaHunk> hunk);
    /// The same for a hunk indexed already, with its text where that was made too: a long hunk's are made
    /// elsewhere than on the main thread.
    void setHunk(std::shared_ptr<const IndexedHunk> hunk, std::optional<QString> text);
    /// Whether line groups may be staged from here: checkboxes and the palette.
    void setEditable(bool editable);
    qreal gutterWidth() const { return m_gutterWidth; }
    void setGutterWidth(qreal width);
    /// Which ends of its file this hunk touches: `start` the first hunk, `end` the last.
    SequenceBoundaries fileEdges() const { return m_fileEdges; }
    void setFileEdges(SequenceBoundaries edges);

    /// Asks the owner to move into the previous or next hunk.
    std::function<void(EditorHunkView* hunkView, bool forward, bool farthest, bool scroll)> onSelectNeighboringHunk;
    /// Stage (true) or unstage (false) these lines.
    std::function<void(const std::vector<Line>& lines, bool staged)> onSetLinesStaged;
    /// Discard these lines' unstaged changes, asking the user first when `confirm` is true.
    std::function<void(const std::vector<Line>& lines, bool confirm)> onDiscardStageToWorkdirChangesInLinesWithConfirmation;

    EditorHunkTextView* textView() const { return m_textView; }
    /// The sheet under the hunk; its owner says where it abuts its neighbours.
    FreeSheetLayer* freeSheetLayer() const { return m_freeSheetLayer; }
    EditorHunkGutterView* gutterView() const { return m_gutterView; }
    /// The palette while it is shown.
    LineActionsPaletteController* lineActionsPalette() const { return m_lineActionsPalette; }

    // Group checkboxes: made only for visible change groups, recycled, laid out lazily.
    void resetLineGroupCheckboxes();
    void layoutLineGroupCheckboxes();
    const std::map<int, GutterCheckbox*>& lineGroupCheckboxesByLineGroupIndex() const { return m_lineGroupCheckboxesByLineGroupIndex; }
    /// The rectangle that a line group covers in this view; none without a hunk or line information.
    std::optional<QRectF> lineGroupRect(int groupIndex, bool evenWithoutViewport);
    /// The line groups that cross the viewport; none without a hunk or while nothing is on screen.
    std::optional<LineRange> visibleLineGroupRange();

    // Selection, keys and line actions.

    /// The flat lines the selection touches: a caret its own line, a selection ending just after a line break
    /// not the next line. Setting it selects whole lines; a range outside the hunk selects nothing.
    std::optional<LineRange> selectedLineRange() const;
    void setSelectedLineRange(std::optional<LineRange> range);
    /// The changed lines of the selection, in order.
    std::vector<Line> selectedChangedLines() const;
    /// True also when no changed line is selected.
    bool allSelectedChangedLinesAreStaged() const;
    /// Selects a change group: the next or previous one relative to the selection, or the first or last of
    /// the hunk; with `farthest` the farthest one in that direction. Without one in that direction the owner is
    /// asked to move on into the neighbouring hunk.
    void selectChangedLine(bool forward, bool relativeToSelection, bool farthest, bool scroll);
    /// The hunk view's keys, asked before the text view's own; true when handled.
    bool handleKeyDown(QKeyEvent* event);

    void showLineActionsPalette();
    void placeLineActionsPalette();
    void closeLineActionsPalette();
    /// Gives the shown palette the titles of what the selected lines now are, and places it again; closes it
    /// when no changed line is selected any more.
    void updateLineActionsPalette();

    /// For an owner that reuses the view: its text is measured again.
    void prepareForReuse();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutSubviews();
    qreal bottomMarginHeight() const;
    int textLeft() const;
    bool isChangeGroup(int groupIndex) const;
    void didClickLineGroupCheckbox(GutterCheckbox* checkbox);
    /// Lays the checkboxes out at the next turn of the event loop, when they wait for it.
    void scheduleCheckboxLayout();
    /// Watches the enclosing scroll area and the window, after a move to another parent.
    void observeSurroundings();
    void scrollAreaFrameDidChange();
    void scrollAreaDidScroll();

    void textViewDidChangeSelection(TextRange previous);
    void toggleStageOfSelectedLines();
    void discardSelectedLines();
    std::vector<Line> linesInRange(LineRange range, const std::function<bool(const Line&)>& keep) const;
    /// Scrolls the enclosing scroll area so that a point of this view lies at the top left of what it shows.
    void scrollToTop(QPointF point);
    void scrollToLineGroup(int groupIndex);

    QUuid m_lineageID;
    std::map<int, GutterCheckbox*> m_lineGroupCheckboxesByLineGroupIndex;
    EditorHunkGutterView* m_gutterView = nullptr;
    EditorHunkTextView* m_textView = nullptr;
    QPointer<LineActionsPaletteController> m_lineActionsPalette;
    FreeSheetLayer* m_freeSheetLayer = nullptr;
    /// The bounds for which the checkboxes were laid out; none: at the next turn.
    std::optional<QSize> m_gutterCheckboxesAreForBounds;
    bool m_checkboxLayoutScheduled = false;
    std::vector<GutterCheckbox*> m_reusableCheckboxes;
    IntraLineChanges m_intraLineChanges;
    bool m_ignoreSelectionChanges = false;
    /// Shared with the gutter.
    std::shared_ptr<const IndexedHunk> m_hunk;
    bool m_editable = false;
    qreal m_gutterWidth = 47.0;
    SequenceBoundaries m_fileEdges = SequenceBoundaries::start;

    QPointer<QAbstractScrollArea> m_observedScrollArea;
    QPointer<QWidget> m_observedWindow;
    std::vector<QMetaObject::Connection> m_scrollConnections;
};
