#pragma once

#include "toolkit/TintedButton.h"

/// A tinted button used as a small count badge: drawn, but never part of interaction. Clicks go to the views
/// below it, it never takes the focus, and all digits of its title have one width.
class BadgeView : public TintedButton {
    Q_OBJECT
public:
    explicit BadgeView(QWidget* parent = nullptr);

    /// The platform button's size for the title with every digit as wide as the widest, plus 10 in width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintUntinted(QPainter& painter) override;
};
