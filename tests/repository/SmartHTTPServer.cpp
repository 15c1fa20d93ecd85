/*
 * Serves git repositories over HTTP for tests by passing requests to `git http-backend` as a CGI
 * program. The constructor starts a thread that runs serve() and waits until the port is known;
 * the destructor stops and joins it. For a connection, serve() reads one request, checks the
 * credentials if some are required, runs the backend and turns its output into an HTTP response.
 * Requests are handled one after another, so a slow one holds up the next. The required and the
 * received credentials are shared with the test's thread under m_mutex.
 */
#include "tests/repository/SmartHTTPServer.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

namespace {

// In milliseconds, and applied to a single wait rather than to a whole request.
constexpr int ioTimeout = 10000;

struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray query;
    // Lower case because HTTP header names are case-insensitive; look-ups must use lower case too.
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

// Reads until the buffer holds `size` bytes more than `have`; false when the peer went away.
bool readAtLeast(QTcpSocket& socket, QByteArray& buffer, qsizetype size)
{
    // `size` is the total wanted, counting what the buffer already holds: with 10 bytes buffered
    // and a size of 30, it reads at least 20 more.
    while (buffer.size() < size) {
        // Bytes that have already arrived are taken first, since waitForReadyRead() waits for new
        // ones.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(ioTimeout))
            return false;
        buffer += socket.readAll();
    }
    return true;
}

// Returns std::nullopt when the peer closes or stays silent before the request is complete. The
// body is returned whole, with any chunk framing removed.
std::optional<Request> readRequest(QTcpSocket& socket)
{
    QByteArray buffer;
    qsizetype headerEnd = -1;
    // Searches the whole buffer again after each read, because the blank line may arrive split
    // over two reads.
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (!socket.waitForReadyRead(ioTimeout))
            return std::nullopt;
        buffer += socket.readAll();
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // trimmed() removes the '\r' left by splitting at '\n', and value() yields an empty array for
    // a missing part instead of failing.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    // "/a.git/info/refs?service=git-upload-pack" becomes the path "/a.git/info/refs" and the query
    // "service=git-upload-pack".
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines[index].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[index].left(colon).trimmed().toLower(), lines[index].mid(colon + 1).trimmed());
    }
    // The last read may already have brought the start of the body.
    QByteArray rest = buffer.mid(headerEnd + 4);
    // Git sends large request bodies in chunks, without a Content-Length.
    if (request.headers.value("transfer-encoding").toLower() == "chunked") {
        for (;;) {
            qsizetype lineEnd;
            while ((lineEnd = rest.indexOf("\r\n")) < 0) {
                if (!socket.waitForReadyRead(ioTimeout))
                    return std::nullopt;
                rest += socket.readAll();
            }
            // Chunk sizes are hexadecimal: "1a" means 26 bytes.
            const qsizetype chunkSize = rest.left(lineEnd).trimmed().toLongLong(nullptr, 16);
            // Covers the size line, the data and both line ends. For "5\r\nhello\r\n", lineEnd is
            // 1 and 1 + 2 + 5 + 2 = 10 bytes are needed.
            if (!readAtLeast(socket, rest, lineEnd + 2 + chunkSize + 2))
                return std::nullopt;
            request.body += rest.mid(lineEnd + 2, chunkSize);
            rest = rest.mid(lineEnd + 2 + chunkSize + 2);
            if (chunkSize == 0)
                break;
        }
    } else {
        // A missing header gives 0, so a GET request gets an empty body without waiting.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (!readAtLeast(socket, rest, length))
            return std::nullopt;
        request.body = rest.left(length);
    }
    return request;
}

// Headers are passed without line ends. The connection is announced as closing because serve()
// reads one request from it.
void writeResponse(QTcpSocket& socket, const QByteArray& status, const QList<QByteArray>& headers, const QByteArray& body)
{
    QByteArray response = "HTTP/1.1 " + status + "\r\n";
    for (const QByteArray& header : headers)
        response += header + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket.write(response);
    // write() merely buffers and this thread runs no event loop, so the data must be pushed out
    // here before the caller deletes the socket.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(ioTimeout)) { }
}

} // namespace

SmartHTTPServer::SmartHTTPServer(QString projectRoot)
    : m_projectRoot(std::move(projectRoot))
{
    m_thread = std::thread([this] { serve(); });
    // Zero means that the thread has not listened yet, a negative value that it could not.
    while (m_port == 0)
        QThread::msleep(5);
    if (m_port < 0)
        throw std::runtime_error("the test server could not listen on the loopback address");
}

SmartHTTPServer::~SmartHTTPServer()
{
    // serve() checks this between its waits for connections; a request in progress is finished
    // first, so joining may take a while.
    m_stop = true;
    m_thread.join();
}

