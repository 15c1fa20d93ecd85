#pragma once

#include <QWidget>

/// A window without a title bar that still takes the keyboard and closes on the Close command: the welcome
/// window's. Counted as a user window although it has no close button.
class ClosableKeyAbleWindow : public QWidget {
    Q_OBJECT
public:
    explicit ClosableKeyAbleWindow(QWidget* parent = nullptr);

    /// Closes the window, whatever asked.
    void performClose();
};
