#pragma once

#include "runtime/MainThreadScheduler.h"

#include <functional>

/// Whether an application-modal window is showing. Sheets, which are modal to their own window only, do not count.
bool hasApplicationModalWindow();

/// Runs the body on the main thread once no application-modal window is open, checking every half second. A check that
/// comes late (0.6 s or more after it was set up) counts as busy, just like an open modal window, and sets up
/// the next one. The scheduler must outlive the wait; there is no cancelling.
void runWhenNoModalWindow(MainThreadScheduler& scheduler, std::function<void()> body);

/// The same with the modal-window test given, for code that decides by other means.
void runWhenNoModalWindow(MainThreadScheduler& scheduler, std::function<void()> body,
                          std::function<bool()> hasModalWindow);
