#include "gitkit/GCSSHTransportParts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// The words the user reads when ssh fails: what it said, turned into what to do about it.

namespace GCSSH {

namespace {

// A word of a command line the user copies into a shell: quoted unless it holds only characters that no shell
// (bash with failglob, zsh) reads specially; brackets and tildes are quoted as glob and home characters.
QString shownCommandWord(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:@%+=/,-]+$"));
    return plain.match(word).hasMatch() ? word : quotedForRemoteShell(word);
}

// A file of the user's for a command line: below the home folder as "~/...", so that it reads as the user wrote it.
QString shownPath(const QString& path)
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~/") + shownCommandWord(path.mid(home.size() + 1));
    return shownCommandWord(path);
}

// The command the user types for what Git runs: the configured one as written, or the program.
QString shownSSHCommand()
{
    if (const QString command = configuredSSHCommand(); !command.isEmpty())
        return command;
    return shownCommandWord(sshProgram().first());
}

// The user's configuration for the destination as ssh applies it (`ssh -G`): aliases, HostName, Port, proxies and
// the known-hosts file.
struct SSHSettings {
    QString hostName;
    QString port = QStringLiteral("22");
    QString knownHostsFile;
    /// ssh reaches the server through a ProxyJump or a ProxyCommand.
    bool throughProxy = false;
    /// The name ssh records the key under in place of the host's, when the configuration sets one.
    QString hostKeyAlias;
};

SSHSettings resolvedSettings(const SSHDestination& destination)
{
    SSHSettings settings;
    settings.hostName = destination.host;
    settings.port = destination.port.value_or(QStringLiteral("22"));
    settings.knownHostsFile = QDir::home().filePath(QStringLiteral(".ssh/known_hosts"));
    QStringList argv = sshProgram();
    argv << QStringLiteral("-G") << connectionArguments(destination) << destination.host;
    const std::optional<QByteArray> listed = runHelper(argv);
    if (!listed)
        return settings;
    for (const QByteArray& line : listed->split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray key = line.left(space);
        const QString value = QString::fromUtf8(line.mid(space + 1)).trimmed();
        if (key == "hostname")
            settings.hostName = value;
        else if (key == "port")
            settings.port = value;
        else if (key == "userknownhostsfile" && !value.isEmpty())
            settings.knownHostsFile = value.section(QLatin1Char(' '), 0, 0);
        else if ((key == "proxyjump" || key == "proxycommand") && value != QStringLiteral("none"))
            settings.throughProxy = true;
        else if (key == "hostkeyalias")
            settings.hostKeyAlias = value;
    }
    return settings;
}

// The fingerprint and type of the host key the server offers, read along the connection's own route (jump hosts and
// proxy commands included, which a scan of the host's name would pass by): ssh hands the offered key to a known-hosts
// command that only reports it and vouches for nothing, checks strictly and tries no authentication. Nothing when
// it could not be read.
std::optional<std::pair<QString, QString>> offeredHostKey(const SSHDestination& destination)
{
    static const QString marker = QStringLiteral("offered-host-key");
    QStringList argv = sshProgram();
    argv << connectionArguments(destination)
         << QStringLiteral("-o") << QStringLiteral("StrictHostKeyChecking=yes")
         << QStringLiteral("-o") << QStringLiteral("PreferredAuthentications=none")
         << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=5")
         << QStringLiteral("-o") << QStringLiteral("KnownHostsCommand=/bin/sh -c \"echo %1 %t %f 1>&2\"").arg(marker)
         << destination.host << QStringLiteral("true");
    const std::optional<HelperResult> result = runHelperToItsEnd(argv);
    if (!result)
        return std::nullopt;
    for (const QByteArray& line : result->errorOutput.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).simplified().split(QLatin1Char(' '));
        // Asked once before the exchange too, with no key.
        if (fields.size() == 3 && fields[0] == marker && fields[2].startsWith(QStringLiteral("SHA256:")))
            return std::pair{fields[2], fields[1]};
    }
    return std::nullopt;
}

// A key type as ssh names it to people ("ED25519", "ECDSA", "RSA"), also when it is given as in a known-hosts file
// ("ssh-ed25519", "ecdsa-sha2-nistp256"), so that every alert names it alike.
QString shownKeyType(const QString& type)
{
    static const std::pair<const char*, const char*> names[] = {
        {"sk-ssh-ed25519", "ED25519-SK"}, {"sk-ecdsa-", "ECDSA-SK"}, {"ssh-ed25519", "ED25519"},
        {"ecdsa-", "ECDSA"}, {"ssh-rsa", "RSA"}, {"rsa-sha2-", "RSA"}, {"ssh-dss", "DSA"}};
    for (const auto& [prefix, name] : names) {
        if (type.startsWith(QLatin1String(prefix)))
            return QLatin1String(name) + (type.contains(QStringLiteral("-cert-")) ? QStringLiteral("-CERT") : QString());
    }
    return type;
}

