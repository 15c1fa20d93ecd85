/*
 * Turns the staged and unstaged diffs of one file into a single list of hunks, and estimates
 * beforehand whether that list would be too large to show. Building reads both patches into lines,
 * merges them in stage order, may append the end-of-file line, splits the result where stage
 * numbers jump and at last trims the outer context; each step relies on the one before. Deltas and
 * plain sides share this path and differ only in the callback that makes the patch. A stop request
 * is checked between steps and ends the build with an exception. The one state shared between
 * calls is an atomic count of lines read.
 */
#include "model/FileDeltaHunk.h"

#include "gitkit/GCDiff.h"
#include "gitkit/GCRepository.h"
#include "model/PlainError.h"
#include "model/TextDecoding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>


using Line = FileDeltaHunk::Line;
using Change = Line::Change;

namespace {

// The key of each line: its stage line number, else that of the nearest earlier line that has one, else -1.
std::vector<int> stageOrderKeys(const std::vector<Line>& lines)
{
    // Unstaged lines with stage numbers 5, none, 6 get the keys 5, 5, 6: an added line sorts right
    // after the stage line it follows. Lines before the first numbered one get -1 and so come
    // first.
    std::vector<int> keys;
    keys.reserve(lines.size());
    int key = -1;
    for (const Line& line : lines) {
        if (const auto number = line.stageLineNumber())
            key = *number;
        keys.push_back(key);
    }
    return keys;
}

// A change of kind between neighbouring lines starts a new line group.
enum class Kind { context, unstagedChange, stagedChange, stagedRevertedChange };

Kind kindOf(const Line& line)
{
    // Tested before the staged flag, so context lines from both diffs fall into one group.
    if (line.change == Change::none)
        return Kind::context;
    if (!line.staged)
        return Kind::unstagedChange;
    return line.matchingRevertingWorkdirLine ? Kind::stagedRevertedChange : Kind::stagedChange;
}

bool endsWithLineBreak(const QString& text)
{
    return text.endsWith(u'\n');
}

}

