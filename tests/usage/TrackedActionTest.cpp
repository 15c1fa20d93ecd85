/*
 * Runs actions through the usage tracker and checks the event it sends, the latency in that event
 * and the signposts around it. Time is a nanosecond counter the tests advance by hand, so a
 * latency is an exact number and not a measurement. The affordance comes either from the caller or
 * from a source the test installs, and the two are told apart by counting reads. An action that
 * throws is still reported, after which its exception has to reach the caller unchanged.
 */
#include "usage/TrackedAction.h"

#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"
#include "tests/usage/UsageTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Type = Usage::UserAction::Type;
using Key = Usage::UserAction::OptionalDetailKey;

class TrackedActionTest : public UsageTest {
protected:
    // Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void. The result
    // refers to the stored signal and is not a copy.
    const SignalParameters& onlySignalParameters() const
    {
        EXPECT_EQ(sentSignals().size(), 1u);
        return sentSignals().at(0).parameters;
    }
};

TEST_F(TrackedActionTest, SuccessSendsOneEventTimingTheActionAlone)
{
    SignpostCapture capture;
    int affordanceReads = 0;
    // Moves the clock by 5 ms when read. If timing began before the affordance was detected, the
    // latency below would be 255 and not 250.
    setCurrentEventAffordanceSource([&] {
        ++affordanceReads;
        clockNanoseconds += 5'000'000;  // detection is not part of the latency
        return EventAffordance::keyboard;
    });

    Usage::trackUserAction({.type = Type::moveCommits,
                            .area = Usage::AppArea::timeline,
                            .optionalDetails = {{Key::commitCount, 2}}},
                           [&] {
                               // Checked from inside the action, the one place where an event sent
                               // too early could be told from one sent on time.
                               EXPECT_TRUE(sentSignals().empty()) << "the event follows the action";
                               clockNanoseconds += 250'000'000;
                           });

    EXPECT_EQ(affordanceReads, 1);
    ASSERT_EQ(sentSignals().size(), 1u);
    EXPECT_EQ(sentSignals()[0].type, "userAction.moveCommits");
    EXPECT_EQ(sentSignals()[0].parameters, keyboardCommitMoveParameters("250"));
    // The send interval lies inside the action's interval, so the outer one ends after the event
    // has gone out. The area and action appear in the begin message; the end message is empty.
    EXPECT_EQ(SignpostCapture::messages(),
              (QStringList{"Usage.pointsOfInterest: begin Log 0 repository.timeline.moveCommits",
                           "Telemetry.pointsOfInterest: begin Send signal 0 userAction.moveCommits",
                           "Telemetry.pointsOfInterest: end Send signal 0 userAction.moveCommits",
                           "Usage.pointsOfInterest: end Log 0 "}));
}

TEST_F(TrackedActionTest, AThrowingActionIsReportedAndTheSameErrorRethrown)
{
    SignpostCapture capture;
    const QuilvoError thrown = QuilvoError::unexpectedState("No commit is being edited");
    // The two addresses tell a true rethrow from a copy. A bare throw passes on the same exception
    // object, while throwing the caught error again would create a second one elsewhere.
    const void* thrownAddress = nullptr;
    const void* caughtAddress = nullptr;
    try {
        Usage::trackUserAction({.type = Type::undoRedo, .area = Usage::AppArea::repository}, [&] {
            clockNanoseconds += 40'000'000;
            try {
                throw thrown;
            } catch (const QuilvoError& error) {
                // Taken here because the throw statement copies the local error into a new
                // exception object, so the address of the local would never match.
                thrownAddress = &error;
                throw;
            }
        });
    } catch (const QuilvoError& error) {
        caughtAddress = &error;
        EXPECT_EQ(error.localizedDescription(), thrown.localizedDescription());
    }
    // Checked first, because two null pointers would also compare equal if nothing had been
    // caught.
    ASSERT_NE(caughtAddress, nullptr) << "the error reaches the caller";
    EXPECT_EQ(caughtAddress, thrownAddress) << "the very same exception object";

    const SignalParameters& parameters = onlySignalParameters();
    EXPECT_EQ(parameters.at("userAction.encounteredError"), "Quilvo.QuilvoError.unexpectedState");
    EXPECT_EQ(parameters.at("userAction.feedbackLatencyMiliseconds"), "40");
    EXPECT_EQ(parameters.at("userAction.affordance"), "unknown") << "no affordance source is installed";
    EXPECT_EQ(SignpostCapture::messages().first(), "Usage.pointsOfInterest: begin Log 0 repository.undoRedo");
    EXPECT_EQ(SignpostCapture::messages().last(), "Usage.pointsOfInterest: end Log 0 ") << "the interval is ended";
    // Exactly one end: the error path may neither leave the interval open nor close it twice.
    EXPECT_EQ(SignpostCapture::messages().filter("end Log").size(), 1);
}