// A message that ends with a command for the user's terminal: on a line of its own, so that it is copied whole and
// nothing after it (the full stop an alert adds) runs with it.
QString withCommand(const QString& text, const QString& command)
{
    return text + QStringLiteral(":\n\n") + command + QStringLiteral("\n\nThen try again.");
}

QString hostKeyMessage(const SSHStream& stream, const QString& errorText)
{
    const SSHSettings settings = resolvedSettings(stream.destination);
    const bool changed = errorText.contains(QStringLiteral("IDENTIFICATION HAS CHANGED"));
    // The key type and the name ssh looks the key up by ("No ED25519 host key is known for [host]:port and ...",
    // "The fingerprint for the ED25519 key sent by the remote host is\nSHA256:...", "Host key for name has changed").
    static const QRegularExpression unknownKey(QStringLiteral("No (\\S+) host key is known for (\\S+) "));
    static const QRegularExpression changedKey(
        QStringLiteral("The fingerprint for the (\\S+) key sent by the remote host is\\s+(SHA256:[A-Za-z0-9+/=]+)"));
    static const QRegularExpression changedName(QStringLiteral("Host key for (\\S+) has changed"));
    const QRegularExpressionMatch unknownMatch = unknownKey.match(errorText);
    const QRegularExpressionMatch changedMatch = changedKey.match(errorText);
    const QRegularExpressionMatch changedNameMatch = changedName.match(errorText);
    QString knownName = unknownMatch.hasMatch() ? unknownMatch.captured(2) : changedNameMatch.captured(1);
    if (knownName.isEmpty()) {
        const QString name = settings.hostKeyAlias.isEmpty() ? settings.hostName : settings.hostKeyAlias;
        knownName = settings.port == QStringLiteral("22") ? name : QStringLiteral("[%1]:%2").arg(name, settings.port);
    }
    std::optional<std::pair<QString, QString>> key;
    if (changedMatch.hasMatch())
        key = std::pair{changedMatch.captured(2), changedMatch.captured(1)};
    else if ((key = offeredHostKey(stream.destination)) && unknownMatch.hasMatch())
        key->second = unknownMatch.captured(1);
    const QString fingerprintText = key
        ? QStringLiteral("its fingerprint is %1 (%2)").arg(key->first, shownKeyType(key->second))
        : QStringLiteral("its fingerprint could not be read");

    const QString knownHostsFile = shownPath(settings.knownHostsFile);
    // A scan reaches the host's name directly and records the key under it: right only when ssh goes the same way
    // and looks the key up by that name. Otherwise ssh itself, in a terminal, shows the key it is offered and asks.
    const bool scanRecordsIt = !settings.throughProxy && settings.hostKeyAlias.isEmpty();
    QString accept;
    if (scanRecordsIt) {
        QStringList scan{QStringLiteral("ssh-keyscan")};
        if (settings.port != QStringLiteral("22"))
            scan << QStringLiteral("-p") << settings.port;
        scan << settings.hostName;
        for (QString& word : scan)
            word = shownCommandWord(word);
        accept = scan.join(QLatin1Char(' ')) + QStringLiteral(" >> ") + knownHostsFile;
    } else {
        // Asking even where the configuration checks strictly; the command "true" ends the connection once made,
        // in place of a login that would stay open on the server.
        QStringList connect{shownSSHCommand(), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=ask")};
        if (stream.destination.port)
            connect << QStringLiteral("-p") << *stream.destination.port;
        if (stream.destination.user)
            connect << QStringLiteral("-l") << shownCommandWord(*stream.destination.user);
        connect << shownCommandWord(stream.destination.host) << QStringLiteral("true");
        accept = connect.join(QLatin1Char(' '));
    }
    const QString how = scanRecordsIt ? QStringLiteral("in a terminal with")
                                      : QStringLiteral("by connecting once in a terminal, where ssh shows the key and asks");
    if (changed) {
        // Named even when it is the usual file: ssh-keygen finds that one through the password database, which
        // need not agree with HOME.
        const QString remove = QStringLiteral("ssh-keygen -f %1 -R %2").arg(knownHostsFile, shownCommandWord(knownName));
        return withCommand(QStringLiteral("The SSH host key of \u201C%1\u201D has changed since it was accepted: %2. Someone "
                                          "may be in between, reading the connection (a man-in-the-middle attack), or "
                                          "the server's key was replaced. Only if you know that it was replaced, accept "
                                          "the new one %3")
                               .arg(knownName, fingerprintText, how),
                           remove + QStringLiteral(" && ") + accept);
    }
    const QString proxy = settings.throughProxy ? QStringLiteral(" The server is reached through a proxy.") : QString();
    return withCommand(QStringLiteral("The SSH host key of \u201C%1\u201D is not known: %2.%3 After checking that this is "
                                      "the server's key, accept it %4")
                           .arg(knownName, fingerprintText, proxy, how),
                       accept);
}

// The key files the server accepted that ssh could not sign with, being locked with a passphrase that no agent
// answered for. A second attempt tells: with `-v` ssh names each key the server accepts; past the last jump host's
// login, those are the destination's.
QStringList acceptedLockedKeys(const SSHDestination& destination)
{
    QStringList argv = sshProgram();
    argv << connectionArguments(destination) << QStringLiteral("-v")
         << QStringLiteral("-o") << QStringLiteral("PreferredAuthentications=publickey")
         << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=5")
         << destination.host << QStringLiteral("true");
    QStringList locked;
    const std::optional<HelperResult> result = runHelperToItsEnd(argv);
    if (!result)
        return locked;
    QString account = QString::fromUtf8(result->errorOutput).remove(QLatin1Char('\r'));
    if (const qsizetype jumped = account.lastIndexOf(QStringLiteral("\nAuthenticated to ")); jumped >= 0)
        account = account.mid(jumped);
    static const QRegularExpression accepted(QStringLiteral("Server accepts key: (.+) \\S+ SHA256:\\S+"));
    for (QRegularExpressionMatchIterator matches = accepted.globalMatch(account); matches.hasNext();) {
        const QString path = matches.next().captured(1);
        if (locked.contains(path) || !QFileInfo(path).isFile())
            continue;
        // Reading the public half without a passphrase fails only for a key that has one.
        const std::optional<HelperResult> read = runHelperToItsEnd(
            {QStringLiteral("ssh-keygen"), QStringLiteral("-y"), QStringLiteral("-P"), QString(), QStringLiteral("-f"), path});
        if (read && read->exitCode != 0 && read->errorOutput.contains("passphrase"))
            locked.append(path);
    }
    return locked;
}

} // namespace

