#pragma once

// Helpers shared by the index, diff and merge sources of gitkit; never included outside gitkit.

#include "gitkit/GCError.h"

#include <QByteArray>
#include <QString>

#include <git2.h>
#include <git2/sys/index.h>

#include <memory>
#include <optional>

namespace gcmerge {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* object) const { Free(object); }
};

using TreePointer = std::unique_ptr<git_tree, Freer<git_tree, git_tree_free>>;
using CommitPointer = std::unique_ptr<git_commit, Freer<git_commit, git_commit_free>>;
using IndexPointer = std::unique_ptr<git_index, Freer<git_index, git_index_free>>;
using BlobPointer = std::unique_ptr<git_blob, Freer<git_blob, git_blob_free>>;
using SignaturePointer = std::unique_ptr<git_signature, Freer<git_signature, git_signature_free>>;
using TreeBuilderPointer = std::unique_ptr<git_treebuilder, Freer<git_treebuilder, git_treebuilder_free>>;
using DiffPointer = std::unique_ptr<git_diff, Freer<git_diff, git_diff_free>>;
using ConflictIteratorPointer =
    std::unique_ptr<git_index_conflict_iterator, Freer<git_index_conflict_iterator, git_index_conflict_iterator_free>>;

inline QString hexFromOid(const git_oid& oid)
{
    char text[GIT_OID_HEXSZ + 1];
    git_oid_tostr(text, sizeof text, &oid);
    return QString::fromLatin1(text, GIT_OID_HEXSZ);
}

/// The object id of a full hexadecimal SHA-1; anything else is an error (-1) naming the text.
inline git_oid oidFromHex(const QString& text)
{
    git_oid oid;
    const QByteArray latin = text.toLatin1();
    if (latin.size() != GIT_OID_HEXSZ || git_oid_fromstrn(&oid, latin.constData(), latin.size()) < 0) {
        git_error_clear();
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a SHA-1.").arg(text));
    }
    return oid;
}

inline std::optional<QString> optionalHexFromOid(const git_oid& oid)
{
    if (git_oid_is_zero(&oid))
        return std::nullopt;
    return hexFromOid(oid);
}

inline TreePointer lookupTree(git_repository* repository, const git_oid& oid)
{
    git_tree* tree = nullptr;
    GCCheck(git_tree_lookup(&tree, repository, &oid));
    return TreePointer(tree);
}

inline CommitPointer lookupCommit(git_repository* repository, const git_oid& oid)
{
    git_commit* commit = nullptr;
    GCCheck(git_commit_lookup(&commit, repository, &oid));
    return CommitPointer(commit);
}

/// A path as libgit2 wants it: NUL-terminated bytes; a path holding a NUL byte cannot name an entry.
inline QByteArray checkedPath(const QByteArray& path)
{
    if (path.isEmpty() || path.contains('\0'))
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a valid path.").arg(QString::fromUtf8(path)));
    return path;
}

}