std::vector<Line> FileDeltaHunk::mergeLines(const std::vector<Line>& staged, const std::vector<Line>& unstaged)
{
    const std::vector<int> stagedKeys = stageOrderKeys(staged);
    const std::vector<int> unstagedKeys = stageOrderKeys(unstaged);
    std::vector<Line> result;
    result.reserve(staged.size() + unstaged.size());

    // The staged line stays the visible one and carries its unstaged counterpart along, so a
    // change and its undoing take up one row instead of two.
    auto appendMatched = [&result](const Line& stagedLine, const Line& revertingLine) {
        Line line = stagedLine;
        line.matchingRevertingWorkdirLine = std::make_shared<const Line>(revertingLine);
        result.push_back(std::move(line));
    };

    // A merge of two sorted lists: each pass moves at least one index forward, and a list that has
    // run out leaves the rest of the other to be copied as it is. The smaller key goes first; only
    // equal keys need the two changes compared.
    size_t i = 0;
    size_t j = 0;
    while (i < staged.size() || j < unstaged.size()) {
        if (i == staged.size()) {
            result.push_back(unstaged[j++]);
            continue;
        }
        if (j == unstaged.size()) {
            result.push_back(staged[i++]);
            continue;
        }
        if (stagedKeys[i] != unstagedKeys[j]) {
            if (stagedKeys[i] < unstagedKeys[j])
                result.push_back(staged[i++]);
            else
                result.push_back(unstaged[j++]);
            continue;
        }
        const Change stagedChange = staged[i].change;
        const Change unstagedChange = unstaged[j].change;
        switch (stagedChange) {
        case Change::none:
            // The added line carries the key of the stage line before it, so that stage line has
            // to be written first; the addition waits for a later pass.
            if (unstagedChange == Change::added) {
                result.push_back(staged[i++]);
            } else {
                // The same stage line in both diffs: the unstaged one numbers it in the working directory.
                result.push_back(unstaged[j]);
                ++i;
                ++j;
            }
            break;
        case Change::added:
            // Both describe the same stage line. The staged one is kept because it shows the
            // change; its working directory number is worked out after the loop.
            if (unstagedChange == Change::none) {
                result.push_back(staged[i]);
                ++i;
                ++j;
            } else if (unstagedChange == Change::added) {
                // The staged addition is the stage line itself, and the unstaged addition comes
                // after it.
                result.push_back(staged[i++]);
            } else {
                // The line was added to the stage and is deleted again in the working directory:
                // the two cancel out and become one paired line.
                appendMatched(staged[i], unstaged[j]);
                ++i;
                ++j;
            }
            break;
        case Change::deleted:
            // The deletion has no stage line of its own and sits behind the line whose key it
            // carries. The unstaged line is that stage line, so it goes first.
            if (unstagedChange != Change::added) {
                result.push_back(unstaged[j++]);
                break;
            }
            // A block deleted on the stage and added in the working directory: pair the lines it brings back.
            size_t stagedEnd = i;
            while (stagedEnd + 1 < staged.size() && staged[stagedEnd + 1].change == Change::deleted)
                ++stagedEnd;
            size_t unstagedEnd = j;
            while (unstagedEnd + 1 < unstaged.size() && unstaged[unstagedEnd + 1].change == Change::added)
                ++unstagedEnd;
            // Takes the first unstaged line that has an equal among the staged ones, and the first
            // such staged line. Deleted a, b, c against added x, b, c finds b at p = i + 1 and q =
            // j + 1.
            std::optional<std::pair<size_t, size_t>> pair;
            for (size_t q = j; q <= unstagedEnd && !pair; ++q) {
                for (size_t p = i; p <= stagedEnd; ++p) {
                    if (staged[p].text == unstaged[q].text) {
                        pair = {p, q};
                        break;
                    }
                }
            }
            // Nothing comes back, so both blocks go in whole, deletions before additions.
            if (!pair) {
                result.insert(result.end(), staged.begin() + long(i), staged.begin() + long(stagedEnd) + 1);
                result.insert(result.end(), unstaged.begin() + long(j), unstaged.begin() + long(unstagedEnd) + 1);
                i = stagedEnd + 1;
                j = unstagedEnd + 1;
                break;
            }
            const auto [p, q] = *pair;
            // Extends the match while both blocks go on with equal text. In the example b and c
            // match, so the run is 2.
            size_t run = 0;
            while (p + run <= stagedEnd && q + run <= unstagedEnd && staged[p + run].text == unstaged[q + run].text)
                ++run;
            // What precedes the match is written unpaired, deletions first. The example yields
            // deleted a, added x, then the pairs b and c. Lines left behind the run are handled by
            // the next passes, which may find another match.
            result.insert(result.end(), staged.begin() + long(i), staged.begin() + long(p));
            result.insert(result.end(), unstaged.begin() + long(j), unstaged.begin() + long(q));
            for (size_t x = 0; x < run; ++x)
                appendMatched(staged[p + x], unstaged[q + x]);
            i = p + run;
            j = q + run;
            break;
        }
    }

    // Second pass, over the merged order: the offset is how many lines the working directory has
    // gained over the stage up to this point. After two unstaged additions, a staged line with new
    // number 10 is projected to 12.
    int offset = 0;
    for (Line& line : result) {
        if (line.staged) {
            if (line.matchingRevertingWorkdirLine) {
                // A paired line stands for an unstaged change as well, so it has to move the
                // offset: an undone addition is missing from the working directory, an undone
                // deletion is there again.
                if (line.change == Change::added)
                    --offset;
                else if (line.change == Change::deleted)
                    ++offset;
                // The pair already holds the real number, which workdirNumber takes from the
                // reverting line.
                line.projectedWorkdirNumber.reset();
            } else if (line.change != Change::deleted && line.newNumber) {
                // Unpaired staged deletions are left out, as they have no line in the working
                // directory. They leave the offset alone, since the stage lacks them too.
                line.projectedWorkdirNumber = *line.newNumber + offset;
            }
        } else if (line.change == Change::added) {
            ++offset;
        } else if (line.change == Change::deleted) {
            --offset;
        }
    }
    return result;
}

std::optional<int> FileDeltaHunk::fileLineCount(const QByteArray& blob)
{
    if (blob.size() >= maximumCountedFileSize)
        return std::nullopt;
    if (!decodedUTF8(blob))
        return std::nullopt;
    // Counts the piece behind the last line feed as well: "a\nb\n" gives 3 and an empty blob gives
    // 1. The end-of-file check subtracts this one again.
    return 1 + int(blob.count('\n'));
}

