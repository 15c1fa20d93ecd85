/*
 * Turns each HTTP request on a loopback socket into one run of Git's CGI backend and sends the
 * result back as an HTTP response. The constructor is already listening before it starts the
 * thread, so clients can connect as soon as it returns. On that thread run() accepts one
 * connection at a time and answer() reads the request, checks the credentials and then refuses it
 * or starts the backend. The counters are atomic and the credential list is guarded by a mutex,
 * because tests read them from another thread.
 */
#include "tests/support/SmartHTTPServer.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

const QString httpBackend = QStringLiteral("/usr/lib/git-core/git-http-backend");

// Blocks until some bytes arrive. An error and the client's end of stream both give false, so
// callers treat either as a request cut short.
bool readMore(int connection, QByteArray& buffer)
{
    char chunk[16384];
    const ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
    if (count <= 0)
        return false;
    buffer.append(chunk, qsizetype(count));
    return true;
}

void writeAll(int connection, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        // send() may take only part of the data, so the loop continues after what was written.
        // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE that would end
        // the test process.
        const ssize_t count = ::send(connection, data.constData() + written, size_t(data.size() - written), MSG_NOSIGNAL);
        if (count <= 0)
            return;
        written += count;
    }
}

struct Request {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Names compare without regard to case, the first match wins, and a missing header gives an
    // empty value.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// Reads the body sent in chunks out of `buffer` (which holds everything after the headers); false until complete.
bool decodeChunkedBody(const QByteArray& buffer, QByteArray& body)
{
    // Every attempt decodes from the start of the buffer, so what an earlier, incomplete attempt
    // produced is dropped.
    body.clear();
    qsizetype position = 0;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", position);
        if (lineEnd < 0)
            return false;
        bool valid = false;
        // The size is hexadecimal and may carry an extension after a semicolon: "1a;x" gives 26.
        const qsizetype size = buffer.mid(position, lineEnd - position).split(';').first().trimmed().toLongLong(&valid, 16);
        if (!valid)
            throw std::runtime_error("bad chunk size");
        position = lineEnd + 2;
        // A chunk of size zero ends the body once one more line end has arrived. In
        // "5\r\nhello\r\n0\r\n\r\n" the data starts at 3, the next size line at 10, and the
        // closing line end is found at 13.
        if (size == 0)
            return buffer.indexOf("\r\n", position) >= 0;
        // The 2 is the line end that follows the chunk's data; it must have arrived too before the
        // position can move past it.
        if (buffer.size() < position + size + 2)
            return false;
        body.append(buffer.mid(position, size));
        position += size + 2;
    }
}

std::optional<Request> readRequest(int connection)
{
    QByteArray buffer;
    qsizetype headerEnd = -1;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (!readMore(connection, buffer))
            return std::nullopt;
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return std::nullopt;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines[index].indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped. Only the first colon
        // separates, so values may contain more of them.
        if (colon > 0)
            request.headers.append({lines[index].left(colon).trimmed(), lines[index].mid(colon + 1).trimmed()});
    }
    // The last read may have gone past the headers; those bytes are the start of the body.
    QByteArray rest = buffer.mid(headerEnd + 4);
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        while (!decodeChunkedBody(rest, request.body)) {
            if (!readMore(connection, rest))
                return std::nullopt;
        }
    } else {
        // A missing length converts to 0, so a request without a body is complete at once.
        const qsizetype length = request.header("Content-Length").toLongLong();
        while (rest.size() < length) {
            if (!readMore(connection, rest))
                return std::nullopt;
        }
        request.body = rest.left(length);
    }
    return request;
}

}  // namespace

SmartHTTPServer::SmartHTTPServer(QString projectRoot, QString username, QString password)
    : m_projectRoot(std::move(projectRoot))
    , m_username(std::move(username))
    , m_password(std::move(password))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname() then tells which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the test server could not listen on the loopback interface");
    m_port = ntohs(address.sin_port);
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

SmartHTTPServer::~SmartHTTPServer()
{
    // The thread notices the flag after its current poll or request. It must have ended before the
    // listener is closed and the members it uses go away.
    m_stopping = true;
    m_thread->wait();
    ::close(m_listener);
}

