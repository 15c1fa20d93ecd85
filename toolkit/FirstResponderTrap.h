#pragma once

#include <QWidget>

#include <functional>

/// An empty view that takes the keyboard focus only to tell its owner that the focus reached it; the owner then
/// passes the focus on (the commit editor's metadata pane to its title field).
class FirstResponderTrap : public QWidget {
    Q_OBJECT
public:
    explicit FirstResponderTrap(QWidget* parent = nullptr);

    /// Called each time the trap takes the focus; without it the trap simply keeps the focus.
    std::function<void(FirstResponderTrap&)> onTrapDidBecomeFirstResponder;

    QSize sizeHint() const override { return {0, 0}; }

protected:
    void focusInEvent(QFocusEvent* event) override;
};