QString SmartHTTPServer::url(const QString& name) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port.load()).arg(name);
}

void SmartHTTPServer::requireCredentials(const QString& user, const QString& password)
{
    const std::lock_guard lock(m_mutex);
    // The complete header value as a client sends it: "user" and "pass" give "Basic dXNlcjpwYXNz".
    m_requiredAuthorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QStringList SmartHTTPServer::receivedCredentials() const
{
    // The server's thread may be appending at this moment, so the list is copied under the lock.
    const std::lock_guard lock(m_mutex);
    return m_receivedCredentials;
}

void SmartHTTPServer::serve()
{
    // Created on this thread because Qt's sockets have to be used on the thread they belong to.
    QTcpServer server;
    // Port 0 lets the system choose a free one.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        m_port = -1;
        return;
    }
    m_port = server.serverPort();
    while (!m_stop) {
        // The short wait lets the loop notice m_stop within about 50 milliseconds when idle.
        if (!server.waitForNewConnection(50))
            continue;
        while (QTcpSocket* connection = server.nextPendingConnection()) {
            // Deletes the socket on every way out of the round, `continue` included; otherwise it
            // would live as long as the server, its parent.
            const std::unique_ptr<QTcpSocket> socket(connection);
            const std::optional<Request> request = readRequest(*socket);
            if (!request)
                continue;
            // Counts requests refused with 401 as well.
            ++m_requestCount;
            QThread::msleep(static_cast<unsigned long>(m_delayMilliseconds.load()));
            std::optional<QByteArray> required;
            {
                // Copies what is needed and releases the lock before the slow work, so that the
                // test's thread is not held up by the backend.
                const std::lock_guard lock(m_mutex);
                required = m_requiredAuthorization;
                const QByteArray authorization = request->headers.value("authorization");
                // Recorded before the check, so rejected credentials are listed too. The text
                // after the six characters of "Basic " decodes to "user:password".
                if (authorization.startsWith("Basic "))
                    m_receivedCredentials.append(QString::fromUtf8(QByteArray::fromBase64(authorization.mid(6))));
            }
            if (required && request->headers.value("authorization") != *required) {
                // This header asks the client to try again with credentials, which arrive on a new
                // connection.
                writeResponse(*socket, "401 Unauthorized", {"WWW-Authenticate: Basic realm=\"test\""}, {});
                continue;
            }

            QProcess backend;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("GIT_PROJECT_ROOT"), m_projectRoot);
            // Without this the backend serves just the repositories that contain a
            // git-daemon-export-ok file.
            environment.insert(QStringLiteral("GIT_HTTP_EXPORT_ALL"), QStringLiteral("1"));
            environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
            // With a remote user set, the backend accepts pushes by default; the name is the same
            // whoever signed in.
            environment.insert(QStringLiteral("REMOTE_USER"), QStringLiteral("tester"));
            environment.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("127.0.0.1"));
            environment.insert(QStringLiteral("REQUEST_METHOD"), QString::fromLatin1(request->method));
            environment.insert(QStringLiteral("PATH_INFO"), QString::fromUtf8(request->path));
            environment.insert(QStringLiteral("QUERY_STRING"), QString::fromUtf8(request->query));
            environment.insert(QStringLiteral("CONTENT_TYPE"), QString::fromLatin1(request->headers.value("content-type")));
            // Taken from the decoded body, because a chunked request carries no length of its own.
            environment.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(request->body.size()));
            backend.setProcessEnvironment(environment);
            backend.start(QStringLiteral("git"), {QStringLiteral("http-backend")});
            backend.write(request->body);
            // Signals the end of the input to the backend.
            backend.closeWriteChannel();
            backend.waitForFinished(ioTimeout);
            const QByteArray output = backend.readAllStandardOutput();

            qsizetype separator = output.indexOf("\r\n\r\n");
            qsizetype separatorLength = 4;
            // CGI output may end its lines with "\n" alone, and then the blank line is two bytes
            // long instead of four.
            if (separator < 0) {
                separator = output.indexOf("\n\n");
                separatorLength = 2;
            }
            // A CGI program names its status in a header and may omit it for success. "Status: 404
            // Not Found" becomes the status line's "404 Not Found" and is not passed on as a
            // header.
            QByteArray status = "200 OK";
            QList<QByteArray> headers;
            for (const QByteArray& line : output.left(separator).split('\n')) {
                const QByteArray header = line.trimmed();
                if (header.toLower().startsWith("status:"))
                    status = header.mid(7).trimmed();
                else if (!header.isEmpty())
                    headers.append(header);
            }
            writeResponse(*socket, status, headers, separator < 0 ? QByteArray() : output.mid(separator + separatorLength));
        }
    }
}