// The error of a child that ended without speaking Git, in the words of libgit2's own transports where there are any.
int failure(SSHStream& stream, int exitCode)
{
    QString errorText = QString::fromUtf8(stream.errorText).replace(QLatin1Char('\r'), QString());
    if (errorText.contains(QStringLiteral("Host key verification failed")))
        return failWith(hostKeyMessage(stream, errorText));
    if (errorText.contains(QStringLiteral("Permission denied"))) {
        if (const QStringList locked = acceptedLockedKeys(stream.destination); !locked.isEmpty()) {
            QStringList shown;
            for (const QString& path : locked)
                shown.append(shownPath(path));
            const QString text = QStringLiteral("The SSH key \u201C%1\u201D is locked with a passphrase: \u201C%2\u201D accepts "
                                                "it, but no SSH agent holds it unlocked.")
                                     .arg(shown.first(), stream.destination.host);
            const QString unlock = QStringLiteral("ssh-add ") + shown.join(QLatin1Char(' '));
            // ssh-add needs an agent, and an agent started in a terminal serves only what starts from there.
            if (qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")) {
                return failWith(withCommand(text + QStringLiteral(" No agent runs for Quilvo (SSH_AUTH_SOCK is not set). "
                                                                  "Quit Quilvo, then start an agent, unlock the key and "
                                                                  "start Quilvo again in a terminal with"),
                                            QStringLiteral("eval \"$(ssh-agent -s)\" && ") + unlock
                                                + QStringLiteral(" && quilvo")));
            }
            return failWith(withCommand(text + QStringLiteral(" Unlock it in a terminal with"), unlock));
        }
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
    static const QRegularExpression connectFailure(QStringLiteral("ssh: connect to host (\\S+) port (\\S+): ([^\\n]+)"));
    if (const QRegularExpressionMatch match = connectFailure.match(errorText); match.hasMatch()) {
        return failWith(QStringLiteral("failed to connect to %1 port %2: %3")
                            .arg(match.captured(1), match.captured(2), match.captured(3).trimmed()));
    }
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

} // namespace GCSSH
