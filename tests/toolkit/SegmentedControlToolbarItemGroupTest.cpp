/*
 * Checks that a toolbar action made of several segments keeps its control and its sub-actions in
 * step. The fixture builds three segments, one complete, one without an icon and one without a
 * command, and adds the group to a toolbar, which then shows the group's control. The tests work
 * from both ends: a clicked segment must trigger its own sub-action, and disabling a sub-action
 * must disable its segment.
 */
#include "toolkit/SegmentedControlToolbarItemGroup.h"

#include "toolkit/SegmentedControl.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Filling a pixmap gives an icon that is not null, which the image checks tell apart from a
// missing one.
QIcon solidIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

class SegmentedGroup : public testing::Test {
protected:
    // Each entry gives the sub-action's object name, the command kept in its data, its label and
    // an optional icon. The group is declared before the toolbar, so the toolbar is destroyed
    // first, while the action it holds still exists.
    SegmentedControlToolbarItemGroup group { "pullPush",
        {
            { "pull", "pullBranch", "Pull", solidIcon(Qt::red) },
            { "push", "pushBranch", "Push", std::nullopt },
            { "inert", "", "Inert", solidIcon(Qt::green) },
        } };
    QToolBar toolbar;

    void SetUp() override { toolbar.addAction(&group); }
};

TEST_F(SegmentedGroup, BuildsOneSegmentAndOnePlainSubitemPerSegment)
{
    EXPECT_EQ(group.itemIdentifier(), "pullPush");
    // The toolbar must show the group's own control, not a tool button made for the action.
    EXPECT_EQ(toolbar.widgetForAction(&group), group.control());
    ASSERT_EQ(group.control()->segmentCount(), 3);
    EXPECT_FALSE(group.control()->image(0).isNull());
    EXPECT_TRUE(group.control()->image(1).isNull());

    ASSERT_EQ(group.subitems().size(), 3);
    const QAction* push = group.subitems()[1];
    EXPECT_EQ(push->objectName(), "push");
    EXPECT_EQ(push->data().toString(), "pushBranch");
    EXPECT_EQ(push->text(), "Push");
    EXPECT_TRUE(push->icon().isNull());
}

TEST_F(SegmentedGroup, EachSegmentIsNamedByItsLabel)
{
    const QStringList labels = {"Pull", "Push", "Inert"};
    for (int segment = 0; segment < 3; ++segment) {
        const QToolButton* button = group.control()->button(segment);
        EXPECT_EQ(group.control()->label(segment), labels[segment]);
        EXPECT_EQ(button->text(), labels[segment]);
        EXPECT_EQ(button->toolTip(), labels[segment]);
        EXPECT_EQ(button->accessibleName(), labels[segment]);
    }
    // A segment without image still shows its label; one with both shows the label beneath the image.
    EXPECT_EQ(group.control()->button(0)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(group.control()->button(1)->toolButtonStyle(), Qt::ToolButtonTextOnly);
}

TEST_F(SegmentedGroup, AClickedSegmentTriggersItsOwnSubitemOnly)
{
    // The spy on the neighbour shows that the click reached index 1 alone.
    QSignalSpy pull(group.subitems()[0], &QAction::triggered);
    QSignalSpy push(group.subitems()[1], &QAction::triggered);

    group.control()->performClick(1);

    EXPECT_EQ(pull.count(), 0);
    EXPECT_EQ(push.count(), 1);
}

TEST_F(SegmentedGroup, ASegmentWithoutCommandDoesNothing)
{
    // An empty command still gives a segment and a sub-action, but a click must not emit
    // `triggered`.
    QSignalSpy inert(group.subitems()[2], &QAction::triggered);

    group.control()->performClick(2);

    EXPECT_EQ(inert.count(), 0);
}

TEST_F(SegmentedGroup, ADisabledSubitemDisablesItsSegmentOnly)
{
    QSignalSpy push(group.subitems()[1], &QAction::triggered);

    group.subitems()[1]->setEnabled(false);

    EXPECT_TRUE(group.control()->isEnabled(0));
    EXPECT_FALSE(group.control()->isEnabled(1));
    EXPECT_TRUE(group.control()->isEnabled(2));
    // A click made from code must respect the disabled state as well.
    group.control()->performClick(1);
    EXPECT_EQ(push.count(), 0);

    // Enabling again shows that the segment follows later changes too, not just the first.
    group.subitems()[1]->setEnabled(true);
    EXPECT_TRUE(group.control()->isEnabled(1));
}

} // namespace
