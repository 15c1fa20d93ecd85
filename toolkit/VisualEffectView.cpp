/*
 * Fills the widget with one flat palette colour chosen by its material. The colour is looked up
 * again at each paint and not stored, so a new palette needs no handling here.
 */
#include "toolkit/VisualEffectView.h"

#include <QPainter>

VisualEffectView::VisualEffectView(QWidget* parent)
    : QWidget(parent)
{
}

void VisualEffectView::setMaterial(VisualEffectMaterial material)
{
    m_material = material;
    update();
}

QColor VisualEffectView::color(VisualEffectMaterial material, const QPalette& palette)
{
    switch (material) {
    case VisualEffectMaterial::selection: return palette.color(QPalette::Highlight);
    case VisualEffectMaterial::menu:
    case VisualEffectMaterial::popover:
    case VisualEffectMaterial::contentBackground: return palette.color(QPalette::Base);
    case VisualEffectMaterial::toolTip: return palette.color(QPalette::ToolTipBase);
    // A factor of 106 divides the colour's HSV value by 1.06, so 240 becomes about 226 and the
    // sidebar stands out slightly from the window.
    case VisualEffectMaterial::sidebar: return palette.color(QPalette::Window).darker(106);
    case VisualEffectMaterial::headerView: return palette.color(QPalette::Button);
    case VisualEffectMaterial::hudWindow: return palette.color(QPalette::Dark);
    case VisualEffectMaterial::fullScreenUI: return palette.color(QPalette::Shadow);
    case VisualEffectMaterial::underWindowBackground:
    case VisualEffectMaterial::underPageBackground: return palette.color(QPalette::Mid);
    case VisualEffectMaterial::titlebar:
    case VisualEffectMaterial::sheet:
    // These share the plain window colour below, as does a number that matches no enumerator. With
    // no default label, compilers can warn about a material left out.
    case VisualEffectMaterial::windowBackground: break;
    }
    return palette.color(QPalette::Window);
}

void VisualEffectView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), color(m_material, palette()));
}
