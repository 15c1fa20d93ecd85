/*
 * Carries a commit's metadata as stored values, which can be read and edited apart from the commit
 * they came from. PhysicalCommit::forgettingChanges makes one through the from template. No
 * changes are held, so forgettingChanges and virtualCopy have nothing to drop or convert and
 * return a copy of the value.
 */
#pragma once

#include "gitkit/GCCommit.h"
#include "model/CommitSignature.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

/// A commit known by its message, merge parents, SHA-1 and signatures, without content.
class MetadataOnlyCommit {
public:
    using VirtualCopyType = MetadataOnlyCommit;
    using ForgettingChangesCopyType = MetadataOnlyCommit;

    MetadataOnlyCommit(QUuid lineageID, QString message, std::vector<GCCommit> gcSecondaryParents, QString sha1,
        CommitSignature authorSignature, CommitSignature committerSignature);

    /// Takes the six fields from any commit that has metadata.
    template <typename CommitWithMetadata>
    static MetadataOnlyCommit from(const CommitWithMetadata& commit)
    {
        // The template asks for nothing but these six accessors. For a PhysicalCommit, the
        // message, SHA-1 and signatures are read from the repository commit now and stored, so
        // later reads of the result do not go back to it.
        return MetadataOnlyCommit(commit.lineageID(), commit.message(), commit.gcSecondaryParents(), commit.sha1(),
            commit.authorSignature(), commit.committerSignature());
    }

    QUuid lineageID() const { return m_lineageID; }
    void setLineageID(const QUuid& lineageID) { m_lineageID = lineageID; }
    const QString& message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    const std::vector<GCCommit>& gcSecondaryParents() const { return m_gcSecondaryParents; }
    void setGCSecondaryParents(std::vector<GCCommit> parents) { m_gcSecondaryParents = std::move(parents); }
    const QString& sha1() const { return m_sha1; }
    // Each setter replaces just its own field: after setMessage, the SHA-1 and signatures are
    // still those given before, until they are set too.
    void setSHA1(const QString& sha1) { m_sha1 = sha1; }
    const CommitSignature& authorSignature() const { return m_authorSignature; }
    void setAuthorSignature(const CommitSignature& signature) { m_authorSignature = signature; }
    const CommitSignature& committerSignature() const { return m_committerSignature; }
    void setCommitterSignature(const CommitSignature& signature) { m_committerSignature = signature; }

    MetadataOnlyCommit virtualCopy() const { return *this; }
    MetadataOnlyCommit forgettingChanges() const { return *this; }

    friend bool operator==(const MetadataOnlyCommit& a, const MetadataOnlyCommit& b);

private:
    QUuid m_lineageID;
    QString m_message;
    std::vector<GCCommit> m_gcSecondaryParents;
    QString m_sha1;
    CommitSignature m_authorSignature;
    CommitSignature m_committerSignature;
};

template <>
struct std::hash<MetadataOnlyCommit> {
    size_t operator()(const MetadataOnlyCommit& commit) const noexcept;
};
