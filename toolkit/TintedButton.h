#pragma once

#include <QColor>
#include <QPushButton>

#include <variant>

class QPainter;

/// A button whose whole rendering is tinted with one colour by a monochrome filter, by default the accent colour,
/// and which re-tints itself when the palette (and with it the accent colour) changes. A tint too dark for the
/// title to read is lightened.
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
    /// The tint, lightened towards white as far as the tinted title needs to stand out from the tinted face by
    /// `minimumTitleContrast`; unchanged when it already does.
    static QColor readableTintColor(const QColor& tint, const QColor& title, const QColor& face);
    static constexpr double minimumTitleContrast = 4.5;
    /// The monochrome filter: each pixel moves by the intensity towards its luminance in the given colour.
    static void applyMonochromeFilter(QImage& image, const QColor& color, double intensity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    /// Draws the button untinted; the filter applies to whatever this draws.
    virtual void paintUntinted(QPainter& painter);

private:
    static QColor filtered(const QColor& color, const QColor& tint);
    /// The face's colour as the style draws it, which need not be the palette's button colour.
    QColor drawnFaceColor() const;

    Tint m_tint = ControlAccentColor{};
    QColor m_filterColor;
};