// An int has no description and no std::exception base, so the tracker must catch any type at all
// and can report nothing but the type's name.
TEST_F(TrackedActionTest, AnythingThrownIsRethrownAndNamedByItsType)
{
    int caught = 0;
    try {
        Usage::trackUserAction({.type = Type::openFiles, .area = Usage::AppArea::editor}, [] { throw 7; });
    } catch (int value) {
        caught = value;
    }
    EXPECT_EQ(caught, 7);
    EXPECT_EQ(onlySignalParameters().at("userAction.encounteredError"), "int");
}

TEST_F(TrackedActionTest, AGivenAffordanceIsKeptWithoutDetection)
{
    int affordanceReads = 0;
    // The source would answer differently from the caller, so the result shows which one was used,
    // and the counter shows that the source was not even asked.
    setCurrentEventAffordanceSource([&] {
        ++affordanceReads;
        return EventAffordance::pointerOther;  // the click that confirmed an alert
    });
    Usage::trackUserAction({.type = Type::discardAllChanges,
                            .area = Usage::AppArea::repository,
                            .affordance = EventAffordance::contextMenuItem},
                           [] {});
    EXPECT_EQ(affordanceReads, 0);
    EXPECT_EQ(onlySignalParameters().at("userAction.affordance"), "contextMenuItem");
}

TEST_F(TrackedActionTest, NoDetailsSendNoOptionalParameters)
{
    Usage::trackUserAction({.type = Type::showAppHelp, .area = Usage::AppArea::other}, [] {});
    for (const auto& [key, value] : onlySignalParameters())
        EXPECT_FALSE(key.contains("optional.")) << key.toStdString();
}

// The tracker hands back whatever the action returns, so a call can be wrapped in place without
// storing its result in an outer variable.
TEST_F(TrackedActionTest, PassesTheActionsResultThrough)
{
    const QString result = Usage::trackUserAction({.type = Type::createBranch, .area = Usage::AppArea::repository},
                                                  [] { return QStringLiteral("topic"); });
    EXPECT_EQ(result, "topic");
    EXPECT_EQ(sentSignals().size(), 1u);
}

// With no action to run there is nothing to time or to fail, yet both parameters are still sent,
// with the fixed texts "nil" and "0". The affordance is detected as usual.
TEST_F(TrackedActionTest, RecordingSendsOneEventWithoutErrorOrLatency)
{
    SignpostCapture capture;
    setCurrentEventAffordanceSource([] { return EventAffordance::toolbarButton; });
    Usage::recordUserAction({.type = Type::pushBranch,
                             .area = Usage::AppArea::repository,
                             .optionalDetails = {{Key::force, true}}});

    const SignalParameters& parameters = onlySignalParameters();
    EXPECT_EQ(parameters.at("userAction.encounteredError"), "nil");
    EXPECT_EQ(parameters.at("userAction.feedbackLatencyMiliseconds"), "0");
    EXPECT_EQ(parameters.at("userAction.affordance"), "toolbarButton");
    EXPECT_EQ(parameters.at("userAction.optional.force"), "true");
    EXPECT_EQ(SignpostCapture::messages().first(), "Usage.pointsOfInterest: begin Log 0 repository.pushBranch");
}

TEST_F(TrackedActionTest, MeasureDurationReportsTheErrorAndRethrowsIt)
{
    std::optional<double> reportedSeconds;
    std::exception_ptr reportedError;
    // Called on success and on failure alike; a null exception pointer means success. The duration
    // starts out empty, so a completion that never ran would fail the comparison below.
    const auto completion = [&](const std::exception_ptr& error, double seconds) {
        reportedError = error;
        reportedSeconds = seconds;
    };

    // 1,500,000 ns is 0.0015 s. The value is in seconds here, while the events above carry whole
    // milliseconds.
    Usage::measureDuration([&] { clockNanoseconds += 1'500'000; }, completion);
    EXPECT_EQ(reportedSeconds, 0.0015);
    EXPECT_FALSE(reportedError);

    const std::runtime_error thrown("index locked");
    const void* caughtAddress = nullptr;
    const void* thrownAddress = nullptr;
    try {
        Usage::measureDuration(
            [&] {
                // Three billion nanoseconds do not fit a 32-bit int, so the clock arithmetic has
                // to be 64-bit to report 3.0.
                clockNanoseconds += 3'000'000'000;
                try {
                    throw thrown;
                } catch (const std::runtime_error& error) {
                    thrownAddress = &error;
                    throw;
                }
            },
            completion);
    } catch (const std::runtime_error& error) {
        caughtAddress = &error;
    }
    EXPECT_EQ(caughtAddress, thrownAddress);
    EXPECT_NE(caughtAddress, nullptr);
    EXPECT_EQ(reportedSeconds, 3.0);
    // The text names the type with a dot in place of the two colons and leaves out the message,
    // "index locked".
    EXPECT_EQ(Usage::errorLogTextOf(reportedError), "std.runtime_error");
}

} // namespace
