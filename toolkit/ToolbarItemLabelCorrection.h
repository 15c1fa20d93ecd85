#pragma once

#include "toolkit/PopUpButton.h"
#include "toolkit/SegmentedControl.h"

class QToolBar;
class QWidget;

// Toolbar controls that keep their full size and show no item label, even when the toolbar shows text under
// its icons. Qt already gives a widget in a toolbar no label of its own and centres it in the row; what is
// left to correct here is that tool buttons inside such a control may show their text, that the taller row
// of an icon-and-text toolbar may stretch the control, and that the control keeps the large size.

/// Marks a toolbar control whose item label is always hidden.
class ForceToolbarItemLabelHidden {
public:
    virtual ~ForceToolbarItemLabelHidden() = default;
};

/// The desktop's control sizes; toolbar controls use the large one.
enum class ControlSize { regular = 0, small = 1, mini = 2, large = 3 };

/// Height of a large control, in device-independent pixels.
inline constexpr int largeControlHeight = 28;

/// Corrects one control for the toolbar it is in (its own, else its window's, else its parent window's):
/// in a toolbar with text under icons its tool buttons show icons only and it keeps its own height; in any other
/// toolbar style it is as it was made. Without a toolbar nothing changes.
void hideToolbarItemLabel(QWidget* control);

/// Keeps the controls of a toolbar that carry the marker corrected now and whenever its style changes.
void installToolbarItemLabelCorrection(QToolBar* toolbar);

/// Keeps every toolbar of the program corrected from now on: each gets the correction when it is first shown.
/// Called once at launch; later calls change nothing.
void installToolbarItemViewerFix();

/// A pop-up button that stays large whatever size is asked for.
class AlwaysLargePopupButton : public PopUpButton, public ForceToolbarItemLabelHidden {
    Q_OBJECT
public:
    explicit AlwaysLargePopupButton(QWidget* parent = nullptr);

    ControlSize controlSize() const { return m_controlSize; }
    /// Any size asked for gives the large size.
    void setControlSize(ControlSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    ControlSize m_controlSize = ControlSize::regular;
};

/// A segmented control that stays large whatever size is asked for.
class AlwaysLargeSegmentedControl : public SegmentedControl, public ForceToolbarItemLabelHidden {
    Q_OBJECT
public:
    explicit AlwaysLargeSegmentedControl(QWidget* parent = nullptr);

    ControlSize controlSize() const { return m_controlSize; }
    /// Any size asked for gives the large size.
    void setControlSize(ControlSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    ControlSize m_controlSize = ControlSize::regular;
};