void FileDeltaHunk::appendEndOfFileLine(std::vector<Line>& lines, const EndOfFile& endOfFile)
{
    // A last line without a line feed has no empty line after it.
    if (lines.empty() || !endsWithLineBreak(lines.back().text))
        return;
    // The last merged line may lack a number on one of the sides, so each number is searched for
    // backwards on its own. Zero remains when no line has one.
    int lastStageNumber = 0;
    int lastWorkdirNumber = 0;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (const auto number = line->stageLineNumber()) {
            lastStageNumber = *number;
            break;
        }
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (const auto number = line->workdirNumber()) {
            lastWorkdirNumber = *number;
            break;
        }
    }
    // The last number must come from the same side whose blob was counted. With a count of 3, the
    // merged lines reach the end only if that number is 2.
    const int reference = endOfFile.countedOnNewSide ? lastWorkdirNumber : lastStageNumber;
    if (reference != endOfFile.fileLineCount - 1)
        return;
    // A change must lie within the last context-sized stretch of lines; otherwise the context
    // after it is already full. With 3 context lines, a change followed by 2 unchanged lines gets
    // the end line, one followed by 3 does not. A context of 0 gives an empty window and no end
    // line.
    const size_t window = std::min(lines.size(), size_t(std::max(endOfFile.maxContextLines, 0)));
    const bool changeNearEnd = std::any_of(lines.end() - long(window), lines.end(),
                                           [](const Line& line) { return line.change != Change::none; });
    if (!changeNearEnd)
        return;
    Line endLine;
    endLine.text = QStringLiteral("\n");
    // Numbered right after the last lines, so that splitIntoHunks sees no gap and keeps it in the
    // last hunk. It is an unchanged line and so counts as context.
    endLine.oldNumber = lastStageNumber + 1;
    endLine.newNumber = lastWorkdirNumber + 1;
    lines.push_back(std::move(endLine));
}

std::vector<FileDeltaHunk> FileDeltaHunk::splitIntoHunks(const std::vector<Line>& lines)
{
    std::vector<FileDeltaHunk> hunks;
    if (lines.empty())
        return hunks;
    // The open hunk and open group collect lines until a boundary closes them. Each group starts
    // with a line, so no group made here is empty.
    FileDeltaHunk hunk;
    std::vector<Line> group{lines.front()};
    for (size_t index = 1; index < lines.size(); ++index) {
        const Line& line = lines[index];
        const Line& previous = lines[index - 1];
        const auto number = line.stageLineNumber();
        const auto previousNumber = previous.stageLineNumber();
        // Only two neighbours that both have a stage number can show a gap: 7 followed by 12
        // starts a new hunk, 7 followed by 8 does not. A neighbour without a number never ends the
        // hunk.
        if (number && previousNumber && *number != *previousNumber + 1) {
            hunk.lineGroups.push_back(std::move(group));
            hunks.push_back(std::move(hunk));
            hunk = {};
            group = {line};
        } else if (kindOf(line) != kindOf(previous)) {
            hunk.lineGroups.push_back(std::move(group));
            group = {line};
        } else {
            group.push_back(line);
        }
    }
    // The loop closes a group only when another one starts, so the last group and hunk are still
    // open here.
    hunk.lineGroups.push_back(std::move(group));
    hunks.push_back(std::move(hunk));
    return hunks;
}

FileDeltaHunk FileDeltaHunk::trimmingOuterContext(int contextLines) const
{
    FileDeltaHunk trimmed = *this;
    if (trimmed.lineGroups.empty())
        return trimmed;
    const size_t keep = size_t(std::max(contextLines, 0));
    // The emptiness test matters when a hunk has a single group: with 0 context lines the first
    // trim empties it, and the same group is then looked at again as the last one.
    auto isContext = [](const std::vector<Line>& group) { return !group.empty() && kindOf(group.front()) == Kind::context; };
    auto& first = trimmed.lineGroups.front();
    // Leading context keeps its end, the lines nearest the change: of 5 lines with 3 to keep, the
    // first 2 go.
    if (isContext(first) && first.size() > keep)
        first.erase(first.begin(), first.end() - long(keep));
    auto& last = trimmed.lineGroups.back();
    // Trailing context keeps its start. A group trimmed to nothing stays in the hunk as an empty
    // group, which callers have to expect.
    if (isContext(last) && last.size() > keep)
        last.erase(last.begin() + long(keep), last.end());
    return trimmed;
}

