#pragma once

#include "gitkit/GCRepository.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <memory>

struct git_repository;

/// A tag as read: its name and the object its reference pointed at (an annotation or the tagged object).
/// Equal when repository, name and that object are the same, so a moved tag is another tag.
class GCTag {
public:
    GCTag(std::shared_ptr<git_repository> repository, QString name, const std::array<unsigned char, 20>& targetID);

    GCRepository repository() const;
    /// The tag's name without "refs/tags/".
    QString name() const { return m_name; }
    QString fullName() const { return QStringLiteral("refs/tags/") + m_name; }
    QString targetSHA1() const;
    const std::array<unsigned char, 20>& targetID() const { return m_targetID; }

    friend bool operator==(const GCTag& a, const GCTag& b)
    {
        return a.m_repository == b.m_repository && a.m_name == b.m_name && a.m_targetID == b.m_targetID;
    }

private:
    std::shared_ptr<git_repository> m_repository;
    QString m_name;
    std::array<unsigned char, 20> m_targetID;
};

size_t qHash(const GCTag& tag, size_t seed = 0) noexcept;

template <>
struct std::hash<GCTag> {
    size_t operator()(const GCTag& tag) const noexcept { return qHash(tag); }
};
