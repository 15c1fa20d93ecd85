#pragma once

#include "usage/AnalyticsClient.h"
#include "usage/RecordingTransport.h"
#include "usage/UsageSignals.h"

#include <QString>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

/// One user-action signal as a test compares it: what the action was, where and how it was triggered, and its
/// details ("itemCountBallpark", "commitCountBallpark", "force", "autodetectedTarget"), without the latency, which no
/// test can predict.
struct SentUserAction {
    QString type;
    QString area;
    QString affordance;
    std::map<QString, QString> details = {};
    friend bool operator==(const SentUserAction&, const SentUserAction&) = default;
};

inline void PrintTo(const SentUserAction& action, std::ostream* out)
{
    *out << action.type.toStdString() << " in " << action.area.toStdString() << " by "
         << action.affordance.toStdString() << " {";
    for (const auto& [key, value] : action.details)
        *out << ' ' << key.toStdString() << '=' << value.toStdString();
    *out << " }";
}

/// Installs an analytics client that keeps every signal in a recording transport while it lives, and puts back the
/// client it replaced.
class UserActionRecorder {
public:
    UserActionRecorder()
    {
        auto transport = std::make_unique<RecordingTransport>();
        m_transport = transport.get();
        auto client = std::make_shared<AnalyticsClient>(std::move(transport));
        client->initialize(AnalyticsConfiguration{.appID = QStringLiteral("test-app"),
                                                  .defaultUser = QStringLiteral("test-user"),
                                                  .sendNewSessionBeganSignal = false});
        m_previousClient = Usage::setAnalyticsClient(client);
    }
    ~UserActionRecorder() { Usage::setAnalyticsClient(m_previousClient); }
    UserActionRecorder(const UserActionRecorder&) = delete;
    UserActionRecorder& operator=(const UserActionRecorder&) = delete;

    /// The user actions sent so far, in order; other signals left out.
    std::vector<SentUserAction> userActions() const
    {
        static const QString prefix = QStringLiteral("userAction.");
        static const QString optionalPrefix = QStringLiteral("userAction.optional.");
        std::vector<SentUserAction> actions;
        for (const AnalyticsSignal& signal : m_transport->deliveredSignals()) {
            if (!signal.type.startsWith(prefix))
                continue;
            SentUserAction action{signal.type.mid(prefix.size()), valueOf(signal, prefix + "area"),
                                  valueOf(signal, prefix + "affordance")};
            for (const auto& [key, value] : signal.parameters) {
                if (key.startsWith(optionalPrefix))
                    action.details[key.mid(optionalPrefix.size())] = value;
            }
            actions.push_back(std::move(action));
        }
        return actions;
    }

    /// The error texts the user actions sent so far carry, in order; "nil" for a success.
    std::vector<QString> encounteredErrors() const
    {
        std::vector<QString> errors;
        for (const AnalyticsSignal& signal : m_transport->deliveredSignals()) {
            if (signal.type.startsWith(QStringLiteral("userAction.")))
                errors.push_back(valueOf(signal, QStringLiteral("userAction.encounteredError")));
        }
        return errors;
    }

    void clear() { m_transport->clear(); }

private:
    static QString valueOf(const AnalyticsSignal& signal, const QString& key)
    {
        const auto found = signal.parameters.find(key);
        return found == signal.parameters.end() ? QString() : found->second;
    }

    RecordingTransport* m_transport = nullptr;
    std::shared_ptr<AnalyticsClient> m_previousClient;
};
