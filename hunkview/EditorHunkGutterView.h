#pragma once

#include "hunkview/IndexedHunk.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class EditorHunkTextView;

/// The strip left of a hunk's text: each line's number in the working directory, right-aligned beside the
/// line's first row, coloured by the line's change and staging. It keeps no layout of its own: it asks the
/// text view where the lines crossing the redrawn area lie.
class EditorHunkGutterView : public QWidget {
    Q_OBJECT
public:
    /// The colours of the numbers, by their role.
    enum class LabelColor { tertiary, primary, secondary, staged };
    struct Label {
        QString text;
        LabelColor color = LabelColor::tertiary;
        /// How far the text moves left of the right edge, in digit widths.
        qreal shiftInDigits = 0;
        friend bool operator==(const Label&, const Label&) = default;
    };
    /// What stands beside a line: its working-directory number, or a dot near the middle of a deleted line's
    /// old number.
    static Label label(const FileDeltaHunk::Line& line, bool editable);
    static QColor color(LabelColor role, const QPalette& palette);

    explicit EditorHunkGutterView(QWidget* parent = nullptr);

    EditorHunkTextView* targetTextView() const { return m_targetTextView; }
    void setTargetTextView(EditorHunkTextView* textView) { m_targetTextView = textView; }
    const FileDeltaHunk* hunk() const { return m_hunk ? &m_hunk->hunk() : nullptr; }
    void setHunk(std::optional<FileDeltaHunk> hunk);
    /// Shows the hunk that its owner indexed already.
    void setIndexedHunk(std::shared_ptr<const IndexedHunk> hunk);
    bool editable() const { return m_editable; }
    /// Redraws: the numbers of staged lines change colour.
    void setEditable(bool editable);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<EditorHunkTextView> m_targetTextView;
    std::shared_ptr<const IndexedHunk> m_hunk;
    bool m_editable = false;
};

void PrintTo(const EditorHunkGutterView::Label& label, std::ostream* os);
