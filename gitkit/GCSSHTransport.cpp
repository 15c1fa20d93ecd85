/*
 * Carries libgit2's smart protocol over an ssh child process. GCCreateRemoteTransport picks the
 * transport by URL; for SSH, libgit2 calls subtransportAction, which parses the URL, refuses
 * unusable parts and spawns the child, and then streamRead and streamWrite move bytes over its
 * socket pairs. Both wait through waitForChild, which also gathers the child's messages and
 * notices a cancelled operation, and both hand over to finish when the connection ends. The stream
 * and its subtransport point at each other, so whichever is freed first clears the other's
 * pointer. The GCSSH functions at the top are shared with the rest of the transport.
 */
#include "gitkit/GCSSHTransport.h"

#include "gitkit/GCRemoteOperationScope.h"
#include "gitkit/GCSSHTransportParts.h"

#include <QByteArray>
#include <QProcess>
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

using namespace std::chrono_literals;

namespace GCSSH {

// ---- The remote's address ----

int failWith(const QString& message)
{
    // Callers return this result directly: the text is left as libgit2's last error and -1 tells
    // libgit2 to look there.
    git_error_set_str(GIT_ERROR_SSH, message.toUtf8().constData());
    return -1;
}

void splitUser(QString& host, std::optional<QString>& user)
{
    // The last '@' separates, so a user name may hold one itself: "a@b@host" gives user "a@b" and
    // host "host". Without an '@' both arguments stay as they were.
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
        // An IPv6 address is full of colons, so brackets mark where it ends: "[::1]:2222" gives
        // host "::1" and port "2222".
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
            // A colon with nothing after it, as in "host:", counts as no port, and ssh then picks
            // its own.
            if (colon >= 0 && colon + 1 < authority.size())
                destination.port = authority.mid(colon + 1);
        }
    } else {
        QString hostPart;
        if (url.contains(QLatin1Char('['))) {
            const qsizetype open = url.indexOf(QLatin1Char('['));
            const qsizetype close = url.indexOf(QLatin1Char(']'), open);
            // The closing bracket must be followed directly by the colon that starts the path. In
            // "git@[::1]:repo" the brackets sit at 4 and 8, so the host part becomes "git@::1" and
            // the path "repo".
            if (close < 0 || url.mid(close + 1, 1) != QStringLiteral(":"))
                return std::nullopt;
            hostPart = url.left(open) + url.mid(open + 1, close - open - 1);
            destination.path = url.mid(close + 2);
        } else {
            // The first colon ends the host, so later ones belong to the path: "host:a:b" names
            // the path "a:b". This form has no place for a port.
            const qsizetype colon = url.indexOf(QLatin1Char(':'));
            if (colon < 0)
                return std::nullopt;
            hostPart = url.left(colon);
            destination.path = url.mid(colon + 1);
        }
        splitUser(hostPart, destination.user);
        destination.host = hostPart;
    }
    // "@host" leaves an empty user; dropping it keeps connectionArguments from passing an empty
    // name after "-l".
    if (destination.user && destination.user->isEmpty())
        destination.user.reset();
    return destination;
}

// The remote shell reads the command: the path goes in single quotes, with ' and ! outside them.
QString quotedForRemoteShell(const QString& text)
{
    // A quote in the text closes the quoted run, is written with a backslash and opens a new run:
    // it's becomes 'it'\''s'.
    QString quoted = QStringLiteral("'");
    for (const QChar character : text) {
        if (character == QLatin1Char('\'') || character == QLatin1Char('!'))
            quoted += QStringLiteral("'\\") + character + QStringLiteral("'");
        else
            quoted += character;
    }
    return quoted + QStringLiteral("'");
}

// The configured command as `git` takes it, run by the shell: GIT_SSH_COMMAND, then core.sshCommand; or nothing.
QString configuredSSHCommand()
{
    QString command = qEnvironmentVariable("GIT_SSH_COMMAND");
    if (command.isEmpty()) {
        if (git_repository* repository = GCRemoteOperationScope::repository()) {
            git_config* config = nullptr;
            if (git_repository_config_snapshot(&config, repository) == 0) {
                const char* value = nullptr;
                // The value belongs to the snapshot, so it is copied into a QString before the
                // snapshot is freed.
                if (git_config_get_string(&value, config, "core.sshcommand") == 0 && value)
                    command = QString::fromUtf8(value);
                git_config_free(config);
            }
            // A missing key is normal here, but libgit2 records it as an error; clearing it keeps
            // it from being taken for the cause of a later failure.
            git_error_clear();
        }
    }
    return command;
}

