#pragma once

// How long the event loop stood still: what a user feels as a window that does not answer.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace bench {

/// Turns the event loop until `done` holds for a moment (at most `limit` milliseconds in all), and answers the
/// longest time the loop did not turn, from the start of `start` on.
inline qint64 longestStallNanoseconds(const std::function<void()>& start, const std::function<bool()>& done, int limit)
{
    QElapsedTimer clock;
    clock.start();
    qint64 longest = 0;
    qint64 last = clock.nsecsElapsed();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    start();
    QEventLoop loop;
    qint64 doneSince = -1;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        doneSince = done() ? (doneSince < 0 ? now : doneSince) : -1;
        if ((doneSince >= 0 && now - doneSince > 300) || now > limit)
            loop.quit();
    });
    watcher.start();
    loop.exec();
    return longest;
}

} // namespace bench
