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
/// where lines lie and which line lies at a point from the sorted offsets of its line breaks and from its
/// fragments, so nobody scans the text; its height follows its laid-out text at its width.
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
    /// The fragment of a text line, laid out at the current width.
    const TextLayoutFragment* layoutFragment(int lineIndex);

    /// The height of the laid-out text at the current width, cached with the width and the text.
    qreal intrinsicHeight();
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

    void ensureLayout(int width) const;
    void forgetLayout();
    /// The first fragment whose bottom lies below y, clamped to the last.
    int fragmentIndexAtY(qreal y) const;
    LineInfo makeLineInfo(int lineIndex) const;
    void post(const QString& name);
    /// Where a line's text ends, before its line break.
    int lineEndOffset(int lineIndex) const;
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

    // The layout, made lazily for one width.
    mutable std::vector<std::unique_ptr<TextLayoutFragment>> m_fragments;
    mutable std::optional<int> m_layoutWidth;
    mutable qreal m_layoutHeight = 0;

    std::optional<std::map<int, LineInfo>> m_cachedViewportLineInfoByIndex;
    std::optional<std::pair<int, int>> m_cachedViewportLineInfoByIndexIsForViewportLines;
    std::optional<CachedIntrinsicSize> m_cachedIntrinsicSize;
};

void PrintTo(const EditorHunkTextView::LineInfo& info, std::ostream* os);
