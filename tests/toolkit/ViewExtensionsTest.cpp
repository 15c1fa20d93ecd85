/*
 * Checks helpers that walk and measure a widget tree, an object that turns a callback into a slot,
 * and one whose action and tag can be read by property name. The tree tests build small
 * hierarchies in which parents own their children, so only the outermost widgets and a dialog live
 * on the stack. The proxy tests click a button and carry out deferred deletions by hand, because
 * no event loop is running to do it. A scripted alert host collects the message of a failing
 * callback.
 */
#include "toolkit/SelectorProxy.h"

#include "model/QuilvoError.h"
#include "toolkit/ScriptedAlertHost.h"
#include "toolkit/ValidatableObject.h"
#include "toolkit/ViewExtensions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

TEST(ViewExtensionsTest, VisibleRectIsWhatTheAncestorsLeaveOfTheView)
{
    // window 200 x 100 | frame at (0, 20), 200 x 50 | content at (10, -30), 100 x 300, covered by a sibling
    QWidget window;
    window.resize(200, 100);
    auto* frame = new QWidget(&window);
    frame->setGeometry(0, 20, 200, 50);
    auto* content = new QWidget(frame);
    content->setGeometry(10, -30, 100, 300);
    auto* cover = new QWidget(frame);
    cover->setGeometry(0, 0, 200, 50);
    EXPECT_TRUE(visibleRect(content).isEmpty()) << "hidden";
    window.show();
    // The result is in the content's own coordinates. Its top lies 30 above the frame's, so the
    // visible part starts at y 30 and is as high as the frame, 50. The sibling on top takes
    // nothing away.
    EXPECT_EQ(visibleRect(content), QRect(0, 30, 100, 50));
    EXPECT_EQ(visibleRect(&window), window.rect());
}

TEST(ViewExtensionsTest, SuperviewsStopAtTheWindow)
{
    QWidget window;
    auto* outer = new QWidget(&window);
    auto* inner = new QWidget(outer);
    // The nearest ancestor comes first and the window itself is included.
    EXPECT_EQ(superviews(inner), QList<QWidget*>({outer, &window}));
    EXPECT_TRUE(superviews(&window).isEmpty());

    // `inner` is the dialog's parent, but the flag makes the dialog a window of its own, where the
    // walk ends.
    QWidget dialog(inner, Qt::Dialog);
    EXPECT_TRUE(superviews(&dialog).isEmpty()) << "another window is no container";
}

TEST(ViewExtensionsTest, ContainsFirstResponderWhenFocusIsInside)
{
    QWidget window;
    auto* form = new QWidget(&window);
    auto* field = new QLineEdit(form);
    auto* other = new QLineEdit(&window);
    EXPECT_FALSE(containsFirstResponder(form)) << "no focus yet";
    window.show();
    field->setFocus();
    EXPECT_TRUE(containsFirstResponder(form));
    // The view that has the focus counts as containing it.
    EXPECT_TRUE(containsFirstResponder(field));
    EXPECT_FALSE(containsFirstResponder(other));
    other->setFocus();
    EXPECT_FALSE(containsFirstResponder(form));
}

TEST(ViewExtensionsTest, FirstDescendantSearchesDepthFirstInChildOrder)
{
    QWidget root;
    auto* first = new QWidget(&root);
    auto* nested = new QLabel(first);
    auto* second = new QLabel(&root);
    // A search level by level would meet `second` before `nested`.
    EXPECT_EQ(firstDescendant<QLabel>(&root), nested) << "a child's children come before its next sibling";
    EXPECT_EQ(firstDescendant<QLabel>(second), nullptr) << "the view itself is not considered";
    EXPECT_EQ(firstDescendant<QPushButton>(&root), nullptr);
}

TEST(ViewExtensionsTest, BringToFrontPutsTheViewLastAmongItsSiblings)
{
    QWidget root;
    auto* bottom = new QWidget(&root);
    auto* top = new QWidget(&root);
    // The order of the children is the stacking order, with the last one in front, so the widget
    // created first must move to the end.
    bringToFront(bottom);
    EXPECT_EQ(root.children(), QObjectList({top, bottom}));
    QWidget alone;
    // Without a parent there are no siblings to pass, and the call must simply return.
    bringToFront(&alone);
}

TEST(SelectorProxyTest, HeldProxyRunsItsActionOnEveryCall)
{
    int runs = 0;
    QPushButton button;
    auto* proxy = new SelectorProxy([&] { ++runs; }, &button);
    QObject::connect(&button, &QPushButton::clicked, proxy, &SelectorProxy::runAction);
    button.click();
    button.click();
    // Carries out any deletion the proxy may have asked for, so the proxy still being there
    // afterwards means that it never asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(proxy->releaseOnCall());
}

TEST(SelectorProxyTest, OneShotProxyRunsOnceAndThenGoesAway)
{
    int runs = 0;
    // The one-shot proxy gets no parent here and has to delete itself; the QPointer turns null
    // when that happens.
    QPointer<SelectorProxy> proxy = SelectorProxy::makeOneShot([&] { ++runs; });
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, proxy, &SelectorProxy::runAction);
    button.click();
    ASSERT_TRUE(proxy) << "alive until the call has returned";
    // The proxy still exists and is still connected, so it must ignore this second click by
    // itself.
    button.click();
    EXPECT_EQ(runs, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(proxy);
}

TEST(SelectorProxyTest, AFailingActionIsPresentedAndNeverReachesTheSignal)
{
    // The proxy is a slot of Qt's signals, where nothing may be thrown.
    ScriptedAlertHost host;
    // Declared after the host it refers to, so it is destroyed first.
    AlertHost::Replacement replacement(host);
    QPushButton button;
    auto* proxy = new SelectorProxy([] { throw QuilvoError::failedOperation(QStringLiteral("open the folder")); }, &button);
    QObject::connect(&button, &QPushButton::clicked, proxy, &SelectorProxy::runAction);
    EXPECT_NO_THROW(button.click());
    ASSERT_EQ(host.shown().size(), 1);
    // The text given to the error is only the middle of the sentence that is shown.
    EXPECT_EQ(host.shown().front().alert.informativeText, QStringLiteral("Failed to open the folder."));
}

TEST(ValidatableObjectTest, ActionAndTagReadableByName)
{
    ValidatableObject item("commitChanges", 3);
    EXPECT_EQ(item.property("action").toByteArray(), "commitChanges");
    EXPECT_EQ(item.property("tag").toLongLong(), 3);
    // Writing by name must reach the object's own tag. A merely dynamic property would leave
    // `tag()` at 3.
    item.setProperty("tag", 4);
    EXPECT_EQ(item.tag(), 4);
}

} // namespace
