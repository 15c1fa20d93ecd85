#pragma once

#include <QString>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <string>

// User-information keys that every error may carry.
inline const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString NSLocalizedRecoverySuggestionErrorKey = QStringLiteral("NSLocalizedRecoverySuggestion");

/// The base of every error the program throws: a domain, a code and the user information
/// (the texts and the keys that the error presenter reads).
class BaseError : public std::exception {
public:
    virtual QString domain() const = 0;
    virtual int code() const = 0;
    virtual QVariantMap userInfo() const = 0;
    /// A copy of the error with its dynamic type, for holding an error beyond the catch that received it.
    virtual std::shared_ptr<const BaseError> clone() const = 0;
    /// The standard reflecting description of the value: for enumerations, the module-qualified type and case
    /// followed by the associated values in parentheses ("Quilvo.GitError.indexLocked").
    virtual QString debugDescription() const = 0;

    /// The description under NSLocalizedDescriptionKey when there is one, otherwise a general sentence naming
    /// the domain and the code.
    virtual QString localizedDescription() const;

    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};
