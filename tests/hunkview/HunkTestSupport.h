#pragma once

#include "hunkview/EditorHunkGutterView.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/GutterCheckbox.h"
#include "hunkview/HunkTextLayoutFragment.h"
#include "hunkview/IntraLineChanges.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Line = FileDeltaHunk::Line;
using Change = FileDeltaHunk::Line::Change;

Line contextLine(const QString& text, int oldNumber, int newNumber);
Line addedLine(const QString& text, int newNumber, bool staged = false);
Line deletedLine(const QString& text, int oldNumber, bool staged = false);
/// A staged line whose change the working directory reverts.
Line orphanedLine(Line staged, const Line& reverting);

/// Names the cases of a table by their `name` field.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

/// One hunk drawn as the hunk view draws it: the sheet, the gutter, the text with diff fragments and a checkbox
/// beside each change group when editable. Geometry is placed by hand; the hunk view proper does the same with
/// constraints and lazily.
class HunkTestHost : public QWidget, public HunkTextLayoutFragment::Owner {
public:
    static constexpr int gutterWidth = 30;

    HunkTestHost(FileDeltaHunk hunk, bool editable, int width = 420, QWidget* parent = nullptr);

    const IndexedHunk* hunk() const override { return &m_hunk; }
    bool editable() const override { return m_editable; }
    TextRanges changedRanges(int lineIndex) override;

    /// Places the group checkboxes from the text view's line information; needs the host shown.
    void placeCheckboxes();
    /// The widget as drawn, sheet included.
    QImage image();

    EditorHunkTextView* textView;
    EditorHunkGutterView* gutterView;
    std::vector<GutterCheckbox*> checkboxes;
    IntraLineChanges intraLineChanges;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IndexedHunk m_hunk;
    bool m_editable;
};

/// The pixels of a rectangle in which two images differ by more than the tolerance in any channel.
int differingPixels(const QImage& a, const QImage& b, const QRect& area, int tolerance = 2);

/// Whether an image has a pixel of this colour (within a small tolerance) inside a rectangle.
bool containsColor(const QImage& image, const QRect& area, const QColor& color, int tolerance = 3);
