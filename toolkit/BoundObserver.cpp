#include "toolkit/BoundObserver.h"

#include "toolkit/CanPresentError.h"

BoundObserver::BoundObserver(BoundObserver&& other) noexcept
    : m_notificationCenter(std::move(other.m_notificationCenter))
    , m_observer(std::exchange(other.m_observer, {}))
{
}

BoundObserver& BoundObserver::operator=(BoundObserver&& other) noexcept
{
    if (this != &other) {
        unregister();
        m_notificationCenter = std::move(other.m_notificationCenter);
        m_observer = std::exchange(other.m_observer, {});
    }
    return *this;
}

BoundObserver::~BoundObserver()
{
    unregister();
}

void BoundObserver::unregister()
{
    if (m_notificationCenter && m_observer.value != 0)
        m_notificationCenter->removeObserver(m_observer);
    m_observer = {};
}

bool BoundObserver::isTargetVisible(const QObject* owner)
{
    const auto* view = qobject_cast<const QWidget*>(owner);
    if (!view)
        return true;
    // A widget is visible only when it and all its ancestors are shown, its window included; a minimised
    // window is off screen although Qt still counts it as visible.
    const QWidget* window = view->window();
    return window->isVisible() && !window->isMinimized() && view->isVisible();
}

void BoundObserver::presentHandlerFailure(const std::exception_ptr& error)
{
    CanPresentError::presentError(error, CanPresentError::performActionSummary);
}