QString SmartHTTPServer::url(const QString& repositoryName) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(repositoryName);
}

QStringList SmartHTTPServer::receivedCredentials() const
{
    const std::lock_guard lock(m_mutex);
    return m_receivedCredentials;
}

void SmartHTTPServer::run()
{
    while (!m_stopping) {
        pollfd listener {m_listener, POLLIN, 0};
        // The 50 ms limit is what lets the loop look at m_stopping while no client connects.
        if (::poll(&listener, 1, 50) <= 0)
            continue;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        // A malformed chunk size throws from readRequest(); caught here, it costs one connection
        // and not the server thread.
        try {
            answer(connection);
        } catch (const std::exception&) {
            writeAll(connection, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        ::close(connection);
    }
}

void SmartHTTPServer::answer(int connection)
{
    const std::optional<Request> request = readRequest(connection);
    if (!request)
        return;

    const QByteArray authorization = request->header("Authorization");
    QString credentials;
    if (authorization.startsWith("Basic ")) {
        credentials = QString::fromUtf8(QByteArray::fromBase64(authorization.mid(6)));
        // Recorded before the check below, so refused credentials are listed too.
        const std::lock_guard lock(m_mutex);
        m_receivedCredentials.append(credentials);
    }
    // Without an Authorization header the text is empty and cannot equal "user:password", which
    // has at least the colon. That request gets the 401 that asks the client for credentials.
    if (credentials != m_username + QLatin1Char(':') + m_password) {
        ++m_refusals;
        writeAll(connection, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Quilvo tests\"\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }

    // The target is split for CGI: "/a.git/info/refs?service=git-upload-pack" gives the path
    // "/a.git/info/refs" and the query "service=git-upload-pack".
    const QUrl target(QString::fromUtf8(request->target));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_PROJECT_ROOT"), m_projectRoot);
    // Without this the backend serves only repositories that contain a git-daemon-export-ok file.
    environment.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), m_projectRoot);
    environment.insert(QStringLiteral("REQUEST_METHOD"), QString::fromUtf8(request->method));
    environment.insert(QStringLiteral("PATH_INFO"), target.path());
    environment.insert(QStringLiteral("QUERY_STRING"), target.query(QUrl::FullyEncoded));
    environment.insert(QStringLiteral("CONTENT_TYPE"), QString::fromUtf8(request->header("Content-Type")));
    // This is the size after any chunks were joined, which is what the backend reads from its
    // standard input.
    environment.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request->body.size()));
    // The backend accepts pushes by default only when a remote user is named.
    environment.insert(QStringLiteral("REMOTE_USER"), m_username);
    environment.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("127.0.0.1"));
    QProcess backend;
    backend.setProcessEnvironment(environment);
    backend.start(httpBackend, {});
    backend.write(request->body);
    backend.closeWriteChannel();
    backend.waitForFinished(30000);
    const QByteArray output = backend.readAllStandardOutput();
    ++m_served;

    // The CGI answer: header lines, an empty line, the body.
    qsizetype headerEnd = output.indexOf("\r\n\r\n");
    qsizetype separatorLength = 4;
    if (headerEnd < 0) {
        headerEnd = output.indexOf("\n\n");
        separatorLength = 2;
    }
    const QByteArray body = headerEnd < 0 ? QByteArray() : output.mid(headerEnd + separatorLength);
    QByteArray status = "200 OK";
    QByteArray headers;
    // Without a separator headerEnd is -1, and left(-1) would return the whole output; the lower
    // bound of 0 gives no headers instead.
    for (const QByteArray& line : output.left(std::max<qsizetype>(headerEnd, 0)).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // CGI reports its status as a header, so "Status: 404 Not Found" becomes the status line
        // "404 Not Found"; without one the answer is 200.
        if (trimmed.toLower().startsWith("status:"))
            status = trimmed.mid(7).trimmed();
        else
            headers += trimmed + "\r\n";
    }
    writeAll(connection, "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                             + "\r\nConnection: close\r\n\r\n" + body);
}
