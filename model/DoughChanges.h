#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCDiff.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"

#include <QString>

#include <optional>
#include <vector>

/// The user's uncommitted changes ("dough"): the whole working directory and the whole stage as index
/// snapshots, and the commit they are relative to. Never changes the indexes it holds; every operation that
/// makes other content makes new in-memory indexes.
struct DoughChanges {
    std::optional<GCCommit> baseCommit;
    GCIndex workingDirectory;
    GCIndex stage;
    GCRepository repository;

    static inline const QString workingDirectoryCaptureMessage = QStringLiteral("[Quilvo] Captured working directory changes");
    static inline const QString stageCaptureMessage = QStringLiteral("[Quilvo] Captured stage changes");

    /// No base and two new empty in-memory indexes.
    static DoughChanges empty(const GCRepository& repository);

    /// A new commit of the working directory on the base (no parent without one); moves no reference.
    GCCommit workingDirectorySnapshotCommit() const;
    /// A new commit of the committable stage on the base; moves no reference.
    GCCommit stageSnapshotCommit() const;
    /// The stage with every conflict replaced by the base commit's version of that path (or nothing).
    GCIndex committableStage() const;

    /// The unstaged changes: the committable stage as the old side, the working directory as the new side.
    GCDiff stageToWorkingDirectoryDiff(GCDiffOptions options, int maxInterHunkLines, int maxContextLines) const;
    /// The changes from a commit (none: the empty tree) to an index.
    static GCDiff baseToIndexDiff(GCDiffOptions options, int maxInterHunkLines, int maxContextLines,
        const std::optional<GCCommit>& baseCommit, const GCIndex& index, const GCRepository& repository);

    /// Whether both doughs are on bases with the same tree (or both on none).
    bool hasSameBaseTree(const DoughChanges& other) const;
    /// Whether both doughs make the same changes, moving the other onto this one's base when the bases differ.
    bool hasSameContent(const DoughChanges& other) const;
    /// The dough moved onto another base by cherry-picking its captures; conflicts are carried in the indexes.
    DoughChanges rebased(const std::optional<GCCommit>& newBase) const;
    /// The dough expressed on `newBase`, moved through `target` only when needed.
    DoughChanges rebasedIfNeeded(const std::optional<GCCommit>& target, const std::optional<GCCommit>& newBase) const;

    /// Snapshots compare by identity, not content (see hasSameContent).
    friend bool operator==(const DoughChanges&, const DoughChanges&) = default;
};

/// Keeps capture commits reachable (under refs/quilvo/) while a recovery journal refers to them, so that
/// garbage collection cannot prune them.
void keepCaptureCommits(const GCRepository& repository, const std::vector<GCCommit>& commits);
/// Lets go of capture commits once no journal refers to them.
void releaseCaptureCommits(const GCRepository& repository, const std::vector<GCCommit>& commits);
/// The reference that keeps a capture commit.
QString captureReferenceName(const GCCommit& commit);
