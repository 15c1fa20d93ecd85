#pragma once

#include <QCheckBox>

/// A checkbox that draws a high-contrast mark over itself when it is checked on a background where the standard
/// mark would lack contrast: an emphasized (selected-row) background or the dark appearance.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_emphasizedBackground = false;
};
