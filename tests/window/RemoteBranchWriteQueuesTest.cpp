#include "WindowTestSupport.h"

#include "window/RemoteBranchWriteQueues.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

/// Writes that record when they start and end, each held until the test lets it go.
class WriteLog {
public:
    SerialTaskQueue::Operation write(const QString& name)
    {
        // The captures live in the lambda object and not in the coroutine's frame, so whoever runs
        // the operation has to keep it until the coroutine ends.
        return [this, name](MainThreadTask task) -> QCoro::Task<> {
            events.append(name + QStringLiteral(" starts"));
            // Cancelling does not end this loop: a cancelled write still waits for its release and
            // reports the cancellation at its end. Each sleep hands control back to the event
            // loop.
            while (!released.contains(name))
                co_await QCoro::sleepFor(2ms);
            events.append(name + (task.isCancelled() ? QStringLiteral(" ends cancelled") : QStringLiteral(" ends")));
        };
    }

    /// Starts the write as the task of its caller; the outcome lands in `outcomes`.
    MainThreadTask start(RemoteBranchWriteQueues& queues, const RemoteBranch& branch, const QString& name)
    {
        // The branch and the name are copied because the task goes on after this call returns; the
        // queues are held by reference and must outlive it.
        return startMainThreadTask([this, &queues, branch, name](MainThreadTask caller) -> QCoro::Task<> {
            try {
                co_await queues.performRemoteBranchWrite(branch, write(name), caller);
                outcomes.append(name + QStringLiteral(": done"));
            } catch (const SerialTaskQueue::OperationCancelled&) {
                // A write cancelled while waiting ends up here without its operation being called,
                // so it leaves no entry in `events`.
                outcomes.append(name + QStringLiteral(": cancelled before its turn"));
            }
        });
    }

    QStringList events;
    // A name may be added before its write starts; that write then ends without waiting.
    QStringList released;
    QStringList outcomes;
};

class RemoteBranchWriteQueuesTest : public ::testing::Test {
protected:
    TemporaryRepository repository;
    // Members are initialised in this order: the directory has to exist before it is opened, and
    // the branches below need the opened repository.
    GCRepository gcRepository = GCRepository::open(repository.path());
    RemoteBranch main{gcRepository, QStringLiteral("main"), QStringLiteral("origin")};
    RemoteBranch topic{gcRepository, QStringLiteral("topic"), QStringLiteral("origin")};
    RemoteBranchWriteQueues queues;
    WriteLog log;
};

} // namespace

TEST_F(RemoteBranchWriteQueuesTest, WritesToOneBranchRunOneAtATimeInStartOrder)
{
    log.start(queues, main, QStringLiteral("push"));
    log.start(queues, main, QStringLiteral("undo push"));
    log.start(queues, main, QStringLiteral("redo push"));
    ASSERT_TRUE(runEventLoopUntil([&] { return log.events.size() == 1; }));
    // The condition is never met, so this simply runs the loop for 30 milliseconds, giving the
    // waiting writes time to start if nothing held them back.
    runEventLoopUntil([] { return false; }, 30);
    EXPECT_EQ(log.events, QStringList{"push starts"});

    // All three are released at once and listed in reverse, so the order of the events can come
    // only from the queue.
    log.released = {QStringLiteral("redo push"), QStringLiteral("undo push"), QStringLiteral("push")};
    ASSERT_TRUE(runEventLoopUntil([&] { return log.outcomes.size() == 3; }));
    EXPECT_EQ(log.events, (QStringList{"push starts", "push ends", "undo push starts", "undo push ends",
                                       "redo push starts", "redo push ends"}));
    // The three writes shared one queue, which is still counted after they finish.
    EXPECT_EQ(queues.queueCount(), 1);
}

TEST_F(RemoteBranchWriteQueuesTest, WritesToTwoBranchesRunAtTheSameTime)
{
    log.start(queues, main, QStringLiteral("push main"));
    log.start(queues, topic, QStringLiteral("push topic"));
    ASSERT_TRUE(runEventLoopUntil([&] { return log.events.size() == 2; }));
    // Neither write has been released yet, so two starts mean that both are running together.
    EXPECT_EQ(log.events, (QStringList{"push main starts", "push topic starts"}));
    EXPECT_EQ(queues.queueCount(), 2);
    log.released = {QStringLiteral("push main"), QStringLiteral("push topic")};
    ASSERT_TRUE(runEventLoopUntil([&] { return log.outcomes.size() == 2; }));
}

TEST_F(RemoteBranchWriteQueuesTest, CancellingAWaitingWriteLeavesTheRunningWriteAlone)
{
    log.start(queues, main, QStringLiteral("push"));
    const MainThreadTask waiting = log.start(queues, main, QStringLiteral("undo push"));
    // Once the first write has started, the second is known to be waiting when it is cancelled.
    ASSERT_TRUE(runEventLoopUntil([&] { return log.events.size() == 1; }));
    waiting.cancel();
    log.released = {QStringLiteral("push"), QStringLiteral("undo push")};

    ASSERT_TRUE(runEventLoopUntil([&] { return log.outcomes.size() == 2; }));
    EXPECT_EQ(log.events, (QStringList{"push starts", "push ends"}));
    EXPECT_EQ(log.outcomes, (QStringList{"push: done", "undo push: cancelled before its turn"}));
}

TEST_F(RemoteBranchWriteQueuesTest, CancellingARunningWriteIsSeenByThatWriteAlone)
{
    const MainThreadTask running = log.start(queues, main, QStringLiteral("push"));
    log.start(queues, main, QStringLiteral("undo push"));
    ASSERT_TRUE(runEventLoopUntil([&] { return log.events.size() == 1; }));
    running.cancel();
    log.released = {QStringLiteral("push"), QStringLiteral("undo push")};

    ASSERT_TRUE(runEventLoopUntil([&] { return log.outcomes.size() == 2; }));
    // The cancellation shows in the running write's own task, and the next write starts only after
    // that one has ended.
    EXPECT_EQ(log.events, (QStringList{"push starts", "push ends cancelled", "undo push starts", "undo push ends"}));
}

TEST_F(RemoteBranchWriteQueuesTest, AFailedWriteDoesNotStopTheQueue)
{
    startMainThreadTask([this](MainThreadTask caller) -> QCoro::Task<> {
        try {
            co_await queues.performRemoteBranchWrite(
                main, [](MainThreadTask) -> QCoro::Task<> {
                    // Suspending first delays the failure until the event loop runs, by which time
                    // the next write has been queued behind this one.
                    co_await QCoro::sleepFor(1ms);
                    throw std::runtime_error("rejected");
                },
                caller);
        } catch (const std::runtime_error& error) {
            // The awaiting caller receives the operation's own exception, message included.
            log.outcomes.append(QString::fromUtf8(error.what()));
        }
    });
    log.released = {QStringLiteral("next")};
    log.start(queues, main, QStringLiteral("next"));
    ASSERT_TRUE(runEventLoopUntil([&] { return log.outcomes.size() == 2; }));
    EXPECT_EQ(log.outcomes, (QStringList{"rejected", "next: done"}));
}
