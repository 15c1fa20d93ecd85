#pragma once

#include "gitkit/GCCommit.h"
#include "model/JSONDecoder.h"
#include "model/LocalBranch.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

/// What HEAD points at: a local branch, or a commit when HEAD is detached.
class HeadRef {
public:
    using Value = std::variant<LocalBranch, GCCommit>;

    static HeadRef branch(LocalBranch branch) { return HeadRef(std::move(branch)); }
    static HeadRef commit(GCCommit commit) { return HeadRef(std::move(commit)); }

    const Value& value() const { return m_value; }
    /// The branch, or null when HEAD is detached.
    const LocalBranch* localBranch() const { return std::get_if<LocalBranch>(&m_value); }
    /// The commit, or null when HEAD is on a branch.
    const GCCommit* detachedCommit() const { return std::get_if<GCCommit>(&m_value); }

    /// For people: branch “main” or detached head “abc1234”.
    QString description() const;
    /// The branch's name, or the commit's short SHA-1.
    QString shortName() const;
    /// The short name, or the empty text for no HEAD.
    static QString optionalShortName(const std::optional<HeadRef>& headRef);

    /// {"type": "branch" or "commit", "value": the branch's or the commit's form}
    QJsonValue toJSON() const;
    static HeadRef fromJSON(const QJsonValue& json, const JSONDecoder& decoder);

    /// A branch never equals a commit, even the branch's tip.
    friend bool operator==(const HeadRef&, const HeadRef&) = default;

private:
    explicit HeadRef(Value value) : m_value(std::move(value)) { }
    Value m_value;
};
