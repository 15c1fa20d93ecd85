/*
 * Polls a condition while delivering Qt events in slices of about 10 ms.
 */
#include "tests/window/EventLoopSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool runEventLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Outside a running exec(), processEvents leaves deleteLater objects waiting, so their
        // deletion is delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
