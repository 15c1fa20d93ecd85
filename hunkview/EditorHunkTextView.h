#pragma once

#include "hunkview/TextLayoutFragment.h"
#include "hunkview/TextRange.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

class NotificationCenter;

/// The text of one hunk, one text line per hunk line, laid out line by line with Qt's text layout. It answers
/// where lines lie and which line lies at a point from the sorted offsets of its line breaks and from the running
/// sums of its lines' rows, so nobody scans the text; its height follows its laid-out text at its width.
///
/// A long text is laid out where it is drawn or asked about: until then a line takes the rows its characters
/// would fill, and the lines not laid out yet are measured a few at a time across turns of the event loop, so a
/// text of any length answers at once and its height is exact soon after.
class EditorHunkTextView : public QWidget {
    Q_OBJECT
public:
    struct LineInfo {
        int index = 0;
        /// The union of the line's first and last rows, in the view's coordinates.
        QRectF approximateRect;
        QRectF firstRowRect;
        friend bool operator==(const LineInfo&, const LineInfo&) = default;
    };

    /// Makes the fragment of a text line; the hunk view supplies one that draws the diff around the text.
    using FragmentFactory = std::function<std::unique_ptr<TextLayoutFragment>(int lineIndex, int textOffset, const QString& lineText)>;

    static const QString didBecomeFirstResponderNotification; // "editorHunkTextViewDidBecomeFirstResponder"
    static const QString didResignFirstResponderNotification; // "editorHunkTextViewDidResignFirstResponder"

    /// The fixed-pitch font of hunk text, 13 pixels.
    static QFont hunkFont();
    /// Texts of up to this many lines and characters are laid out whole at once.
    static constexpr int eagerlyLaidOutLineCount = 5000;
    static constexpr int eagerlyLaidOutCharacterCount = 40'000;
    /// The space between the view's left edge and its text.
    static constexpr qreal textInset = 5.0;

    explicit EditorHunkTextView(QWidget* parent = nullptr);
    ~EditorHunkTextView() override;

    /// Asked first on every mouse press and key press; true means handled.
    std::function<bool(QMouseEvent*)> onMouseDown;
    std::function<bool(QKeyEvent*)> onKeyDown;

    QString string() const { return m_string; }
    void setString(const QString& string);
    /// The hash of the current text, valid within one run of the program.
    size_t cachedStringHashValue() const { return m_cachedStringHashValue; }
    /// The UTF-16 offsets of every line break, ascending.
    const std::vector<int>& cachedNewlineOffsets() const { return m_cachedNewlineOffsets; }
    /// Text lines: one more than the line breaks; the empty line after a final line break counts.
    int lineCount() const { return int(m_cachedNewlineOffsets.size()) + 1; }

    void setFragmentFactory(FragmentFactory factory);
    /// Where the focus notifications go; none posts nothing.
    void setNotificationCenter(std::shared_ptr<NotificationCenter> center);

    /// The selection; a caret at 0 until something is selected.
    TextRange selectedRange() const { return m_selectedRange; }
    /// Whether anything was ever selected, by the user or by `setSelectedRange`.
    bool hasSelection() const { return m_hasSelection; }
    void setSelectedRange(TextRange range);
    /// Puts the selected text on the clipboard (Ctrl+C); with nothing selected the clipboard keeps what it has.
    void copySelection();
    /// The caret position in the whole text nearest a point in the view's coordinates.
    int textOffsetAt(QPointF point);

    /// The part of the view that is on screen, in its coordinates; empty while it is not shown.
    QRect viewportBounds() const;
    /// The line information of the lines that cross the viewport, kept until the viewport's lines, the width
    /// or the text change.
    std::map<int, LineInfo> viewportLineInfoByIndex();
    /// The line information of lines first to last; empty while off screen unless `evenWithoutViewport`.
    std::map<int, LineInfo> lineInfos(int firstLine, int lastLine, bool evenWithoutViewport);
    std::optional<LineInfo> lineInfo(int lineIndex, bool evenWithoutViewport);
    /// The line at a point in the view's coordinates: the nearest fragment within 99999 points, else 0.
    int lineIndex(QPointF point);
    /// The line of a text position: the number of line breaks before it.
    int lineIndexOfOffset(int offset) const;
    /// Where a line starts in the text; none past the last line.
    std::optional<int> textOffset(int lineIndex) const;

    /// The right end of a line's text in the view's coordinates (its widest row); none past the last line.
    std::optional<qreal> lineTextRight(int lineIndex);
    /// The right end of the text of the rows that reach into the band from `top` to `bottom`, in the view's
    /// coordinates; none when no row with text does.
    std::optional<qreal> textRightBetween(qreal top, qreal bottom);
    /// The height of one row of text.
    qreal rowHeight();
    /// The fragment of a text line, laid out at the current width.
    const TextLayoutFragment* layoutFragment(int lineIndex);

