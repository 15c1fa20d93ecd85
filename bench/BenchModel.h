#pragma once

// The repository model as the benchmarks open it: no watcher, no timer, a scheduler that moves only when told.

#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/MainThreadScheduler.h"

#include <QUrl>

#include <limits>
#include <memory>

namespace bench {

/// `firstHeadChainReadLength`: how much of HEAD's chain the opening reads; the rest is read when asked for.
inline std::shared_ptr<VirtualizedRepository> openModel(const QString& path,
    std::size_t firstHeadChainReadLength = std::numeric_limits<std::size_t>::max())
{
    VirtualizedRepository::Services services {std::make_shared<NotificationCenter>(), std::make_shared<ManualScheduler>(),
                                              {std::make_unique<IdleWatcher>(), std::make_unique<IdleTimer>()}};
    services.firstHeadChainReadLength = firstHeadChainReadLength;
    return VirtualizedRepository::make(QUrl::fromLocalFile(path), {}, false, std::move(services));
}

/// Commits `contents` as `path` on top of HEAD and detaches HEAD onto the new commit, as a commit made in a
/// terminal beside the window; the live repository is not told.
inline void commitOnTopOfHEAD(VirtualizedRepository& model, const QByteArray& path, const QByteArray& contents,
                              const QString& message)
{
    GCLiveRepository& live = model.liveRepository();
    const GCCommit head = *model.headCommit();
    const GCIndex index = live.createInMemoryIndexForCommit(head);
    live.addFileEntry(GCIndexFile{path, GCFileMode::blob, live.createBlobWithData(contents), {}}, index);
    live.setDetachedHEADToCommit(live.createCommitFromIndex(index, {head}, message), message);
}

} // namespace bench
