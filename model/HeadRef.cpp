/*
 * Turns a HEAD that is either a branch or a commit into display text and JSON, and reads that JSON
 * back. The instance methods visit the variant with one lambda per alternative, so a third
 * alternative does not compile until each of them handles it. Reading picks the branch or the
 * commit decoder by the type entry and hands the decoding context on, which for a branch must
 * carry the repository.
 */
#include "model/HeadRef.h"

#include "model/CodableGCCommit.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"

#include <QJsonObject>

namespace {

// toJSON writes these texts and fromJSON matches them exactly, so changing one makes JSON written
// before the change unreadable.
const QString typeKey = QStringLiteral("type");
const QString valueKey = QStringLiteral("value");
const QString branchType = QStringLiteral("branch");
const QString commitType = QStringLiteral("commit");

} // namespace

QString HeadRef::description() const
{
    return std::visit(overloaded{
                          [](const LocalBranch& branch) { return QStringLiteral("branch “") + branch.name + u'”'; },
                          [](const GCCommit& commit) {
                              return QStringLiteral("detached head “") + commit.shortSHA1() + u'”';
                          },
                      },
                      m_value);
}

QString HeadRef::shortName() const
{
    return std::visit(overloaded{
                          [](const LocalBranch& branch) { return branch.name; },
                          [](const GCCommit& commit) { return commit.shortSHA1(); },
                      },
                      m_value);
}

QString HeadRef::optionalShortName(const std::optional<HeadRef>& headRef)
{
    return headRef ? headRef->shortName() : QString();
}

QJsonValue HeadRef::toJSON() const
{
    return std::visit(overloaded{
                          [](const LocalBranch& branch) {
                              return QJsonObject{{typeKey, branchType}, {valueKey, branch.toJSON()}};
                          },
                          [](const GCCommit& commit) {
                              return QJsonObject{{typeKey, commitType}, {valueKey, CodableGCCommit{commit}.toJSON()}};
                          },
                      },
                      m_value);
}

HeadRef HeadRef::fromJSON(const QJsonValue& json, const JSONDecoder& decoder)
{
    const QJsonObject object = DecodingError::requireObject(json, QStringLiteral("HeadRef"));
    const QString type = DecodingError::requireString(DecodingError::requireKey(object, typeKey), typeKey);
    // The type is tested before the value is looked up: {"type": "tag"} ends in the unknown-type
    // error below, not in a missing-key error for the value.
    if (type == branchType)
        return branch(LocalBranch::fromJSON(DecodingError::requireKey(object, valueKey), decoder));
    if (type == commitType)
        return commit(CodableGCCommit::fromJSON(DecodingError::requireKey(object, valueKey), decoder).value);
    throw QuilvoError::unexpectedState(QStringLiteral("Unknown HeadRef type “") + type + u'”');
}
