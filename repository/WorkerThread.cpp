#include "repository/WorkerThread.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

using namespace std::chrono_literals;

namespace {

// Qt is not built with ThreadSanitizer, so the sanitiser cannot see the locks inside Qt's thread pool and event
// queue that order our hand-offs; a sanitised build announces each hand-off itself. Ordinary builds do nothing.
void handOff([[maybe_unused]] const void* object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(object));
#endif
}

void takeOver([[maybe_unused]] const void* object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(object));
#endif
}

// The pool's work item, made here rather than inside Qt so that its making precedes the hand-off.
class WorkItem final : public QRunnable {
public:
    explicit WorkItem(std::function<void()> body) : m_body(std::move(body)) { setAutoDelete(true); }
    void run() override
    {
        takeOver(this);
        m_body();
    }

private:
    std::function<void()> m_body;
};

} // namespace

namespace {

std::atomic<int> abandonableWork {0};

/// Never destroyed: destroying a pool waits for its threads, which is what this one is for not doing.
QThreadPool& abandonablePool()
{
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

QCoro::Task<void> runOnPool(QThreadPool& pool, std::function<void()> work, std::function<void()> finished)
{
    const auto error = std::make_shared<std::exception_ptr>();
    const auto done = std::make_shared<QPromise<void>>();
    const auto pending = std::make_shared<std::function<void()>>(std::move(work));
    done->start();
    const QFuture<void> future = done->future();
    auto* item = new WorkItem([pending, done, error, finished = std::move(finished)] {
        try {
            (*pending)();
        } catch (...) {
            *error = std::current_exception();
        }
        // What the work holds (a repository, say) is let go before the awaiting thread goes on.
        *pending = nullptr;
        if (finished)
            finished();
        // Finishing publishes the error to the awaiting thread.
        handOff(error.get());
        done->finish();
    });
    handOff(item);
    pool.start(item);
    co_await future;
    takeOver(error.get());
    if (*error)
        std::rethrow_exception(*error);
}

} // namespace

QCoro::Task<void> runOnWorkerThread(std::function<void()> work)
{
    return runOnPool(*QThreadPool::globalInstance(), std::move(work), nullptr);
}

QCoro::Task<void> runAbandonableOnWorkerThread(std::function<void()> work)
{
    ++abandonableWork;
    return runOnPool(abandonablePool(), std::move(work), [] { --abandonableWork; });
}

int abandonableWorkCount() { return abandonableWork.load(); }

bool waitForAbandonableWork(int milliseconds)
{
    return abandonablePool().waitForDone(milliseconds);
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
    handOff(call.get());
    QMetaObject::invokeMethod(application, [call, &body] {
        takeOver(call.get());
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
