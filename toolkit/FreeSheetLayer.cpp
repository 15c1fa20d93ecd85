/*
 * Draws a sheet as three layers that share one frame, one corner radius and one set of rounded
 * corners. make prepares colours and corners, but the sheet has no area until the host calls
 * setFrame, which also places the hairline and rim. After that the host calls paint, and a palette
 * change updates the background by itself.
 */
#include "toolkit/FreeSheetLayer.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

namespace {

QColor textBackgroundColor(const QWidget& host)
{
    // Read from the active group whatever the window's state, so the sheet keeps its colour when
    // the window loses focus.
    return host.palette().color(QPalette::Active, QPalette::Base);
}

int cornerMaskFor(SequenceBoundaries abuttingEdges)
{
    // A square edge is the one that abuts; the other edge keeps its two rounded corners.
    if (abuttingEdges.contains(SequenceBoundaries::all))
        return 0;
    if (abuttingEdges.contains(SequenceBoundaries::start))
        return PaintedLayer::bottomLeftCorner | PaintedLayer::bottomRightCorner;
    if (abuttingEdges.contains(SequenceBoundaries::end))
        return PaintedLayer::topLeftCorner | PaintedLayer::topRightCorner;
    return PaintedLayer::allCorners;
}

} // namespace

FreeSheetLayer::FreeSheetLayer(QObject* parent)
    : QObject(parent)
    , rimHighlightLayer(BorderLayer::make({}, QColor::fromRgbF(1, 1, 1, 0.13f), 1.0))
{
}

FreeSheetLayer* FreeSheetLayer::make(SequenceBoundaries abuttingEdges, QWidget* host)
{
    Q_ASSERT(host);
    auto* sheet = new FreeSheetLayer(host);
    sheet->m_host = host;
    // The host hears of every palette change, the application's included; the filter ends with the sheet.
    host->installEventFilter(sheet);
    sheet->m_sheet.backgroundColor = textBackgroundColor(*host);
    sheet->hairlineShadowLayer.borderWidth = 0.5;
    sheet->hairlineShadowLayer.borderColor = QColor::fromRgbF(0, 0, 0, 0.16f);
    sheet->abuttingEdges = abuttingEdges;
    sheet->applyAbuttingEdges();
    return sheet;
}

void FreeSheetLayer::applyAbuttingEdges()
{
    const int mask = cornerMaskFor(abuttingEdges);
    // The hairline and rim take the sheet's corners too, or their lines would leave its outline.
    for (PaintedLayer* layer : { &m_sheet, &hairlineShadowLayer, &rimHighlightLayer.actualBorderLayer }) {
        layer->maskedCorners = mask;
        layer->cornerRadius = cornerRadius;
    }
    // Only edges that do not abut get a rim: a sheet abutting at its start keeps the one at its
    // end.
    rimHighlightLayer.verticalEdgesWithBorders = abuttingEdges.complement();
    rimHighlightLayer.layoutSublayers();
}

void FreeSheetLayer::setFrame(const QRectF& frame)
{
    m_sheet.frame = frame;
    layoutSublayers();
}

void FreeSheetLayer::layoutSublayers()
{
    const qreal grow = hairlineShadowThickness;
    // With 0.5, a frame of 100 by 40 gives a hairline frame of 101 by 41.
    hairlineShadowLayer.frame = m_sheet.frame.adjusted(-grow, -grow, grow, grow);
    rimHighlightLayer.setBounds(m_sheet.frame);
}

void FreeSheetLayer::paint(QPainter& painter) const
{
    // The filled sheet goes first; painted later, it would cover the lines.
    m_sheet.paint(painter);
    hairlineShadowLayer.paint(painter);
    rimHighlightLayer.paint(painter);
}

bool FreeSheetLayer::eventFilter(QObject* watched, QEvent* event)
{
    // The host's palette is already resolved when it hears of the change.
    if (watched == m_host && event->type() == QEvent::PaletteChange)
        updateBackgroundColor();
    return QObject::eventFilter(watched, event);
}

void FreeSheetLayer::updateBackgroundColor()
{
    const QColor color = textBackgroundColor(*m_host);
    // An unchanged colour needs no repaint of the host.
    if (color == m_sheet.backgroundColor)
        return;
    m_sheet.backgroundColor = color;
    m_host->update();
}
