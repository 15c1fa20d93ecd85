#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "model/CommitSignature.h"
#include "model/CompleteVirtualCommit.h"
#include "model/MetadataOnlyCommit.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

/// A commit that exists in the repository, tagged with a lineage identifier. Message, SHA-1 and signatures are
/// read from the repository commit at every access.
class PhysicalCommit {
public:
    using VirtualCopyType = CompleteVirtualCommit;
    using ForgettingChangesCopyType = MetadataOnlyCommit;

    /// Looks up the commit's parents in `repository` for its merge parents; GitKit's error is thrown unchanged.
    PhysicalCommit(QUuid lineageID, GCCommit gcCommit, const GCRepository& repository);
    /// A value with merge parents already known.
    PhysicalCommit(QUuid lineageID, GCCommit gcCommit, std::vector<GCCommit> gcSecondaryParents);

    const GCCommit& gcCommit() const { return m_gcCommit; }
    QUuid lineageID() const { return m_lineageID; }
    void setLineageID(const QUuid& lineageID) { m_lineageID = lineageID; }
    QString message() const { return m_gcCommit.message(); }
    /// Has no effect: the message is always the repository commit's.
    void setMessage(const QString&) { }
    const std::vector<GCCommit>& gcSecondaryParents() const { return m_gcSecondaryParents; }
    const GCCommit& changes() const { return m_gcCommit; }
    QString sha1() const { return m_gcCommit.SHA1(); }
    CommitSignature authorSignature() const { return CommitSignature::authorOf(m_gcCommit); }
    CommitSignature committerSignature() const { return CommitSignature::committerOf(m_gcCommit); }

    CompleteVirtualCommit virtualCopy() const;
    MetadataOnlyCommit forgettingChanges() const { return MetadataOnlyCommit::from(*this); }

    friend bool operator==(const PhysicalCommit& a, const PhysicalCommit& b)
    {
        return a.m_gcCommit == b.m_gcCommit && a.m_lineageID == b.m_lineageID
            && a.m_gcSecondaryParents == b.m_gcSecondaryParents;
    }

private:
    GCCommit m_gcCommit;
    QUuid m_lineageID;
    std::vector<GCCommit> m_gcSecondaryParents;
};

template <>
struct std::hash<PhysicalCommit> {
    size_t operator()(const PhysicalCommit& commit) const noexcept;
};
