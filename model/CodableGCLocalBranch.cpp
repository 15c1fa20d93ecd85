/*
 * Only the name is written, so decoding yields the branch that bears it now, perhaps with another
 * tip.
 */
#include "model/CodableGCLocalBranch.h"

QJsonValue CodableGCLocalBranch::toJSON() const
{
    return value.name();
}

CodableGCLocalBranch CodableGCLocalBranch::fromJSON(const QJsonValue& json, const JSONDecoder& decoder)
{
    const GCRepository repository = decodingRepository(decoder);
    return CodableGCLocalBranch{
        repository.findLocalBranchWithName(DecodingError::requireString(json, QStringLiteral("GCLocalBranch")))};
}
