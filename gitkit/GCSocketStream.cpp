/*
 * Supplies libgit2 with a TCP stream for unencrypted connections that stops waiting once the
 * remote operation is cancelled. Registration installs a factory, which makes an unconnected
 * socket object carrying the callbacks libgit2 then calls to connect, read, write, close and free.
 * Descriptors are non-blocking, so connecting and transferring wait in GCWaitForDescriptor, whose
 * zero result is taken as cancellation and reported as GIT_EUSER, while other failures give -1.
 */
#include "gitkit/GCRemoteOperationScope.h"
#include "gitkit/GCSSHTransport.h"

#include <git2.h>
#include <git2/sys/stream.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A plain TCP connection whose every wait gives up when the remote operation on its thread is cancelled, so that a
// server that accepts and never answers cannot hold a fetch (or the program's exit) for ever.
struct CancellableSocket {
    // Must stay the first member: the callbacks receive a pointer to it and cast that back to the
    // whole object.
    git_stream base{};
    std::string host;
    std::string port;
    int descriptor = -1;
};

// Reads errno, so call it straight after the failing call, before anything else can change it.
int failWithErrno(const char* what, const std::string& host)
{
    git_error_set(GIT_ERROR_NET, "%s %s: %s", what, host.c_str(), std::strerror(errno));
    return -1;
}

int cancelled()
{
    git_error_set_str(GIT_ERROR_NET, GCRemoteCancelledMessage);
    return GIT_EUSER;
}

int socketConnect(git_stream* base)
{
    auto& socket = *reinterpret_cast<CancellableSocket*>(base);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* addresses = nullptr;
    if (const int result = ::getaddrinfo(socket.host.c_str(), socket.port.c_str(), &hints, &addresses); result != 0) {
        git_error_set(GIT_ERROR_NET, "failed to resolve address for %s: %s", socket.host.c_str(), ::gai_strerror(result));
        return -1;
    }
    int lastError = ECONNREFUSED;
    for (addrinfo* address = addresses; address; address = address->ai_next) {
        // Non-blocking, so connect returns at once with EINPROGRESS and the waiting happens where
        // cancellation is noticed.
        const int descriptor = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                        address->ai_protocol);
        if (descriptor < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(descriptor, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
            // Saved before close, which may overwrite errno.
            lastError = errno;
            ::close(descriptor);
            continue;
        }
        // Cancellation ends the whole attempt here, whereas a failed address only moves on to the
        // next one.
        const int ready = GCWaitForDescriptor(descriptor, POLLOUT);
        if (ready == 0) {
            ::close(descriptor);
            ::freeaddrinfo(addresses);
            return cancelled();
        }
        // Writable means only that connecting has finished; SO_ERROR tells whether it succeeded,
        // for example 0 or ECONNREFUSED.
        int connectError = 0;
        socklen_t length = sizeof connectError;
        if (ready < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &connectError, &length) != 0 || connectError != 0) {
            lastError = ready < 0 ? errno : connectError;
            ::close(descriptor);
            continue;
        }
        socket.descriptor = descriptor;
        break;
    }
    ::freeaddrinfo(addresses);
    if (socket.descriptor < 0) {
        git_error_set(GIT_ERROR_NET, "failed to connect to %s port %s: %s", socket.host.c_str(), socket.port.c_str(),
                      std::strerror(lastError));
        return -1;
    }
    return 0;
}

// Waits until the socket is ready for `events`, then makes one `attempt`, again while it would block.
template <typename Attempt>
ssize_t transfer(CancellableSocket& socket, short events, const char* what, Attempt&& attempt)
{
    // Readiness can be stale: if recv then gives EAGAIN, the loop waits again and so notices a
    // cancellation. A count of 0 is returned as it is, which for a read means the peer closed the
    // connection.
    for (;;) {
        const int ready = GCWaitForDescriptor(socket.descriptor, events);
        if (ready == 0)
            return cancelled();
        if (ready < 0)
            return failWithErrno(what, socket.host);
        const ssize_t count = attempt();
        if (count >= 0)
            return count;
        if (errno != EINTR && errno != EAGAIN)
            return failWithErrno(what, socket.host);
    }
}

ssize_t socketRead(git_stream* base, void* data, size_t length)
{
    auto& socket = *reinterpret_cast<CancellableSocket*>(base);
    const ssize_t count =
        transfer(socket, POLLIN, "failed to read from", [&] { return ::recv(socket.descriptor, data, length, 0); });
    // End of stream (0) and errors (negative) do not count as arriving data.
    if (count > 0)
        GCRemoteOperationScope::noteArrival();
    return count;
}

ssize_t socketWrite(git_stream* base, const char* data, size_t length, int)
{
    auto& socket = *reinterpret_cast<CancellableSocket*>(base);
    // May send fewer bytes than asked and returns that count. MSG_NOSIGNAL turns writing to a
    // closed connection into an EPIPE error instead of a SIGPIPE that could end the process.
    return transfer(socket, POLLOUT, "failed to write to",
                    [&] { return ::send(socket.descriptor, data, length, MSG_NOSIGNAL); });
}

int socketClose(git_stream* base)
{
    auto& socket = *reinterpret_cast<CancellableSocket*>(base);
    if (socket.descriptor >= 0)
        ::close(socket.descriptor);
    // Makes closing repeatable: socketFree closes again, and a stale number could by then belong
    // to another file.
    socket.descriptor = -1;
    return 0;
}

void socketFree(git_stream* base)
{
    socketClose(base);
    delete reinterpret_cast<CancellableSocket*>(base);
}

int makeSocket(git_stream** out, const char* host, const char* port)
{
    // Ownership passes to the caller through `out` and ends in socketFree; no connection is opened
    // yet.
    auto* socket = new CancellableSocket;
    socket->base.version = GIT_STREAM_VERSION;
    socket->base.connect = socketConnect;
    socket->base.read = socketRead;
    socket->base.write = socketWrite;
    socket->base.close = socketClose;
    socket->base.free = socketFree;
    socket->host = host;
    socket->port = port;
    *out = &socket->base;
    return 0;
}

} // namespace

void GCRegisterCancellableSocketStream()
{
    // The null member is the callback for wrapping an existing stream, which this registration
    // does not offer.
    static git_stream_registration registration{GIT_STREAM_VERSION, makeSocket, nullptr};
    git_stream_register(GIT_STREAM_STANDARD, &registration);
}
