#pragma once

#include <QColor>
#include <QPushButton>

#include <variant>

class QPainter;

/// A button whose whole rendering is tinted with one colour by a monochrome filter, by default the accent colour,
/// and which re-tints itself when the palette (and with it the accent colour) changes.
class TintedButton : public QPushButton {
    Q_OBJECT
public:
    struct Custom {
        QColor color;
    };
    struct ControlAccentColor {};
    using Tint = std::variant<Custom, ControlAccentColor>;

    static constexpr double tintIntensity = 0.65;

    explicit TintedButton(QWidget* parent = nullptr);

    const Tint& tint() const { return m_tint; }
    /// Stores the tint and applies it.
    void setTint(Tint tint);

    /// Recomputes the filter colour from the tint; runs again whenever the palette changes.
    virtual void updateTint();
    /// The colour the filter tints with now.
    QColor filterColor() const { return m_filterColor; }

    /// The colour the accent tint resolves to for a palette: the accent (highlight) colour, except that the
    /// style's own default blue gives a lighter cyan blue.
    static QColor accentTintColor(const QPalette& palette, const QPalette& standardPalette);
    /// The monochrome filter: each pixel moves by the intensity towards its luminance in the given colour.
    static void applyMonochromeFilter(QImage& image, const QColor& color, double intensity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    /// Draws the button untinted; the filter applies to whatever this draws.
    virtual void paintUntinted(QPainter& painter);

private:
    Tint m_tint = ControlAccentColor{};
    QColor m_filterColor;
};
