/*
 * Checks the toolbar item that shows how far the current branch is behind and ahead of its
 * upstream, one count on the Pull segment and one on Push. The fixture builds real git
 * repositories in a known state, and the tests then open a window on them and read the item's
 * labels, tool tips, images and geometry. After a test changes a repository with git, it has to
 * call deliverChange before the item can be expected to follow. Alt and application activity are
 * driven through replaceable callbacks plus events and notifications, so no real keyboard is
 * needed.
 */
#include "WindowTestSupport.h"

#include "runtime/PlatformNotifications.h"
#include "toolkit/SegmentedControl.h"
#include "window/CommandRouter.h"
#include "window/PullPushToolbarItem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString plainPullTip = QStringLiteral("Retrieve tracked branch commits that are missing from local branch");
const QString plainPushTip = QStringLiteral("Upload local branch commits that are missing from tracked branch");

struct CountCase {
    int count;
    const char* text;
};

// Runs the static countText on its own: deriving from plain TestWithParam rather than WindowTest
// means that no window or repository is built for these cases.
class PullPushCountTextTest : public ::testing::TestWithParam<CountCase> { };

class PullPushToolbarItemTest : public WindowTest {
protected:
    // Built anew for each test, since gtest makes a fresh fixture object per test, so force pushes
    // in one test cannot affect another.
    TemporaryRepository origin{QStringLiteral("main"), true};

    /* X is on origin/main only; Y and Z on main only: main is 1 behind and 2 ahead.
         A - X      origin/main
          \
           Y - Z    main */
    void divergedFromUpstream()
    {
        makeBranchesWithRemote(repository, origin);
        repository.writeFile("x.txt", "x\n");
        repository.commitAll("X");
        repository.git({"push", "-q", "origin", "main"});
        // The push has already moved origin/main to X, so dropping X from the local main leaves it
        // one behind. Y and Z then grow from A, which gives the labels "1" and "2" that the tests
        // below expect.
        repository.git({"reset", "-q", "--hard", "HEAD~1"});
        for (const char* name : {"Y", "Z"}) {
            repository.writeFile(QString::fromLatin1(name) + ".txt", "c\n");
            repository.commitAll(name);
        }
    }

    // Answers the item that sits in the window's toolbar and expects exactly one. An item a test
    // makes for itself through toolbarItemForIdentifier is not counted here.
    PullPushToolbarItem& item() const
    {
        const std::vector<PullPushToolbarItem*> items = window->pullPushItems();
        EXPECT_EQ(items.size(), 1u);
        return *items.front();
    }

    // Sends the Alt event synchronously to a throwaway widget that has nothing to do with the
    // item. If the item's look changes, it noticed a key that was sent elsewhere in the
    // application. Tests set their own modifier variable before calling this, so that the item
    // finds the new state when it asks modifierFlags.
    static void pressModifier(QEvent::Type type)
    {
        QKeyEvent event(type, Qt::Key_Alt, type == QEvent::KeyPress ? Qt::AltModifier : Qt::NoModifier);
        QWidget receiver;
        QApplication::sendEvent(&receiver, &event);
    }

    // Renders the icon at a fixed size into a QImage, because QImage compares by pixel content
    // while QPixmap has no such comparison.
    static QImage pushImage(const PullPushToolbarItem& item)
    {
        return item.control()->image(PullPushToolbarItem::pushSegmentIndex).pixmap(16, 16).toImage();
    }

    // Reads the caption from the subitem and checks on the way that the visible label says the
    // same, so each use also proves that the two stay in step.
    QString pushLabel(const PullPushToolbarItem& item) const
    {
        const auto* label = item.control()->findChild<QLabel*>(QStringLiteral("pushLabel"));
        EXPECT_TRUE(label);
        EXPECT_EQ(label->text(), item.subitems().at(1)->text());
        return item.subitems().at(1)->text();
    }
};

} // namespace

TEST_P(PullPushCountTextTest, ShowsNothingTheDigitsOrACap)
{
    EXPECT_EQ(PullPushToolbarItem::countText(GetParam().count), QString::fromLatin1(GetParam().text));
}

// Covers both sides of each limit: -1 and 0 give no text, 99 is the last number written out, and
// from 100 on the text stays "99+" however large the count is.
INSTANTIATE_TEST_SUITE_P(Counts, PullPushCountTextTest,
                         ::testing::Values(CountCase{-1, ""}, CountCase{0, ""}, CountCase{1, "1"}, CountCase{5, "5"},
                                           CountCase{99, "99"}, CountCase{100, "99+"}, CountCase{120, "99+"},
                                           CountCase{100000, "99+"}));

