#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

/// What the timeline's three cells share: the separator under the row, which the table side hides around the
/// junction row, and the drawing of their texts, chips and symbols. The cells are values drawn by the table's
/// delegate, so that a long history costs no widget per row.
class QuilvoTableCellView {
public:
    /// Whether the row's separator is suppressed, as last set by the table side.
    bool isSeparatorHidden = false;

    static constexpr int horizontalInset = 12;

    /// The text colours of a cell: the label colour, or the tertiary one of commits not applied yet.
    enum class TextColor { label, tertiaryLabel };

    /// The separator line at the bottom of the row, unless it is hidden.
    void paintSeparator(QPainter& painter, const QRect& rect, const QPalette& palette) const;

    /// A symbol of the timeline ("pause.circle.fill", "checkmark.circle.fill", "MicroBreakpoint", "folder", ...)
    /// drawn at a square size in the tint; a null pixmap for a name it has no symbol of.
    static QPixmap symbol(const QString& name, int size, const QColor& tint, qreal devicePixelRatio);
    static bool hasSymbol(const QString& name);

protected:
    static QColor textColor(TextColor color, const QPalette& palette, bool selected);
    static QColor secondaryTextColor(const QPalette& palette, bool selected);
    static QFont smallFont(const QFont& font);
    static QFont weighted(QFont font, QFont::Weight weight);
    /// A small rounded label with the text, ending at `right`; answers its left edge.
    static int paintChip(QPainter& painter, const QString& text, int right, int centerY, const QColor& fill,
                         const QColor& textColor);
    /// Draws the symbol centred in the rectangle.
    static void paintSymbol(QPainter& painter, const QString& name, const QRect& rect, int size, const QColor& tint,
                            qreal opacity = 1.0);
};
