#pragma once

// Private to gitkit: libgit2 handle owners and object-id conversions. Include from .cpp files only.

#include "gitkit/GCError.h"

#include <QByteArray>
#include <QString>

#include <git2.h>

#include <array>
#include <optional>
#include <cstring>
#include <memory>

template <typename T, void (*Free)(T*)>
struct GCFree {
    void operator()(T* object) const { Free(object); }
};

using GCTreeHandle = std::unique_ptr<git_tree, GCFree<git_tree, git_tree_free>>;
using GCTreeEntryHandle = std::unique_ptr<git_tree_entry, GCFree<git_tree_entry, git_tree_entry_free>>;
using GCBlobHandle = std::unique_ptr<git_blob, GCFree<git_blob, git_blob_free>>;
using GCSignatureHandle = std::unique_ptr<git_signature, GCFree<git_signature, git_signature_free>>;
using GCReferenceHandle = std::unique_ptr<git_reference, GCFree<git_reference, git_reference_free>>;
using GCObjectHandle = std::unique_ptr<git_object, GCFree<git_object, git_object_free>>;
using GCConfigHandle = std::unique_ptr<git_config, GCFree<git_config, git_config_free>>;
using GCRemoteHandle = std::unique_ptr<git_remote, GCFree<git_remote, git_remote_free>>;
using GCIteratorHandle = std::unique_ptr<git_branch_iterator, GCFree<git_branch_iterator, git_branch_iterator_free>>;
using GCTransactionHandle = std::unique_ptr<git_transaction, GCFree<git_transaction, git_transaction_free>>;
using GCRevwalkHandle = std::unique_ptr<git_revwalk, GCFree<git_revwalk, git_revwalk_free>>;
using GCCommitHandle = std::unique_ptr<git_commit, GCFree<git_commit, git_commit_free>>;
using GCDiffHandle = std::unique_ptr<git_diff, GCFree<git_diff, git_diff_free>>;

inline QString GCOIDToString(const git_oid& oid)
{
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &oid);
    return QString::fromLatin1(text, GIT_OID_HEXSZ);
}

// Branches, tags and reference updates keep object ids as their raw bytes, without libgit2's type.
inline std::array<unsigned char, 20> GCOIDBytes(const git_oid& oid)
{
    static_assert(sizeof(git_oid::id) == 20);
    std::array<unsigned char, 20> bytes;
    std::memcpy(bytes.data(), oid.id, bytes.size());
    return bytes;
}

inline git_oid GCOIDFromBytes(const std::array<unsigned char, 20>& bytes)
{
    git_oid oid;
    std::memcpy(oid.id, bytes.data(), bytes.size());
    return oid;
}

/// An object id is already uniformly spread: its first bytes serve as a hash.
inline size_t GCOIDBytesHash(const std::array<unsigned char, 20>& bytes)
{
    size_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

/// GCOIDBytesHash for the unordered containers keyed by object ids.
struct GCOIDBytesHasher {
    size_t operator()(const std::array<unsigned char, 20>& bytes) const noexcept { return GCOIDBytesHash(bytes); }
};

/// Parses a full SHA-1 (40 hexadecimal digits); anything else is libgit2's invalid-object-id failure.
inline git_oid GCOIDFromString(const QString& sha1)
{
    const QByteArray text = sha1.toLatin1();
    git_oid oid;
    if (text.size() != GIT_OID_HEXSZ) {
        // libgit2 would accept a shorter text and pad it with zeros, which names another object.
        throw GCError(GIT_EINVALID, QStringLiteral("unable to parse OID - expected %1 hexadecimal digits").arg(GIT_OID_HEXSZ));
    }
    GCCheck(git_oid_fromstrn(&oid, text.constData(), static_cast<size_t>(text.size())));
    return oid;
}

/// A string option of a configuration snapshot; nothing when it is not set, a GCError for any other failure.
std::optional<QString> GCConfigString(git_config* snapshot, const QString& variable);
