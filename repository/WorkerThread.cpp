#include "repository/WorkerThread.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <mutex>

using namespace std::chrono_literals;

QCoro::Task<void> runOnWorkerThread(std::function<void()> work)
{
    const auto error = std::make_shared<std::exception_ptr>();
    const auto done = std::make_shared<QPromise<void>>();
    const auto pending = std::make_shared<std::function<void()>>(std::move(work));
    done->start();
    const QFuture<void> finished = done->future();
    QThreadPool::globalInstance()->start([pending, done, error] {
        try {
            (*pending)();
        } catch (...) {
            *error = std::current_exception();
        }
        // What the work holds (a repository, say) is let go before the awaiting thread goes on.
        *pending = nullptr;
        // Finishing publishes the error to the awaiting thread.
        done->finish();
    });
    co_await finished;
    if (*error)
        std::rethrow_exception(*error);
}

bool runOnMainThreadAndWait(const std::function<void()>& body)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    if (QThread::currentThread() == application->thread()) {
        body();
        return true;
    }

    // Shared with the main thread's call, which may come after this thread has given up waiting.
    struct Call {
        std::mutex mutex;
        std::condition_variable ended;
        bool started = false;
        bool finished = false;
        bool abandoned = false;
        std::exception_ptr error;
    };
    const auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(application, [call, &body] {
        {
            const std::lock_guard lock(call->mutex);
            if (call->abandoned)
                return;
            call->started = true;
        }
        std::exception_ptr error;
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(call->mutex);
        call->error = error;
        call->finished = true;
        call->ended.notify_all();
    }, Qt::QueuedConnection);

    std::unique_lock lock(call->mutex);
    while (!call->finished) {
        call->ended.wait_for(lock, 100ms);
        if (!call->started && !call->finished && QCoreApplication::closingDown()) {
            call->abandoned = true;
            return false;
        }
    }
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}
