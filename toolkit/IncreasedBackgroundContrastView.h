#pragma once

#include <QColor>
#include <QWidget>

/// A view that only paints a translucent background setting off its content: dark grey in the dark appearance,
/// white in the light one. It sets its own text colour, so that the labels it holds stay readable on whatever
/// background lies behind it.
class IncreasedBackgroundContrastView : public QWidget {
    Q_OBJECT
public:
    explicit IncreasedBackgroundContrastView(QWidget* parent = nullptr);

    /// The background for the application's current appearance.
    static QColor backgroundColor();
    /// The colour that shows through the view: the background of the nearest ancestor that fills its own.
    QColor backgroundBehind() const;
    /// The text colour for content on this view's background: the parent's text colour when it stands out from
    /// the background by 4.5:1, else black or white, whichever stands out more.
    QColor readableTextColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTextColor();
};
