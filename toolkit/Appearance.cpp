#include "toolkit/Appearance.h"

#include <QGuiApplication>

bool isDarkAppearance(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

bool isDarkAppearance()
{
    return isDarkAppearance(QGuiApplication::palette());
}
