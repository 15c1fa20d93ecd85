#pragma once

#include <QCheckBox>

/// A checkbox that draws a high-contrast box over its own when it is checked (or mixed) on a background where the
/// standard box would lack contrast: an emphasized (selected-row) background or the dark appearance.
class ContrastingCheckbox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(bool emphasizedBackground READ hasEmphasizedBackground WRITE setEmphasizedBackground)
public:
    explicit ContrastingCheckbox(QWidget* parent = nullptr);
    explicit ContrastingCheckbox(const QString& text, QWidget* parent = nullptr);

    /// Whether the checkbox sits on an emphasized background (a selected row), set by its owner.
    bool hasEmphasizedBackground() const { return m_emphasizedBackground; }
    void setEmphasizedBackground(bool emphasized);

    /// Whether the next paint draws the overlay.
    bool drawsOverlay() const;

    /// Whether the application has the image "ContrastingCheckboxOverlay"; looked up once.
    static bool overlayImageExists();
    /// The overlay for a state: "ContrastingCheckboxOverlay", or its mixed variant for the mixed state.
    static QImage overlayImage(Qt::CheckState state, QSize size, qreal devicePixelRatio = 1.0);
    /// Where the box is drawn, in the checkbox's coordinates.
    QRect indicatorRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_emphasizedBackground = false;
};
