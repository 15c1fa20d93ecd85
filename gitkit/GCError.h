#pragma once

#include "gitkit/BaseError.h"

#include <QString>

#include <optional>

inline constexpr const char* GCErrorDomain = "GCErrorDomain";

// libgit2 codes the rest of the program relies on.
inline constexpr int GCErrorCodeNotFound = -3;  // GIT_ENOTFOUND
inline constexpr int GCErrorCodeUser = -7;      // GIT_EUSER
inline constexpr int GCErrorCodeBareRepository = -8;  // GIT_EBAREREPO: the operation needs a working directory
inline constexpr int GCErrorCodeNonFastForward = -11;  // GIT_ENONFASTFORWARD

/// The one message of a push refused because it is not a fast-forward, whichever way libgit2 found out.
inline constexpr const char* GCNonFastForwardMessage = "cannot push non-fastforwardable reference";

/// A failure of the Git layer: libgit2's own code and message, read right after the failing call.
class GCError : public BaseError {
public:
    GCError(int code, QString message);

    QString domain() const override { return QString::fromLatin1(GCErrorDomain); }
    int code() const override { return m_code; }
    QString message() const { return m_message; }
    QVariantMap userInfo() const override { return {{NSLocalizedDescriptionKey, m_message}}; }
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<GCError>(*this); }
    QString debugDescription() const override;

private:
    int m_code;
    QString m_message;
};

/// Opening a folder found no Git directory there: the one failure that means the folder is not a repository.
/// A repository that opens and then fails to read (a missing object, say) throws other errors.
class GCNotARepositoryError : public GCError {
public:
    explicit GCNotARepositoryError(QString message)
        : GCError(GCErrorCodeNotFound, std::move(message))
    {
    }
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<GCNotARepositoryError>(*this); }
};

/// Throws a GCError for a negative libgit2 result, with the message libgit2 left for it.
void GCCheck(int result);

/// Runs a look-up and turns "not found" into nothing; every other failure still throws.
template <typename Lookup>
auto GCLookup(Lookup&& lookup) -> std::optional<decltype(lookup())>
{
    try {
        return lookup();
    } catch (const GCError& error) {
        if (error.code() == GCErrorCodeNotFound)
            return std::nullopt;
        throw;
    }
}
