#pragma once

#include "gitkit/BaseError.h"

/// An exception that is not one of our errors (a std::exception of the library or the language), held as an error
/// with domain and user information: its type name is kept for logs and its what() is its description.
class ForeignError : public BaseError {
public:
    explicit ForeignError(const std::exception& exception);

    /// The module-qualified name of the exception's own type ("std.bad_alloc").
    QString typeName() const { return m_typeName; }

    QString domain() const override { return m_typeName; }
    int code() const override { return 1; }
    QVariantMap userInfo() const override { return {}; }
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<ForeignError>(*this); }
    QString debugDescription() const override;
    QString localizedDescription() const override;

private:
    QString m_typeName;
    QString m_message;
};
