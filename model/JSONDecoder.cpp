/*
 * Checks JSON values step by step and reports the first mismatch as an error shaped like the
 * platform's own. Decoders chain the helpers, fetching an entry by key and then requiring its
 * type, and get their repository from the decoding context.
 */
#include "model/JSONDecoder.h"

#include "gitkit/GCRepository.h"
#include "model/QuilvoError.h"

namespace {

QVariantMap userInfoFor(DecodingError::Kind kind, const QString& debugText)
{
    const QString description = kind == DecodingError::Kind::keyNotFound
        ? QStringLiteral("The data couldn’t be read because it is missing.")
        : QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
    return {{NSLocalizedDescriptionKey, description}, {QStringLiteral("NSDebugDescription"), debugText}};
}

} // namespace

// Type mismatches and corrupted data share code 4864 and one description, so only kind() tells
// them apart. The base is initialised before m_debugText, so userInfoFor still reads the text
// before it is moved away.
DecodingError::DecodingError(Kind kind, QString debugText)
    : PlainError(QStringLiteral("NSCocoaErrorDomain"), kind == Kind::keyNotFound ? 4865 : 4864,
                 userInfoFor(kind, debugText))
    , m_kind(kind)
    , m_debugText(std::move(debugText))
{
}

QString DecodingError::requireString(const QJsonValue& value, const QString& what)
{
    if (!value.isString())
        throw DecodingError(Kind::typeMismatch, QStringLiteral("Expected to decode a string for %1.").arg(what));
    return value.toString();
}

QJsonObject DecodingError::requireObject(const QJsonValue& value, const QString& what)
{
    if (!value.isObject())
        throw DecodingError(Kind::typeMismatch, QStringLiteral("Expected to decode an object for %1.").arg(what));
    return value.toObject();
}

QJsonValue DecodingError::requireKey(const QJsonObject& object, const QString& key)
{
    // An entry holding JSON null counts as present; it fails later, as a type mismatch, in
    // requireString or requireObject.
    const auto entry = object.constFind(key);
    if (entry == object.constEnd())
        throw DecodingError(Kind::keyNotFound, QStringLiteral("No value associated with key \"%1\".").arg(key));
    return *entry;
}

GCRepository decodingRepository(const JSONDecoder& decoder)
{
    const auto entry = decoder.userInfo.find(repositoryDecodingKey);
    if (entry != decoder.userInfo.end()) {
        // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
        // entry and a missing one reach the same error below.
        if (const auto* repository = std::any_cast<GCRepository>(&entry->second))
            return *repository;
    }
    throw QuilvoError::unexpectedState(QStringLiteral("No repository provided for decoding"));
}