    /// The height of the laid-out text at the current width, cached with the width and the text.
    qreal intrinsicHeight();
    /// Whether every line's rows at the current width are measured, not guessed from its characters.
    bool isLayoutComplete() const;
    /// Whether the text is short enough to be laid out whole before anything of it is shown; a longer one is laid
    /// out where it is seen and measured across turns of the event loop.
    bool isLaidOutWholeAtOnce() const;
    /// Forgets the cached height and tells the layout when the fresh one differs.
    void invalidateCachedIntrinsicSize();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    /// The selection changed from `previous`. A selection the pointer drags is announced once, when the
    /// button is released, with the selection from before the press.
    void selectionDidChange(TextRange previous);
    /// Lines moved: a line laid out or measured at last takes other rows than its characters suggested.
    void linesDidMove();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    /// Tab and Shift-Tab leave for the widgets after and before the nearest enclosing widget that takes Tab
    /// focus, instead of walking from one hunk text to the next.
    bool focusNextPrevChild(bool next) override;

private:
    struct CachedIntrinsicSize {
        qreal height;
        int inputWidth;
        size_t inputStringHash;
    };

    /// Rows per line with their running sums, so that a line's top and the line at a height are found in
    /// logarithmic time while single lines change.
    class LineRows {
    public:
        void assign(std::vector<int> rows);
        int lineCount() const { return int(m_rows.size()); }
        int rows(int line) const { return m_rows[size_t(line)]; }
        int rowsBefore(int line) const;
        int total() const { return m_total; }
        void set(int line, int rows);
        /// The line that holds a row; the last line for a row past them all.
        int lineAtRow(int row) const;

    private:
        std::vector<int> m_rows;
        std::vector<int> m_tree;
        int m_total = 0;
    };

    void ensureLayout(int width) const;
    void forgetLayout();
    /// The fragment of a line, laid out at the current width and placed at the line's current top.
    TextLayoutFragment& placedFragment(int lineIndex) const;
    qreal layoutHeight() const;
    /// Takes a line's measured rows; what lies below it moves when they differ from what was thought.
    void takeMeasuredRows(int lineIndex, int rows) const;
    /// Measures the next lines not laid out yet, for a moment, and goes on at the next turn of the event loop.
    void scheduleMeasuring() const;
    void measureSomeLines();
    /// The line whose bottom lies below y, clamped to the last.
    int fragmentIndexAtY(qreal y) const;
    LineInfo makeLineInfo(int lineIndex) const;
    void post(const QString& name);
    /// Where a line's text ends, before its line break.
    int lineEndOffset(int lineIndex) const;
    /// A line's text, without its line break.
    QStringView lineText(int lineIndex) const;
    /// Drops what was known of the lines in the viewport: they moved, or the viewport did.
    void forgetViewportLineInfo() const;
    void beginDrag();
    /// Selects from the anchor to `offset` without announcing it; the announcement follows when the drag ends.
    void dragSelection(int anchor, int offset);
    /// Moves the caret, or with `extend` the selection's moving end, by one character, and announces it.
    void moveSelectionEnd(int step, bool extend);

    QString m_string;
    size_t m_cachedStringHashValue;
    std::vector<int> m_cachedNewlineOffsets;
    FragmentFactory m_fragmentFactory;
    std::shared_ptr<NotificationCenter> m_notificationCenter;
    TextRange m_selectedRange;
    bool m_hasSelection = false;
    /// The fixed end of the selection, where a drag or a Shift-extension started.
    int m_selectionAnchor = 0;
    /// The selection before the press of a drag in progress.
    std::optional<TextRange> m_selectionBeforeDrag;
    /// The first selection ever made is news even where it equals the initial caret.
    bool m_dragAnnouncesAnyway = false;

    // The layout, made for one width; a line's fragment is made when the line is first drawn or asked about.
    mutable std::vector<std::unique_ptr<TextLayoutFragment>> m_fragments;
    mutable LineRows m_lineRows;
    mutable std::shared_ptr<const TextLayoutFragment::Style> m_style;
    mutable qreal m_containerWidth = 1;
    mutable std::optional<int> m_layoutWidth;
    /// The lines before this one have their measured rows.
    mutable int m_measuredLineCount = 0;
    /// Long lines whose rows are still being broken a piece at a time.
    mutable std::vector<int> m_linesBeingBroken;
    mutable bool m_measuringScheduled = false;
    mutable bool m_linesMoved = false;

    mutable std::optional<std::map<int, LineInfo>> m_cachedViewportLineInfoByIndex;
    mutable std::optional<std::pair<int, int>> m_cachedViewportLineInfoByIndexIsForViewportLines;
    std::optional<CachedIntrinsicSize> m_cachedIntrinsicSize;
};

void PrintTo(const EditorHunkTextView::LineInfo& info, std::ostream* os);
