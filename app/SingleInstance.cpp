#include "app/SingleInstance.h"

#include "app/FolderArguments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#include <mutex>

#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(instanceLog, "quilvo.instance")

const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
const QString foldersKey = QStringLiteral("folders");
const QString exampleKey = QStringLiteral("example");
constexpr int readTimeoutMilliseconds = 5000;
constexpr int handOverTimeoutMilliseconds = 2000;
constexpr unsigned long lockRetryMilliseconds = 100;

} // namespace

/// What the listening thread and the main thread share: whether requests are still taken, and those taken but
/// not yet handed to the main thread's handler.
struct SingleInstanceRequests {
    std::mutex mutex;
    bool accepting = true;
    QList<SingleInstance::Request> received;
};

/// The socket's side, living on the instance's listening thread: reads and confirms requests while the instance
/// takes them, and tells the main thread of each one taken.
class SingleInstanceListener : public QObject {
public:
    SingleInstanceListener(std::shared_ptr<SingleInstanceRequests> requests, std::function<void()> didReceive)
        : m_server(this)
        , m_requests(std::move(requests))
        , m_didReceive(std::move(didReceive))
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceListener::acceptConnection);
    }

    bool listen(const QString& serverName, bool replaceExisting)
    {
        if (m_server.listen(serverName))
            return true;
        if (!replaceExisting) {
            // A socket file whose instance is gone refuses connections; only then is it ours to replace.
            QLocalSocket probe;
            probe.connectToServer(serverName);
            if (probe.waitForConnected(500))
                return false;
        }
        QLocalServer::removeServer(serverName);
        return m_server.listen(serverName);
    }

    /// Stops listening; the socket file goes, so that later starts find no one to hand over to.
    void close() { m_server.close(); }

private:
    void acceptConnection()
    {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A client that never finishes its line is dropped rather than kept open.
            QTimer::singleShot(readTimeoutMilliseconds, socket, [socket] { socket->abort(); });
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->read(SingleInstance::maximumRequestSize + 1 - buffer->size());
                if (buffer->size() > SingleInstance::maximumRequestSize) {
                    qCWarning(instanceLog) << "Refused an oversized request from another start.";
                    socket->abort();
                    return;
                }
                const qsizetype end = buffer->indexOf('\n');
                if (end < 0)
                    return;
                const std::optional<SingleInstance::Request> request = SingleInstance::parseRequest(buffer->left(end));
                if (!request) {
                    qCWarning(instanceLog) << "Refused a malformed request from another start.";
                    socket->abort();
                    return;
                }
                {
                    // Confirmed only while the instance will still carry it out: once it is ending, the other
                    // start hears nothing and waits to become the instance itself.
                    const std::lock_guard lock(m_requests->mutex);
                    if (!m_requests->accepting) {
                        socket->abort();
                        return;
                    }
                    m_requests->received.append(*request);
                }
                socket->write(acknowledgement);
                socket->disconnectFromServer();
                m_didReceive();
            });
        }
    }

    // A child, so that it moves to the listening thread with the listener.
    QLocalServer m_server;
    std::shared_ptr<SingleInstanceRequests> m_requests;
    std::function<void()> m_didReceive;
};

QString SingleInstance::defaultServerName()
{
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty() && QDir(runtimeFolder).exists())
        return QDir(runtimeFolder).filePath(QStringLiteral("quilvo.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quilvo-%1.socket").arg(getuid()));
}

bool SingleInstance::forward(const QString& serverName, const Request& request, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    QJsonObject message{{foldersKey, QJsonArray::fromStringList(request.folders)}};
    if (request.openExample)
        message.insert(exampleKey, true);
    socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    QByteArray answer;
    while (answer.size() < acknowledgement.size() && socket.waitForReadyRead(timeoutMilliseconds))
        answer += socket.readAll();
    return answer.startsWith(acknowledgement);
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
    , m_requests(std::make_shared<SingleInstanceRequests>())
{
    m_thread.setObjectName(QStringLiteral("SingleInstance"));
}

SingleInstance::~SingleInstance()
{
    {
        const std::lock_guard lock(m_requests->mutex);
        m_requests->accepting = false;
    }
    // The listener goes with its thread, before the lock is given up.
    m_thread.quit();
    m_thread.wait();
}

SingleInstance::Role SingleInstance::start(const QString& serverName, const Request& request,
                                           std::chrono::milliseconds patience)
{
    m_lock = std::make_unique<QLockFile>(serverName + QStringLiteral(".lock"));
    // Held for the life of the process; a lock whose process is gone is taken over, never one that lives.
    m_lock->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (forward(serverName, request, handOverTimeoutMilliseconds))
            return Role::handedOver;
        if (m_lock->tryLock(0)) {
            if (listen(serverName))
                return Role::instance;
            qCWarning(instanceLog).noquote() << "Later starts cannot reach this one:" << serverName;
            return Role::instance;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            qCWarning(instanceLog).noquote() << "Cannot take the lock" << serverName + QStringLiteral(".lock");
            return Role::unreachable;
        }
        // The holder is starting up or busy: it listens once it has the lock.
        if (waited.elapsed() > patience.count())
            return Role::unreachable;
        QThread::msleep(lockRetryMilliseconds);
    }
}

bool SingleInstance::listen(const QString& serverName)
{
    if (!m_listener) {
        // The listening thread ends before this object does, and the queued call dies with this object.
        m_listener = new SingleInstanceListener(m_requests, [this] {
            // Queued: the main thread takes the request once it is free.
            QMetaObject::invokeMethod(this, [this] { deliverReceived(); }, Qt::QueuedConnection);
        });
        m_listener->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, m_listener, &QObject::deleteLater);
        m_thread.start();
    }
    bool listening = false;
    // With the lock held, a socket file left at the name belongs to an instance that is gone.
    const bool replaceExisting = m_lock && m_lock->isLocked();
    QMetaObject::invokeMethod(
        m_listener,
        [&listening, listener = m_listener, &serverName, replaceExisting] {
            listening = listener->listen(serverName, replaceExisting);
        },
        Qt::BlockingQueuedConnection);
    if (listening)
        m_serverName = serverName;
    return listening;
}

void SingleInstance::setRequestHandler(RequestHandler handler)
{
    m_handler = std::move(handler);
    QMetaObject::invokeMethod(this, [this] { deliverReceived(); }, Qt::QueuedConnection);
}

bool SingleInstance::stopAccepting()
{
    {
        const std::lock_guard lock(m_requests->mutex);
        if (!m_requests->received.isEmpty())
            return false;
        m_requests->accepting = false;
    }
    if (m_listener)
        QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->close(); }, Qt::BlockingQueuedConnection);
    return true;
}

std::optional<SingleInstance::Request> SingleInstance::parseRequest(const QByteArray& message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(foldersKey);
    if (!list.isArray())
        return std::nullopt;
    Request request;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isString())
            continue;
        if (const auto folder = acceptedFolderPath(item.toString()))
            request.folders.append(*folder);
        else
            qCWarning(instanceLog) << "Ignored a folder handed over by another start:" << item.toString();
    }
    request.openExample = document.object().value(exampleKey).toBool(false);
    return request;
}

void SingleInstance::deliverReceived()
{
    if (!m_handler)
        return;
    QList<Request> received;
    {
        const std::lock_guard lock(m_requests->mutex);
        received = std::exchange(m_requests->received, {});
    }
    // Taken from the shared list only here, as they are carried out: a request confirmed to another start is
    // never dropped by an instance that decided to end meanwhile.
    for (const Request& request : received)
        m_handler(request);
}
