/*
 * Builds diff lines for the tests, draws a hunk in a small host widget and compares the resulting
 * pixels. The host feeds one hunk to a text view and a gutter view and also owns the data that the
 * text fragments ask for while drawing. Its constructor fixes the size, showing it lays out the
 * two views, and only then can placeCheckboxes read where the lines are.
 */
#include "tests/hunkview/HunkTestSupport.h"

#include "hunkview/EditorHunkView.h"

#include <QPainter>

#include <cstdlib>

Line contextLine(const QString& text, int oldNumber, int newNumber)
{
    Line line;
    line.text = text;
    line.oldNumber = oldNumber;
    line.newNumber = newNumber;
    return line;
}

namespace {

// An added line is numbered on the new side, a deleted one on the old side. With number 13 and
// staged set, an added line gets 13 both as its new number and as its projected working directory
// number; a staged deletion gets no projected number.
Line changedLine(const QString& text, Change change, int number, bool staged)
{
    Line line;
    line.text = text;
    line.change = change;
    line.staged = staged;
    (change == Change::added ? line.newNumber : line.oldNumber) = number;
    if (staged && change == Change::added)
        line.projectedWorkdirNumber = number;
    return line;
}

}

Line addedLine(const QString& text, int newNumber, bool staged) { return changedLine(text, Change::added, newNumber, staged); }

Line deletedLine(const QString& text, int oldNumber, bool staged) { return changedLine(text, Change::deleted, oldNumber, staged); }

// Takes the staged line by value and stores its own copy of the reverting line, so the caller's
// lines stay unchanged and need not outlive the result.
Line orphanedLine(Line staged, const Line& reverting)
{
    staged.staged = true;
    staged.matchingRevertingWorkdirLine = std::make_shared<const Line>(reverting);
    return staged;
}

HunkTestHost::HunkTestHost(FileDeltaHunk hunk, bool editable, int width, QWidget* parent)
    : QWidget(parent)
    , m_hunk(std::move(hunk))
    , m_editable(editable)
{
    textView = new EditorHunkTextView(this);
    // Installed before the text is set, so that it is in place for the first layout. The fragments
    // get this host as their owner.
    textView->setFragmentFactory([this](int lineIndex, int textOffset, const QString& lineText) {
        return std::make_unique<HunkTextLayoutFragment>(lineIndex, textOffset, lineText, this);
    });
    textView->setString(m_hunk.hunk().text());
    gutterView = new EditorHunkGutterView(this);
    gutterView->setTargetTextView(textView);
    gutterView->setHunk(m_hunk.hunk());
    gutterView->setEditable(editable);
    // The text starts at 9 + 30 + 7 = 46, so a host 420 wide wraps its text at 374. resizeEvent
    // must use the same margins, or the height computed here belongs to another wrapping.
    const int textLeft = 9 + gutterWidth + 7;
    resize(width, 5 + textView->heightForWidth(width - textLeft) + 4);
}

TextRanges HunkTestHost::changedRanges(int lineIndex)
{
    return intraLineChanges.changedRanges(&m_hunk, lineIndex, [this](int line) { return textView->textOffset(line); });
}

void HunkTestHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int textLeft = 9 + gutterWidth + 7;
    const int textHeight = height() - 5 - 4;
    gutterView->setGeometry(9, 5, gutterWidth, textHeight);
    textView->setGeometry(textLeft, 5, width() - textLeft, textHeight);
}

void HunkTestHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.fillRect(QRect(0, 0, width(), 1), QColor(0, 0, 0, 25));
}

void HunkTestHost::placeCheckboxes()
{
    // Removing the old checkboxes first lets a test call this again; a read-only host ends up with
    // none.
    for (auto* checkbox : checkboxes)
        delete checkbox;
    checkboxes.clear();
    if (!m_editable)
        return;
    const FileDeltaHunk& hunk = m_hunk.hunk();
    for (int group = 0; group < int(hunk.lineGroups.size()); ++group) {
        if (!EditorHunkView::isChangeGroup(hunk, group))
            continue;
        const auto lines = hunk.lineIndices({group, group});
        const auto first = textView->lineInfo(lines.first, false), last = textView->lineInfo(lines.last, false);
        if (!first || !last)
            continue;
        // Line rectangles are in the text view's coordinates, the checkboxes in the host's. Lines
        // at 40 to 60 and 60 to 80 unite to 40 to 80, and the view's top of 5 moves that to 45 to
        // 85.
        const QRectF place = first->approximateRect.united(last->approximateRect).translated(textView->pos());
        auto* checkbox = new GutterCheckbox(this);
        checkbox->setGeometry(QRectF(4.0, place.top(), textView->x() - 4.0, place.height()).toRect());
        EditorHunkView::updateCheckbox(*checkbox, hunk, group);
        checkbox->show();
        checkboxes.push_back(checkbox);
    }
    // The numbers are drawn over the checkboxes.
    gutterView->raise();
}

QImage HunkTestHost::image() { return grab().toImage().convertToFormat(QImage::Format_ARGB32); }

bool containsColor(const QImage& image, const QRect& area, const QColor& color, int tolerance)
{
    // Clipping allows areas that reach beyond the image. If nothing is left, the loops do not run
    // and the answer is false.
    const QRect bounded = area.intersected(image.rect());
    for (int y = bounded.top(); y <= bounded.bottom(); ++y)
        for (int x = bounded.left(); x <= bounded.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance
                && std::abs(pixel.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

int differingPixels(const QImage& a, const QImage& b, const QRect& area, int tolerance)
{
    int count = 0;
    // An area outside either image counts as 0 differences, so a test that expects 0 should make
    // sure its area is not empty.
    const QRect bounded = area.intersected(a.rect()).intersected(b.rect());
    for (int y = bounded.top(); y <= bounded.bottom(); ++y)
        for (int x = bounded.left(); x <= bounded.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            count += std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance
                || std::abs(p.blue() - q.blue()) > tolerance;
        }
    return count;
}
