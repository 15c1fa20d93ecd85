#include "runtime/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <exception>

namespace {

void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, ObjectIdentity object,
                                                                  Handler handler)
{
    assertMainThread();
    Q_ASSERT(handler);
    const quint64 id = ++m_lastID;
    m_observers.push_back({id, name, object, std::make_shared<const Handler>(std::move(handler))});
    return {id};
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    assertMainThread();
    std::erase_if(m_observers, [&](const Registration& registration) { return registration.id == token.value; });
}

void NotificationCenter::post(const Notification& notification)
{
    assertMainThread();
    // Who is called is fixed when the post starts; observers added meanwhile wait for the next post, and
    // observers removed meanwhile are skipped.
    std::vector<std::pair<quint64, std::shared_ptr<const Handler>>> recipients;
    for (const Registration& registration : m_observers) {
        if (registration.name == notification.name
            && (registration.object.isNull() || registration.object == notification.object))
            recipients.emplace_back(registration.id, registration.handler);
    }
    // One observer's failure does not keep the post from the others; the first failure is thrown at the end.
    std::exception_ptr firstFailure;
    for (const auto& [id, handler] : recipients) {
        if (!isRegistered(id))
            continue;
        try {
            (*handler)(notification);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

void NotificationCenter::post(const QString& name, ObjectIdentity object, const QVariantMap& userInfo)
{
    post(Notification{name, object, userInfo});
}

bool NotificationCenter::isRegistered(quint64 id) const
{
    // Ids grow with registration and the list keeps registration order, so a binary search finds it.
    const auto found = std::lower_bound(m_observers.begin(), m_observers.end(), id,
                                        [](const Registration& registration, quint64 value) { return registration.id < value; });
    return found != m_observers.end() && found->id == id;
}
