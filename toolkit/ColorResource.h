#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

/// A named colour of the application with a light and a dark variant. Each descriptor is made once, on first
/// use, and lives for the whole process; the colour is resolved each time it is asked for, so asking while
/// drawing follows the palette of the moment.
class ColorResource {
public:
    const QString& name() const { return m_name; }
    /// The colour for the application's current palette.
    QColor color() const;
    /// The colour for a widget's palette.
    QColor color(const QPalette& palette) const;
    QColor lightColor() const { return m_light; }
    QColor darkColor() const { return m_dark; }

    static const ColorResource& accentColor();                                      // "AccentColor"
    static const ColorResource& fileDetailsAddedBackgroundColor();                  // "FileDetails/AddedBackgroundColor"
    static const ColorResource& fileDetailsAddedBorderColor();                      // "FileDetails/AddedBorderColor"
    static const ColorResource& fileDetailsAddedOrphanedBackgroundStripesColor();   // "FileDetails/AddedOrphanedBackgroundStripesColor"
    static const ColorResource& fileDetailsDeletedBackgroundColor();                // "FileDetails/DeletedBackgroundColor"
    static const ColorResource& fileDetailsDeletedBorderColor();                    // "FileDetails/DeletedBorderColor"
    static const ColorResource& fileDetailsDeletedOrphanedBackgroundStripesColor(); // "FileDetails/DeletedOrphanedBackgroundStripesColor"
    static const ColorResource& fileDetailsAddedEmptyRangeColor();                  // "FileDetails/AddedEmptyRangeColor"
    static const ColorResource& fileDetailsDeletedEmptyRangeColor();                // "FileDetails/DeletedEmptyRangeColor"
    static const ColorResource& fileDetailsAddedRangeBackgroundColor();             // "FileDetails/AddedRangeBackgroundColor"
    static const ColorResource& fileDetailsDeletedRangeBackgroundColor();           // "FileDetails/DeletedRangeBackgroundColor"
    static const ColorResource& fileDetailsEmptyRangeHighlightColor();              // "FileDetails/EmptyRangeHighlightColor"
    static const ColorResource& fileDetailsGutterCheckboxOffBackgroundColor();      // "FileDetails/GutterCheckboxOffBackgroundColor"
    static const ColorResource& nonVibratingTextRedColor();                         // "NonVibratingTextRedColor"
    static const ColorResource& strongGrayColor();                                  // "StrongGrayColor"
    static const ColorResource& strongYellowGlyphColor();                           // "StrongYellowGlyphColor"

    /// Every named colour, in the order above.
    static QList<const ColorResource*> all();

private:
    ColorResource(QString name, QColor light, QColor dark);

    QString m_name;
    QColor m_light;
    QColor m_dark;
};

class QAbstractButton;

/// Gives a discard button's title the red of "NonVibratingTextRedColor"; disabled, it keeps the style's dimmed
/// text, so that it does not look available.
void setDiscardButtonTitleColor(QAbstractButton& button);
