#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

/// A throwaway certificate authority, a certificate it signed for "localhost", and a TLS front on a free 127.0.0.1
/// port that hands every connection on to a plain server on 127.0.0.1 (the smart-HTTP test server, say). The
/// authority is trusted nowhere until a test says so (`authorityFile()` as http.sslCAInfo). The front stops with
/// the object, and by itself after two minutes.
class TemporaryTLSFront {
public:
    /// The first tool the front needs that is not installed, or nothing.
    static std::optional<QString> missingTool();

    /// Makes the certificates, starts the front and waits until it listens; throws when it does not.
    explicit TemporaryTLSFront(int backendPort);
    ~TemporaryTLSFront();
    TemporaryTLSFront(const TemporaryTLSFront&) = delete;
    TemporaryTLSFront& operator=(const TemporaryTLSFront&) = delete;

    int port() const { return m_port; }
    /// "https://localhost:<port>/<path>".
    QString url(const QString& path) const;
    /// The authority's certificate, in PEM.
    QString authorityFile() const { return file(QStringLiteral("authority.pem")); }

private:
    QString file(const QString& name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
    int m_port = 0;
    QProcess m_front;
};
