#pragma once

#include "runtime/Notification.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

/// A program-wide broadcast channel. Delivery is synchronous, on the main thread, in registration order.
///
/// There is no global instance: the application's start-up owns one centre and hands it (as a shared pointer,
/// since observers keep the centre they registered with) to whatever posts or observes; tests make their own.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    /// A registration, to be handed back to removeObserver. Zero is never issued.
    struct ObserverToken {
        quint64 value = 0;
        friend bool operator==(const ObserverToken&, const ObserverToken&) = default;
    };

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// Registers a handler for notifications of this name; a null object means from any sender.
    ObserverToken addObserver(const QString& name, ObjectIdentity object, Handler handler);
    /// Unregisters; safe during a delivery (the handler is not called again, not even by the running post)
    /// and for a token already removed.
    void removeObserver(ObserverToken token);

    /// Calls every matching observer; when observers throw, the first failure is thrown after all were called.
    void post(const Notification& notification);
    void post(const QString& name, ObjectIdentity object, const QVariantMap& userInfo = {});

    /// The number of registrations, for tests that check nothing is left behind.
    qsizetype observerCount() const { return qsizetype(m_observers.size()); }

private:
    struct Registration {
        quint64 id;
        QString name;
        ObjectIdentity object;
        // Shared so that a handler that removes itself is not destroyed while it runs.
        std::shared_ptr<const Handler> handler;
    };

    bool isRegistered(quint64 id) const;

    std::vector<Registration> m_observers;
    quint64 m_lastID = 0;
};