namespace {

struct PatchLines {
    std::vector<Line> lines;
    bool unusable = false;  // binary, or text that is not valid UTF-8
};

Change changeOf(GCLineDiffChange change)
{
    switch (change) {
    case GCLineDiffChange::added: return Change::added;
    case GCLineDiffChange::deleted: return Change::deleted;
    case GCLineDiffChange::unmodified: return Change::none;
    }
    return Change::none;
}

// Atomic because hunks may be built on several threads at once.
std::atomic<qint64> builtLines {0};

void throwIfStopped(const std::stop_token& stop)
{
    // A default-made token never asks for a stop, so callers that pass none always run to the end.
    if (stop.stop_requested())
        throw silencedError();
}

PatchLines readPatchLines(const GCDiffPatch& patch, bool staged, const std::stop_token& stop)
{
    PatchLines result;
    if (patch.isBinary()) {
        result.unusable = true;
        return result;
    }
    bool stopped = false;
    patch.enumerateUsingBeginHunkHandler({}, [&](const GCDiffLine& diffLine) {
        // Once stopped or unusable, the handler lets the remaining lines pass without work. The
        // exception is thrown only after the enumeration has returned, not from inside the
        // handler.
        stopped = stopped || stop.stop_requested();
        if (result.unusable || stopped)
            return;
        std::optional<QString> text = decodedUTF8(diffLine.content);
        // Dropping such a line would make staging single lines write the wrong content: treat the file as binary.
        if (!text) {
            result.unusable = true;
            return;
        }
        result.lines.push_back(Line{std::move(*text), diffLine.oldLineNumber, diffLine.newLineNumber, staged,
                                    changeOf(diffLine.change), std::nullopt, nullptr});
    }, {});
    // Counted before the stop check, so lines read by an abandoned build are included.
    builtLines += qint64(result.lines.size());
    throwIfStopped(stop);
    return result;
}

using Sides = FileDeltaHunk::DeltaSides;

std::optional<FileDeltaHunk::EndOfFile> endOfFile(const std::optional<Sides>& stagedSides,
                                                  const std::optional<Sides>& unstagedSides,
                                                  const GCRepository& repository)
{
    // The unstaged sides come first, since their new side is the latest state of the file; without
    // them the staged sides decide.
    const std::optional<Sides>& source = unstagedSides ? unstagedSides : stagedSides;
    if (!source)
        return std::nullopt;
    // A submodule's side names a commit, not a blob: its one line of text is Git's own and has no end to mark.
    if (source->newFile.mode == GCFileMode::commit || source->oldFile.mode == GCFileMode::commit)
        return std::nullopt;
    // A deleted file has no new side, so its old blob is counted instead. The flag records which
    // side it was, so that the count is compared with line numbers of that same side.
    std::optional<QString> blobSHA1 = source->newFile.SHA1;
    const bool newSide = blobSHA1.has_value();
    if (!blobSHA1)
        blobSHA1 = source->oldFile.SHA1;
    if (!blobSHA1)
        return std::nullopt;
    // A large file gets no end-of-file line: learn its size without loading it.
    if (repository.sizeOfBlobWithSHA1(*blobSHA1) >= FileDeltaHunk::maximumCountedFileSize)
        return std::nullopt;
    const auto count = FileDeltaHunk::fileLineCount(repository.exportBlobWithSHA1(*blobSHA1));
    if (!count)
        return std::nullopt;
    const Sides& contextSource = stagedSides ? *stagedSides : *unstagedSides;
    return FileDeltaHunk::EndOfFile{*count, newSide, contextSource.maxContextLines};
}

/// The hunks of the sides, whose patches `patchOf` makes (true: the staged one).
std::optional<std::vector<FileDeltaHunk>> buildHunks(const std::optional<Sides>& stagedSides,
                                                     const std::optional<Sides>& unstagedSides,
                                                     const std::function<GCDiffPatch(bool staged)>& patchOf,
                                                     const GCRepository& repository, int contextLines,
                                                     bool appendEndOfFileLine, const std::stop_token& stop)
{
    // patchOf is called only for sides that are present, which lets the callbacks dereference
    // their optionals unchecked. If the staged patch is unusable, the unstaged one is not even
    // made.
    PatchLines staged;
    PatchLines unstaged;
    if (stagedSides)
        staged = readPatchLines(patchOf(true), true, stop);
    if (unstagedSides && !staged.unusable)
        unstaged = readPatchLines(patchOf(false), false, stop);
    if (staged.unusable || unstaged.unusable)
        return std::nullopt;

    std::vector<Line> lines = FileDeltaHunk::mergeLines(staged.lines, unstaged.lines);
    throwIfStopped(stop);
    // The number of merged lines before the end-of-file line; a larger count later on shows that
    // the line was appended.
    const size_t fileLineCount = lines.size();
    if (appendEndOfFileLine && !lines.empty()) {
        if (const auto end = endOfFile(stagedSides, unstagedSides, repository))
            FileDeltaHunk::appendEndOfFileLine(lines, *end);
    }
    std::vector<FileDeltaHunk> hunks = FileDeltaHunk::splitIntoHunks(lines);
    throwIfStopped(stop);
    // Trimmed only after the end-of-file line is in, as that line takes up one of the context
    // lines. With 1 context line and a change followed by 2 unchanged lines, the end line is cut
    // off again and the flag stays false.
    for (FileDeltaHunk& hunk : hunks)
        hunk = hunk.trimmingOuterContext(contextLines);
    // Trimming may have taken the appended line away again.
    if (lines.size() > fileLineCount && !hunks.empty() && !hunks.back().lineGroups.empty()
        && !hunks.back().lineGroups.back().empty())
        hunks.back().endsWithEndOfFileLine = hunks.back().lineGroups.back().back() == lines.back();
    return hunks;
}

std::optional<Sides> sidesOf(const std::optional<GCDiffDelta>& delta)
{
    return delta ? std::optional(Sides::of(*delta)) : std::nullopt;
}

bool isBlobSide(const GCDiffFile& file)
{
    // A submodule side has a hash too, but it names a commit, so it must not be looked up as a
    // blob.
    return file.SHA1 && file.mode != GCFileMode::commit;
}

// Git's own test for binary content: a zero byte near the start.
bool looksBinary(const QByteArray& content)
{
    return content.left(8000).contains('\0');
}

}

