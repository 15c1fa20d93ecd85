#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

/// A smart-HTTP Git server on the loopback interface, for tests: `git http-backend` serving the repositories in
/// a folder, behind basic authentication with one user name and password. It answers one request per connection
/// on a thread of its own and records the credentials every request carried.
class SmartHTTPServer {
public:
    SmartHTTPServer(QString projectRoot, QString username, QString password);
    ~SmartHTTPServer();
    SmartHTTPServer(const SmartHTTPServer&) = delete;
    SmartHTTPServer& operator=(const SmartHTTPServer&) = delete;

    /// The address of a repository in the folder ("http://127.0.0.1:port/name").
    QString url(const QString& repositoryName) const;

    /// "user:password" of every request that carried credentials, in order of arrival.
    QStringList receivedCredentials() const;
    /// How many requests were answered 401.
    int refusalCount() const { return m_refusals; }
    /// How many requests were passed to Git.
    int servedCount() const { return m_served; }

private:
    void run();
    void answer(int connection);

    QString m_projectRoot;
    QString m_username;
    QString m_password;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_refusals = 0;
    std::atomic<int> m_served = 0;
    mutable std::mutex m_mutex;
    QStringList m_receivedCredentials;
    // A QThread, not a bare thread: the Git backend runs through QProcess, which needs Qt's own thread.
    std::unique_ptr<QThread> m_thread;
};
