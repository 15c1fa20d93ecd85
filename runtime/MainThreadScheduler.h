#pragma once

#include <QObject>

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <map>

/// One-shot timers on the main thread. The program runs them on the Qt event loop (EventLoopScheduler);
/// tests run them with ManualScheduler, which moves time only when told to.
class MainThreadScheduler {
public:
    using Duration = std::chrono::milliseconds;
    /// The delay of a body that must wait for input: the event loop runs every body due now, with everything posted
    /// meanwhile, before it looks for input or timers.
    static constexpr Duration laterTurn{1};

    virtual ~MainThreadScheduler() = default;

    /// A monotonic clock, for measuring how late a timer fired.
    virtual Duration now() const = 0;
    /// Runs the body once, on the main thread, no sooner than the delay from now.
    virtual void schedule(Duration delay, std::function<void()> body) = 0;
};

/// Timers of the Qt event loop; pending bodies are dropped, and destroyed, when the scheduler is destroyed.
class EventLoopScheduler final : public MainThreadScheduler {
public:
    EventLoopScheduler();
    ~EventLoopScheduler() override;

    Duration now() const override;
    void schedule(Duration delay, std::function<void()> body) override;

private:
    QObject m_context;
    QElapsedTimer m_clock;
    quint64 m_sequence = 0;
    // Kept here rather than in Qt's timers, which would hold them until they were due, after the scheduler is gone.
    std::map<quint64, std::function<void()>> m_pending;
};

/// Timers that fire only when a test moves the clock.
class ManualScheduler final : public MainThreadScheduler {
public:
    Duration now() const override { return m_now; }
    void schedule(Duration delay, std::function<void()> body) override;

    /// Lets time pass: every timer due within the span fires at its due moment, in order of due time (then of
    /// scheduling), including timers that bodies schedule meanwhile.
    void advance(Duration span);
    /// Moves the clock at once, as when the main thread was busy, then fires every timer now due, late.
    void stall(Duration span);

    qsizetype pendingCount() const { return qsizetype(m_timers.size()); }

private:
    void fireDue();

    Duration m_now{0};
    quint64 m_sequence = 0;
    // Keyed by (due moment, scheduling order).
    std::map<std::pair<Duration, quint64>, std::function<void()>> m_timers;
};
