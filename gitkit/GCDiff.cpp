/*
 * Presents libgit2's diffs and patches as small value types. A GCDiff and its GCDiffDeltas share
 * one GCDiffData through a shared pointer; a delta adds only an index to it, so its questions look
 * the libgit2 record up again and convert what they find to this program's types. A GCDiffPatch
 * stands apart from that data and holds its own git_patch, whose hunks and lines are read out on
 * request. Failures of the checked patch calls leave as exceptions through GCCheck.
 */
#include "gitkit/GCDiff.h"

#include "gitkit/GCMergeSupport.h"
#include "runtime/BackgroundRelease.h"

#include <cstring>

using namespace gcmerge;

// The two enums number their values differently, so a cast will not do: libgit2's 1 means added,
// while 1 here means ignored.
GCFileDiffChange gcmerge::changeFromDelta(git_delta_t status)
{
    switch (status) {
    case GIT_DELTA_UNMODIFIED:
        return GCFileDiffChange::unmodified;
    case GIT_DELTA_ADDED:
        return GCFileDiffChange::added;
    case GIT_DELTA_DELETED:
        return GCFileDiffChange::deleted;
    case GIT_DELTA_MODIFIED:
        return GCFileDiffChange::modified;
    case GIT_DELTA_RENAMED:
        return GCFileDiffChange::renamed;
    case GIT_DELTA_COPIED:
        return GCFileDiffChange::copied;
    case GIT_DELTA_IGNORED:
        return GCFileDiffChange::ignored;
    case GIT_DELTA_UNTRACKED:
        return GCFileDiffChange::untracked;
    case GIT_DELTA_TYPECHANGE:
        return GCFileDiffChange::typeChanged;
    case GIT_DELTA_UNREADABLE:
        return GCFileDiffChange::unreadable;
    case GIT_DELTA_CONFLICTED:
        return GCFileDiffChange::conflicted;
    }
    // A status outside the cases above also counts as unreadable.
    return GCFileDiffChange::unreadable;
}

namespace {

GCDiffFile fileFromDiffFile(const git_diff_file& file)
{
    GCDiffFile result;
    if (file.path)
        result.path = QByteArray(file.path);
    // Without the exists flag the SHA-1 stays absent, so a side with no file differs from one
    // whose id is known.
    if (file.flags & GIT_DIFF_FLAG_EXISTS)
        result.SHA1 = optionalHexFromOid(file.id);
    result.mode = GCFileModeFromGitMode(file.mode);
    return result;
}

std::optional<int> lineNumber(int number)
{
    return number > 0 ? std::optional<int>(number) : std::nullopt;
}

}

GCDiffDelta::GCDiffDelta(std::shared_ptr<const GCDiffData> diff, std::size_t index)
    : m_diff(std::move(diff))
    , m_index(index)
{
}

GCFileDiffChange GCDiffDelta::change() const
{
    return changeFromDelta(git_diff_get_delta(m_diff->diff.get(), m_index)->status);
}

GCDiffFile GCDiffDelta::oldFile() const
{
    return fileFromDiffFile(git_diff_get_delta(m_diff->diff.get(), m_index)->old_file);
}

GCDiffFile GCDiffDelta::newFile() const
{
    return fileFromDiffFile(git_diff_get_delta(m_diff->diff.get(), m_index)->new_file);
}

const char* GCDiffDelta::pathInDiff() const
{
    const git_diff_delta* delta = git_diff_get_delta(m_diff->diff.get(), m_index);
    // Decides by whether the new path is there, not by the status as canonicalPath does. The
    // pointer belongs to the diff, so a caller that outlives the diff must copy the text.
    return delta->new_file.path && *delta->new_file.path ? delta->new_file.path : delta->old_file.path;
}

QByteArray GCDiffDelta::canonicalPath() const
{
    const git_diff_delta* delta = git_diff_get_delta(m_diff->diff.get(), m_index);
    return QByteArray(delta->status == GIT_DELTA_DELETED ? delta->old_file.path : delta->new_file.path);
}

namespace {

// Follows fileFromDiffFile field by field, so the two must change together. Ids count only when
// both sides exist, modes are compared after conversion, and a missing path equals an empty one.
bool sidesSaySame(const git_diff_file& a, const git_diff_file& b)
{
    const bool aExists = a.flags & GIT_DIFF_FLAG_EXISTS;
    if (aExists != bool(b.flags & GIT_DIFF_FLAG_EXISTS) || (aExists && !git_oid_equal(&a.id, &b.id)))
        return false;
    if (GCFileModeFromGitMode(a.mode) != GCFileModeFromGitMode(b.mode))
        return false;
    return std::strcmp(a.path ? a.path : "", b.path ? b.path : "") == 0;
}

} // namespace

// Above the limit, `release` empties the member so that its own destructor does not free the diff
// a second time; the last copy of the lambda frees it instead. A diff at or below the limit is
// freed here with the members.
GCDiffData::~GCDiffData()
{
    // A diff of a large working directory takes ten milliseconds to free; its repository goes after it.
    if (diff && git_diff_num_deltas(diff.get()) > largeForTheMainThread)
        releaseInBackground([released = std::shared_ptr<git_diff>(diff.release(), git_diff_free)] {});
}

