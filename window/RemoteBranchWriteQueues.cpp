#include "window/RemoteBranchWriteQueues.h"

QCoro::Task<> RemoteBranchWriteQueues::performRemoteBranchWrite(const RemoteBranch& remoteBranch,
                                                                SerialTaskQueue::Operation write, MainThreadTask waiter)
{
    std::shared_ptr<SerialTaskQueue>& queue = m_queues[remoteBranch];
    if (!queue)
        queue = SerialTaskQueue::make();
    // Held here: the queue stays while this write waits, whatever happens to the map's owner.
    const std::shared_ptr<SerialTaskQueue> held = queue;
    co_await held->perform(std::move(write), std::move(waiter));
}
