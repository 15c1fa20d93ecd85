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

} // namespace bench
