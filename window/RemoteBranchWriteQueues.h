#pragma once

#include "model/RemoteBranch.h"
#include "runtime/MainThreadTask.h"
#include "runtime/SerialTaskQueue.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <unordered_map>

/// Makes every write to one remote branch wait for the previous write to the same remote branch, in start order;
/// writes to other remote branches are not held back. One per repository model; queues are made on a branch's
/// first write and kept. Main thread only.
class RemoteBranchWriteQueues {
public:
    /// Runs the write once every earlier write to the branch has finished, and returns or throws what it did.
    /// The write is given `waiter`, the caller's task: cancelling it while the write waits means the write never
    /// starts (SerialTaskQueue::OperationCancelled); while it runs, the write sees the cancellation.
    QCoro::Task<> performRemoteBranchWrite(const RemoteBranch& remoteBranch, SerialTaskQueue::Operation write,
                                           MainThreadTask waiter);

    qsizetype queueCount() const { return qsizetype(m_queues.size()); }

private:
    std::unordered_map<RemoteBranch, std::shared_ptr<SerialTaskQueue>> m_queues;
};
