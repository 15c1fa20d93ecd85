#include "app/SingleInstance.h"

#include "app/FolderArguments.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(instanceLog, "quilvo.instance")

const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
const QString foldersKey = QStringLiteral("folders");
constexpr int readTimeoutMilliseconds = 5000;

} // namespace

QString SingleInstance::defaultServerName()
{
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty() && QDir(runtimeFolder).exists())
        return QDir(runtimeFolder).filePath(QStringLiteral("quilvo.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quilvo-%1.socket").arg(getuid()));
}

bool SingleInstance::forward(const QString& serverName, const QStringList& folders, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    QJsonObject request{{foldersKey, QJsonArray::fromStringList(folders)}};
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    QByteArray answer;
    while (answer.size() < acknowledgement.size() && socket.waitForReadyRead(timeoutMilliseconds))
        answer += socket.readAll();
    return answer.startsWith(acknowledgement);
}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
}

bool SingleInstance::listen(const QString& serverName)
{
    if (m_server.listen(serverName))
        return true;
    // A socket file whose instance is gone refuses connections; only then is it ours to replace.
    QLocalSocket probe;
    probe.connectToServer(serverName);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(serverName);
    return m_server.listen(serverName);
}

void SingleInstance::setRequestHandler(RequestHandler handler)
{
    m_handler = std::move(handler);
    const QList<QStringList> pending = std::exchange(m_pending, {});
    for (const QStringList& folders : pending)
        deliver(folders);
}

std::optional<QStringList> SingleInstance::parseRequest(const QByteArray& request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(foldersKey);
    if (!list.isArray())
        return std::nullopt;
    QStringList folders;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isString())
            continue;
        if (const auto folder = acceptedFolderPath(item.toString()))
            folders.append(*folder);
        else
            qCWarning(instanceLog) << "Ignored a folder handed over by another start:" << item.toString();
    }
    return folders;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its line is dropped rather than kept open.
        QTimer::singleShot(readTimeoutMilliseconds, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->read(maximumRequestSize + 1 - buffer->size());
            if (buffer->size() > maximumRequestSize) {
                qCWarning(instanceLog) << "Refused an oversized request from another start.";
                socket->abort();
                return;
            }
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0)
                return;
            const std::optional<QStringList> folders = parseRequest(buffer->left(end));
            if (!folders) {
                qCWarning(instanceLog) << "Refused a malformed request from another start.";
                socket->abort();
                return;
            }
            socket->write(acknowledgement);
            socket->disconnectFromServer();
            deliver(*folders);
        });
    }
}

void SingleInstance::deliver(const QStringList& folders)
{
    if (!m_handler) {
        m_pending.append(folders);
        return;
    }
    // The handler may open windows and alerts; the connection's signal is not the place for that.
    QTimer::singleShot(0, this, [handler = m_handler, folders] { handler(folders); });
}
