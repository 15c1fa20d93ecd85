#pragma once

#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <memory>

namespace bench {

/// Services that give each opened document the program's whole window, timeline and editor included.
inline DocumentServices windowDocumentServices()
{
    DocumentServices services;
    services.notificationCenter = std::make_shared<NotificationCenter>();
    services.scheduler = std::make_shared<EventLoopScheduler>();
    services.makeWindow = [notificationCenter = services.notificationCenter,
                           scheduler = services.scheduler](RepositoryDocument& document) {
        RepositoryWindowController* window = makeRepositoryWindow(document);
        installRepositoryAreas(*window->repositoryViewController(), notificationCenter, scheduler);
        return window;
    };
    return services;
}

} // namespace bench
