/*
 * Runs a body once a timed check arrives punctually and finds no modal window, and otherwise arms
 * a fresh check, as often as needed.
 */
#include "toolkit/DeferredRun.h"

#include "toolkit/CanPresentError.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr MainThreadScheduler::Duration checkInterval = 500ms;
constexpr MainThreadScheduler::Duration tolerance = 100ms;

void arm(MainThreadScheduler& scheduler, std::function<void()> body, std::function<bool()> hasModalWindow)
{
    const auto armedAt = scheduler.now();
    // The scheduler is captured by reference, so it must outlive the pending check.
    scheduler.schedule(checkInterval, [&scheduler, armedAt, body = std::move(body),
                                       hasModalWindow = std::move(hasModalWindow)]() mutable {
        // The check must come less than 600 ms after arming: at 550 ms the body may run, at 700 ms
        // the wait starts over without asking about windows.
        if (scheduler.now() - armedAt < checkInterval + tolerance && !hasModalWindow()) {
            // A timer of the event loop runs this: a failure ends here, shown.
            try {
                body();
            } catch (...) {
                CanPresentError::presentError(std::current_exception(), CanPresentError::performActionSummary);
            }
        } else {
            // Moving the closures on is what needs the mutable lambda; the body has not run on
            // this path.
            arm(scheduler, std::move(body), std::move(hasModalWindow));
        }
    });
}

} // namespace

bool hasApplicationModalWindow()
{
    // Only a window that blocks the whole application counts: a sheet (window-modal) holds its own window only.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        // A hidden modal window does not hold the body back.
        return window->isVisible() && window->windowModality() == Qt::ApplicationModal;
    });
}

void runWhenNoModalWindow(MainThreadScheduler& scheduler, std::function<void()> body)
{
    runWhenNoModalWindow(scheduler, std::move(body), hasApplicationModalWindow);
}

void runWhenNoModalWindow(MainThreadScheduler& scheduler, std::function<void()> body,
                          std::function<bool()> hasModalWindow)
{
    arm(scheduler, std::move(body), std::move(hasModalWindow));
}
