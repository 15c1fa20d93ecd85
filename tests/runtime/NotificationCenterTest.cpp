/*
 * Tests a center that passes posted notifications to observers chosen by name and sender. The
 * fixture's observers write their labels into one shared list, so a test reads from it both who
 * was called and in which order. Further tests change the set of observers from inside a delivery,
 * or throw from it. The last one checks the sender identity that matching relies on.
 */
#include "runtime/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

namespace {

const QString Changed = QStringLiteral("changed");
const QString Closed = QStringLiteral("closed");

struct Sender {
    int unused = 0;
};

class NotificationCenterTest : public testing::Test {
protected:
    NotificationCenter center;
    Sender first;
    Sender second;
    QStringList calls;

    NotificationCenter::ObserverToken record(const QString& label, const QString& name, ObjectIdentity object)
    {
        // The label is copied since the observer outlives this call. Tests may ignore the token
        // returned: dropping it does not end the observation.
        return center.addObserver(name, object, [this, label](const Notification&) { calls << label; });
    }
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder)
{
    // A null object here means any sender, so this observer also hears the post below that names
    // none.
    record("any", Changed, nullptr);
    record("first", Changed, &first);
    record("second", Changed, &second);
    record("closed", Closed, nullptr);

    center.post(Changed, &first);
    EXPECT_EQ(calls, QStringList({"any", "first"}));

    calls.clear();
    center.post(Changed, &second);
    EXPECT_EQ(calls, QStringList({"any", "second"}));

    calls.clear();
    center.post(Changed, nullptr);
    EXPECT_EQ(calls, QStringList({"any"})) << "a post without sender reaches only observers of any sender";
}

TEST_F(NotificationCenterTest, HandsOverNameSenderAndUserInfo)
{
    Notification received;
    center.addObserver(Changed, nullptr, [&](const Notification& notification) { received = notification; });
    center.post(Changed, &first, {{"count", 3}});
    EXPECT_EQ(received.name, Changed);
    EXPECT_EQ(received.object, ObjectIdentity(&first));
    EXPECT_EQ(received.userInfo.value("count").toInt(), 3);
}

TEST_F(NotificationCenterTest, RemovalDuringDeliveryIsSafe)
{
    // Declared ahead of the observer and captured by reference, because its own token is known
    // only once addObserver has returned.
    NotificationCenter::ObserverToken self;
    NotificationCenter::ObserverToken later;
    record("before", Changed, nullptr);
    self = center.addObserver(Changed, nullptr, [&](const Notification&) {
        calls << "self";
        center.removeObserver(self);
        center.removeObserver(later);
        // The second removal of the same token must do nothing, even while the observer it
        // belonged to is still running.
        center.removeObserver(self);
    });
    later = record("later", Changed, nullptr);

    center.post(Changed, nullptr);
    EXPECT_EQ(calls, QStringList({"before", "self"})) << "an observer removed during the post is not called";

    calls.clear();
    center.post(Changed, nullptr);
    EXPECT_EQ(calls, QStringList({"before"}));
    // Two of the three observers removed leaves one, so removals made during a post do take effect
    // in the count.
    EXPECT_EQ(center.observerCount(), 1);
}

TEST_F(NotificationCenterTest, ObserverAddedDuringDeliveryWaitsForTheNextPost)
{
    center.addObserver(Changed, nullptr, [&](const Notification&) {
        calls << "adder";
        // Holds only on the first run, when the adder is alone; without it the second post would
        // register yet another observer.
        if (center.observerCount() == 1)
            record("added", Changed, nullptr);
    });
    center.post(Changed, nullptr);
    EXPECT_EQ(calls, QStringList({"adder"}));
    calls.clear();
    center.post(Changed, nullptr);
    EXPECT_EQ(calls, QStringList({"adder", "added"}));
}

TEST_F(NotificationCenterTest, AFailingObserverKeepsThePostFromNoOtherAndItsFailureIsThrownAfterAll)
{
    record("before", Changed, nullptr);
    // Two observers throw so that the test can tell which failure comes out of post(): the earlier
    // one, with the later one dropped.
    center.addObserver(Changed, nullptr, [](const Notification&) { throw std::runtime_error("first"); });
    center.addObserver(Changed, nullptr, [](const Notification&) { throw std::runtime_error("second"); });
    record("after", Changed, nullptr);

    try {
        center.post(Changed, nullptr);
        // Reached only if post() returns normally, which would hide the failure from the poster.
        ADD_FAILURE() << "the failure was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    EXPECT_EQ(calls, QStringList({"before", "after"}));
}

TEST(ObjectIdentityTest, APolymorphicObjectIsOneSenderThroughAnyBase)
{
    struct Left {
        virtual ~Left() = default;
        int left = 0;
    };
    struct Right {
        virtual ~Right() = default;
        int right = 0;
    };
    struct Both : Left, Right { };
    Both both;
    // Both bases have data, so they lie at different addresses within the object. Comparing the
    // bare pointers would make one sender into two, and an observer registered through one base
    // would miss posts made through the other.
    EXPECT_EQ(ObjectIdentity(static_cast<Right*>(&both)), ObjectIdentity(&both));
    EXPECT_EQ(ObjectIdentity(static_cast<Left*>(&both)), ObjectIdentity(static_cast<Right*>(&both)));
    EXPECT_EQ(qHash(ObjectIdentity(static_cast<Right*>(&both))), qHash(ObjectIdentity(&both)));
    EXPECT_TRUE(ObjectIdentity(static_cast<Both*>(nullptr)).isNull());
}

} // namespace