FileDeltaHunk::DeltaSides FileDeltaHunk::DeltaSides::of(const GCDiffDelta& delta)
{
    // The two context settings belong to the diff, not to the delta, and are copied so that an
    // equal patch can be made later without it.
    const GCDiff diff = delta.diff();
    return {delta.oldFile(), delta.newFile(), diff.maxInterHunkLines(), diff.maxContextLines()};
}

bool FileDeltaHunk::DeltaSides::holdsOnlyBlobs() const
{
    return oldFile.mode != GCFileMode::commit && newFile.mode != GCFileMode::commit;
}

std::optional<std::vector<FileDeltaHunk>> FileDeltaHunk::hunks(const std::optional<GCDiffDelta>& stagedDelta,
                                                               const std::optional<GCDiffDelta>& unstagedDelta,
                                                               const GCRepository& repository, int contextLines,
                                                               bool appendEndOfFileLine)
{
    return buildHunks(sidesOf(stagedDelta), sidesOf(unstagedDelta),
                      [&](bool staged) { return repository.makePatchForDiffDelta(staged ? *stagedDelta : *unstagedDelta); },
                      repository, contextLines, appendEndOfFileLine, {});
}

std::optional<std::vector<FileDeltaHunk>> FileDeltaHunk::hunksOfSides(const std::optional<DeltaSides>& staged,
                                                               const std::optional<DeltaSides>& unstaged,
                                                               const GCRepository& repository, int contextLines,
                                                               bool appendEndOfFileLine, std::stop_token stop)
{
    const auto patchOf = [&](bool isStaged) {
        const DeltaSides& sides = isStaged ? *staged : *unstaged;
        // Uses the settings saved with the sides instead of contextLines, which only governs the
        // trimming afterwards.
        return repository.makePatchForBlobs(sides.oldFile, sides.newFile, sides.maxInterHunkLines, sides.maxContextLines);
    };
    return buildHunks(staged, unstaged, patchOf, repository, contextLines, appendEndOfFileLine, stop);
}

int FileDeltaHunk::cappedLineCount(const QByteArray& text, int limit)
{
    int count = 0;
    const char* position = text.constData();
    const char* const end = position + text.size();
    // Stops as soon as the limit is passed: with a limit of 2, a text of 5 lines gives 3. "a\nb"
    // counts as 2 lines, "a\n" as 1 and an empty text as 0.
    while (position < end && count <= limit) {
        const void* lineFeed = std::memchr(position, '\n', size_t(end - position));
        ++count;
        if (!lineFeed)
            break;
        position = static_cast<const char*>(lineFeed) + 1;
    }
    return count;
}

