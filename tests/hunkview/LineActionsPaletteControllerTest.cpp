/*
 * Exercises the line actions palette on its own, without a hunk view. The parameterized cases feed
 * an action, a line count and a discard flag through the setters and read the result back from the
 * two buttons. A new controller has no window loaded, so the tests call window() before they touch
 * a button. The remaining tests cover the starting state, the click callbacks, the panel's
 * lifetime and the hashing of the actions.
 */
#include "hunkview/LineActionsPaletteController.h"
#include "toolkit/ColorResource.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct PaletteCase {
    std::string name;
    StageStatusAction action;
    // Picks the noun in all four texts: 1 gives "line", 2 and 3 give "lines".
    int lineCount;
    // Decides only whether the discard button is enabled; its texts still follow the line count
    // when this is false.
    bool canDiscard;
    QString toggleTitle;
    QString toggleToolTip;
    QString discardTitle;
    QString discardToolTip;
};

class PaletteTexts : public testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteTexts, ButtonsShowTheActionAndTheCount)
{
    const PaletteCase& c = GetParam();
    LineActionsPaletteController palette;
    ASSERT_NE(palette.window(), nullptr);
    // The setters run after the window is loaded, so they must update buttons that already exist.
    palette.setToggleStageAction(c.action);
    palette.setLineCount(c.lineCount);
    palette.setCanDiscard(c.canDiscard);
    EXPECT_EQ(palette.toggleStageButton()->text(), c.toggleTitle);
    EXPECT_EQ(palette.toggleStageButton()->toolTip(), c.toggleToolTip);
    EXPECT_EQ(palette.discardButton()->text(), c.discardTitle);
    EXPECT_EQ(palette.discardButton()->toolTip(), c.discardToolTip);
    EXPECT_EQ(palette.discardButton()->isEnabled(), c.canDiscard);
}

INSTANTIATE_TEST_SUITE_P(
    LineActionsPaletteController, PaletteTexts,
    testing::Values(
        PaletteCase {"OneLine", StageStatusAction::stage, 1, true, "Stage line", "Stage selected line (Space)",
                     "Discard line", "Discard selected line (\u232B)"},
        PaletteCase {"TwoLines", StageStatusAction::stage, 2, true, "Stage lines", "Stage selected lines (Space)",
                     "Discard lines", "Discard selected lines (\u232B)"},
        PaletteCase {"StagedLinesOnly", StageStatusAction::unstage, 3, false, "Unstage lines",
                     "Unstage selected lines (Space)", "Discard lines", "Discard selected lines (\u232B)"},
        PaletteCase {"OneStagedLine", StageStatusAction::unstage, 1, false, "Unstage line", "Unstage selected line (Space)",
                     "Discard line", "Discard selected line (\u232B)"}),
    [](const testing::TestParamInfo<PaletteCase>& info) { return info.param.name; });

TEST(LineActionsPaletteController, StartsWithOneStageableLineAndRedDiscard)
{
    LineActionsPaletteController palette;
    EXPECT_FALSE(palette.isWindowLoaded());
    ASSERT_NE(palette.window(), nullptr);
    EXPECT_EQ(palette.toggleStageButton()->text(), "Stage line");
    EXPECT_TRUE(palette.discardButton()->isEnabled());
    // Naming the Active group keeps the check independent of the palette's current group, as the
    // panel is never shown here.
    EXPECT_EQ(palette.discardButton()->palette().color(QPalette::Active, QPalette::ButtonText),
              ColorResource::nonVibratingTextRedColor().color());
    // The hunk text keeps the focus while the buttons are pressed.
    EXPECT_EQ(palette.toggleStageButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(palette.discardButton()->focusPolicy(), Qt::NoFocus);
}

TEST(LineActionsPaletteController, ButtonsReportThroughTheirCallbacks)
{
    LineActionsPaletteController palette;
    palette.window();
    int toggles = 0, discards = 0;
    palette.onToggleStage = [&] { ++toggles; };
    palette.onDiscard = [&] { ++discards; };
    // One toggle against two discards: swapped callbacks would give the wrong counts. click() runs
    // the callbacks before it returns, so no event loop is needed.
    palette.toggleStageButton()->click();
    palette.discardButton()->click();
    palette.discardButton()->click();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(discards, 2);
}

TEST(LineActionsPaletteController, PanelOutlivesItsControllerUntilTheNextTurn)
{
    // Becomes null when the widget is destroyed, so the panel can be tested after its controller
    // is gone.
    QPointer<QWidget> panel;
    {
        LineActionsPaletteController palette;
        panel = palette.window();
        panel->show();
    }
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    // No event loop runs here, so the pending deletion has to be delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel);
}

TEST(LineActionsPaletteController, StageStatusActionsHashApart)
{
    EXPECT_EQ(qHash(StageStatusAction::stage), qHash(StageStatusAction::stage));
    EXPECT_NE(qHash(StageStatusAction::stage), qHash(StageStatusAction::unstage));
}

}
