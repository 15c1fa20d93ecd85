#pragma once

#include "model/PlainError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <any>
#include <map>

/// The key under which decoders of branches and commits find the repository that names and SHA-1s belong to.
inline const QString repositoryDecodingKey = QStringLiteral("GCRepository.repository");

/// The context of one decoding: entries by key, such as the repository (a GCRepository under
/// repositoryDecodingKey).
struct JSONDecoder {
    std::map<QString, std::any> userInfo;
};

/// A JSON value that is missing or of the wrong type where a decoder expected one. It stands for the platform's
/// decoding error, so it is not one of the program's own errors.
class DecodingError : public PlainError {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, QString debugText);

    Kind kind() const { return m_kind; }
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<DecodingError>(*this); }
    QString debugDescription() const override { return m_debugText; }

    /// The value as a string, else a type mismatch naming what was expected.
    static QString requireString(const QJsonValue& value, const QString& what);
    /// The value as an object, else a type mismatch.
    static QJsonObject requireObject(const QJsonValue& value, const QString& what);
    /// The entry of an object, else a missing key.
    static QJsonValue requireKey(const QJsonObject& object, const QString& key);

private:
    Kind m_kind;
    QString m_debugText;
};

class GCRepository;

/// The repository the decoder carries under repositoryDecodingKey; throws QuilvoError::unexpectedState when there
/// is none or the entry holds something else.
GCRepository decodingRepository(const JSONDecoder& decoder);
