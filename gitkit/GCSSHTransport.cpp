#include "gitkit/GCSSHTransport.h"

#include "gitkit/GCRemoteOperationScope.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <git2.h>
#include <git2/sys/transport.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// ---- The remote's address ----

struct SSHDestination {
    QString host;
    std::optional<QString> user;
    std::optional<QString> port;
    QString path;
};

int failWith(const QString& message)
{
    git_error_set_str(GIT_ERROR_SSH, message.toUtf8().constData());
    return -1;
}

void splitUser(QString& host, std::optional<QString>& user)
{
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        user = host.left(at);
        host = host.mid(at + 1);
    }
}

// "ssh://[user@]host[:port]/path" (also "ssh+git://", "git+ssh://") or "[user@]host:path".
std::optional<SSHDestination> parseDestination(const QString& url)
{
    SSHDestination destination;
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        const QString rest = url.mid(schemeEnd + 3);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        QString authority = slash < 0 ? rest : rest.left(slash);
        destination.path = slash < 0 ? QString() : rest.mid(slash);
        // "ssh://host/~user/project" names a path below a home folder.
        if (destination.path.startsWith(QStringLiteral("/~")))
            destination.path.remove(0, 1);
        splitUser(authority, destination.user);
        if (authority.startsWith(QLatin1Char('['))) {
            const qsizetype close = authority.indexOf(QLatin1Char(']'));
            if (close < 0)
                return std::nullopt;
            destination.host = authority.mid(1, close - 1);
            const QString after = authority.mid(close + 1);
            if (after.startsWith(QLatin1Char(':')) && after.size() > 1)
                destination.port = after.mid(1);
        } else {
            const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
            destination.host = colon < 0 ? authority : authority.left(colon);
            if (colon >= 0 && colon + 1 < authority.size())
                destination.port = authority.mid(colon + 1);
        }
    } else {
        QString hostPart;
        if (url.contains(QLatin1Char('['))) {
            const qsizetype open = url.indexOf(QLatin1Char('['));
            const qsizetype close = url.indexOf(QLatin1Char(']'), open);
            if (close < 0 || url.mid(close + 1, 1) != QStringLiteral(":"))
                return std::nullopt;
            hostPart = url.left(open) + url.mid(open + 1, close - open - 1);
            destination.path = url.mid(close + 2);
        } else {
            const qsizetype colon = url.indexOf(QLatin1Char(':'));
            if (colon < 0)
                return std::nullopt;
            hostPart = url.left(colon);
            destination.path = url.mid(colon + 1);
        }
        splitUser(hostPart, destination.user);
        destination.host = hostPart;
    }
    if (destination.user && destination.user->isEmpty())
        destination.user.reset();
    return destination;
}

// The remote shell reads the command: the path goes in single quotes, with ' and ! outside them.
QString quotedForRemoteShell(const QString& text)
{
    QString quoted = QStringLiteral("'");
    for (const QChar character : text) {
        if (character == QLatin1Char('\'') || character == QLatin1Char('!'))
            quoted += QStringLiteral("'\\") + character + QStringLiteral("'");
        else
            quoted += character;
    }
    return quoted + QStringLiteral("'");
}

// The configured command as `git` takes it: GIT_SSH_COMMAND, then core.sshCommand (both run by the shell, with our
// arguments as separate words after them), then GIT_SSH (a program), then "ssh".
QStringList sshProgram()
{
    QString command = qEnvironmentVariable("GIT_SSH_COMMAND");
    if (command.isEmpty()) {
        if (git_repository* repository = GCRemoteOperationScope::repository()) {
            git_config* config = nullptr;
            if (git_repository_config_snapshot(&config, repository) == 0) {
                const char* value = nullptr;
                if (git_config_get_string(&value, config, "core.sshcommand") == 0 && value)
                    command = QString::fromUtf8(value);
                git_config_free(config);
            }
            git_error_clear();
        }
    }
    if (!command.isEmpty())
        return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command + QStringLiteral(" \"$@\""), command};
    const QString program = qEnvironmentVariable("GIT_SSH");
    return {program.isEmpty() ? QStringLiteral("ssh") : program};
}

