#pragma once

#include "gitkit/GCDiff.h"

#include <QHashFunctions>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class GCRepository;

/// One hunk of a file's merged staged and unstaged diff, as groups of lines of one kind each.
struct FileDeltaHunk {
    struct Line {
        enum class Change { none = 0, added = 1, deleted = 2 };

        QString text;
        std::optional<int> oldNumber;
        std::optional<int> newNumber;
        bool staged = false;
        Change change = Change::none;
        std::optional<int> projectedWorkdirNumber;
        // Shared rather than copied: a line holds a line, and copies of a hunk stay cheap.
        std::shared_ptr<const Line> matchingRevertingWorkdirLine;

        /// The line's number in the stage's version of the file, when it has one there.
        std::optional<int> stageLineNumber() const;
        /// The line's number in the working directory's version of the file, when it has one there.
        std::optional<int> workdirNumber() const;

        QString debugDescription() const;

        friend bool operator==(const Line& a, const Line& b);
    };

    /// A closed range of indices.
    struct IndexRange {
        int first = 0;
        int last = 0;
        friend bool operator==(const IndexRange&, const IndexRange&) = default;
    };

    std::vector<std::vector<Line>> lineGroups;
    /// Whether the last line is the empty line that follows the file's final line feed: a place to show, not a
    /// line of the file.
    bool endsWithEndOfFileLine = false;

    /// The hunk as text: one text line per hunk line.
    QString text() const;
    int lineCount() const;
    std::optional<Line> line(int flatIndex) const;
    /// The flat indices covered by a range of groups; throws when the range names no lines.
    IndexRange lineIndices(IndexRange groups) const;
    /// The groups that hold a range of flat indices, or nothing when the range runs past the last line.
    std::optional<IndexRange> lineGroupRange(IndexRange lines) const;

    QString debugDescription() const;

    friend bool operator==(const FileDeltaHunk&, const FileDeltaHunk&) = default;

    /// Builds the merged hunks of one file from its staged (HEAD to stage) and unstaged (stage to working
    /// directory) deltas. Nothing when either side is binary or has text that is not valid UTF-8.
    static std::optional<std::vector<FileDeltaHunk>> hunks(const std::optional<GCDiffDelta>& stagedDelta,
                                                           const std::optional<GCDiffDelta>& unstagedDelta,
                                                           const GCRepository& repository, int contextLines,
                                                           bool appendEndOfFileLine);

    /// A delta as plain values: its two sides and its diff's settings, holding no library object, so that its hunks
    /// can be built through another handle of the repository (on another thread, say).
    struct DeltaSides {
        GCDiffFile oldFile;
        GCDiffFile newFile;
        int maxInterHunkLines = 0;
        int maxContextLines = 0;
        static DeltaSides of(const GCDiffDelta& delta);
        /// Whether both sides are blobs or absent: only such sides can be read without their diff.
        bool holdsOnlyBlobs() const;
        friend bool operator==(const DeltaSides&, const DeltaSides&) = default;
    };
    /// The same hunks as from the deltas these sides were taken from, read through any handle of the repository.
    /// Asked to stop, it throws the silenced error at the next line it reads or the next step it takes; the diff
    /// of the two sides itself runs to its end.
    static std::optional<std::vector<FileDeltaHunk>> hunksOfSides(const std::optional<DeltaSides>& staged,
                                                           const std::optional<DeltaSides>& unstaged,
                                                           const GCRepository& repository, int contextLines,
                                                           bool appendEndOfFileLine, std::stop_token stop = {});

    /// What bounds the hunks shown without being asked for.
    struct Limits {
        int lineCount = 0;
        qint64 byteCount = 0;
    };
    /// Whether the file's hunks would hold more than the limit's lines, or a side of it is larger than the limit's
    /// bytes, told without building them: from the blobs' sizes, the lines of each side counted up to the limit and,
    /// only where both sides of a change pass the count, the number of lines of its patch.
    static bool exceedsLimits(const std::optional<GCDiffDelta>& stagedDelta, const std::optional<GCDiffDelta>& unstagedDelta,
                              const GCRepository& repository, Limits limits);
    /// The same for sides read through any handle of the repository.
    static bool sidesExceedLimits(const std::optional<DeltaSides>& staged, const std::optional<DeltaSides>& unstaged,
                                  const GCRepository& repository, Limits limits);
    /// The size of the largest blob among the sides, told from the objects' headers.
    static qint64 largestSideSize(const std::optional<DeltaSides>& staged, const std::optional<DeltaSides>& unstaged,
                                  const GCRepository& repository);
    /// The length of the longest line of the hunks, in UTF-16 units with its line break.
    static int longestLineLength(const std::vector<FileDeltaHunk>& hunks);
    /// The lines of a text up to `limit` + 1: a text ending without a line feed has a last line all the same.
    static int cappedLineCount(const QByteArray& text, int limit);
    /// How many lines were read into hunks by this process so far.
    static qint64 builtLineCount();

    // The steps of building, on lines already read from the two patches.

    /// Merges staged and unstaged lines in stage order, pairing staged changes with the unstaged lines that
    /// revert them, and numbers the staged lines in the working directory.
    static std::vector<Line> mergeLines(const std::vector<Line>& stagedLines, const std::vector<Line>& unstagedLines);

    /// Where the file's line count comes from for the end-of-file line.
    struct EndOfFile {
        int fileLineCount = 0;
        bool countedOnNewSide = false;
        int maxContextLines = 3;
    };
    /// Appends the empty line that follows the file's final line feed, when the merged lines reach it.
    static void appendEndOfFileLine(std::vector<Line>& lines, const EndOfFile& endOfFile);
    /// The file's line count for a blob's bytes: nothing for a large file or text that is not valid UTF-8.
    static std::optional<int> fileLineCount(const QByteArray& blob);
    /// Files of this size and more are not counted.
    static constexpr qint64 maximumCountedFileSize = 500'000;

    static std::vector<FileDeltaHunk> splitIntoHunks(const std::vector<Line>& lines);
    FileDeltaHunk trimmingOuterContext(int contextLines) const;
};

size_t qHash(const FileDeltaHunk::Line& line, size_t seed = 0) noexcept;
size_t qHash(const FileDeltaHunk& hunk, size_t seed = 0) noexcept;

void PrintTo(const FileDeltaHunk::Line& line, std::ostream* os);
void PrintTo(const FileDeltaHunk& hunk, std::ostream* os);
