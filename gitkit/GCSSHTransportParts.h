#pragma once

// What the SSH transport's child, its address and its failure texts share; not for use outside the transport.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <git2.h>
#include <git2/sys/transport.h>

#include <optional>

#include <sys/types.h>

namespace GCSSH {

struct SSHDestination {
    QString host;
    std::optional<QString> user;
    std::optional<QString> port;
    QString path;
};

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

struct HelperResult {
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};

// Defined beside the child (GCSSHTransport.cpp).
int failWith(const QString& message);
QString quotedForRemoteShell(const QString& text);
QString configuredSSHCommand();
QStringList sshProgram();
QStringList connectionArguments(const SSHDestination& destination);
std::optional<HelperResult> runHelperToItsEnd(const QStringList& argv, const QByteArray& input = {});
std::optional<QByteArray> runHelper(const QStringList& argv, const QByteArray& input = {});

// Defined with the other failure texts (GCSSHFailures.cpp): the error of a child that ended without speaking Git.
int failure(SSHStream& stream, int exitCode);

} // namespace GCSSH
