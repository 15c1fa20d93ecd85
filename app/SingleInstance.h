#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SingleInstanceListener;
struct SingleInstanceRequests;

/// One running Quilvo per user: the instance holds a per-user lock and listens on a local socket, and a later
/// start hands its request to it and exits. The socket is served on a thread of its own, so a request is taken
/// and confirmed at once even while the instance's main thread is busy (loading a large repository, say); it is
/// carried out once the main thread is free. Once the instance has begun to end it confirms nothing more, so a
/// later start waits and becomes the instance itself. What arrives is checked: only existing folders named by
/// absolute paths are passed on.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// What a start asks of the instance.
    struct Request {
        /// Folders to open; none when the start named none.
        QStringList folders;
        /// Whether a fresh copy of the example repository is to be opened.
        bool openExample = false;
        friend bool operator==(const Request&, const Request&) = default;
    };
    using RequestHandler = std::function<void(const Request& request)>;

    /// How a start ended up.
    enum class Role {
        /// The request went to the running instance; this start ends here.
        handedOver,
        /// This start is the instance: it holds the lock and listens.
        instance,
        /// Another start holds the lock but did not take the request in time; nothing was opened.
        unreachable,
    };

    /// The socket's path for this user: in the user's runtime folder, else in the temporary folder under the
    /// user's number. The lock file lies beside it.
    static QString defaultServerName();

    /// Hands the request to the instance listening on the name; true once it confirmed, false when there is
    /// none (or it did not answer within the timeout).
    static bool forward(const QString& serverName, const Request& request, int timeoutMilliseconds = 3000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Hands the request to the running instance, or becomes the instance. A start becomes the instance only
    /// once it holds the per-user lock, so two starts can never both be it; a start that finds the lock held
    /// keeps handing over until the holder answers or `patience` is over.
    Role start(const QString& serverName, const Request& request,
               std::chrono::milliseconds patience = std::chrono::seconds(10));

    /// Listens on the name, replacing a socket left by an instance that is gone; false when that fails. The
    /// caller holds the lock (or is a test with a name of its own).
    bool listen(const QString& serverName);
    QString serverName() const { return m_serverName; }

    /// Requests are handed to the handler on the main thread, in order; those that arrived before it was set
    /// follow as soon as the main thread is free.
    void setRequestHandler(RequestHandler handler);
    /// The instance is about to end: later starts are no longer confirmed (they wait and become the instance once
    /// this one is gone). False, and nothing changes, while confirmed requests are still to be carried out: the
    /// instance must then go on and carry them out.
    bool stopAccepting();

    /// The largest request accepted, in bytes.
    static constexpr qint64 maximumRequestSize = 1 << 20;
    /// The request after the checks; nothing when it is malformed.
    static std::optional<Request> parseRequest(const QByteArray& request);

private:
    void deliverReceived();

    std::unique_ptr<QLockFile> m_lock;
    std::shared_ptr<SingleInstanceRequests> m_requests;
    QThread m_thread;
    SingleInstanceListener* m_listener = nullptr;
    QString m_serverName;
    RequestHandler m_handler;
};
