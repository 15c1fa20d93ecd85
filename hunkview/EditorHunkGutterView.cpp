/*
 * Paints the line-number column for a hunk's text view, taking row positions and font from that
 * view so that numbers stay level with their lines. The setters only store state and request a
 * repaint; painting finds the exposed rows, turns each line into a label with text, colour and
 * shift, and draws it. Without a text view or a hunk no numbers are drawn.
 */
#include "hunkview/EditorHunkGutterView.h"

#include "hunkview/EditorHunkTextView.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <ostream>

EditorHunkGutterView::EditorHunkGutterView(QWidget* parent)
    : QWidget(parent)
{
    // Clicks on the numbers reach the checkboxes below them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

EditorHunkGutterView::Label EditorHunkGutterView::label(const FileDeltaHunk::Line& line, bool editable)
{
    using Change = FileDeltaHunk::Line::Change;
    Label result;
    // Editability is tested first: in a gutter that is not editable, even staged and added lines
    // get the faint colour.
    if (!editable || line.change == Change::none)
        result.color = LabelColor::tertiary;
    else if (line.staged)
        result.color = LabelColor::staged;
    else
        result.color = line.change == Change::added ? LabelColor::primary : LabelColor::secondary;

    std::optional<int> number;
    if (line.change == Change::deleted) {
        // A deleted line paired with a reverting working-directory line gets no dot, and painting
        // skips its empty label.
        if (!line.matchingRevertingWorkdirLine)
            result.text = QStringLiteral("·");
        // Near the middle of where the old number's digits would stand.
        if (line.oldNumber && *line.oldNumber > 0)
            result.shiftInDigits = std::floor(std::log10(double(*line.oldNumber))) * 0.5;
        return result;
    }
    // A staged line shows the number of its matching working-directory line if it has one,
    // otherwise its projected number. When no number is known the text stays empty.
    if (line.staged)
        number = line.matchingRevertingWorkdirLine ? line.matchingRevertingWorkdirLine->newNumber : line.projectedWorkdirNumber;
    else
        number = line.newNumber;
    if (number)
        result.text = QString::number(*number);
    return result;
}

QColor EditorHunkGutterView::color(LabelColor role, const QPalette& palette)
{
    QColor text = palette.color(QPalette::WindowText);
    switch (role) {
    case LabelColor::primary: return text;
    case LabelColor::secondary: text.setAlphaF(0.5f); return text;
    case LabelColor::tertiary: text.setAlphaF(0.26f); return text;
    // A fixed translucent white, independent of the palette, unlike the other roles.
    case LabelColor::staged: return QColor(255, 255, 255, 178);
    }
    return text;
}

void EditorHunkGutterView::setHunk(std::optional<FileDeltaHunk> hunk)
{
    setIndexedHunk(hunk ? std::make_shared<const IndexedHunk>(std::move(*hunk)) : nullptr);
}

void EditorHunkGutterView::setIndexedHunk(std::shared_ptr<const IndexedHunk> hunk)
{
    m_hunk = std::move(hunk);
    update();
}

void EditorHunkGutterView::setEditable(bool editable)
{
    m_editable = editable;
    update();
}

void EditorHunkGutterView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_targetTextView || !m_hunk)
        return;
    EditorHunkTextView& textView = *m_targetTextView;
    const QRect area = event->rect().intersected(rect());
    // Goes through global coordinates, so the two widgets need not share a parent.
    const auto toText = [&](QPoint point) { return textView.mapFromGlobal(mapToGlobal(point)); };
    const int first = textView.lineIndex(toText(QPoint(0, area.top())));
    const int last = textView.lineIndex(toText(QPoint(0, area.bottom())));
    if (last < first)
        return;
    QPainter painter(this);
    painter.setFont(textView.font());
    const qreal digitWidth = QFontMetricsF(textView.font()).horizontalAdvance(u'0');
    // The empty line after the file's final line feed is no line of the file: it gets no number.
    const int lineCount = m_hunk->lineCount() - (m_hunk->hunk().endsWithEndOfFileLine ? 1 : 0);
    for (int index = first; index <= last && index < lineCount; ++index) {
        const auto info = textView.lineInfo(index, false);
        if (!info)
            continue;
        const QRectF row = info->firstRowRect.translated(mapFromGlobal(textView.mapToGlobal(QPoint(0, 0))));
        const Label text = label(*m_hunk->line(index), m_editable);
        if (text.text.isEmpty())
            continue;
        // Moves the right edge of the text leftwards. A deleted line with old number 120 has a
        // shift of floor(log10(120)) * 0.5 = 1 digit; with digits 8 wide and a gutter 40 wide, its
        // dot ends at 32 instead of 40.
        const qreal shift = text.shiftInDigits * digitWidth;
        painter.setPen(color(text.color, palette()));
        painter.drawText(QRectF(-1.0 - shift, row.top(), width() + 1.0, row.height()), Qt::AlignRight | Qt::AlignVCenter, text.text);
    }
}

// Lets GoogleTest print a label readably when an assertion fails; the colour appears as its
// enumerator's number.
void PrintTo(const EditorHunkGutterView::Label& label, std::ostream* os)
{
    *os << "\"" << label.text.toStdString() << "\" colour " << int(label.color) << " shift " << label.shiftInDigits;
}
