/*
 * Sends usage events through the Usage functions and compares the signals that reach a recording
 * transport by type, parameters and stamped fields. A send joins the event's own prefixed
 * parameters with those of the installed parameters source and passes the result to the installed
 * client, which adds its configuration. Client, clock and source are process-wide, so tests
 * replace them freely and rely on the UsageTest fixture to put the earlier ones back. Other tests
 * pin when a send must do no work, that exceptions stay inside it, and how it appears as a
 * signpost interval.
 */
#include "usage/UsageSignals.h"

#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"
#include "tests/usage/UsageTestSupport.h"
#include "usage/Signposter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Type = Usage::UserAction::Type;
using Key = Usage::UserAction::OptionalDetailKey;

// Builds an action in which only the optional details vary. The latency goes out in whole
// milliseconds: 0.1234 s is 123.4 ms and is sent as "123", the text the first test passes to
// keyboardCommitMoveParameters.
Usage::UserAction userAction(Usage::UserAction::OptionalDetails details = {})
{
    // Designated initializers must follow the declaration order of the fields, so reordering them
    // in UserAction means reordering them here.
    return Usage::UserAction{.type = Type::moveCommits,
                             .area = Usage::AppArea::timeline,
                             .affordance = EventAffordance::keyboard,
                             .encounteredErrorSimpleDescription = std::nullopt,
                             .feedbackLatencySeconds = 0.1234,
                             .optionalDetails = std::move(details)};
}

// Adds nothing to the fixture; the derived name gives these tests a suite of their own.
class UsageSignalsTest : public UsageTest {};

TEST_F(UsageSignalsTest, UserActionCarriesItsPrefixedParametersAndTheContext)
{
    // The action is sent without naming a repository, and the source must still be called, with
    // null. The check inside the lambda runs during the send.
    Usage::setDefaultSignalParametersSource([](VirtualizedRepository* repository) {
        EXPECT_EQ(repository, nullptr);
        return SignalParameters{{"isBeta", "false"}, {"context.repo.usesHooks", "false"}};
    });

    // Three commits go out only as a ballpark, "1"; the exact number is not among the expected
    // parameters.
    Usage::sendUserAction(userAction({{Key::commitCount, 3}}));

    // ASSERT stops the test here, because indexing an empty vector on the next line would be
    // undefined behaviour.
    ASSERT_EQ(sentSignals().size(), 1u);
    EXPECT_EQ(sentSignals()[0].type, "userAction.moveCommits");
    // The whole map is compared, so a surplus parameter fails the test just as a missing one does.
    SignalParameters expected = keyboardCommitMoveParameters("123");
    expected.insert({{"isBeta", "false"}, {"context.repo.usesHooks", "false"}});
    EXPECT_EQ(sentSignals()[0].parameters, expected);
    EXPECT_EQ(sentSignals()[0].user, "test-user");
}

TEST_F(UsageSignalsTest, DetailsAreSentByKind)
{
    // Text is not parsed as a number: "3" for a count becomes "nil", while a count of 0 stays "0",
    // so an unusable count and a count of zero remain distinct. Count keys gain the suffix
    // Ballpark when sent; the boolean keys keep their names.
    auto action = userAction({{Key::itemCount, QStringLiteral("3")},
                              {Key::commitCount, 0},
                              {Key::autodetectedTarget, true},
                              {Key::force, false}});
    // The description is passed on unchanged. When it is absent the parameter is still sent, as
    // "nil".
    action.encounteredErrorSimpleDescription = QStringLiteral("Quilvo.GitError.indexLocked");
    Usage::sendUserAction(action);

    ASSERT_EQ(sentSignals().size(), 1u);
    // Refers into the recorder's list, so nothing more may be sent while it is in use: a growing
    // vector would leave it dangling.
    const SignalParameters& parameters = sentSignals()[0].parameters;
    EXPECT_EQ(parameters.at("userAction.optional.itemCountBallpark"), "nil") << "a count given as text";
    EXPECT_EQ(parameters.at("userAction.optional.commitCountBallpark"), "0");
    EXPECT_EQ(parameters.at("userAction.optional.autodetectedTarget"), "true");
    EXPECT_EQ(parameters.at("userAction.optional.force"), "false");
    EXPECT_EQ(parameters.at("userAction.encounteredError"), "Quilvo.GitError.indexLocked");
}

