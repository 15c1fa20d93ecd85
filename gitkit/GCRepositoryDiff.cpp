#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCMergeSupport.h"

using namespace gcmerge;

namespace {

struct DiffSettings {
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    char* pattern = nullptr;
    QByteArray patternBytes;
};

void prepareOptions(DiffSettings& settings, const std::optional<QByteArray>& filePattern, GCDiffOptions options,
                    int maxInterHunkLines, int maxContextLines, bool workingDirectory)
{
    settings.options.context_lines = std::uint32_t(std::max(maxContextLines, 0));
    settings.options.interhunk_lines = std::uint32_t(std::max(maxInterHunkLines, 0));
    if (options & GCDiffOptionFindTypeChanges)
        settings.options.flags |= GIT_DIFF_INCLUDE_TYPECHANGE;
    if (workingDirectory && (options & GCDiffOptionIncludeUntracked))
        settings.options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    if (filePattern) {
        settings.patternBytes = *filePattern;
        settings.pattern = settings.patternBytes.data();
        settings.options.pathspec.strings = &settings.pattern;
        settings.options.pathspec.count = 1;
    }
}

GCDiff finishDiff(const std::shared_ptr<git_repository>& repository, git_diff* raw, GCDiffOptions options,
                  int maxInterHunkLines, int maxContextLines, bool workingDirectory)
{
    auto data = std::make_shared<GCDiffData>();
    data->repository = repository;
    data->diff.reset(raw);
    data->options = options;
    data->maxInterHunkLines = maxInterHunkLines;
    data->maxContextLines = maxContextLines;
    if (options & (GCDiffOptionFindRenames | GCDiffOptionFindCopies)) {
        git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
        find.flags = 0;
        if (options & GCDiffOptionFindRenames)
            find.flags |= GIT_DIFF_FIND_RENAMES;
        if (options & GCDiffOptionFindCopies)
            find.flags |= GIT_DIFF_FIND_COPIES;
        if (workingDirectory && (options & GCDiffOptionIncludeUntracked))
            find.flags |= GIT_DIFF_FIND_FOR_UNTRACKED;
        GCCheck(git_diff_find_similar(raw, &find));
    }
    return GCDiff(std::move(data));
}

// Every diff takes the same settings in and gets the same rename search and wrapping; `run` makes the libgit2 diff.
template <typename Run>
GCDiff makeDiff(const std::shared_ptr<git_repository>& repository, const std::optional<QByteArray>& filePattern,
                GCDiffOptions options, int maxInterHunkLines, int maxContextLines, bool workingDirectory, Run&& run)
{
    DiffSettings settings;
    prepareOptions(settings, filePattern, options, maxInterHunkLines, maxContextLines, workingDirectory);
    git_diff* diff = nullptr;
    GCCheck(run(&diff, &settings.options));
    return finishDiff(repository, diff, options, maxInterHunkLines, maxContextLines, workingDirectory);
}

GCTreeHandle treeOfCommit(const std::optional<GCCommit>& commit)
{
    if (!commit)
        return nullptr;
    git_tree* tree = nullptr;
    GCCheck(git_commit_tree(&tree, commit->handle()));
    return GCTreeHandle(tree);
}

}

GCDiff GCRepository::diffIndex(const GCIndex& index, const GCIndex& withIndex, const std::optional<QByteArray>& filePattern,
                               GCDiffOptions options, int maxInterHunkLines, int maxContextLines) const
{
    return makeDiff(m_handle, filePattern, options, maxInterHunkLines, maxContextLines, false,
        [&](git_diff** diff, const git_diff_options* settings) {
            return git_diff_index_to_index(diff, handle(), withIndex.handle(), index.handle(), settings);
        });
}

GCDiff GCRepository::diffIndex(const GCIndex& index, const std::optional<GCCommit>& withCommit,
                               const std::optional<QByteArray>& filePattern, GCDiffOptions options, int maxInterHunkLines,
                               int maxContextLines) const
{
    const GCTreeHandle tree = treeOfCommit(withCommit);
    return makeDiff(m_handle, filePattern, options, maxInterHunkLines, maxContextLines, false,
        [&](git_diff** diff, const git_diff_options* settings) {
            return git_diff_tree_to_index(diff, handle(), tree.get(), index.handle(), settings);
        });
}

