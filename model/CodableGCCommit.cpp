/*
 * Only the SHA-1 is written, so decoding needs a repository and gets it before it reads the
 * string.
 */
#include "model/CodableGCCommit.h"

QJsonValue CodableGCCommit::toJSON() const
{
    return value.SHA1();
}

CodableGCCommit CodableGCCommit::fromJSON(const QJsonValue& json, const JSONDecoder& decoder)
{
    const GCRepository repository = decodingRepository(decoder);
    return CodableGCCommit{repository.findCommitWithSHA1(DecodingError::requireString(json, QStringLiteral("GCCommit")))};
}
