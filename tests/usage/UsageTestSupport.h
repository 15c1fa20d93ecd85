/*
 * Lets usage tests see what is sent or logged without a real destination. A signal passes from the
 * Usage functions to the installed client and on to the recording transport, where sentSignals
 * reads it back. The fixture keeps what each setter returns as the previous value and hands it
 * back in TearDown, so tests do not affect one another through the process-wide state.
 * SignpostCapture treats Qt's message handler in the same way for the length of a scope.
 */
#pragma once

#include "usage/AnalyticsClient.h"
#include "usage/EventAffordance.h"
#include "usage/RecordingTransport.h"
#include "usage/UptimeClock.h"
#include "usage/UsageSignals.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// Installs an initialized client that records its signals, a clock the test moves and no affordance source, and
/// puts back what was installed before.
class UsageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The pointer is taken before ownership moves into the client; afterwards the transport
        // can no longer be reached through the unique_ptr.
        auto transport = std::make_unique<RecordingTransport>();
        recorder = transport.get();
        client = std::make_shared<AnalyticsClient>(std::move(transport));
        // The announcement is switched off so that the recorder starts empty and tests can count
        // from zero.
        client->initialize(AnalyticsConfiguration{.appID = QStringLiteral("test-app"),
                                                  .defaultUser = QStringLiteral("test-user"),
                                                  .sendNewSessionBeganSignal = false});
        m_previousClient = Usage::setAnalyticsClient(client);
        // The lambda captures the fixture, so this clock must be uninstalled before the fixture is
        // destroyed; TearDown does that.
        m_previousClock = Usage::setUptimeClock([this] { return clockNanoseconds; });
        m_previousAffordanceSource = setCurrentEventAffordanceSource({});
        m_previousParametersSource = Usage::setDefaultSignalParametersSource({});
    }

    void TearDown() override
    {
        Usage::setAnalyticsClient(m_previousClient);
        Usage::setUptimeClock(m_previousClock);
        setCurrentEventAffordanceSource(m_previousAffordanceSource);
        Usage::setDefaultSignalParametersSource(m_previousParametersSource);
    }

    const std::vector<AnalyticsSignal>& sentSignals() const { return recorder->deliveredSignals(); }

    // Holding the client here keeps the recorder valid even while a test has another client
    // installed.
    std::shared_ptr<AnalyticsClient> client;
    RecordingTransport* recorder = nullptr;
    // One second, in nanoseconds. The installed clock reads this field on each call, so assigning
    // to it moves the time at once.
    quint64 clockNanoseconds = 1'000'000'000;

private:
    std::shared_ptr<AnalyticsClient> m_previousClient;
    std::function<quint64()> m_previousClock;
    std::function<EventAffordance()> m_previousAffordanceSource;
    Usage::SignalParametersSource m_previousParametersSource;
};

/// The parameters of a successful move of two or three commits in the timeline, triggered by the keyboard.
inline SignalParameters keyboardCommitMoveParameters(const QString& latencyMilliseconds)
{
    // The ballparks are fixed, so the latency passed in has to belong to the step "100", as "123"
    // does.
    return {
        {"userAction.area", "repository.timeline"},
        {"userAction.affordance", "keyboard"},
        {"userAction.encounteredError", "nil"},
        {"userAction.feedbackLatencyMiliseconds", latencyMilliseconds},
        {"userAction.feedbackLatencyMilisecondsBallpark", "100"},
        {"userAction.optional.commitCountBallpark", "1"},
    };
}

/// Turns the signpost categories on and collects their messages while it lives.
class SignpostCapture {
public:
    SignpostCapture()
    {
        // The list is static and still holds what an earlier capture collected.
        messages().clear();
        QLoggingCategory::setFilterRules(
            QStringLiteral("Usage.pointsOfInterest.debug=true\nTelemetry.pointsOfInterest.debug=true"));
        // Qt takes a plain function pointer, so the lambda can't capture this object; that is why
        // the messages live in a static list.
        m_previousHandler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                messages().append(QString::fromLatin1(context.category) + QStringLiteral(": ") + text);
            });
    }
    ~SignpostCapture()
    {
        // Restores the handler found at construction, so nested captures must end in reverse
        // order.
        qInstallMessageHandler(m_previousHandler);
        QLoggingCategory::setFilterRules(QString());
    }

    static QStringList& messages()
    {
        static QStringList collected;
        return collected;
    }

private:
    QtMessageHandler m_previousHandler = nullptr;
};