GCDiff GCRepository::diffCommit(const GCCommit& commit, const std::optional<GCCommit>& withCommit,
                                const std::optional<QByteArray>& filePattern, GCDiffOptions options, int maxInterHunkLines,
                                int maxContextLines) const
{
    const GCTreeHandle oldTree = treeOfCommit(withCommit);
    const GCTreeHandle newTree = treeOfCommit(commit);
    return makeDiff(m_handle, filePattern, options, maxInterHunkLines, maxContextLines, false,
        [&](git_diff** diff, const git_diff_options* settings) {
            return git_diff_tree_to_tree(diff, handle(), oldTree.get(), newTree.get(), settings);
        });
}

GCDiff GCRepository::diffWorkingDirectoryWithIndex(const GCIndex& index, const std::optional<QByteArray>& filePattern,
                                                   GCDiffOptions options, int maxInterHunkLines, int maxContextLines) const
{
    return makeDiff(m_handle, filePattern, options, maxInterHunkLines, maxContextLines, true,
        [&](git_diff** diff, const git_diff_options* settings) {
            return git_diff_index_to_workdir(diff, handle(), index.handle(), settings);
        });
}

GCDiffPatch GCRepository::makePatchForDiffDelta(const GCDiffDelta& delta) const
{
    git_patch* raw = nullptr;
    GCCheck(git_patch_from_diff(&raw, delta.diff().handle(), delta.indexInDiff()));
    // The patch reads the blobs through the diff's repository; keep the diff alive with it.
    std::shared_ptr<git_patch> patch(raw, [owner = delta.diff().data()](git_patch* object) { git_patch_free(object); });
    // libgit2 may give no patch for a binary or unchanged file; the delta's flags still tell which.
    const git_diff_delta* patchDelta = raw ? git_patch_get_delta(raw) : git_diff_get_delta(delta.diff().handle(), delta.indexInDiff());
    return GCDiffPatch(std::move(patch), (patchDelta->flags & GIT_DIFF_FLAG_BINARY) != 0);
}

GCDiffPatch GCRepository::makePatchForBlobs(const GCDiffFile& oldFile, const GCDiffFile& newFile, int maxInterHunkLines,
                                            int maxContextLines) const
{
    const auto lookup = [this](const GCDiffFile& file) -> std::shared_ptr<git_blob> {
        if (!file.SHA1)
            return nullptr;
        const git_oid oid = GCOIDFromString(*file.SHA1);
        git_blob* blob = nullptr;
        GCCheck(git_blob_lookup(&blob, handle(), &oid));
        return std::shared_ptr<git_blob>(blob, git_blob_free);
    };
    const std::shared_ptr<git_blob> oldBlob = lookup(oldFile);
    const std::shared_ptr<git_blob> newBlob = lookup(newFile);
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.context_lines = std::uint32_t(std::max(maxContextLines, 0));
    options.interhunk_lines = std::uint32_t(std::max(maxInterHunkLines, 0));
    // A missing side takes the other's path, as it has in a diff's delta; attributes are looked up by it.
    const QByteArray oldPath = oldFile.path.isEmpty() ? newFile.path : oldFile.path;
    const QByteArray newPath = newFile.path.isEmpty() ? oldFile.path : newFile.path;
    git_patch* raw = nullptr;
    GCCheck(git_patch_from_blobs(&raw, oldBlob.get(), oldPath.constData(), newBlob.get(), newPath.constData(), &options));
    // The patch reads the blobs' content in place: they live as long as it does.
    std::shared_ptr<git_patch> patch(raw, [oldBlob, newBlob, owner = m_handle](git_patch* object) { git_patch_free(object); });
    const bool binary = raw && (git_patch_get_delta(raw)->flags & GIT_DIFF_FLAG_BINARY) != 0;
    return GCDiffPatch(std::move(patch), binary);
}
