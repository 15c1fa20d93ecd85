/*
 * Runs delayed callbacks on the main thread from two different clocks. The event-loop variant
 * files each body under a sequence number and gives Qt only that number, so a firing timer looks
 * its body up in the map and finds nothing once the body is gone. The manual variant sorts bodies
 * by due moment and runs them from advance or stall. Both take a body out of their map before
 * calling it, so the body may schedule more.
 */
#include "runtime/MainThreadScheduler.h"

#include <QTimer>

#include <utility>

EventLoopScheduler::EventLoopScheduler()
{
    m_clock.start();
}

MainThreadScheduler::Duration EventLoopScheduler::now() const
{
    return Duration(m_clock.elapsed());
}

EventLoopScheduler::~EventLoopScheduler()
{
    // A body may schedule again as it is destroyed (what it held, let go of, asks for a later turn): that one goes too.
    while (!m_pending.empty())
        std::exchange(m_pending, {}).clear();
}

void EventLoopScheduler::schedule(Duration delay, std::function<void()> body)
{
    const quint64 key = ++m_sequence;
    m_pending.emplace(key, std::move(body));
    QTimer::singleShot(delay, &m_context, [this, key] {
        const auto pending = m_pending.find(key);
        if (pending == m_pending.end())
            return;
        const std::function<void()> due = std::move(pending->second);
        m_pending.erase(pending);
        due();
    });
}

void ManualScheduler::schedule(Duration delay, std::function<void()> body)
{
    // A negative delay counts as zero, so no timer is filed before the present.
    m_timers.emplace(std::pair(m_now + std::max(delay, Duration(0)), ++m_sequence), std::move(body));
}

void ManualScheduler::advance(Duration span)
{
    const Duration end = m_now + span;
    while (!m_timers.empty() && m_timers.begin()->first.first <= end) {
        auto first = m_timers.begin();
        // Bodies see their own due moment as the time. With timers at 3 and 8, advance(10) runs
        // them at 3 and 8; if the first schedules another with delay 4, that one runs at 7,
        // between them.
        m_now = std::max(m_now, first->first.first);
        auto body = std::move(first->second);
        m_timers.erase(first);
        body();
    }
    m_now = end;
}

void ManualScheduler::stall(Duration span)
{
    m_now += span;
    fireDue();
}

void ManualScheduler::fireDue()
{
    while (!m_timers.empty() && m_timers.begin()->first.first <= m_now) {
        auto first = m_timers.begin();
        auto body = std::move(first->second);
        m_timers.erase(first);
        body();
    }
}
