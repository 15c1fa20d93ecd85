#include "toolkit/AutomaticHeightTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QTextDocument>

#include <cmath>
#include <memory>

AutomaticHeightTextField::AutomaticHeightTextField(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QTextEdit::textChanged, this, &AutomaticHeightTextField::textDidChange);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &AutomaticHeightTextField::layoutDidChangeSize);
}

int AutomaticHeightTextField::measureHeight(int fieldWidth, const QString& text) const
{
    // Measured on a copy, so that the width asked about need not be the one the field shows now.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setPlainText(text);
    const int frame = 2 * frameWidth();
    copy->setTextWidth(std::max(0, fieldWidth - frame));
    return int(std::ceil(copy->size().height())) + frame;
}

int AutomaticHeightTextField::intrinsicHeight() const
{
    const QString current = toPlainText();
    if (!m_measurement || m_measurement->width != width() || m_measurement->text != current)
        m_measurement = Measurement{width(), current, measureHeight(width(), current)};
    return m_measurement->height;
}

QSize AutomaticHeightTextField::sizeHint() const
{
    return {QTextEdit::sizeHint().width(), intrinsicHeight()};
}

QSize AutomaticHeightTextField::minimumSizeHint() const
{
    return {QTextEdit::minimumSizeHint().width(), intrinsicHeight()};
}

void AutomaticHeightTextField::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (event->oldSize().width() == event->size().width())
        return;
    const int previousHeight = m_measurement ? m_measurement->height : -1;
    // A new width that needs the same height leaves the layout alone.
    if (intrinsicHeight() != previousHeight)
        updateGeometry();
}

void AutomaticHeightTextField::textDidChange()
{
    if (m_measurement && m_measurement->text == toPlainText())
        return;
    const int previousHeight = m_measurement ? m_measurement->height : -1;
    if (intrinsicHeight() != previousHeight)
        updateGeometry();
}

void AutomaticHeightTextField::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // A style may change the frame without changing the text's layout.
    if (event->type() == QEvent::StyleChange)
        invalidateCachedIntrinsicSize();
}

void AutomaticHeightTextField::layoutDidChangeSize()
{
    // A new width or text is measured on its own; any other change of the laid-out size comes from a font, a
    // style sheet or a format, which the measurement's key does not hold.
    if (m_measurement && m_measurement->width == width() && m_measurement->text == toPlainText())
        invalidateCachedIntrinsicSize();
}

void AutomaticHeightTextField::invalidateCachedIntrinsicSize()
{
    if (!m_measurement)
        return;
    const int previousHeight = m_measurement->height;
    m_measurement.reset();
    if (intrinsicHeight() != previousHeight)
        updateGeometry();
}

void AutomaticHeightTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit returnPressed();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void AutomaticHeightTextField::insertFromMimeData(const QMimeData* source)
{
    // Pasted line breaks become spaces: the field holds one paragraph that wraps.
    QString text = source->text();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    insertPlainText(text);
}