TEST_F(PullPushToolbarItemTest, TheItemMadeWithTheWindowShowsNothingUntilSetupThenTheCountsAndUpstream)
{
    divergedFromUpstream();
    model = openModel();
    // Builds the window without a document, so the item exists before there is any branch to
    // count. The same reference is read again after setDocument, which shows that the item is
    // updated in place and not replaced.
    window = std::make_unique<RepositoryWindowController>();
    PullPushToolbarItem& unwired = item();
    EXPECT_EQ(unwired.segmentLabel(0), "");
    EXPECT_EQ(unwired.segmentLabel(1), "");
    EXPECT_EQ(unwired.segmentToolTip(0), plainPullTip);
    EXPECT_EQ(unwired.segmentToolTip(1), plainPushTip);
    EXPECT_EQ(pushLabel(unwired), "Push");

    window->setDocument({QUrl::fromLocalFile(repository.path()), model, {}});
    EXPECT_EQ(unwired.segmentLabel(PullPushToolbarItem::pullSegmentIndex), "1");
    EXPECT_EQ(unwired.segmentLabel(PullPushToolbarItem::pushSegmentIndex), "2");
    // The upstream is added after a blank line, so the plain sentence stays the start of the tool
    // tip and plain tip plus suffix is the exact text.
    const QString suffix = QStringLiteral("\n\nCurrently tracked branch: origin/main");
    EXPECT_EQ(unwired.segmentToolTip(0), plainPullTip + suffix);
    EXPECT_EQ(unwired.segmentToolTip(1), plainPushTip + suffix);
}

TEST_F(PullPushToolbarItemTest, AnItemMadeAfterSetupIsWiredAtOnceAndFollowsChanges)
{
    divergedFromUpstream();
    openWindow();
    // The caller takes ownership of the returned action, hence the unique_ptr. This item is never
    // placed in the toolbar, yet it has to show the counts without a further setup call.
    std::unique_ptr<QAction> made(window->toolbarItemForIdentifier(QStringLiteral("pullPush")));
    auto* late = qobject_cast<PullPushToolbarItem*>(made.get());
    ASSERT_TRUE(late);
    EXPECT_EQ(late->segmentLabel(0), "1");
    EXPECT_EQ(late->segmentLabel(1), "2");
    // An identifier that this method makes no item for gives null.
    EXPECT_FALSE(window->toolbarItemForIdentifier(QStringLiteral("navigate")));

    // Pushed: nothing ahead any more; the tool tips stay on the upstream.
    repository.git({"push", "-q", "--force", "origin", "main"});
    // The forced push moved origin/main from X to Z, the tip of the local main, so it is now 0
    // behind and 0 ahead. Both labels go empty, on the separate item and on the toolbar's own.
    deliverChange(*model);
    EXPECT_EQ(late->segmentLabel(0), "");
    EXPECT_EQ(late->segmentLabel(1), "");
    EXPECT_EQ(item().segmentLabel(1), "");
    EXPECT_TRUE(late->segmentToolTip(1).endsWith("Currently tracked branch: origin/main"));
}

TEST_F(PullPushToolbarItemTest, ToolTipsArePlainWhenDetachedOrWithoutUpstream)
{
    divergedFromUpstream();
    openWindow();
    // This branch has no upstream, so the suffix seen for main has to disappear again.
    repository.git({"checkout", "-q", "feature"});
    deliverChange(*model);
    EXPECT_EQ(item().segmentToolTip(0), plainPullTip);
    EXPECT_EQ(item().segmentToolTip(1), plainPushTip);

    // Detached at the commit of a branch that does have an upstream: the tool tip goes by the
    // branch HEAD is on, not by the commit. Checking out develop itself below brings the suffix
    // back.
    repository.git({"checkout", "-q", "--detach", "develop"});
    deliverChange(*model);
    EXPECT_EQ(item().segmentToolTip(0), plainPullTip);
    EXPECT_EQ(item().segmentToolTip(1), plainPushTip);

    repository.git({"checkout", "-q", "develop"});
    deliverChange(*model);
    EXPECT_EQ(item().segmentToolTip(1), plainPushTip + "\n\nCurrently tracked branch: origin/develop");
}

TEST_F(PullPushToolbarItemTest, ThePausedRewritesBranchNamesTheUpstream)
{
    divergedFromUpstream();
    openWindow();
    // While the rewrite is paused, the tool tip goes on naming the upstream of main, the branch
    // being rewritten, unlike the plain text of an ordinary detached HEAD.
    pauseForEditing("Y");
    EXPECT_EQ(item().segmentToolTip(0), plainPullTip + "\n\nCurrently tracked branch: origin/main");
}