QStringList connectionArguments(const SSHDestination& destination)
{
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("BatchMode=yes")};
    if (destination.port)
        arguments << QStringLiteral("-p") << *destination.port;
    if (destination.user)
        arguments << QStringLiteral("-l") << *destination.user;
    return arguments;
}

// Runs a helper to its end within a few seconds; its standard output, or nothing.
std::optional<QByteArray> runHelper(const QStringList& argv, const QByteArray& input = {})
{
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.start();
    if (!process.waitForStarted(5000))
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(8000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// ---- The child ----

struct SSHSubtransport;

struct SSHStream {
    git_smart_subtransport_stream base{};
    SSHSubtransport* owner = nullptr;
    SSHDestination destination;
    QString url;
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errorOutput = -1;
    QByteArray errorText;
    bool reachedEnd = false;
};

struct SSHSubtransport {
    git_smart_subtransport base{};
    git_transport* transport = nullptr;
    SSHStream* current = nullptr;
};

void closeDescriptor(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// Ends the child and its process group (a configured command runs under a shell) and reaps it.
void endChild(SSHStream& stream, bool gently)
{
    closeDescriptor(stream.input);
    closeDescriptor(stream.output);
    closeDescriptor(stream.errorOutput);
    if (stream.pid <= 0)
        return;
    if (gently) {
        // With its input closed the remote command finishes and ssh leaves by itself, usually at once.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (::waitpid(stream.pid, nullptr, WNOHANG) == stream.pid) {
                stream.pid = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    ::kill(-stream.pid, SIGKILL);
    ::kill(stream.pid, SIGKILL);
    ::waitpid(stream.pid, nullptr, 0);
    stream.pid = -1;
}

bool readErrorOutput(SSHStream& stream)
{
    char buffer[4096];
    const ssize_t count = ::read(stream.errorOutput, buffer, sizeof buffer);
    if (count > 0) {
        // ssh's messages are short; a flood is cut so that it cannot grow without end.
        if (stream.errorText.size() < 64 * 1024)
            stream.errorText.append(buffer, count);
        return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    closeDescriptor(stream.errorOutput);
    return false;
}

int cancelled(SSHStream& stream)
{
    endChild(stream, false);
    git_error_set_str(GIT_ERROR_NET, GCRemoteCancelledMessage);
    return GIT_EUSER;
}

bool spawnChild(SSHStream& stream, const QString& remoteCommand)
{
    int inputPair[2];
    int outputPair[2];
    int errorPipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, outputPair) != 0) {
        ::close(inputPair[0]);
        ::close(inputPair[1]);
        return false;
    }
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        for (int descriptor : {inputPair[0], inputPair[1], outputPair[0], outputPair[1]})
            ::close(descriptor);
        return false;
    }

    QStringList argv = sshProgram();
    argv << connectionArguments(stream.destination) << stream.destination.host << remoteCommand;
    std::vector<QByteArray> encoded;
    for (const QString& argument : argv)
        encoded.push_back(argument.toUtf8());
    std::vector<char*> pointers;
    for (QByteArray& argument : encoded)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputPair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPair[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: ending the operation ends a configured command's shell and its ssh together.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    ::close(inputPair[1]);
    ::close(outputPair[1]);
    ::close(errorPipe[1]);
    if (spawned != 0) {
        ::close(inputPair[0]);
        ::close(outputPair[0]);
        ::close(errorPipe[0]);
        errno = spawned;
        return false;
    }
    stream.pid = pid;
    stream.input = inputPair[0];
    stream.output = outputPair[0];
    stream.errorOutput = errorPipe[0];
    return true;
}

// ---- What ssh's failures mean ----

QString shownCommandWord(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:@%+=/,\\[\\]-]+$"));
    return plain.match(word).hasMatch() ? word : quotedForRemoteShell(word);
}

// The host and port ssh really connects to, after the user's configuration (aliases, HostName, Port).
std::pair<QString, QString> resolvedHostAndPort(const SSHDestination& destination)
{
    QString host = destination.host;
    QString port = destination.port.value_or(QStringLiteral("22"));
    QStringList argv = sshProgram();
    argv << QStringLiteral("-G") << connectionArguments(destination) << destination.host;
    if (const std::optional<QByteArray> settings = runHelper(argv)) {
        for (const QByteArray& line : settings->split('\n')) {
            if (line.startsWith("hostname "))
                host = QString::fromUtf8(line.mid(9)).trimmed();
            else if (line.startsWith("port "))
                port = QString::fromUtf8(line.mid(5)).trimmed();
        }
    }
    return {host, port};
}

QString hostKeyMessage(const SSHStream& stream, const QString& errorText)
{
    const auto [host, port] = resolvedHostAndPort(stream.destination);
    const bool changed = errorText.contains(QStringLiteral("IDENTIFICATION HAS CHANGED"));
    // The key type ssh asked for ("No ED25519 host key is known", "ED25519 key sent by the remote host").
    static const QRegularExpression keyType(QStringLiteral("(?:No (\\S+) host key is known|The fingerprint for the (\\S+) key)"));
    const QRegularExpressionMatch typeMatch = keyType.match(errorText);
    const QString wantedType = typeMatch.hasMatch() ? (typeMatch.captured(1).isEmpty() ? typeMatch.captured(2) : typeMatch.captured(1)) : QString();

    QStringList scan{QStringLiteral("ssh-keyscan")};
    if (port != QStringLiteral("22"))
        scan << QStringLiteral("-p") << port;
    scan << host;
    QStringList fingerprints;
    QStringList probe = scan;
    probe.insert(1, QStringLiteral("-T"));
    probe.insert(2, QStringLiteral("5"));
    if (const std::optional<QByteArray> keys = runHelper(probe)) {
        if (const std::optional<QByteArray> listed = runHelper({QStringLiteral("ssh-keygen"), QStringLiteral("-lf"), QStringLiteral("-")}, *keys)) {
            for (const QByteArray& line : listed->split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() < 2)
                    continue;
                const QString type = QString::fromUtf8(fields.last()).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
                const QString fingerprint = QString::fromUtf8(fields[1]);
                if (wantedType.isEmpty() || type == wantedType)
                    fingerprints.append(QStringLiteral("%1 (%2)").arg(fingerprint, type));
            }
        }
    }
    QStringList shownScan;
    for (const QString& word : scan)
        shownScan.append(shownCommandWord(word));
    QString accept = shownScan.join(QLatin1Char(' ')) + QStringLiteral(" >> ~/.ssh/known_hosts");
    const QString hostName = port == QStringLiteral("22") ? host : QStringLiteral("[%1]:%2").arg(host, port);
    if (changed)
        accept = QStringLiteral("ssh-keygen -R %1 && %2").arg(shownCommandWord(hostName), accept);
    const QString fingerprintText = fingerprints.isEmpty()
        ? QStringLiteral("its fingerprint could not be read")
        : QStringLiteral("its fingerprint is %1").arg(fingerprints.join(QStringLiteral(", ")));
    if (changed) {
        return QStringLiteral("The SSH host key of \u201C%1\u201D has changed since it was accepted: %2. If the server's key "
                              "was really replaced, accept the new one with: %3")
            .arg(hostName, fingerprintText, accept);
    }
    return QStringLiteral("The SSH host key of \u201C%1\u201D is not known: %2. After checking that this is the server's key, "
                          "accept it with: %3")
        .arg(hostName, fingerprintText, accept);
}

// The error of a child that ended without speaking Git, in the words of libgit2's own transports where there are any.
int failure(SSHStream& stream, int exitCode)
{
    QString errorText = QString::fromUtf8(stream.errorText).replace(QLatin1Char('\r'), QString());
    if (errorText.contains(QStringLiteral("Host key verification failed")))
        return failWith(hostKeyMessage(stream, errorText));
    if (errorText.contains(QStringLiteral("Permission denied"))) {
        // Asking the credential callback brings up what the caller does about a refused key, and refuses.
        git_credential* credential = nullptr;
        const QByteArray user = stream.destination.user.value_or(QString()).toUtf8();
        const int result = git_transport_smart_credentials(&credential, stream.owner ? stream.owner->transport : nullptr,
                                                           stream.destination.user ? user.constData() : nullptr,
                                                           GIT_CREDENTIAL_SSH_KEY);
        if (result < 0)
            return result;
        // A key handed back cannot be given to OpenSSH here: the refusal stands.
        if (credential)
            git_credential_free(credential);
        const qsizetype start = errorText.indexOf(QStringLiteral("Permission denied"));
        return failWith(errorText.mid(start, errorText.indexOf(QLatin1Char('\n'), start) - start).trimmed());
    }
    static const QRegularExpression connectFailure(QStringLiteral("ssh: connect to host (\\S+) port \\S+: ([^\\n]+)"));
    if (const QRegularExpressionMatch match = connectFailure.match(errorText); match.hasMatch())
        return failWith(QStringLiteral("failed to connect to %1: %2").arg(match.captured(1), match.captured(2).trimmed()));
    static const QRegularExpression resolveFailure(QStringLiteral("ssh: Could not resolve hostname (\\S+): ([^\\n]+)"));
    if (const QRegularExpressionMatch match = resolveFailure.match(errorText); match.hasMatch())
        return failWith(QStringLiteral("failed to resolve address for %1: %2").arg(match.captured(1), match.captured(2).trimmed()));
    QStringList lines;
    for (const QString& line : errorText.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    if (!lines.isEmpty())
        return failWith(lines.mid(qMax<qsizetype>(0, lines.size() - 3)).join(QLatin1Char(' ')));
    if (exitCode == 127)
        return failWith(QStringLiteral("could not run ssh"));
    return failWith(QStringLiteral("ssh ended with code %1").arg(exitCode));
}

// After the child closed its output: its remaining messages, its exit code, and what they mean.
int finish(SSHStream& stream, size_t* bytesRead)
{
    stream.reachedEnd = true;
    closeDescriptor(stream.output);
    int exitCode = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (stream.pid > 0) {
        if (GCRemoteOperationScope::isCancelled())
            return cancelled(stream);
        if (stream.errorOutput >= 0) {
            pollfd entry{stream.errorOutput, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0)
                readErrorOutput(stream);
            continue;
        }
        int status = 0;
        const pid_t reaped = ::waitpid(stream.pid, &status, WNOHANG);
        if (reaped == stream.pid) {
            stream.pid = -1;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            endChild(stream, false);
            exitCode = 255;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (exitCode != 0)
        return failure(stream, exitCode);
    *bytesRead = 0;
    return 0;
}

// Waits for the child's end of the connection, reading its messages meanwhile; 0 once ready, else the error.
int waitForChild(SSHStream& stream, int descriptor, short events)
{
    const GCSideDescriptor errorOutput{stream.errorOutput, [&stream] { readErrorOutput(stream); }};
    const int ready = GCWaitForDescriptor(descriptor, events, &errorOutput);
    if (ready == 0)
        return cancelled(stream);
    if (ready < 0)
        return failWith(QStringLiteral("failed to wait for ssh: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return 0;
}

int streamRead(git_smart_subtransport_stream* base, char* buffer, size_t size, size_t* bytesRead)
{
    auto& stream = *reinterpret_cast<SSHStream*>(base);
    *bytesRead = 0;
    if (stream.reachedEnd || stream.output < 0)
        return 0;
    for (;;) {
        if (const int result = waitForChild(stream, stream.output, POLLIN); result < 0)
            return result;
        const ssize_t count = ::recv(stream.output, buffer, size, 0);
        if (count > 0) {
            GCRemoteOperationScope::noteArrival();
            *bytesRead = size_t(count);
            return 0;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return finish(stream, bytesRead);
    }
}

int streamWrite(git_smart_subtransport_stream* base, const char* buffer, size_t length)
{
    auto& stream = *reinterpret_cast<SSHStream*>(base);
    size_t written = 0;
    while (written < length) {
        if (stream.input < 0)
            return failWith(QStringLiteral("the SSH connection was closed"));
        if (const int result = waitForChild(stream, stream.input, POLLOUT); result < 0)
            return result;
        const ssize_t count = ::send(stream.input, buffer + written, length - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            written += size_t(count);
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // The child went away: what it said tells why.
        size_t ignored = 0;
        const int result = finish(stream, &ignored);
        return result < 0 ? result : failWith(QStringLiteral("the SSH connection was closed"));
    }
    return 0;
}

void streamFree(git_smart_subtransport_stream* base)
{
    auto* stream = reinterpret_cast<SSHStream*>(base);
    if (stream->owner && stream->owner->current == stream)
        stream->owner->current = nullptr;
    endChild(*stream, true);
    delete stream;
}

int subtransportAction(git_smart_subtransport_stream** out, git_smart_subtransport* base, const char* url,
                       git_smart_service_t action)
{
    auto& subtransport = *reinterpret_cast<SSHSubtransport*>(base);
    const bool uploading = action == GIT_SERVICE_UPLOADPACK_LS || action == GIT_SERVICE_UPLOADPACK;
    // One connection serves the listing and the exchange that follows it.
    if ((action == GIT_SERVICE_UPLOADPACK || action == GIT_SERVICE_RECEIVEPACK) && subtransport.current) {
        *out = &subtransport.current->base;
        return 0;
    }

    const QString urlText = QString::fromUtf8(url);
    const std::optional<SSHDestination> destination = parseDestination(urlText);
    if (!destination || destination->host.isEmpty())
        return failWith(QStringLiteral("malformed SSH URL '%1'").arg(urlText));
    // Anything that begins with a dash would reach ssh or Git as an option.
    if (destination->host.startsWith(QLatin1Char('-')))
        return failWith(QStringLiteral("strange hostname '%1' blocked").arg(destination->host));
    if (destination->path.isEmpty() || destination->path.startsWith(QLatin1Char('-')))
        return failWith(QStringLiteral("strange pathname '%1' blocked").arg(destination->path));
    if (destination->port) {
        bool numeric = false;
        destination->port->toUShort(&numeric);
        if (!numeric)
            return failWith(QStringLiteral("strange port '%1' blocked").arg(*destination->port));
    }

    auto* stream = new SSHStream;
    stream->base.subtransport = base;
    stream->base.read = streamRead;
    stream->base.write = streamWrite;
    stream->base.free = streamFree;
    stream->owner = &subtransport;
    stream->destination = *destination;
    stream->url = urlText;
    const QString command = (uploading ? QStringLiteral("git-upload-pack ") : QStringLiteral("git-receive-pack "))
        + quotedForRemoteShell(destination->path);
    if (!spawnChild(*stream, command)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        delete stream;
        return failWith(QStringLiteral("could not run ssh: %1").arg(reason));
    }
    subtransport.current = stream;
    *out = &stream->base;
    return 0;
}

int subtransportClose(git_smart_subtransport* base)
{
    auto& subtransport = *reinterpret_cast<SSHSubtransport*>(base);
    if (subtransport.current)
        endChild(*subtransport.current, true);
    return 0;
}

void subtransportFree(git_smart_subtransport* base)
{
    auto* subtransport = reinterpret_cast<SSHSubtransport*>(base);
    if (subtransport->current) {
        subtransport->current->owner = nullptr;
        endChild(*subtransport->current, true);
    }
    delete subtransport;
}

int makeSubtransport(git_smart_subtransport** out, git_transport* owner, void*)
{
    auto* subtransport = new SSHSubtransport;
    subtransport->base.action = subtransportAction;
    subtransport->base.close = subtransportClose;
    subtransport->base.free = subtransportFree;
    subtransport->transport = owner;
    *out = &subtransport->base;
    return 0;
}

} // namespace

bool GCIsSSHURL(const QString& url)
{
    for (const char* scheme : {"ssh://", "ssh+git://", "git+ssh://"}) {
        if (url.startsWith(QString::fromLatin1(scheme), Qt::CaseInsensitive))
            return true;
    }
    if (url.contains(QStringLiteral("://")))
        return false;
    // As Git reads it: a colon before any slash makes "host:path".
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    const qsizetype slash = url.indexOf(QLatin1Char('/'));
    return colon > 0 && (slash < 0 || colon < slash);
}

int GCCreateRemoteTransport(git_transport** out, git_remote* owner, const char* url)
{
    if (!GCIsSSHURL(QString::fromUtf8(url)))
        return git_transport_new(out, owner, url);
    // SSH keeps one connection for a whole exchange: not a stateless protocol.
    static git_smart_subtransport_definition definition{makeSubtransport, 0, nullptr};
    return git_transport_smart(out, owner, &definition);
}
