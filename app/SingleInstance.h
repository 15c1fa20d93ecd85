#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// One running Quilvo per user: the first start listens on a local socket, and a later start hands its folders
/// to it and exits. What arrives is checked: only existing folders named by absolute paths are passed on.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// What a later start asked for: its folders, none when it was started without any.
    using RequestHandler = std::function<void(const QStringList& folders)>;

    /// The socket's path for this user: in the user's runtime folder, else in the temporary folder under the
    /// user's number.
    static QString defaultServerName();

    /// Hands the folders to the instance listening on the name; true once it confirmed, false when there is
    /// none (or it did not answer within the timeout).
    static bool forward(const QString& serverName, const QStringList& folders, int timeoutMilliseconds = 3000);

    explicit SingleInstance(QObject* parent = nullptr);

    /// Listens on the name, replacing a socket left by an instance that is gone; false when that fails.
    bool listen(const QString& serverName);
    QString serverName() const { return m_server.fullServerName(); }

    /// Requests that arrived before a handler was set are handed to it at once, in order.
    void setRequestHandler(RequestHandler handler);

    /// The largest request accepted, in bytes.
    static constexpr qint64 maximumRequestSize = 1 << 20;
    /// The folders of a request after the checks; nothing when the request is malformed.
    static std::optional<QStringList> parseRequest(const QByteArray& request);

private:
    void acceptConnection();
    void deliver(const QStringList& folders);

    QLocalServer m_server;
    RequestHandler m_handler;
    QList<QStringList> m_pending;
};
