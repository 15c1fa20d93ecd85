#pragma once

#include <QComboBox>

class QKeyEvent;
class QWheelEvent;

/// A button that shows a list of choices when clicked. A closed one changes its value only through a choice from
/// its open list: the up and down arrows open the list, while the other keys that would step or search through the
/// choices, and the wheel, leave it as it is. It takes the keyboard focus from a click or Tab, never from the wheel.
class PopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit PopUpButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
