#pragma once

#include "window/EditorArea.h"
#include "window/TimelineArea.h"

#include <memory>

class MainThreadScheduler;
class NotificationCenter;

/// The timeline and the commit editor put into a repository window's areas: the window knows them only through
/// its area interfaces, so that it builds without them. Each object lives as long as its view.
void installRepositoryAreas(class RepositoryViewController& view, std::shared_ptr<NotificationCenter> notificationCenter,
                            std::shared_ptr<MainThreadScheduler> scheduler);
