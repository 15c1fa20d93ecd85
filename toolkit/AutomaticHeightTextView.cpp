#include "toolkit/AutomaticHeightTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>

#include <cmath>

AutomaticHeightTextView::AutomaticHeightTextView(QWidget* parent)
    : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QTextEdit::textChanged, this, &AutomaticHeightTextView::textDidChange);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &AutomaticHeightTextView::layoutDidChangeSize);
}

QSizeF AutomaticHeightTextView::intrinsicContentSize() const
{
    if (!m_cachedIntrinsicSize)
        m_cachedIntrinsicSize = computeIntrinsicSize();
    return m_cachedIntrinsicSize->value;
}

QSize AutomaticHeightTextView::sizeHint() const
{
    const int frame = 2 * frameWidth();
    return {QTextEdit::sizeHint().width(), int(intrinsicContentSize().height()) + frame};
}

QSize AutomaticHeightTextView::minimumSizeHint() const
{
    return {QTextEdit::minimumSizeHint().width(), sizeHint().height()};
}

AutomaticHeightTextView::CachedIntrinsicSize AutomaticHeightTextView::computeIntrinsicSize() const
{
    QTextDocument* textDocument = document();
    const qreal layoutWidth = viewport()->width();
    // The view lays its text out at the viewport's width itself, but only once it has been resized while visible.
    if (textDocument->textWidth() != layoutWidth)
        textDocument->setTextWidth(layoutWidth);
    const QString text = toPlainText();
    qreal bottom = 0;
    if (!text.isEmpty()) {
        // The last block's rectangle ends where the text ends; earlier blocks need no walk.
        bottom = textDocument->documentLayout()->blockBoundingRect(textDocument->lastBlock()).bottom();
    }
    return {QSizeF(-1, std::ceil(bottom)), qreal(width()), text};
}

void AutomaticHeightTextView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (m_cachedIntrinsicSize && m_cachedIntrinsicSize->inputWidth != width())
        invalidateIntrinsicContentSize();
}

void AutomaticHeightTextView::textDidChange()
{
    if (m_cachedIntrinsicSize && m_cachedIntrinsicSize->inputString != toPlainText())
        invalidateIntrinsicContentSize();
}

void AutomaticHeightTextView::layoutDidChangeSize()
{
    // A new width or text drops the cache on its own; any other change of the laid-out size comes from a font,
    // a style sheet, a format or a text option, which the cache's key does not hold.
    if (m_cachedIntrinsicSize && m_cachedIntrinsicSize->inputWidth == width()
        && m_cachedIntrinsicSize->inputString == toPlainText())
        invalidateCachedIntrinsicSize();
}

void AutomaticHeightTextView::invalidateCachedIntrinsicSize()
{
    if (!m_cachedIntrinsicSize)
        return;
    const qreal previousHeight = m_cachedIntrinsicSize->value.height();
    // Dropped before measuring: the measurement lays out, and the layout may report a new size meanwhile.
    m_cachedIntrinsicSize.reset();
    if (std::abs(intrinsicContentSize().height() - previousHeight) > 1e-10)
        updateGeometry();
}

void AutomaticHeightTextView::invalidateIntrinsicContentSize()
{
    m_cachedIntrinsicSize.reset();
    updateGeometry();
}