bool GCDiffDelta::saysSameAs(const GCDiffDelta& other) const
{
    std::unique_lock<std::mutex> own(m_diff->deltasLock, std::defer_lock);
    std::unique_lock<std::mutex> others(other.m_diff->deltasLock, std::defer_lock);
    // Two deltas of one diff share one mutex, which must not be locked twice by the same thread.
    // For two diffs, std::lock takes both without deadlock even when another thread compares them
    // the other way round. Both locks last until the function returns, covering the reads of the
    // records.
    if (m_diff == other.m_diff)
        own.lock();
    else
        std::lock(own, others);
    const git_diff_delta* a = git_diff_get_delta(m_diff->diff.get(), m_index);
    const git_diff_delta* b = git_diff_get_delta(other.m_diff->diff.get(), other.m_index);
    return changeFromDelta(a->status) == changeFromDelta(b->status) && sidesSaySame(a->old_file, b->old_file)
        && sidesSaySame(a->new_file, b->new_file);
}

// The result shares this delta's data, so it equals the GCDiff the delta came from.
GCDiff GCDiffDelta::diff() const
{
    return GCDiff(m_diff);
}

GCDiff::GCDiff(std::shared_ptr<const GCDiffData> data)
    : m_data(std::move(data))
{
}

GCDiffOptions GCDiff::options() const
{
    return m_data->options;
}

int GCDiff::maxInterHunkLines() const
{
    return m_data->maxInterHunkLines;
}

int GCDiff::maxContextLines() const
{
    return m_data->maxContextLines;
}

std::size_t GCDiff::deltaCount() const
{
    return git_diff_num_deltas(m_data->diff.get());
}

GCDiffDelta GCDiff::deltaAtIndex(std::size_t index) const
{
    // The index must be below the count: libgit2 answers null past the end, and the delta's
    // methods read through that pointer untested.
    Q_ASSERT(index < deltaCount());
    return GCDiffDelta(m_data, index);
}

// Each delta holds a share of the data, so keeping a single one keeps the whole diff in memory.
std::vector<GCDiffDelta> GCDiff::deltas() const
{
    std::vector<GCDiffDelta> result;
    const std::size_t count = deltaCount();
    result.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        result.push_back(GCDiffDelta(m_data, index));
    return result;
}

git_diff* GCDiff::handle() const
{
    return m_data->diff.get();
}

// The patch may be null: it then counts as empty, has no lines and calls no handler.
GCDiffPatch::GCDiffPatch(std::shared_ptr<git_patch> patch, bool isBinary)
    : m_patch(std::move(patch))
    , m_binary(isBinary)
{
}

bool GCDiffPatch::isEmpty() const
{
    return !m_patch || git_patch_num_hunks(m_patch.get()) == 0;
}

// Adds up libgit2's three totals: 3 context, 2 added and 1 deleted lines give 6. Newline markers
// are in none of them, so the sum matches the size of `lines`.
std::size_t GCDiffPatch::lineCount() const
{
    if (!m_patch)
        return 0;
    std::size_t context = 0;
    std::size_t added = 0;
    std::size_t deleted = 0;
    GCCheck(git_patch_line_stats(&context, &added, &deleted, m_patch.get()));
    return context + added + deleted;
}

// Calls come as begin, lines, end for each hunk. A failing read throws from the middle, so a begun
// hunk may never see its end handler.
void GCDiffPatch::enumerateUsingBeginHunkHandler(const std::function<void(const GCDiffHunk& hunk)>& beginHunk,
                                                 const std::function<void(const GCDiffLine& line)>& lineHandler,
                                                 const std::function<void()>& endHunk) const
{
    git_patch* patch = m_patch.get();
    if (!patch)
        return;
    const size_t hunkCount = git_patch_num_hunks(patch);
    for (size_t hunkIndex = 0; hunkIndex < hunkCount; ++hunkIndex) {
        const git_diff_hunk* hunk = nullptr;
        size_t lineCount = 0;
        GCCheck(git_patch_get_hunk(&hunk, &lineCount, patch, hunkIndex));
        if (beginHunk)
            beginHunk({hunk->old_start, hunk->old_lines, hunk->new_start, hunk->new_lines});
        if (lineHandler) {
            for (size_t lineIndex = 0; lineIndex < lineCount; ++lineIndex) {
                const git_diff_line* line = nullptr;
                GCCheck(git_patch_get_line_in_hunk(&line, patch, hunkIndex, lineIndex));
                GCDiffLine result;
                switch (line->origin) {
                case GIT_DIFF_LINE_CONTEXT:
                    result.change = GCLineDiffChange::unmodified;
                    break;
                case GIT_DIFF_LINE_ADDITION:
                    result.change = GCLineDiffChange::added;
                    break;
                case GIT_DIFF_LINE_DELETION:
                    result.change = GCLineDiffChange::deleted;
                    break;
                default:
                    // "\ No newline at end of file" markers describe the line before them.
                    continue;
                }
                result.oldLineNumber = lineNumber(line->old_lineno);
                result.newLineNumber = lineNumber(line->new_lineno);
                // The content is not null-terminated, so its length must be passed; the copy lets
                // the line outlive the patch.
                result.content = QByteArray(line->content, qsizetype(line->content_len));
                lineHandler(result);
            }
        }
        if (endHunk)
            endHunk();
    }
}

// Flattens the hunks into one list; where one hunk ends and the next begins shows only in the line
// numbers.
std::vector<GCDiffLine> GCDiffPatch::lines() const
{
    std::vector<GCDiffLine> result;
    enumerateUsingBeginHunkHandler({}, [&](const GCDiffLine& line) { result.push_back(line); }, {});
    return result;
}
