/*
 * Checks that controls with a marker base class show only the icon, at a fixed height policy,
 * while their toolbar shows text under icons, and keep their own look in other styles. The
 * correction is used in two ways: applied once to a given control, or installed on a toolbar so
 * that it follows later style changes. The last test covers controls that stay large whatever size
 * is asked for.
 */
#include "toolkit/ToolbarItemLabelCorrection.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

namespace {

// A toolbar control whose inner button would show its text beside the icon.
class MarkedControl : public QWidget, public ForceToolbarItemLabelHidden {
public:
    explicit MarkedControl(QWidget* parent = nullptr)
        : QWidget(parent)
        , button(new QToolButton(this))
    {
        button->setText("Pull");
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Gives a known starting point, against which the correction's change of the vertical
        // policy to `Fixed` can be seen.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QToolButton* button;
};

struct StyleCase {
    const char* name;
    Qt::ToolButtonStyle toolbarStyle;
    bool corrected;
};

void PrintTo(const StyleCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class ToolbarItemLabelCorrection : public testing::TestWithParam<StyleCase> { };

TEST_P(ToolbarItemLabelCorrection, HidesLabelsOnlyWhenTheToolbarShowsTextUnderIcons)
{
    QMainWindow window;
    QToolBar* toolbar = window.addToolBar("Main");
    toolbar->setToolButtonStyle(GetParam().toolbarStyle);
    // Made without a parent, because `addWidget` hands it to the toolbar, which then owns it.
    auto* inToolbar = new MarkedControl;
    toolbar->addWidget(inToolbar);
    // A sheet without a toolbar of its own follows its parent window's.
    QDialog sheet(&window);
    // The sheet is declared after its parent window and so is destroyed first; in the other order
    // the window would try to delete an object on the stack.
    auto* inSheet = new MarkedControl(&sheet);

    for (MarkedControl* control : {inToolbar, inSheet}) {
        hideToolbarItemLabel(control);
        EXPECT_EQ(control->button->toolButtonStyle(),
                  GetParam().corrected ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        EXPECT_EQ(control->sizePolicy().verticalPolicy(),
                  GetParam().corrected ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    }
}

// In an icon-only toolbar the inner button still keeps its text beside the icon: the correction
// steps in for one style and does not copy the toolbar's style to the control.
INSTANTIATE_TEST_SUITE_P(
    Styles, ToolbarItemLabelCorrection,
    testing::Values(StyleCase{"IconAndLabel", Qt::ToolButtonTextUnderIcon, true},
                    StyleCase{"IconOnly", Qt::ToolButtonIconOnly, false},
                    StyleCase{"LabelOnly", Qt::ToolButtonTextOnly, false}),
    [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

TEST(ToolbarItemLabelCorrectionTest, FollowsTheToolbarWhenItsStyleChanges)
{
    QMainWindow window;
    QToolBar* toolbar = window.addToolBar("Main");
    auto* marked = new MarkedControl;
    auto* unmarked = new QToolButton;
    // The same starting style as the marked control's button, so only the marker can explain a
    // later difference.
    unmarked->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addWidget(marked);
    toolbar->addWidget(unmarked);
    installToolbarItemLabelCorrection(toolbar);
    // A toolbar starts out with icons only, so installing the correction changes nothing yet.
    EXPECT_EQ(marked->button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // No event loop runs between this change and the checks, so the correction must happen within
    // the call.
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(marked->button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(unmarked->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << "only marked controls are corrected";

    // Going back needs the style and size policy from before the correction, because the toolbar's
    // new style does not tell what they were.
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    EXPECT_EQ(marked->button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << "back as it was made";
    EXPECT_EQ(marked->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}

TEST(ToolbarItemLabelCorrectionTest, WithoutAToolbarNothingChanges)
{
    // This control has no parent and no toolbar, so there is no style to follow and it must be
    // left as it is.
    MarkedControl control;
    hideToolbarItemLabel(&control);
    EXPECT_EQ(control.button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

TEST(ToolbarItemLabelCorrectionTest, AlwaysLargeControlsStayLarge)
{
    QMainWindow window;
    QToolBar* toolbar = window.addToolBar("Main");
    auto* popup = new AlwaysLargePopupButton;
    popup->addItem("main");
    // A smaller size is requested before the control joins the toolbar, so the checks show that
    // the request has no effect.
    popup->setControlSize(ControlSize::small);
    auto* segmented = new AlwaysLargeSegmentedControl;
    segmented->setSegmentCount(2);
    segmented->setControlSize(ControlSize::mini);
    toolbar->addWidget(popup);
    toolbar->addWidget(segmented);
    window.show();

    EXPECT_EQ(popup->controlSize(), ControlSize::large);
    EXPECT_EQ(segmented->controlSize(), ControlSize::large);
    // A lower bound, not an exact height, since the toolbar's layout may make a control taller.
    EXPECT_GE(popup->height(), largeControlHeight);
    EXPECT_GE(segmented->height(), largeControlHeight);
}

} // namespace