TEST_F(UsageSignalsTest, ContextWinsAKeyBothHave)
{
    // The action writes this key itself, as "repository.timeline", so the value that arrives shows
    // which side wins the merge.
    Usage::setDefaultSignalParametersSource(
        [](VirtualizedRepository*) { return SignalParameters{{"userAction.area", "from the context"}}; });
    Usage::sendUserAction(userAction());
    ASSERT_EQ(sentSignals().size(), 1u);
    EXPECT_EQ(sentSignals()[0].parameters.at("userAction.area"), "from the context");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores; the parameters leave out the one that the context adds.
struct BackgroundTaskCase {
    const char* name;
    BackgroundTaskTelemetryEvent event;
    QString signal;
    SignalParameters parameters;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const BackgroundTaskCase& row, std::ostream* out)
{
    *out << row.name;
}

// UsageTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BackgroundTaskSignalTest : public UsageTest, public testing::WithParamInterface<BackgroundTaskCase> {};

TEST_P(BackgroundTaskSignalTest, SendsItsCaseAndParameters)
{
    Usage::setDefaultSignalParametersSource(
        [](VirtualizedRepository*) { return SignalParameters{{"context.documentCount", "1"}}; });
    Usage::sendBackgroundTaskEvent(GetParam().event);

    ASSERT_EQ(sentSignals().size(), 1u);
    EXPECT_EQ(sentSignals()[0].type, GetParam().signal);
    // The context's parameter is added here once for all rows, so even the event without
    // parameters of its own must arrive with it.
    SignalParameters expected = GetParam().parameters;
    expected["context.documentCount"] = "1";
    EXPECT_EQ(sentSignals()[0].parameters, expected);
}

INSTANTIATE_TEST_SUITE_P(
    UsageSignals, BackgroundTaskSignalTest,
    testing::Values(
        BackgroundTaskCase{"TinyTime",
                           BackgroundTaskTelemetryEvent::reloadWorkdirCache(0.0002),
                           "backgroundTask.reloadWorkdirCache",
                           {{"backgroundTask.timeTakenMilliseconds", "0"},
                            {"backgroundTask.timeTakenMillisecondsBallpark", "0.1"}}},
        BackgroundTaskCase{"SmallTime",
                           BackgroundTaskTelemetryEvent::takeRefExternalChangesUndoSnapshot(0.0004),
                           "backgroundTask.takeRefExternalChangesUndoSnapshot",
                           {{"backgroundTask.timeTakenMilliseconds", "0"},
                            {"backgroundTask.timeTakenMillisecondsBallpark", "1"}}},
        BackgroundTaskCase{"LongTime",
                           BackgroundTaskTelemetryEvent::reloadWorkdirCache(2.5),
                           "backgroundTask.reloadWorkdirCache",
                           {{"backgroundTask.timeTakenMilliseconds", "2500"},
                            {"backgroundTask.timeTakenMillisecondsBallpark", "1000"}}},
        BackgroundTaskCase{"KnownState",
                           BackgroundTaskTelemetryEvent::encounteredIncompatibleRepoState(6),
                           "backgroundTask.encounteredIncompatibleRepoState",
                           {{"backgroundTask.state", "rebaseInteractive (6)"}}},
        BackgroundTaskCase{"UnknownState",
                           BackgroundTaskTelemetryEvent::encounteredIncompatibleRepoState(12),
                           "backgroundTask.encounteredIncompatibleRepoState",
                           {{"backgroundTask.state", "unknown (12)"}}},
        BackgroundTaskCase{"NoParameters",
                           BackgroundTaskTelemetryEvent::discoveredRecoveryInformation(),
                           "backgroundTask.discoveredRecoveryInformation",
                           {}}),
    [](const testing::TestParamInfo<BackgroundTaskCase>& info) { return std::string(info.param.name); });

TEST(RepositoryStateNameTest, NamesEveryKnownState)
{
    // The position in this list is the state's number, so entries may not be sorted or regrouped.
    const QStringList names{"none",   "merge",       "revert", "cherryPick", "bisect", "rebase", "rebaseInteractive",
                            "rebaseMerge", "applyMailbox", "applyMailboxOrRebase"};
    for (quint32 state = 0; state < quint32(names.size()); ++state)
        EXPECT_EQ(repositoryStateName(state), names[state]);
    // 10 is the first number past the list and must give the fallback name.
    EXPECT_EQ(repositoryStateName(10), "unknown");
}

TEST_F(UsageSignalsTest, OtherEventCarriesTheErrorsLogText)
{
    // The expected text names the error's type and case but not its argument "gone"; the exact
    // comparison would fail if that were sent under another key.
    Usage::sendOtherEvent(
        OtherTelemetryEvent::encounteredErrorReadingEditorSubjectChanges(QuilvoError::unexpectedState("gone")));
    ASSERT_EQ(sentSignals().size(), 1u);
    EXPECT_EQ(sentSignals()[0].type, "other.encounteredErrorReadingEditorSubjectChanges");
    EXPECT_EQ(sentSignals()[0].parameters,
              (SignalParameters{{"other.encounteredError", "Quilvo.QuilvoError.unexpectedState"}}));
}

TEST_F(UsageSignalsTest, NothingIsComputedOrSentWhileTheClientWouldDropIt)
{
    // Counts calls of the source, which shows whether a dropped send still did the work of
    // gathering parameters.
    int contextComputations = 0;
    Usage::setDefaultSignalParametersSource([&](VirtualizedRepository*) {
        ++contextComputations;
        return SignalParameters{};
    });

    // Three states drop a send: analytics disabled, a client that was never initialized, and no
    // client at all. Each has to be noticed before the source is called, or the counter would
    // rise.
    client->initialize(AnalyticsConfiguration{.sendNewSessionBeganSignal = false, .analyticsDisabled = true});
    Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::discoveredRecoveryInformation());
    Usage::setAnalyticsClient(std::make_shared<AnalyticsClient>(std::make_unique<RecordingTransport>()));
    Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::discoveredRecoveryInformation());
    Usage::setAnalyticsClient(nullptr);
    Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::discoveredRecoveryInformation());

    EXPECT_EQ(contextComputations, 0);
    EXPECT_TRUE(sentSignals().empty());

    // The counterpart that gives the zeros above their meaning: with the same source and an
    // enabled client, one send makes one computation and one signal. It also shows that
    // initializing again lifts the disabled state.
    Usage::setAnalyticsClient(client);
    client->initialize(AnalyticsConfiguration{.sendNewSessionBeganSignal = false});
    Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::discoveredRecoveryInformation());
    EXPECT_EQ(contextComputations, 1);
    EXPECT_EQ(sentSignals().size(), 1u);
}

