#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

/// Serves the bare repositories in a folder over Git's smart HTTP protocol on 127.0.0.1, through `git http-backend`,
/// from a thread of its own, one connection at a time. Answers can be delayed, and a user name and password demanded.
class SmartHTTPServer {
public:
    explicit SmartHTTPServer(QString projectRoot);
    ~SmartHTTPServer();
    SmartHTTPServer(const SmartHTTPServer&) = delete;
    SmartHTTPServer& operator=(const SmartHTTPServer&) = delete;

    int port() const { return m_port; }
    /// The URL of the repository folder `name` in the project root.
    QString url(const QString& name) const;
    /// How long each answer waits before it is sent.
    void setDelay(std::chrono::milliseconds delay) { m_delayMilliseconds = delay.count(); }
    /// Answers 401 to requests without this user name and password.
    void requireCredentials(const QString& user, const QString& password);
    int requestCount() const { return m_requestCount; }
    /// The "user:password" of every request that carried basic credentials, in order of arrival.
    QStringList receivedCredentials() const;

private:
    void serve();

    QString m_projectRoot;
    std::atomic<int> m_port{0};
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_delayMilliseconds{0};
    std::atomic<int> m_requestCount{0};
    mutable std::mutex m_mutex;
    std::optional<QByteArray> m_requiredAuthorization;
    QStringList m_receivedCredentials;
    std::thread m_thread;
};
