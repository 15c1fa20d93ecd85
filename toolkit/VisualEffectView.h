#pragma once

#include <QWidget>

/// The desktop's background materials, numbered as the platform numbers them.
enum class VisualEffectMaterial {
    titlebar = 3,
    selection = 4,
    menu = 5,
    popover = 6,
    sidebar = 7,
    headerView = 10,
    sheet = 11,
    windowBackground = 12,
    hudWindow = 13,
    fullScreenUI = 15,
    toolTip = 17,
    contentBackground = 18,
    underWindowBackground = 21,
    underPageBackground = 22,
};

/// A background that fills itself with the colour of a material, taken from the palette so that it follows
/// light and dark appearances.
class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    explicit VisualEffectView(QWidget* parent = nullptr);

    VisualEffectMaterial material() const { return m_material; }
    void setMaterial(VisualEffectMaterial material);

    /// The colour a material is drawn with in the palette.
    static QColor color(VisualEffectMaterial material, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VisualEffectMaterial m_material = VisualEffectMaterial::sidebar;
};
