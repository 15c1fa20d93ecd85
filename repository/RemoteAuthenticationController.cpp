/*
 * Reads, requests and saves the user name and password of one remote URL. Reading and requesting
 * report failures inside an outcome, which keeps an error, nothing found and a cancel apart so
 * that the caller can choose the next step; saving throws instead. Reading and saving derive the
 * port and the exclusion of https items from the URL in the same way, so a later look-up for that
 * URL can match what was saved.
 */
#include "repository/RemoteAuthenticationController.h"

#include "model/QuilvoError.h"

#include <QStringDecoder>

namespace {

// Made as a pointer so that reading can put it in an outcome while saving rethrows it.
std::exception_ptr missingHostError()
{
    return std::make_exception_ptr(QuilvoError::unexpectedState(QStringLiteral("Remote URL has no host")));
}

std::optional<QString> decodedPassword(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end of the data an error instead of a wait for
    // more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to the QString, so this has to come before hasError() is
    // asked.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

const RemoteAuthenticationController::Credentials*
RemoteAuthenticationController::AuthenticationAttemptOutcome::credentials() const
{
    // The pointer leads into this outcome and must not be used after the outcome is gone.
    const auto* succeeded = std::get_if<Succeeded>(&value);
    return succeeded ? &succeeded->credentials : nullptr;
}

const std::exception_ptr* RemoteAuthenticationController::AuthenticationAttemptOutcome::error() const
{
    const auto* failed = std::get_if<Failed>(&value);
    return failed ? &failed->error : nullptr;
}

RemoteAuthenticationController::RemoteAuthenticationController(QUrl remoteURL, std::optional<QString> username,
                                                               CredentialStore& store)
    : m_remoteURL(std::move(remoteURL))
    , m_username(std::move(username))
    , m_store(store)
{
}

std::optional<QString> RemoteAuthenticationController::itemProtocol(const QUrl& url)
{
    const QString scheme = url.scheme();
    if (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"))
        return scheme;
    return std::nullopt;
}

std::optional<int> RemoteAuthenticationController::itemPort(const QUrl& url)
{
    const int port = url.port();
    const QString scheme = url.scheme();
    // QUrl gives -1 for a URL that names no port. With https, both no port and 443 give an absent
    // port, while 8443 is kept; with http, 443 is kept, because only 80 is that scheme's own.
    if (port < 0 || (scheme == QStringLiteral("https") && port == 443) || (scheme == QStringLiteral("http") && port == 80))
        return std::nullopt;
    return port;
}

RemoteAuthenticationController::AuthenticationAttemptOutcome
RemoteAuthenticationController::readStoredCredentials(bool allowUserInteraction) const
{
    const QString host = m_remoteURL.host();
    if (host.isEmpty())
        return AuthenticationAttemptOutcome::failed(missingHostError());

    // A password saved for https never travels over plain http.
    const CredentialStore::Query query{host, itemPort(m_remoteURL), m_username,
                                       m_remoteURL.scheme() == QStringLiteral("http"), allowUserInteraction};
    const CredentialStore::FindResult result = m_store.findInternetPassword(query);
    if (result.status == CredentialStore::itemNotFound)
        return AuthenticationAttemptOutcome::noResult();
    if (result.status == CredentialStore::userCanceled)
        return AuthenticationAttemptOutcome::cancelledByUser();
    // A success without an item counts as a failure too, so the item can be dereferenced below.
    if (result.status != CredentialStore::success || !result.item)
        return AuthenticationAttemptOutcome::failed(std::make_exception_ptr(
            QuilvoError::keychainError(QStringLiteral("read remote credentials"), result.status)));

    const std::optional<QString> password = decodedPassword(result.item->password);
    if (!result.item->account || !password)
        return AuthenticationAttemptOutcome::failed(std::make_exception_ptr(
            QuilvoError::unexpectedState(QStringLiteral("Stored credentials are in unknown format"))));
    // A user name known beforehand wins. Without one the query matched every account, and the item
    // found supplies both name and password.
    return AuthenticationAttemptOutcome::succeeded({m_username.value_or(*result.item->account), *password});
}

void RemoteAuthenticationController::saveCredentials(const Credentials& credentials, bool allowUserInteraction) const
{
    const QString host = m_remoteURL.host();
    if (host.isEmpty())
        std::rethrow_exception(missingHostError());
    // UTF-8 is the encoding that decodedPassword expects when the item is read back.
    const CredentialStore::Item item{host, itemPort(m_remoteURL), itemProtocol(m_remoteURL), credentials.username,
                                     credentials.password.toUtf8()};
    // The stored password of the account is the one that just worked: an older one would be read first otherwise.
    const CredentialStore::Query replaced{host, itemPort(m_remoteURL), credentials.username,
                                          m_remoteURL.scheme() == QStringLiteral("http"), allowUserInteraction};
    // Removal has to come first, because an add over an equal item answers duplicateItem and keeps
    // the old password. For an https URL it also takes out the account's items with protocol http
    // or none; for an http URL the https item stays. When removal fails, nothing is added.
    qint32 status = m_store.removeInternetPasswords(replaced);
    if (status == CredentialStore::success)
        status = m_store.addInternetPassword(item, allowUserInteraction);
    if (status != CredentialStore::success)
        throw QuilvoError::keychainError(QStringLiteral("save remote credentials"), status);
}

RemoteAuthenticationController::AuthenticationAttemptOutcome
RemoteAuthenticationController::requestCredentialsFromUser(RemoteLoginPresenter& presenter,
                                                           bool previousAttemptFailed) const
{
    std::optional<AuthenticationAttemptOutcome> outcome =
        presenter.presentLogin(m_remoteURL, m_username.value_or(QString()), previousAttemptFailed);
    // An absent outcome means that no sheet was shown; a cancel by the user arrives as an outcome
    // of its own.
    if (!outcome)
        return AuthenticationAttemptOutcome::failed(std::make_exception_ptr(QuilvoError::generic()));
    return std::move(*outcome);
}
