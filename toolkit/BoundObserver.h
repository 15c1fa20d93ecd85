#pragma once

#include "runtime/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

/// A notification observer whose life is bound to its owner: the handler gets the owner with each
/// notification, nothing happens once the owner is gone, and destroying the observer unregisters it.
/// Owners keep theirs in a member `BoundObservers observers` and install them all in one assignment.
class BoundObserver {
public:
    enum class Condition {
        /// Only while the owner widget is shown in a visible window; notifications meanwhile are dropped.
        targetVisible,
    };
    using Conditions = std::set<Condition>;

    /// Passed as the sender to observe notifications from any sender.
    struct AnyObjectToken {
        explicit constexpr AnyObjectToken() = default;
    };
    static constexpr AnyObjectToken anyObject{};

    /// The sender to listen to: an object or `anyObject`. A null object is not "any": the observer then
    /// hears nothing, so a missing object never widens the registration to every sender.
    class Sender {
    public:
        Sender(AnyObjectToken)
            : m_isAny(true)
        {
        }
        template <typename T>
        Sender(const T* object)
            : m_identity(object)
        {
            Q_ASSERT(object);
        }
        bool isAny() const { return m_isAny; }
        ObjectIdentity identity() const { return m_identity; }

    private:
        ObjectIdentity m_identity;
        bool m_isAny = false;
    };

    template <typename Owner>
    using Handler = std::function<void(Owner& owner, const Notification& notification)>;

    template <typename Owner>
    BoundObserver(Owner* owner, const QString& name, Sender object, Conditions conditions,
                  std::shared_ptr<NotificationCenter> center, std::type_identity_t<Handler<Owner>> handler)
        : m_notificationCenter(std::move(center))
    {
        static_assert(std::is_base_of_v<QObject, Owner>, "an observer's owner is a QObject, watched through QPointer");
        Q_ASSERT(owner && m_notificationCenter && handler);
        if (!object.isAny() && object.identity().isNull())
            return;
        m_observer = m_notificationCenter->addObserver(
            name, object.identity(),
            [owner = QPointer<Owner>(owner), conditions = std::move(conditions),
             handler = std::move(handler)](const Notification& notification) {
                if (!owner)
                    return;
                if (!conditions.empty() && !isTargetVisible(owner.data()))
                    return;
                // Posts come from Qt's signals and events: a failure ends here, shown, and the post goes on.
                try {
                    handler(*owner, notification);
                } catch (...) {
                    presentHandlerFailure(std::current_exception());
                }
            });
    }

    BoundObserver(BoundObserver&& other) noexcept;
    BoundObserver& operator=(BoundObserver&& other) noexcept;
    BoundObserver(const BoundObserver&) = delete;
    BoundObserver& operator=(const BoundObserver&) = delete;
    ~BoundObserver();

    const std::shared_ptr<NotificationCenter>& notificationCenter() const { return m_notificationCenter; }

private:
    // Only widget owners are tested; other owners (window controllers, the application's delegate) pass no
    // conditions.
    static bool isTargetVisible(const QObject* owner);
    static void presentHandlerFailure(const std::exception_ptr& error);
    void unregister();

    std::shared_ptr<NotificationCenter> m_notificationCenter;
    NotificationCenter::ObserverToken m_observer;
};

/// The observers an owner keeps, installed together: `observers = {BoundObserver(...), BoundObserver(...)};`.
/// They register in the order written; assigning a new list releases, and so unregisters, the old one.
class BoundObservers {
public:
    BoundObservers() = default;
    template <std::same_as<BoundObserver>... Observers>
    BoundObservers(Observers&&... observers)
    {
        m_observers.reserve(sizeof...(observers));
        (m_observers.push_back(std::move(observers)), ...);
    }

    qsizetype size() const { return qsizetype(m_observers.size()); }
    bool empty() const { return m_observers.empty(); }

private:
    std::vector<BoundObserver> m_observers;
};
