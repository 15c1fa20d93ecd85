/*
 * Checks how an observer ties a notification handler to an owner: which senders it hears, when it
 * stops listening and when visibility holds a notification back. Observers are registered with the
 * fixture's notification center, a notification is posted, and the counters are read straight
 * after, so delivery has to happen inside post(). Most owners keep their observers in a member,
 * which makes destroying the owner or assigning a new list the way to unregister. One test keeps
 * an observer outside its owner to cover the opposite order of destruction.
 */
#include "toolkit/BoundObserver.h"

#include "model/QuilvoError.h"
#include "toolkit/ScriptedAlertHost.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

namespace {

const QString DataDidChange = QStringLiteral("dataDidChange");

// Stands for a view controller: the owner whose visibility targetVisible tests.
class ProbeView : public QWidget {
public:
    using QWidget::QWidget;
    // As a member it is destroyed before the QWidget base, so the observers are released while the
    // base part of their owner still exists.
    BoundObservers observers;
    int calls = 0;
};

// Serves as a sender, where only the address counts. Two instances are therefore two different
// senders.
struct Repository {
    int unused = 0;
};

// Builds an observer that counts on the view handed to the handler rather than on a captured one,
// so a call with the wrong owner would show up in the wrong counter.
BoundObserver countingObserver(ProbeView* owner, BoundObserver::Sender sender, BoundObserver::Conditions conditions,
                               const std::shared_ptr<NotificationCenter>& center)
{
    return BoundObserver(owner, DataDidChange, sender, std::move(conditions), center,
                         [](ProbeView& view, const Notification&) { ++view.calls; });
}

class BoundObserverTest : public testing::Test {
protected:
    // Created anew for each test, so observerCount() starts without registrations left by another
    // test.
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    Repository repository;
    Repository otherRepository;
};

TEST_F(BoundObserverTest, HearsOnlyItsSenderUnlessAnySender)
{
    ProbeView own;
    ProbeView any;
    own.observers = {countingObserver(&own, &repository, {}, center)};
    any.observers = {countingObserver(&any, BoundObserver::anyObject, {}, center)};

    // The first post separates the two observers, giving 0 and 1. The second comes from the bound
    // sender and reaches both, giving 1 and 2.
    center->post(DataDidChange, &otherRepository);
    EXPECT_EQ(own.calls, 0) << "another sender's notification is not delivered";
    EXPECT_EQ(any.calls, 1);

    center->post(DataDidChange, &repository);
    EXPECT_EQ(own.calls, 1);
    EXPECT_EQ(any.calls, 2);
}

TEST_F(BoundObserverTest, AMissingSenderHearsNothing)
{
#ifdef QT_NO_DEBUG
    ProbeView owner;
    // A typed null pointer, as a caller would pass for a repository that is not there.
    const Repository* missing = nullptr;
    owner.observers = {countingObserver(&owner, missing, {}, center)};
    center->post(DataDidChange, &repository);
    // A post without a sender must not match the missing sender either. The observer count of 0
    // shows that nothing was registered in the first place.
    center->post(DataDidChange, nullptr);
    EXPECT_EQ(owner.calls, 0) << "a null sender does not mean any sender";
    EXPECT_EQ(center->observerCount(), 0);
#else
    GTEST_SKIP() << "a null sender is a programming error that asserts in debug builds";
#endif
}

TEST_F(BoundObserverTest, AFailingHandlerIsPresentedAndNeverReachesThePoster)
{
    // Notifications are posted from Qt's signals and events, where nothing may be thrown.
    ScriptedAlertHost host;
    // Sends alerts to the scripted host while it is in scope. It is declared after the host and
    // therefore ends before it.
    AlertHost::Replacement replacement(host);
    ProbeView owner;
    ProbeView later;
    owner.observers = {BoundObserver(&owner, DataDidChange, BoundObserver::anyObject, {}, center,
                                     [](ProbeView&, const Notification&) {
                                         throw QuilvoError::failedOperation(QStringLiteral("read the branches"));
                                     })};
    // Registered after the throwing observer, so its call shows that the exception did not end the
    // delivery loop.
    later.observers = {countingObserver(&later, BoundObserver::anyObject, {}, center)};

    EXPECT_NO_THROW(center->post(DataDidChange, &repository));
    // An ASSERT, because front() below needs an entry.
    ASSERT_EQ(host.shown().size(), 1);
    EXPECT_EQ(host.shown().front().alert.messageText, QStringLiteral("Couldn't perform action."));
    EXPECT_EQ(host.shown().front().alert.informativeText, QStringLiteral("Failed to read the branches."));
    EXPECT_EQ(later.calls, 1) << "the other observers still hear the notification";
}

TEST_F(BoundObserverTest, HandlerGetsTheOwnerAndTheNotification)
{
    ProbeView owner;
    QVariantMap received;
    ProbeView* receivedOwner = nullptr;
    owner.observers = {BoundObserver(&owner, DataDidChange, &repository, {}, center,
                                                   [&](ProbeView& view, const Notification& notification) {
                                                       receivedOwner = &view;
                                                       received = notification.userInfo;
                                                   })};
    center->post(DataDidChange, &repository, {{"key", "value"}});
    // Compares addresses: the handler must get the owner itself, not a copy or another view.
    EXPECT_EQ(receivedOwner, &owner);
    EXPECT_EQ(received.value("key").toString(), "value");
}

TEST_F(BoundObserverTest, OwnerGoneCallsNothing)
{
    int calls = 0;
    auto owner = std::make_unique<ProbeView>();
    // An observer that outlives its owner, as one already handed elsewhere could.
    BoundObserver survivor(owner.get(), DataDidChange, BoundObserver::anyObject, {}, center,
                           [&](ProbeView&, const Notification&) { ++calls; });
    owner.reset();
    center->post(DataDidChange, &repository);
    EXPECT_EQ(calls, 0);
}

TEST_F(BoundObserverTest, ReleasingTheObserverUnregistersIt)
{
    {
        ProbeView owner;
        owner.observers = {countingObserver(&owner, &repository, {}, center),
                                         countingObserver(&owner, BoundObserver::anyObject, {}, center)};
        // Two observers with the same owner and name count as two registrations, even though the
        // second would hear the first one's sender as well.
        EXPECT_EQ(center->observerCount(), 2);
    }
    // Leaving the block destroys the owner, and its observers member takes both registrations with
    // it.
    EXPECT_EQ(center->observerCount(), 0) << "the owner's end releases its observers";
}

TEST_F(BoundObserverTest, ReplacingTheArrayUnregistersTheOldObservers)
{
    ProbeView owner;
    int oldCalls = 0;
    int newCalls = 0;
    owner.observers = {BoundObserver(&owner, DataDidChange, &repository, {}, center,
                                                   [&](ProbeView&, const Notification&) { ++oldCalls; })};
    // The new observer is built before the assignment releases the old one, so both exist for a
    // moment. The final count of 1 shows that the old one did not stay behind.
    owner.observers = {BoundObserver(&owner, DataDidChange, &repository, {}, center,
                                                   [&](ProbeView&, const Notification&) { ++newCalls; })};
    center->post(DataDidChange, &repository);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 1);
    EXPECT_EQ(center->observerCount(), 1);
}

