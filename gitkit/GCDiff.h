#pragma once

#include "gitkit/GCFileMode.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct git_diff;
struct git_patch;
struct git_repository;
struct GCDiffData;

/// The change of one file in a diff, numbered as the rest of the program expects.
enum class GCFileDiffChange : int {
    unmodified = 0,
    ignored = 1,
    untracked = 2,
    unreadable = 3,
    added = 4,
    deleted = 5,
    modified = 6,
    renamed = 7,
    copied = 8,
    typeChanged = 9,
    conflicted = 10,
};

/// Diff options as raw bits; 0 compares paths one by one.
using GCDiffOptions = unsigned int;
inline constexpr GCDiffOptions GCDiffOptionIncludeUntracked = 1u << 0;  // working-directory diffs only
inline constexpr GCDiffOptions GCDiffOptionFindRenames = 1u << 1;
inline constexpr GCDiffOptions GCDiffOptionFindCopies = 1u << 3;
inline constexpr GCDiffOptions GCDiffOptionFindTypeChanges = 1u << 4;  // a type change is one delta, not two

/// One side of a delta. The SHA-1 is absent where the side has no file (or libgit2 did not hash it).
struct GCDiffFile {
    QByteArray path;
    std::optional<QString> SHA1;
    GCFileMode mode = GCFileMode::unreadable;
    friend bool operator==(const GCDiffFile&, const GCDiffFile&) = default;
};

class GCDiff;

/// One file of a diff. Keeps its diff (and the diff's repository) alive.
class GCDiffDelta {
public:
    GCFileDiffChange change() const;
    GCDiffFile oldFile() const;
    GCDiffFile newFile() const;
    /// The new side's path, or the old side's for a deletion.
    QByteArray canonicalPath() const;
    /// The new side's path, or the old side's where the new has none, as the diff holds it: valid while the diff
    /// lives, and made into no copy.
    const char* pathInDiff() const;
    /// Whether the other delta says the same change of the same sides (paths, SHA-1s and modes), in whatever diff:
    /// what comparing `change`, `oldFile` and `newFile` tells, without making them. Never true where that is false.
    bool saysSameAs(const GCDiffDelta& other) const;
    GCDiff diff() const;
    std::size_t indexInDiff() const { return m_index; }

    friend bool operator==(const GCDiffDelta& a, const GCDiffDelta& b) { return a.m_diff == b.m_diff && a.m_index == b.m_index; }

private:
    friend class GCDiff;
    GCDiffDelta(std::shared_ptr<const GCDiffData> diff, std::size_t index);
    std::shared_ptr<const GCDiffData> m_diff;
    std::size_t m_index;
};

/// A diff between two trees, indexes or an index and the working directory. Equality is identity.
class GCDiff {
public:
    explicit GCDiff(std::shared_ptr<const GCDiffData> data);

    GCDiffOptions options() const;
    int maxInterHunkLines() const;
    int maxContextLines() const;
    std::size_t deltaCount() const;
    GCDiffDelta deltaAtIndex(std::size_t index) const;
    std::vector<GCDiffDelta> deltas() const;
    bool isEmpty() const { return deltaCount() == 0; }

    git_diff* handle() const;
    std::shared_ptr<const GCDiffData> data() const { return m_data; }

    friend bool operator==(const GCDiff& a, const GCDiff& b) { return a.m_data == b.m_data; }

private:
    std::shared_ptr<const GCDiffData> m_data;
};

enum class GCLineDiffChange : int {
    unmodified = 0,
    added = 1,
    deleted = 2,
};

/// One line of a patch; the content is the line's bytes with its line break, if it has one.
struct GCDiffLine {
    GCLineDiffChange change = GCLineDiffChange::unmodified;
    std::optional<int> oldLineNumber;
    std::optional<int> newLineNumber;
    QByteArray content;
    friend bool operator==(const GCDiffLine&, const GCDiffLine&) = default;
};

struct GCDiffHunk {
    int oldStart = 0;
    int oldLines = 0;
    int newStart = 0;
    int newLines = 0;
    friend bool operator==(const GCDiffHunk&, const GCDiffHunk&) = default;
};

/// The text changes of one delta. A binary file has no hunks.
class GCDiffPatch {
public:
    GCDiffPatch(std::shared_ptr<git_patch> patch, bool isBinary);

    bool isBinary() const { return m_binary; }
    bool isEmpty() const;
    /// The number of lines of its hunks, counted without reading them out.
    std::size_t lineCount() const;
    /// Walks the hunks and their lines in order; every handler may be empty. End-of-file-newline markers are
    /// not lines and are not reported.
    void enumerateUsingBeginHunkHandler(const std::function<void(const GCDiffHunk& hunk)>& beginHunk,
                                        const std::function<void(const GCDiffLine& line)>& line,
                                        const std::function<void()>& endHunk) const;
    std::vector<GCDiffLine> lines() const;

private:
    std::shared_ptr<git_patch> m_patch;
    bool m_binary;
};
