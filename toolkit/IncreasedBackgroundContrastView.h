#pragma once

#include <QColor>
#include <QWidget>

/// A view that only paints a translucent background setting off its content: dark grey in the dark appearance,
/// white in the light one.
class IncreasedBackgroundContrastView : public QWidget {
    Q_OBJECT
public:
    explicit IncreasedBackgroundContrastView(QWidget* parent = nullptr);

    /// The background for the application's current appearance.
    static QColor backgroundColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};
