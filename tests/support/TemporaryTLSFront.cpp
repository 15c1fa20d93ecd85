/*
 * Builds a two-level certificate chain with openssl in a temporary folder, then runs a Python
 * relay that ends TLS there and passes the plain bytes to the backend port. The constructor works
 * in a fixed order, since the signing needs the authority and the request, and the relay needs the
 * signed certificate and its key. The relay picks its own free port and reports it on standard
 * output, which the constructor waits for. Its accept loop wakes every 0.2 seconds to compare the
 * clock with its deadline.
 */
#include "tests/support/TemporaryTLSFront.h"

#include <QFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {

// One thread per connection, which reads whichever side has something and writes it to the other, so that one
// TLS object is never used by two threads at once.
const char* const frontScript = R"(import select, socket, ssl, sys, threading, time
certificate, key, backend, lifetime = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
listener.settimeout(0.2)
print(listener.getsockname()[1], flush=True)

def serve(client):
    try:
        secure = context.wrap_socket(client, server_side=True)
        plain = socket.create_connection(("127.0.0.1", backend))
    except OSError:
        client.close()
        return
    try:
        while True:
            ready = [secure] if secure.pending() else select.select([secure, plain], [], [], 30)[0]
            if not ready:
                return
            for side in ready:
                data = side.recv(65536)
                if not data:
                    return
                (plain if side is secure else secure).sendall(data)
    except OSError:
        pass
    finally:
        plain.close()
        secure.close()

deadline = time.monotonic() + lifetime
while time.monotonic() < deadline:
    try:
        client, _ = listener.accept()
    except socket.timeout:
        continue
    threading.Thread(target=serve, args=(client,), daemon=True).start()
)";

// Blocks until openssl ends. A program that cannot start, runs past 30 seconds, crashes or returns
// a nonzero code ends in the same exception, which carries openssl's own error text.
void run(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(("openssl failed: " + arguments.join(QLatin1Char(' '))).toStdString() + " "
                                 + process.readAllStandardError().toStdString());
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error(("could not write " + path).toStdString());
}

} // namespace

std::optional<QString> TemporaryTLSFront::missingTool()
{
    for (const char* tool : {"openssl", "python3"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    return std::nullopt;
}

TemporaryTLSFront::TemporaryTLSFront(int backendPort)
{
    // Both certificates share this validity of two days.
    const QStringList days{QStringLiteral("-days"), QStringLiteral("2")};
    // Without -nodes openssl would ask for a passphrase for the new key, and nobody is there to
    // answer.
    run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), file(QStringLiteral("authority.key")),
                    QStringLiteral("-out"), authorityFile(), QStringLiteral("-subj"), QStringLiteral("/CN=Quilvo Test Authority"),
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}
        + days);
    // This yields only a key and a signing request; the certificate comes from the x509 call
    // below.
    run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), file(QStringLiteral("server.key")), QStringLiteral("-out"), file(QStringLiteral("server.csr")),
         QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    // Clients match the host name against subjectAltName, and x509 -req takes the extensions from
    // this file.
    writeText(file(QStringLiteral("server.ext")), "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n");
    run(QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), file(QStringLiteral("server.csr")),
                    QStringLiteral("-CA"), authorityFile(), QStringLiteral("-CAkey"), file(QStringLiteral("authority.key")),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), file(QStringLiteral("server.pem")),
                    QStringLiteral("-extfile"), file(QStringLiteral("server.ext"))}
        + days);
    writeText(file(QStringLiteral("front.py")), frontScript);

    // Python's error output goes to the test's own, so standard output holds just the port line
    // read below. The mode has to be set before the start.
    m_front.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The arguments follow the order of sys.argv in the script: certificate, key, backend port,
    // lifetime in seconds.
    m_front.start(QStringLiteral("python3"), {file(QStringLiteral("front.py")), file(QStringLiteral("server.pem")),
                                              file(QStringLiteral("server.key")), QString::number(backendPort),
                                              QStringLiteral("120")});
    // The first line it prints is the port it listens on.
    while (!m_front.canReadLine() && m_front.waitForReadyRead(20000)) { }
    // "43127\n" becomes 43127; with no line, because Python failed or 20 seconds passed, the empty
    // text becomes 0 and the check below throws.
    m_port = m_front.readLine().trimmed().toInt();
    if (m_port <= 0)
        throw std::runtime_error("the TLS front did not start");
}

TemporaryTLSFront::~TemporaryTLSFront()
{
    // Asks politely first and kills after five seconds; the last wait collects the killed process
    // before the members are destroyed.
    m_front.terminate();
    if (!m_front.waitForFinished(5000))
        m_front.kill();
    m_front.waitForFinished(5000);
}

QString TemporaryTLSFront::url(const QString& path) const
{
    return QStringLiteral("https://localhost:%1/%2").arg(m_port).arg(path);
}