// The running handler destroys its own observer, and its neighbour, in the middle of a post. The
// center must cope with its registrations changing while it delivers, and the running handler must
// stay alive until it returns.
TEST_F(BoundObserverTest, AnObserverMayReplaceTheArrayFromItsOwnHandler)
{
    ProbeView owner;
    int replacedCalls = 0;
    owner.observers = {
        BoundObserver(&owner, DataDidChange, &repository, {}, center,
                      [&](ProbeView& view, const Notification&) {
                          // The last statement of the handler, so none of its captures is used
                          // once its own observer has been released.
                          view.observers = {countingObserver(&view, &repository, {}, center)};
                      }),
        BoundObserver(&owner, DataDidChange, &repository, {}, center,
                      [&](ProbeView&, const Notification&) { ++replacedCalls; })};
    center->post(DataDidChange, &repository);
    // Relies on delivery in the order of registration: had the second observer been called first,
    // it would have counted 1 before being released.
    EXPECT_EQ(replacedCalls, 0) << "an observer released during the post is not called";
    EXPECT_EQ(owner.calls, 0) << "an observer installed during the post waits for the next one";
    center->post(DataDidChange, &repository);
    EXPECT_EQ(owner.calls, 1);
}

// Where the owner stands when the notification is posted.
enum class Placement { visible, neverShown, windowClosed, windowMinimized, viewHidden, ancestorHidden };

