#pragma once

#include "toolkit/BorderLayer.h"
#include "toolkit/PaintedLayer.h"
#include "toolkit/SequenceBoundaries.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

/// The rounded sheet under a file header or a hunk: the text background colour, a dark hairline around it
/// and a faint light rim inside it. Where the next sheet of a run abuts, the corners are square and the rim's
/// line lies outside the sheet. The host widget owns the sheet, sets its frame and paints it in its paint event.
class FreeSheetLayer : public QObject {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 5;

    /// A ready sheet owned by `host`, its background following the host's palette (the application's, unless
    /// the host has its own) for as long as it lives, repainting the host without a new layout.
    static FreeSheetLayer* make(SequenceBoundaries abuttingEdges, QWidget* host);

    explicit FreeSheetLayer(QObject* parent = nullptr);

    /// Edges at which the next sheet of the run touches this one; call applyAbuttingEdges() after a change.
    SequenceBoundaries abuttingEdges;
    PaintedLayer hairlineShadowLayer;
    BorderLayer rimHighlightLayer;
    qreal hairlineShadowThickness = 0.5;

    void applyAbuttingEdges();

    /// The sheet's rectangle in its host's coordinates; lays out the hairline and the rim at once.
    QRectF frame() const { return m_sheet.frame; }
    void setFrame(const QRectF& frame);
    void layoutSublayers();

    QColor backgroundColor() const { return m_sheet.backgroundColor; }
    int maskedCorners() const { return m_sheet.maskedCorners; }

    /// The hairline extends half a point past the frame; hosts leave room for it.
    void paint(QPainter& painter) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateBackgroundColor();

    PaintedLayer m_sheet;
    QPointer<QWidget> m_host;
};
