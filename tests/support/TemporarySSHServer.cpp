/*
 * Provides two loopback servers for SSH tests: a real sshd with keys and settings of its own, and
 * a listener that accepts connections but never replies. The first generates its keys, writes the
 * server and client files, starts sshd and then points Git at its client configuration through
 * GIT_SSH_COMMAND. Later calls change what either side accepts by rewriting those files while sshd
 * keeps running. The second runs a polling thread that counts the clients which hang up.
 */
#include "tests/support/TemporarySSHServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString sshdPath = QStringLiteral("/usr/sbin/sshd");

// The port in the zeroed address is 0, so the system picks a free one, which is returned through
// the pointer. The caller owns the descriptor. Close-on-exec keeps child processes from holding
// the port open.
int listenOnLoopback(int* port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(descriptor, 8) != 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("could not listen on 127.0.0.1");
    *port = ntohs(address.sin_port);
    return descriptor;
}

// Tries a real connection and drops it at once; success means that something is listening on the
// port.
bool acceptsConnections(int port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return connected;
}

// Replaces the whole file. Permissions are set after closing and leave access to the owner alone
// unless the caller says otherwise.
void writeText(const QString& path, const QByteArray& text, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error(("could not write " + path).toStdString());
    file.close();
    file.setPermissions(permissions);
}

QByteArray readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("could not read " + path).toStdString());
    return file.readAll();
}

