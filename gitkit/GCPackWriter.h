#pragma once

// Inside gitkit only: writing packs and the list of Quilvo's own packs.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QTemporaryDir>

#include <git2.h>

#include <memory>

/// The object database folder of a repository (shared by all its worktrees).
QString GCObjectsPath(git_repository* repository);

/// Writes one version 2 pack of whole objects (no deltas) through libgit2's indexer into a staging folder;
/// `stage` makes both files durable there, `moveInPlace` moves them into the object database, the index last,
/// since readers find a pack by its index.
class GCPackWriter {
public:
    GCPackWriter(const QString& objectsPath, quint32 objectCount);
    ~GCPackWriter();
    GCPackWriter(const GCPackWriter&) = delete;
    GCPackWriter& operator=(const GCPackWriter&) = delete;

    void add(git_object_t type, const void* data, std::size_t size);
    /// Completes the pack in the staging folder, on disk for sure; returns its name ("pack-<SHA-1>").
    QString stage();
    /// Moves a staged pack into the object database and makes the move durable.
    void moveInPlace();

private:
    void append(const void* data, std::size_t size);

    QString m_objectsPath;
    QTemporaryDir m_staging;
    git_indexer* m_indexer = nullptr;
    QByteArray m_pack;
    quint32 m_remaining;
    QString m_name;
};

/// Stages a pack of Quilvo's, names it in Quilvo's list and moves it in place, in that order, so that no pack of
/// Quilvo's is ever left out of the list. When the list cannot be locked, the pack is only moved in place.
void GCAddOwnPack(git_repository* repository, GCPackWriter& writer);
/// Gives the repository an object database that sees the packs on disk as they are now.
void GCReopenObjectDatabase(git_repository* repository);
