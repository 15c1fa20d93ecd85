/*
 * Lets the style draw the button into an offscreen image, recolours that image pixel by pixel and
 * copies it to the widget. The filter colour is worked out ahead of painting by updateTint() and
 * kept in m_filterColor, which paintEvent() only reads, so whatever affects the colour has to end
 * in updateTint(). Its readability test sends the title and face colours through the same filter
 * at the same intensity as painting, so the contrast it measures belongs to the filtered colours.
 */
#include "toolkit/TintedButton.h"

#include "toolkit/Appearance.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// QColor's == also compares the colour model, so an HSV and an RGB colour that look alike would
// differ. Converting both to RGB leaves only the channels and alpha to compare.
bool sameComponents(const QColor& first, const QColor& second)
{
    return first.toRgb().rgba64() == second.toRgb().rgba64();
}

}  // namespace

TintedButton::TintedButton(QWidget* parent)
    : QPushButton(parent)
{
    // During construction this virtual call reaches this class's own version, not a subclass's
    // override.
    updateTint();
}

void TintedButton::setTint(Tint tint)
{
    m_tint = std::move(tint);
    updateTint();
}

QColor TintedButton::accentTintColor(const QPalette& palette, const QPalette& standardPalette)
{
    // The Active group is read whatever state the window is in, so the tint does not change when
    // the window loses focus.
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (sameComponents(accent, standardPalette.color(QPalette::Active, QPalette::Highlight)))
        return QColor::fromRgbF(0.0f, 0.76f, 1.0f, 1.0f);
    return accent;
}

void TintedButton::updateTint()
{
    const QColor tint = std::holds_alternative<Custom>(m_tint) ? std::get<Custom>(m_tint).color
                                                                : accentTintColor(palette(), style()->standardPalette());
    // The face is measured anew each time, because a new style or palette can change it without
    // any change of tint.
    m_filterColor = readableTintColor(tint, palette().color(QPalette::Active, QPalette::ButtonText), drawnFaceColor());
    update();
}

QColor TintedButton::filtered(const QColor& color, const QColor& tint)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(color);
    applyMonochromeFilter(pixel, tint, tintIntensity);
    return QColor::fromRgba(pixel.pixel(0, 0));
}

// Has the style draw only the bevel, at rest and without text or icon, and reads the pixel in the
// middle, at (24, 16).
QColor TintedButton::drawnFaceColor() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // Without this, a palette change while the button is hovered, pressed or checked would measure
    // that passing face and keep its tint afterwards.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On);
    // A fixed size makes the result independent of the widget's own, which no layout has set yet
    // when the constructor asks.
    const QSize sample(48, 32);
    option.rect = QRect(QPoint(0, 0), sample);
    QImage image(sample, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    const QColor centre = image.pixelColor(sample.width() / 2, sample.height() / 2);
    // A style that draws no face leaves the window showing.
    return centre.alpha() == 0 ? palette().color(QPalette::Active, QPalette::Window) : centre;
}

QColor TintedButton::readableTintColor(const QColor& tint, const QColor& title, const QColor& face)
{
    // The filter scales the title and the face alike, so a dark tint pulls both towards black and the title's
    // contrast falls; a tint nearer white keeps more of it. Lighten only as far as needed, in tenths. The face is
    // a gradient measured at one point, so the search keeps a margin.
    constexpr double gradientMargin = 0.5;
    const QColor opaqueTint = tint.toRgb();
    // Each step moves every channel a further tenth of its way to white: at 3 tenths, 0.2 becomes
    // 0.2 + 0.8 * 0.3 = 0.44. The first candidate that passes wins, so the tint stays as close as
    // possible to the one asked for.
    for (int tenths = 0; tenths < 10; ++tenths) {
        const float towardsWhite = float(tenths) / 10;
        const auto lift = [towardsWhite](float channel) { return channel + (1 - channel) * towardsWhite; };
        const QColor candidate = QColor::fromRgbF(lift(opaqueTint.redF()), lift(opaqueTint.greenF()),
                                                  lift(opaqueTint.blueF()), opaqueTint.alphaF());
        // The ratio has to reach 4.5 + 0.5 = 5. At step 0 the caller's own colour is returned, not
        // its RGB conversion.
        if (contrastRatio(filtered(title, candidate), filtered(face, candidate)) >= minimumTitleContrast + gradientMargin)
            return tenths == 0 ? tint : candidate;
    }
    // Even nine tenths was not enough. White is the last resort and is returned without a contrast
    // test.
    return QColor(Qt::white);
}

void TintedButton::applyMonochromeFilter(QImage& image, const QColor& color, double intensity)
{
    // The loop reads each line as 32-bit pixels and bounds channels by alpha, so another format
    // would give wrong colours or overrun the line.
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
                // In premultiplied form no channel may exceed its alpha, hence that upper bound
                // instead of 255.
                return qBound(0, qRound(keep * channel + intensity * luminance * tint), alpha);
            };
            line[x] = qRgba(mix(qRed(pixel), red), mix(qGreen(pixel), green), mix(qBlue(pixel), blue), alpha);
        }
    }
}

void TintedButton::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels while the painter keeps logical coordinates: at ratio 2,
    // a 100 by 30 button gets a 200 by 60 image.
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the filter accesses the pixels directly.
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