// Needs at least the program name. A program that does not start, takes over 20 seconds or ends
// with another code than 0 throws, with its error output in the message.
QByteArray run(const QStringList& argv)
{
    QProcess process;
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        throw std::runtime_error(("failed: " + argv.join(QLatin1Char(' '))).toStdString() + " "
                                 + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

} // namespace

std::optional<QString> TemporarySSHServer::missingTool()
{
    // sshd is looked up by its full path, the others through PATH. The first one missing is named;
    // no value means that all are there.
    if (!QFile::exists(sshdPath))
        return sshdPath;
    for (const char* tool : {"ssh", "ssh-keygen", "ssh-keyscan", "timeout"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    return std::nullopt;
}

QString TemporarySSHServer::localUser()
{
    const passwd* entry = ::getpwuid(::getuid());
    // A user ID without an entry in the user database gives an empty name.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

TemporarySSHServer::TemporarySSHServer()
{
    // The privilege-separation folder that sshd insists on; a fresh machine may not have it yet.
    if (::getuid() == 0)
        QDir().mkpath(QStringLiteral("/run/sshd"));
    QDir(home()).mkpath(QStringLiteral(".ssh"));
    // An empty name makes clientFile() return the .ssh folder itself, which gets owner-only
    // access.
    QFile::setPermissions(clientFile(QString()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The empty passphrase after -N keeps ssh-keygen from asking for one. Both key pairs must
    // exist before acceptUserKey() reads the public half of the user's key.
    run({QStringLiteral("ssh-keygen"), QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
         QStringLiteral("-N"), QString(), QStringLiteral("-f"), serverFile(QStringLiteral("host_ed25519"))});
    run({QStringLiteral("ssh-keygen"), QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
         QStringLiteral("-N"), QString(), QStringLiteral("-f"), clientFile(QStringLiteral("id_ed25519"))});
    acceptUserKey(true);
    // With no known host and strict checking in the client configuration, connections fail until
    // trustHostKey() is called.
    writeText(clientFile(QStringLiteral("known_hosts")), {});
    writeClientConfig(QString());

    // The probe only finds a free port; it is closed so that sshd can bind the same number.
    const int probe = listenOnLoopback(&m_port);
    ::close(probe);
    // Only the local user may log in, and only with a key. StrictModes is off because sshd would
    // otherwise also judge the permissions of the folders above the key file.
    const QString config = QStringLiteral(
        "Port %1\n"
        "ListenAddress 127.0.0.1\n"
        "HostKey %2\n"
        "PidFile %3\n"
        "AuthorizedKeysFile %4\n"
        "PermitRootLogin prohibit-password\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "UsePAM no\n"
        "StrictModes no\n"
        "PrintMotd no\n"
        "AllowUsers %5\n"
        "LogLevel ERROR\n")
        .arg(m_port)
        .arg(serverFile(QStringLiteral("host_ed25519")), serverFile(QStringLiteral("sshd.pid")),
             serverFile(QStringLiteral("authorized_keys")), localUser());
    writeText(serverFile(QStringLiteral("sshd_config")), config.toUtf8());

    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // timeout ends sshd after 120 seconds even if the test process dies without running the
    // destructor. With -D sshd stays in the foreground, so timeout can pass signals to it, and -e
    // sends its log to the forwarded error output.
    m_server.start(QStringLiteral("timeout"), {QStringLiteral("120"), sshdPath, QStringLiteral("-D"), QStringLiteral("-e"),
                                               QStringLiteral("-f"), serverFile(QStringLiteral("sshd_config"))});
    if (!m_server.waitForStarted(5000))
        throw std::runtime_error("sshd did not start");
    // A started process is not yet a listening one, so the port is tried up to 200 times, 50 ms
    // apart, about 10 seconds in all.
    for (int attempt = 0; attempt < 200 && !acceptsConnections(m_port); ++attempt) {
        if (m_server.state() == QProcess::NotRunning)
            throw std::runtime_error("sshd ended at once");
        std::this_thread::sleep_for(50ms);
    }
    // The variable belongs to the whole process, so git commands started from here on use this
    // server's client files until the destructor removes it.
    qputenv("GIT_SSH_COMMAND", sshCommand().toUtf8());
}

TemporarySSHServer::~TemporarySSHServer()
{
    qunsetenv("GIT_SSH_COMMAND");
    // timeout hands the signal on to sshd.
    m_server.terminate();
    // If sshd has not ended within five seconds, it is killed so that the destructor does not wait
    // for ever.
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(2000);
    }
}

QString TemporarySSHServer::serverFile(const QString& name) const
{
    return QDir(m_serverFolder.path()).filePath(name);
}

QString TemporarySSHServer::clientFile(const QString& name) const
{
    return QDir(home()).filePath(QStringLiteral(".ssh/") + name);
}

QString TemporarySSHServer::sshCommand() const
{
    return QStringLiteral("ssh -F ") + clientFile(QStringLiteral("config"));
}

void TemporarySSHServer::writeClientConfig(const QString& hostBlocks)
{
    // These settings confine ssh to the test's key and known hosts, leaving out the agent and the
    // machine's own host list.
    const QString shared = QStringLiteral(
        "Host *\n"
        "    IdentityFile %1\n"
        "    IdentitiesOnly yes\n"
        "    IdentityAgent none\n"
        "    UserKnownHostsFile %2\n"
        "    GlobalKnownHostsFile /dev/null\n"
        "    StrictHostKeyChecking yes\n"
        "    ConnectTimeout 20\n")
        .arg(clientFile(QStringLiteral("id_ed25519")), clientFile(QStringLiteral("known_hosts")));
    // ssh keeps the first value it finds for an option, so the caller's blocks must come before
    // "Host *" to override it.
    writeText(clientFile(QStringLiteral("config")), (hostBlocks + QStringLiteral("\n") + shared).toUtf8());
}

void TemporarySSHServer::trustHostKey()
{
    const QByteArray key = readText(serverFile(QStringLiteral("host_ed25519.pub")));
    const QByteArray entry = QStringLiteral("[127.0.0.1]:%1 ").arg(m_port).toUtf8() + key;
    writeText(clientFile(QStringLiteral("known_hosts")), entry);
}

void TemporarySSHServer::acceptUserKey(bool accepted)
{
    // sshd reads this file at each login, so the change holds for the next connection without a
    // restart. An empty file accepts no key.
    writeText(serverFile(QStringLiteral("authorized_keys")),
              accepted ? readText(clientFile(QStringLiteral("id_ed25519.pub"))) : QByteArray());
}

void TemporarySSHServer::lockUserKey(const QString& passphrase)
{
    // The old passphrase is given as empty, so this works on a key that is not locked yet; calling
    // it again after a real passphrase was set throws. The key pair stays the same, so the server
    // still accepts it.
    run({QStringLiteral("ssh-keygen"), QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"), QString(),
         QStringLiteral("-N"), passphrase, QStringLiteral("-f"), userKeyFile()});
}

void TemporarySSHServer::trustAnotherHostKey()
{
    const QString other = serverFile(QStringLiteral("other_ed25519"));
    // The second key is made once and reused, because ssh-keygen asks before it overwrites an
    // existing file.
    if (!QFile::exists(other)) {
        run({QStringLiteral("ssh-keygen"), QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
             QStringLiteral("-N"), QString(), QStringLiteral("-f"), other});
    }
    const QByteArray entry = QStringLiteral("[127.0.0.1]:%1 ").arg(m_port).toUtf8() + readText(other + QStringLiteral(".pub"));
    // sshd keeps its real key while the client expects the other one, so strict checking stops the
    // connection as a changed host key.
    writeText(knownHostsFile(), entry);
}

QString TemporarySSHServer::hostKeyFingerprint() const
{
    const QByteArray listed = run({QStringLiteral("ssh-keygen"), QStringLiteral("-lf"), serverFile(QStringLiteral("host_ed25519.pub"))});
    // ssh-keygen prints the key length, the fingerprint, the comment and the type, so the second
    // field is wanted: "256 SHA256:abc name (ED25519)" gives "SHA256:abc".
    return QString::fromUtf8(listed.split(' ').value(1));
}

StalledServer::StalledServer()
{
    m_listener = listenOnLoopback(&m_port);
    // The listener is open before the thread starts, so the port is known and clients can connect
    // as soon as the constructor returns.
    m_thread = std::thread([this] { serve(); });
}

StalledServer::~StalledServer()
{
    m_stop = true;
    // serve() uses the listener until it returns, so the thread is joined before the descriptor is
    // closed.
    m_thread.join();
    ::close(m_listener);
}

int StalledServer::closedByPeerCount() const
{
    return m_closedByPeer;
}

void StalledServer::serve()
{
    // Entry 0 is the listener and the others are connections. Closed ones stay in the list, so
    // positions do not shift.
    std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
    // The thread gives up after 60 seconds even if nobody stops it; the 50 ms poll limit lets it
    // check both conditions.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        if (::poll(watched.data(), watched.size(), 50) <= 0)
            continue;
        if (watched[0].revents & POLLIN) {
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                ++m_accepted;
                watched.push_back({connection, POLLIN, 0});
            }
        }
        for (size_t index = 1; index < watched.size(); ++index) {
            if (watched[index].fd < 0 || !(watched[index].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // What the client sends is read and dropped; an end of it means the client went away.
            char buffer[4096];
            if (::recv(watched[index].fd, buffer, sizeof buffer, 0) <= 0) {
                ::close(watched[index].fd);
                // poll() ignores negative descriptors, and the loops here skip them, so a
                // connection is counted and closed once.
                watched[index].fd = -1;
                ++m_closedByPeer;
            }
        }
        for (pollfd& entry : watched)
            entry.revents = 0;
    }
    // Connections still open are closed by the server itself and so do not count as closed by the
    // peer.
    for (size_t index = 1; index < watched.size(); ++index) {
        if (watched[index].fd >= 0)
            ::close(watched[index].fd);
    }
}
