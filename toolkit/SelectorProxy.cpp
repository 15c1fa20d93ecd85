#include "toolkit/SelectorProxy.h"

#include "toolkit/CanPresentError.h"

SelectorProxy::SelectorProxy(std::function<void()> action, QObject* parent)
    : QObject(parent)
    , m_action(std::move(action))
{
}

SelectorProxy* SelectorProxy::makeOneShot(std::function<void()> action)
{
    auto* proxy = new SelectorProxy(std::move(action));
    proxy->m_releaseOnCall = true;
    return proxy;
}

void SelectorProxy::runAction()
{
    // A one-shot proxy that has let go of itself answers no further calls before it is gone.
    if (m_released)
        return;
    if (m_releaseOnCall) {
        m_released = true;
        // Deferred, so the proxy outlives the call that is running (the action may be what invoked it).
        deleteLater();
    }
    // Qt's signals call this: a failure ends here, shown.
    try {
        m_action();
    } catch (...) {
        CanPresentError::presentError(std::current_exception(), CanPresentError::performActionSummary);
    }
}
