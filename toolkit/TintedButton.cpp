#include "toolkit/TintedButton.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

bool sameComponents(const QColor& first, const QColor& second)
{
    return first.toRgb().rgba64() == second.toRgb().rgba64();
}

}  // namespace

TintedButton::TintedButton(QWidget* parent)
    : QPushButton(parent)
{
    updateTint();
}

void TintedButton::setTint(Tint tint)
{
    m_tint = std::move(tint);
    updateTint();
}

QColor TintedButton::accentTintColor(const QPalette& palette, const QPalette& standardPalette)
{
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (sameComponents(accent, standardPalette.color(QPalette::Active, QPalette::Highlight)))
        return QColor::fromRgbF(0.0f, 0.76f, 1.0f, 1.0f);
    return accent;
}

void TintedButton::updateTint()
{
    if (const auto* custom = std::get_if<Custom>(&m_tint))
        m_filterColor = custom->color;
    else
        m_filterColor = accentTintColor(palette(), style()->standardPalette());
    update();
}

void TintedButton::applyMonochromeFilter(QImage& image, const QColor& color, double intensity)
{
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    const double red = color.redF(), green = color.greenF(), blue = color.blueF();
    const double keep = 1.0 - intensity;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            // Premultiplied channels stay premultiplied: the luminance of premultiplied colour is premultiplied too.
            const double luminance = 0.2125 * qRed(pixel) + 0.7154 * qGreen(pixel) + 0.0721 * qBlue(pixel);
            const auto mix = [&](int channel, double tint) {
                return qBound(0, qRound(keep * channel + intensity * luminance * tint), alpha);
            };
            line[x] = qRgba(mix(qRed(pixel), red), mix(qGreen(pixel), green), mix(qBlue(pixel), blue), alpha);
        }
    }
}

void TintedButton::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintUntinted(painter);
    }
    applyMonochromeFilter(image, m_filterColor, tintIntensity);
    QPainter(this).drawImage(0, 0, image);
}

void TintedButton::paintUntinted(QPainter& painter)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}

void TintedButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::StyleChange)
        updateTint();
}
