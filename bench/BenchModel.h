#pragma once

// The repository model as the benchmarks open it: no watcher, no timer, a scheduler that moves only when told.

#include "bench/LargeRepository.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/MainThreadScheduler.h"

#include <QUrl>

#include <memory>

namespace bench {

inline std::shared_ptr<VirtualizedRepository> openModel(const QString& path)
{
    VirtualizedRepository::Services services {std::make_shared<NotificationCenter>(), std::make_shared<ManualScheduler>(),
                                              {std::make_unique<IdleWatcher>(), std::make_unique<IdleTimer>()}};
    return VirtualizedRepository::make(QUrl::fromLocalFile(path), {}, false, std::move(services));
}

} // namespace bench