// Fails each delivery with an exception, so a test can check that the send does not let it out.
class ThrowingTransport final : public AnalyticsTransport {
public:
    void deliver(const AnalyticsSignal&) override { throw std::runtime_error("no route"); }
};

TEST_F(UsageSignalsTest, FailuresOfTheTransportOrTheContextNeverReachTheSender)
{
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit the source's signature. The failure comes before delivery, and no partial
    // signal may go out in its place.
    Usage::setDefaultSignalParametersSource(
        [](VirtualizedRepository*) -> SignalParameters { throw std::runtime_error("no window"); });
    EXPECT_NO_THROW(Usage::sendUserAction(userAction()));
    EXPECT_TRUE(sentSignals().empty());

    // The throwing source has to go first; otherwise the next send would fail there and never
    // reach the transport.
    Usage::setDefaultSignalParametersSource({});
    auto throwing = std::make_shared<AnalyticsClient>(std::make_unique<ThrowingTransport>());
    throwing->initialize(AnalyticsConfiguration{.sendNewSessionBeganSignal = false});
    Usage::setAnalyticsClient(throwing);
    EXPECT_NO_THROW(Usage::sendUserAction(userAction()));
}

TEST_F(UsageSignalsTest, ClientStampsItsConfigurationAndAnnouncesANewSession)
{
    // Unlike the fixture's configuration, this one leaves sendNewSessionBeganSignal at its
    // default, which announces the session.
    const AnalyticsConfiguration configuration{
        .appID = "app", .defaultUser = "someone", .sessionID = QUuid::createUuid(), .testMode = true};
    // The second call repeats the same session ID and must stay silent, so the total is one
    // announcement plus one event.
    client->initialize(configuration);
    client->initialize(configuration);
    Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::discoveredRecoveryInformation());

    ASSERT_EQ(sentSignals().size(), 2u) << "one announcement for the one new session, then the event";
    EXPECT_EQ(sentSignals()[0].type, AnalyticsClient::newSessionBeganSignalType());
    const AnalyticsSignal& signal = sentSignals()[1];
    EXPECT_EQ(signal.appID, "app");
    EXPECT_EQ(signal.user, "someone");
    EXPECT_EQ(signal.sessionID, configuration.sessionID);
    EXPECT_TRUE(signal.isTestMode);
}

TEST_F(UsageSignalsTest, EachSendIsOneSignpostInterval)
{
    // Must exist before the send, since it switches the categories on and starts with an empty
    // list.
    SignpostCapture capture;
    Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::discoveredRecoveryInformation());
    const QString signal = "backgroundTask.discoveredRecoveryInformation";
    // Both messages carry the same identifier and text, so a begin can be matched with its end.
    EXPECT_EQ(SignpostCapture::messages(), (QStringList{"Telemetry.pointsOfInterest: begin Send signal 0 " + signal,
                                                        "Telemetry.pointsOfInterest: end Send signal 0 " + signal}));
}

TEST(SignposterTest, IsOffByDefaultAndEndsAnIntervalOnce)
{
    EXPECT_FALSE(Usage::signposter().isEnabled());
    EXPECT_FALSE(Usage::telemetrySignposter().isEnabled());
    int messagesMade = 0;
    // The text is passed as a callable so that it is made only when the signposter is enabled.
    auto interval = Usage::signposter().beginInterval("Log", Signposter::exclusiveIdentifier, [&] {
        ++messagesMade;
        return QString();
    });
    EXPECT_EQ(messagesMade, 0) << "no message is formatted while off";

    // The interval began while signposts were off and ends while they are on, so there is an end
    // without a begin, and its text is empty after "Log 0 ". The second call finds the interval
    // already ended and logs an error instead of another end.
    SignpostCapture capture;
    Usage::signposter().endInterval(interval);
    Usage::signposter().endInterval(interval);
    EXPECT_EQ(SignpostCapture::messages(), (QStringList{"Usage.pointsOfInterest: end Log 0 ",
                                                        "Usage.pointsOfInterest: [Error] Interval already ended"}));
}

} // namespace