// One placement with and without the visibility condition. The expected count covers the first
// post alone, 1 when delivered and 0 when dropped.
struct VisibilityCase {
    const char* name;
    Placement placement;
    bool targetVisible;
    int expectedCalls;
};

void PrintTo(const VisibilityCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

// The base fixture is already a testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class BoundObserverVisibilityTest : public BoundObserverTest, public testing::WithParamInterface<VisibilityCase> { };

TEST_P(BoundObserverVisibilityTest, DeliversOnlyToAVisibleTargetAndDropsTheRest)
{
    const VisibilityCase& testCase = GetParam();
    QWidget window;
    auto* container = new QWidget(&window);
    auto* owner = new ProbeView(container);
    BoundObserver::Conditions conditions;
    if (testCase.targetVisible)
        conditions.insert(BoundObserver::Condition::targetVisible);
    // Registered before the window is shown. The visible case still expects a call, so visibility
    // has to be judged when a notification arrives and not at registration.
    owner->observers = {countingObserver(owner, &repository, conditions, center)};

    window.show();
    // Each placement starts from a shown window and takes one step away from it, so neverShown is
    // reached by hiding the window again. The post follows without event processing and sees the
    // state as these calls leave it.
    switch (testCase.placement) {
    case Placement::visible:
        break;
    case Placement::neverShown:
        window.hide();
        break;
    case Placement::windowClosed:
        // The window is not set to be deleted on close, so closing just hides it and it can be
        // shown again below.
        window.close();
        break;
    // Qt counts a minimized window as visible, so isVisible() alone would not tell this placement
    // from the first.
    case Placement::windowMinimized:
        window.showMinimized();
        break;
    case Placement::viewHidden:
        // Hides the owner alone, whereas the next case hides its parent and leaves the owner
        // without a hide call of its own.
        owner->hide();
        break;
    case Placement::ancestorHidden:
        container->hide();
        break;
    }

    center->post(DataDidChange, &repository);
    EXPECT_EQ(owner->calls, testCase.expectedCalls);

    // A dropped notification is not kept for later: showing everything again delivers nothing by itself.
    window.showNormal();
    container->show();
    owner->show();
    EXPECT_EQ(owner->calls, testCase.expectedCalls);
    center->post(DataDidChange, &repository);
    // Now everything is visible, so one more call is due in every case: a dropped first post gives
    // 0 and then 1, a delivered one 1 and then 2.
    EXPECT_EQ(owner->calls, testCase.expectedCalls + 1);
}

// The last two rows repeat placements that drop the notification above, this time without the
// condition. The count of 1 shows that the condition, not the placement, holds the notification
// back.
INSTANTIATE_TEST_SUITE_P(
    Placements, BoundObserverVisibilityTest,
    testing::Values(VisibilityCase{"Visible", Placement::visible, true, 1},
                    VisibilityCase{"NotInAShownWindow", Placement::neverShown, true, 0},
                    VisibilityCase{"WindowClosed", Placement::windowClosed, true, 0},
                    VisibilityCase{"WindowMinimized", Placement::windowMinimized, true, 0},
                    VisibilityCase{"ViewHidden", Placement::viewHidden, true, 0},
                    VisibilityCase{"AncestorHidden", Placement::ancestorHidden, true, 0},
                    VisibilityCase{"WindowClosedWithoutConditions", Placement::windowClosed, false, 1},
                    VisibilityCase{"ViewHiddenWithoutConditions", Placement::viewHidden, false, 1}),
    [](const testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.name); });

// A plain QObject has no visibility to test. The condition must then let the notification through,
// where treating the owner as hidden would lose it.
TEST_F(BoundObserverTest, ConditionsAreNotConsultedForOwnersThatAreNoWidgets)
{
    QObject controller;
    int calls = 0;
    BoundObserver observer(&controller, DataDidChange, &repository, {BoundObserver::Condition::targetVisible}, center,
                           [&](QObject&, const Notification&) { ++calls; });
    center->post(DataDidChange, &repository);
    EXPECT_EQ(calls, 1);
}

} // namespace
