/*
 * Holds a commit as a plain editable value: each part has a getter and a setter, and no setter
 * touches another field. Equality and std::hash look at all the fields, so an object must not be
 * changed while it is a key in a hashed container. Two copy methods give either a full duplicate
 * or a version reduced to metadata.
 */
#pragma once

#include "gitkit/GCCommit.h"
#include "model/CommitSignature.h"
#include "model/MetadataOnlyCommit.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

/// A rewritable commit with content (the tree of `changes`) and full metadata, whose message and metadata may
/// differ from those of any commit in the repository.
class CompleteVirtualCommit {
public:
    using VirtualCopyType = CompleteVirtualCommit;
    using ForgettingChangesCopyType = MetadataOnlyCommit;

    CompleteVirtualCommit(QUuid lineageID, QString message, std::vector<GCCommit> gcSecondaryParents, GCCommit changes,
        QString sha1, CommitSignature authorSignature, CommitSignature committerSignature);

    QUuid lineageID() const { return m_lineageID; }
    void setLineageID(const QUuid& lineageID) { m_lineageID = lineageID; }
    // Getters that return a reference point into this object, so the reference must not outlive
    // it, and it shows the new value after a later set.
    const QString& message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    const std::vector<GCCommit>& gcSecondaryParents() const { return m_gcSecondaryParents; }
    void setGCSecondaryParents(std::vector<GCCommit> parents) { m_gcSecondaryParents = std::move(parents); }
    const GCCommit& changes() const { return m_changes; }
    void setChanges(const GCCommit& changes) { m_changes = changes; }
    const QString& sha1() const { return m_sha1; }
    // Stores the text as given. Changing the message, parents or signatures does not recompute it,
    // so the caller keeps it in step.
    void setSHA1(const QString& sha1) { m_sha1 = sha1; }
    const CommitSignature& authorSignature() const { return m_authorSignature; }
    void setAuthorSignature(const CommitSignature& signature) { m_authorSignature = signature; }
    const CommitSignature& committerSignature() const { return m_committerSignature; }
    void setCommitterSignature(const CommitSignature& signature) { m_committerSignature = signature; }

    // The copy has fields of its own, so setting them leaves this commit as it was.
    CompleteVirtualCommit virtualCopy() const { return *this; }
    MetadataOnlyCommit forgettingChanges() const { return MetadataOnlyCommit::from(*this); }

    friend bool operator==(const CompleteVirtualCommit& a, const CompleteVirtualCommit& b);

private:
    QUuid m_lineageID;
    QString m_message;
    std::vector<GCCommit> m_gcSecondaryParents;
    GCCommit m_changes;
    QString m_sha1;
    CommitSignature m_authorSignature;
    CommitSignature m_committerSignature;
};

template <>
struct std::hash<CompleteVirtualCommit> {
    // Must stay in step with operator==: equal commits have to give equal hashes.
    size_t operator()(const CompleteVirtualCommit& commit) const noexcept;
};
