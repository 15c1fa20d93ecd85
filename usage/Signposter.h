#pragma once

#include <QLoggingCategory>
#include <QString>

#include <utility>

/// Marks intervals of work for a performance trace. The marks go to a logging category whose debug messages are off
/// by default; QT_LOGGING_RULES="<category>.debug=true" turns them on.
class Signposter {
public:
    /// The one fixed identifier for intervals that are not told apart by identifier.
    static constexpr quint64 exclusiveIdentifier = 0;

    /// One interval, open from its begin until its end consumes it.
    struct IntervalState {
        const char* name;
        quint64 identifier;
        bool open = true;
    };

    /// The category name must live for the process (a literal).
    explicit Signposter(const char* categoryName);

    const QLoggingCategory& category() const { return m_category; }
    bool isEnabled() const { return m_category.isDebugEnabled(); }

    /// Begins an interval. The message is made only while the category is enabled.
    template <typename MakeMessage>
    IntervalState beginInterval(const char* name, quint64 identifier, MakeMessage&& makeMessage) const
    {
        if (isEnabled())
            emitMark("begin", name, identifier, std::forward<MakeMessage>(makeMessage)());
        return IntervalState{name, identifier};
    }

    /// Ends the interval; a state is ended once, a second end only logs the mistake.
    void endInterval(IntervalState& state, const QString& message = {}) const;

private:
    void emitMark(const char* mark, const char* name, quint64 identifier, const QString& message) const;

    QLoggingCategory m_category;
};

namespace Usage {

/// The interval of each tracked user action ("Usage.pointsOfInterest").
const Signposter& signposter();
/// The interval of each usage signal sent ("Telemetry.pointsOfInterest").
const Signposter& telemetrySignposter();

} // namespace Usage
