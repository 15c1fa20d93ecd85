#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <thread>

/// An OpenSSH server on a free 127.0.0.1 port with a throwaway host key, serving every repository of the machine by
/// its path to the local user (root too), who logs in with a throwaway user key only. Beside it a test home whose
/// ~/.ssh holds the client configuration, the user key and an empty known_hosts; OpenSSH reads the real home's
/// configuration unless told otherwise, so `sshCommand()` ("ssh -F <that config>") is given to both Quilvo and
/// `git` as GIT_SSH_COMMAND while the server is up. The server stops with the object, and by itself after two
/// minutes.
class TemporarySSHServer {
public:
    /// The first tool the server needs that is not installed, or nothing.
    static std::optional<QString> missingTool();

    /// Starts the server, waits until it accepts connections and sets GIT_SSH_COMMAND; throws when it does not start.
    TemporarySSHServer();
    ~TemporarySSHServer();
    TemporarySSHServer(const TemporarySSHServer&) = delete;
    TemporarySSHServer& operator=(const TemporarySSHServer&) = delete;

    int port() const { return m_port; }
    QString home() const { return m_home.path(); }
    QString sshCommand() const;
    /// The local user's name, who logs in when neither URL nor configuration names one.
    static QString localUser();

    /// Puts `hostBlocks` (Host sections) before the shared settings of the client configuration.
    void writeClientConfig(const QString& hostBlocks);
    /// Adds the server's host key to the test home's known_hosts, as "[127.0.0.1]:port".
    void trustHostKey();
    /// Replaces the keys the server accepts: none when false.
    void acceptUserKey(bool accepted);
    /// Puts a passphrase on the user key, which no agent holds (the configuration names none).
    void lockUserKey(const QString& passphrase);
    QString userKeyFile() const { return clientFile(QStringLiteral("id_ed25519")); }
    /// The test home's known_hosts, which the client configuration names.
    QString knownHostsFile() const { return clientFile(QStringLiteral("known_hosts")); }
    /// Writes a key other than the server's into known_hosts for "[127.0.0.1]:port", as after the server's key changed.
    void trustAnotherHostKey();
    /// The host key's SHA-256 fingerprint as ssh-keygen prints it ("SHA256:...").
    QString hostKeyFingerprint() const;

private:
    QString serverFile(const QString& name) const;
    QString clientFile(const QString& name) const;

    QTemporaryDir m_serverFolder;
    QTemporaryDir m_home;
    int m_port = 0;
    QProcess m_server;
};

/// A TCP server on a free 127.0.0.1 port that accepts connections and never says anything, as a stalled server
/// does; it lets go of them when it stops, with the object or by itself after a minute.
class StalledServer {
public:
    StalledServer();
    ~StalledServer();
    StalledServer(const StalledServer&) = delete;
    StalledServer& operator=(const StalledServer&) = delete;

    int port() const { return m_port; }
    /// How many connections it accepted.
    int acceptedCount() const { return m_accepted; }
    /// How many of its connections the other side has closed so far.
    int closedByPeerCount() const;

private:
    void serve();

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_closedByPeer{0};
    std::thread m_thread;
};