TEST_F(PullPushToolbarItemTest, AltInTheActiveApplicationTurnsPushIntoForceUntilReleasedOrDeactivated)
{
    divergedFromUpstream();
    openWindow();
    PullPushToolbarItem& pullPush = item();
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    bool active = true;
    // Both callbacks read local variables by reference, so the test can change the keyboard and
    // activity state between events without replacing the callbacks.
    pullPush.modifierFlags = [&] { return modifiers; };
    pullPush.isApplicationActive = [&] { return active; };
    const QImage regularArrow = pushImage(pullPush);

    modifiers = Qt::AltModifier;
    pressModifier(QEvent::KeyPress);
    EXPECT_EQ(pushLabel(pullPush), "Force");
    EXPECT_NE(pushImage(pullPush), regularArrow);
    // The counts and the Pull segment are left alone.
    EXPECT_EQ(pullPush.segmentLabel(1), "2");
    EXPECT_EQ(pullPush.subitems().at(0)->text(), "Pull");

    modifiers = Qt::NoModifier;
    pressModifier(QEvent::KeyRelease);
    EXPECT_EQ(pushLabel(pullPush), "Push");
    EXPECT_EQ(pushImage(pullPush), regularArrow);

    // Held while the application goes to the background: no force look there.
    modifiers = Qt::AltModifier;
    pressModifier(QEvent::KeyPress);
    ASSERT_EQ(pushLabel(pullPush), "Force");
    // Alt stays held from here on. The flag changes before each notification is posted, so the
    // item finds the new state when it reacts. On return the force look must come back without
    // another key press, which requires the modifiers to be read again.
    active = false;
    notificationCenter->post(NSApplicationDidResignActiveNotification, nullptr);
    EXPECT_EQ(pushLabel(pullPush), "Push");
    EXPECT_EQ(pushImage(pullPush), regularArrow);
    active = true;
    notificationCenter->post(NSApplicationDidBecomeActiveNotification, nullptr);
    EXPECT_EQ(pushLabel(pullPush), "Force");
}

TEST_F(PullPushToolbarItemTest, TheBorderShowsWhileThePointerIsOverTheControl)
{
    repository.commitAll("A");
    openWindow();
    PullPushToolbarItem& pullPush = item();
    EXPECT_FALSE(pullPush.isBordered());
    // A tool button with autoRaise is drawn flat until hovered, so autoRaise is the opposite of
    // bordered. One segment is checked in each state.
    EXPECT_TRUE(pullPush.control()->button(0)->autoRaise());
    pullPush.mouseEntered();
    EXPECT_TRUE(pullPush.isBordered());
    EXPECT_FALSE(pullPush.control()->button(1)->autoRaise());
    pullPush.mouseExited();
    EXPECT_FALSE(pullPush.isBordered());
    // The divider stands between the segments.
    window->show();
    // Showing a window takes effect through the event loop, and the geometry is read only once the
    // control is visible.
    ASSERT_TRUE(runEventLoopUntil([&] { return pullPush.control()->isVisible(); }));
    const auto* divider = pullPush.control()->findChild<QWidget*>(QStringLiteral("divider"));
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->width(), 1);
    // QRect::right() is left plus width minus 1, and one pixel of overlap is allowed on either
    // side. With the first button at x 0 and 20 wide, right() is 19 and the divider may start at
    // 18; with the second button at 21 it may start no later than 22.
    EXPECT_GE(divider->x(), pullPush.control()->button(0)->geometry().right() - 1);
    EXPECT_LE(divider->x(), pullPush.control()->button(1)->geometry().left() + 1);
}

TEST_F(PullPushToolbarItemTest, TheDividerKeepsClearOfACountBesideItsArrow)
{
    divergedFromUpstream();
    openWindow();
    window->show();
    PullPushToolbarItem& pullPush = item();
    ASSERT_TRUE(runEventLoopUntil([&] { return pullPush.control()->isVisible(); }));
    // Without a count in the Push segment the gaps measured below would not prove anything about a
    // count beside its arrow.
    ASSERT_EQ(pullPush.segmentLabel(PullPushToolbarItem::pushSegmentIndex), "2");
    const auto* divider = pullPush.control()->findChild<QWidget*>(QStringLiteral("divider"));
    ASSERT_TRUE(divider);
    const QRect pull = pullPush.control()->button(PullPushToolbarItem::pullSegmentIndex)->geometry();
    const QRect push = pullPush.control()->button(PullPushToolbarItem::pushSegmentIndex)->geometry();
    // A difference of 3 leaves two free pixels: a button ending at 19 and a divider at 22 leave 20
    // and 21 clear. The same holds between the divider and the Push button.
    EXPECT_GE(divider->x() - pull.right(), 3);
    EXPECT_GE(push.left() - divider->geometry().right(), 3);
}

TEST_F(PullPushToolbarItemTest, SegmentsFollowTheirCommandsAndTheForcePushCommandStays)
{
    repository.commitAll("A");
    repository.git({"checkout", "-q", "--detach"});
    openWindow();
    PullPushToolbarItem& pullPush = item();
    window->commandRouter()->validateAll();
    // Detached, there is no branch to push.
    EXPECT_FALSE(window->commandRouter()->validate("pushBranch:").enabled);
    // The segments are compared with the router's own answers, so buttons and menu cannot
    // disagree. Push is known to be disabled from the check above; for Pull only the agreement
    // matters.
    EXPECT_EQ(pullPush.control()->isEnabled(PullPushToolbarItem::pushSegmentIndex),
              window->commandRouter()->validate("pushBranch:").enabled);
    EXPECT_EQ(pullPush.control()->isEnabled(PullPushToolbarItem::pullSegmentIndex),
              window->commandRouter()->validate("pullBranch:").enabled);
    // Alt+click may be the window manager's: the menu keeps its own way to force push.
    EXPECT_TRUE(window->commandRouter()->action("forcePushBranch:"));
}