namespace {

/// Whether the sides' hunks would pass the limits; `patchOf` makes the patch of a side pair (true: the staged one).
bool patchesPassLimits(const std::optional<Sides>& stagedSides, const std::optional<Sides>& unstagedSides,
                       const std::function<GCDiffPatch(bool staged)>& patchOf, const GCRepository& repository,
                       FileDeltaHunk::Limits limits)
{
    const std::pair<const std::optional<Sides>*, bool> pairs[] = {{&stagedSides, true}, {&unstagedSides, false}};
    // The sizes first: they come from the objects' headers, so an oversized side is never loaded.
    for (const auto& [sides, staged] : pairs) {
        if (!*sides)
            continue;
        for (const GCDiffFile& side : {(*sides)->oldFile, (*sides)->newFile}) {
            // A side of exactly the limit's size is still accepted.
            if (isBlobSide(side) && repository.sizeOfBlobWithSHA1(*side.SHA1) > limits.byteCount)
                return true;
        }
    }
    for (const auto& [sides, staged] : pairs) {
        if (!*sides)
            continue;
        std::vector<int> counts;
        for (const GCDiffFile& side : {(*sides)->oldFile, (*sides)->newFile}) {
            // Absent and submodule sides add no count, so a single count means that there is only
            // one blob to compare.
            if (!isBlobSide(side))
                continue;
            const QByteArray content = repository.exportBlobWithSHA1(*side.SHA1);
            // Binary content has no lines to show; building says so at once.
            if (looksBinary(content))
                return false;
            counts.push_back(FileDeltaHunk::cappedLineCount(content, limits.lineCount));
        }
        const bool longSide = std::any_of(counts.begin(), counts.end(), [&](int count) { return count > limits.lineCount; });
        // Neither side is over the limit, so the cost of making a patch is spared.
        if (!longSide)
            continue;
        // An added or deleted file shows all its lines; a change of a long file may show only a few.
        if (counts.size() == 1 || patchOf(staged).lineCount() > size_t(limits.lineCount))
            return true;
    }
    return false;
}

}

bool FileDeltaHunk::exceedsLimits(const std::optional<GCDiffDelta>& stagedDelta,
                                  const std::optional<GCDiffDelta>& unstagedDelta, const GCRepository& repository,
                                  Limits limits)
{
    return patchesPassLimits(sidesOf(stagedDelta), sidesOf(unstagedDelta),
                             [&](bool staged) { return repository.makePatchForDiffDelta(staged ? *stagedDelta : *unstagedDelta); },
                             repository, limits);
}

bool FileDeltaHunk::sidesExceedLimits(const std::optional<DeltaSides>& staged, const std::optional<DeltaSides>& unstaged,
                                      const GCRepository& repository, Limits limits)
{
    return patchesPassLimits(staged, unstaged,
                               [&](bool isStaged) {
                                   const DeltaSides& sides = isStaged ? *staged : *unstaged;
                                   return repository.makePatchForBlobs(sides.oldFile, sides.newFile, sides.maxInterHunkLines,
                                                                       sides.maxContextLines);
                               },
                               repository, limits);
}

qint64 FileDeltaHunk::largestSideSize(const std::optional<DeltaSides>& staged, const std::optional<DeltaSides>& unstaged,
                                      const GCRepository& repository)
{
    // Stays 0 when no side is a blob, as for a submodule.
    qint64 largest = 0;
    for (const std::optional<DeltaSides>* sides : {&staged, &unstaged}) {
        if (!*sides)
            continue;
        for (const GCDiffFile& side : {(*sides)->oldFile, (*sides)->newFile}) {
            if (isBlobSide(side))
                largest = std::max(largest, repository.sizeOfBlobWithSHA1(*side.SHA1));
        }
    }
    return largest;
}

int FileDeltaHunk::longestLineLength(const std::vector<FileDeltaHunk>& hunks)
{
    qsizetype longest = 0;
    for (const FileDeltaHunk& hunk : hunks) {
        for (const auto& group : hunk.lineGroups) {
            for (const Line& line : group)
                longest = std::max(longest, line.text.size());
        }
    }
    return int(longest);
}

qint64 FileDeltaHunk::builtLineCount()
{
    return builtLines.load();
}