// The program and its first arguments: the configured command (with our arguments as separate words after it),
// else GIT_SSH (a program), else "ssh".
QStringList sshProgram()
{
    // With "ssh -v" configured, the shell runs: ssh -v "$@". The word after the script becomes $0,
    // so the arguments that callers append start at $1 and pass through "$@" without being split
    // again.
    if (const QString command = configuredSSHCommand(); !command.isEmpty())
        return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command + QStringLiteral(" \"$@\""), command};
    const QString program = qEnvironmentVariable("GIT_SSH");
    return {program.isEmpty() ? QStringLiteral("ssh") : program};
}

QStringList connectionArguments(const SSHDestination& destination)
{
    // Batch mode makes ssh fail instead of asking for a password or passphrase, a question that
    // would leave the operation waiting.
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("BatchMode=yes")};
    if (destination.port)
        arguments << QStringLiteral("-p") << *destination.port;
    if (destination.user)
        arguments << QStringLiteral("-l") << *destination.user;
    return arguments;
}

// Runs a helper to its end within a few seconds, with nothing on its input but `input`; nothing when it could not
// run or did not end in time.
std::optional<HelperResult> runHelperToItsEnd(const QStringList& argv, const QByteArray& input)
{
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.start();
    if (!process.waitForStarted(5000))
        return std::nullopt;
    process.write(input);
    // A helper that reads its input to the end would not finish without this end of file.
    process.closeWriteChannel();
    if (!process.waitForFinished(8000)) {
        // The short wait after the kill lets QProcess collect the process before its destructor
        // runs.
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // A crash has no meaningful exit code and gives nothing, while an ordinary nonzero exit is
    // still a result; runHelper is the stricter caller that drops those too.
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return HelperResult{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The standard output of a helper that succeeded, or nothing.
std::optional<QByteArray> runHelper(const QStringList& argv, const QByteArray& input)
{
    const std::optional<HelperResult> result = runHelperToItsEnd(argv, input);
    if (!result || result->exitCode != 0)
        return std::nullopt;
    return result->output;
}

} // namespace GCSSH

using namespace GCSSH;

namespace {

// ---- The child ----

void closeDescriptor(int& descriptor)
{
    // Taking the descriptor by reference and leaving -1 behind makes a second close do nothing, so
    // a number the system has since reused is not closed by mistake.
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
    // This lets the function run again on a stream already ended, as when streamFree follows
    // subtransportClose. It also guards the kills below: a pid of 0 or -1 would aim them at whole
    // sets of other processes.
    if (stream.pid <= 0)
        return;
    // The grace period is 20 checks with 10 ms between them, about 200 ms; after that the child is
    // killed like one ended without grace.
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
    // Once reaped, the pid may be given to another process, so it must not be kept for a later
    // signal.
    stream.pid = -1;
}

bool readErrorOutput(SSHStream& stream)
{
    // Reads one chunk and returns whether the pipe is still open. The pipe is blocking, so call
    // this only after a poll reported it ready.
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
    // No grace period here: the user is waiting for the operation to stop. GIT_EUSER sets a
    // cancellation apart from the -1 of failWith.
    endChild(stream, false);
    git_error_set_str(GIT_ERROR_NET, GCRemoteCancelledMessage);
    return GIT_EUSER;
}

bool spawnChild(SSHStream& stream, const QString& remoteCommand)
{
    // In each pair, index 0 is our end and index 1 the child's. Input and output are sockets
    // rather than pipes so that streamWrite can use send with its flags.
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
    // The pointers below lead into these byte arrays, so both vectors must stay unchanged until
    // the spawn has returned.
    std::vector<QByteArray> encoded;
    for (const QString& argument : argv)
        encoded.push_back(argument.toUtf8());
    std::vector<char*> pointers;
    for (QByteArray& argument : encoded)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 do not inherit close-on-exec, so the child keeps just these
    // three of the descriptors made here. A stray copy of our end of its input would keep it from
    // ever seeing end of file.
    posix_spawn_file_actions_adddup2(&actions, inputPair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPair[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: ending the operation ends a configured command's shell and its ssh together.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. If this process ignores SIGPIPE, the child
    // would too, so the default is restored for it.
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
    // Our copies of the child's ends are closed by now; while one stayed open, the child's exit
    // would not show as end of file on our side.
    if (spawned != 0) {
        ::close(inputPair[0]);
        ::close(outputPair[0]);
        ::close(errorPipe[0]);
        // posix_spawnp returns its error instead of setting errno, but subtransportAction builds
        // its message from errno.
        errno = spawned;
        return false;
    }
    // The stream takes over the descriptors only on success. After a failure it still holds its -1
    // defaults and can simply be deleted.
    stream.pid = pid;
    stream.input = inputPair[0];
    stream.output = outputPair[0];
    stream.errorOutput = errorPipe[0];
    return true;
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
        // Messages are read until the pipe closes and only then is the child reaped, so failure
        // gets the stream with its text complete.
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
            // A child ended by a signal has no exit code; 255, which ssh uses for its own errors,
            // stands in for it.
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
    // Exit code 0 is an ordinary end: zero bytes and a result of 0 tell libgit2 that the stream is
    // over.
    if (exitCode != 0)
        return failure(stream, exitCode);
    *bytesRead = 0;
    return 0;
}

// Waits for the child's end of the connection, reading its messages meanwhile; 0 once ready, else the error.
int waitForChild(SSHStream& stream, int descriptor, short events)
{
    // While we wait on one descriptor the child may be writing messages; unless they are read, a
    // full pipe would stall it and both sides would wait on each other.
    const GCSideDescriptor errorOutput{stream.errorOutput, [&stream] { readErrorOutput(stream); }};
    const int ready = GCWaitForDescriptor(descriptor, events, &errorOutput);
    // Here 0 means that the wait was cancelled, not that it timed out.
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
    // After the end has been handled once, further reads report zero bytes again instead of
    // calling finish twice.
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
        // Reached at end of file and on lasting errors alike; the child's exit code decides
        // whether it was a failure.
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
        // MSG_NOSIGNAL turns a vanished child into an error instead of a SIGPIPE that could end
        // this process. MSG_DONTWAIT makes send take only what fits, so that waiting stays in
        // waitForChild, where cancelling works. If 4096 of 10000 bytes fit, the next round sends
        // the remaining 5904.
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
        // Even when the child left with code 0, bytes remain unsent, so the write must still fail.
        return result < 0 ? result : failWith(QStringLiteral("the SSH connection was closed"));
    }
    return 0;
}

void streamFree(git_smart_subtransport_stream* base)
{
    auto* stream = reinterpret_cast<SSHStream*>(base);
    // The owner is null if subtransportFree ran first; otherwise the subtransport must forget this
    // stream before it is deleted.
    if (stream->owner && stream->owner->current == stream)
        stream->owner->current = nullptr;
    endChild(*stream, true);
    delete stream;
}

int subtransportAction(git_smart_subtransport_stream** out, git_smart_subtransport* base, const char* url,
                       git_smart_service_t action)
{
    // The cast relies on base being the first member of SSHSubtransport, as it is of SSHStream.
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
        // The conversion serves only as a check for a number from 0 to 65535: "22x" and "70000"
        // are refused. The text itself goes to ssh.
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
        // The reason is read before anything else can change errno.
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
    // Only the child ends here. The stream object stays, because libgit2 releases it through
    // streamFree.
    if (subtransport.current)
        endChild(*subtransport.current, true);
    return 0;
}

void subtransportFree(git_smart_subtransport* base)
{
    auto* subtransport = reinterpret_cast<SSHSubtransport*>(base);
    if (subtransport->current) {
        // The stream may outlive the subtransport; without this its streamFree would reach into
        // freed memory.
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
    // "host:dir/x" passes, while "./a:b" is a local path since its slash comes first. A leading
    // colon leaves no host and fails.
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
