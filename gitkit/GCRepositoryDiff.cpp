#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCMergeSupport.h"
#include "gitkit/GCRepositoryHandle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using namespace gcmerge;

struct GCFlatTree {
    struct File {
        std::string path;
        git_oid id;
        std::uint32_t mode;
    };
    git_oid treeID {};
    std::vector<File> files;  // in path order
};

struct GCFlatTreeSlot {
    std::mutex lock;
    std::shared_ptr<const GCFlatTree> tree;
};

using TreeFile = GCFlatTree::File;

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

// As git does, a rename search of more pairs than the square of diff.renameLimit (1000 unless set; 0 or less for
// none), once the files of the same content are paired, pairs only those: the full search would read every file
// added.
bool renameSearchIsTooWide(git_repository* repository, const std::vector<git_oid>& targets, std::vector<git_oid> sources)
{
    if (targets.empty() || sources.empty())
        return false;
    std::int64_t limit = 1000;
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repository) == 0) {
        std::int32_t set = 0;
        if (git_config_get_int32(&set, raw, "diff.renameLimit") == 0)
            limit = set;
        git_config_free(raw);
    }
    git_error_clear();
    const double most = double(limit) * double(limit);
    if (limit <= 0 || double(targets.size()) * double(sources.size()) <= most)
        return false;
    const auto before = [](const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; };
    std::sort(sources.begin(), sources.end(), before);
    std::vector<char> paired(sources.size(), 0);
    std::size_t pairedCount = 0;
    for (const git_oid& target : targets) {
        const auto found = std::lower_bound(sources.begin(), sources.end(), target, before);
        for (auto at = found; at != sources.end() && git_oid_equal(&*at, &target); ++at) {
            if (!paired[std::size_t(at - sources.begin())]) {
                paired[std::size_t(at - sources.begin())] = 1;
                ++pairedCount;
                break;
            }
        }
    }
    return double(targets.size() - pairedCount) * double(sources.size() - pairedCount) > most;
}

struct RenameSearch {
    bool nothingToPair = false;
    bool exactMatchesOnly = false;
    std::size_t sourceCount = 0;
    // libgit2 looks for each file's source from the diff's first change up to its last source: the changes it
    // passes over, in all.
    double changesPassed = 0;
};

// More changes passed than a fraction of a second goes through: a few files gone after 150,000 files added, say.
constexpr double mostChangesPassed = 1e8;

// The same for the files a diff adds and those it may have come from: the files it deletes, and with copies searched
// the files it modifies.
RenameSearch renameSearchOf(git_repository* repository, git_diff* diff, bool copies, bool untracked)
{
    std::vector<git_oid> targets;
    std::vector<git_oid> sources;
    std::size_t lastSource = 0;
    const std::size_t count = git_diff_num_deltas(diff);
    // Most diffs beside many untracked files delete nothing: with no file a pair could come from, there is no search.
    bool anySource = false;
    for (std::size_t position = 0; position < count && !anySource; ++position) {
        switch (git_diff_get_delta(diff, position)->status) {
        case GIT_DELTA_DELETED:
        case GIT_DELTA_TYPECHANGE:
            anySource = true;
            break;
        case GIT_DELTA_MODIFIED:
        case GIT_DELTA_RENAMED:
        case GIT_DELTA_COPIED:
            anySource = copies;
            break;
        default:
            break;
        }
    }
    if (!anySource)
        return {.nothingToPair = true};
    for (std::size_t position = 0; position < count; ++position) {
        const git_diff_delta* delta = git_diff_get_delta(diff, position);
        if (delta->status == GIT_DELTA_ADDED || (untracked && delta->status == GIT_DELTA_UNTRACKED)) {
            targets.push_back(delta->new_file.id);
        } else if (delta->status == GIT_DELTA_DELETED || (copies && delta->status == GIT_DELTA_MODIFIED)) {
            sources.push_back(delta->old_file.id);
            lastSource = position;
        }
    }
    const std::size_t sourceCount = sources.size();
    const double changesPassed = double(targets.size()) * double(lastSource + 1);
    return {.exactMatchesOnly = renameSearchIsTooWide(repository, targets, std::move(sources)), .sourceCount = sourceCount,
            .changesPassed = changesPassed};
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
        const bool untracked = workingDirectory && (options & GCDiffOptionIncludeUntracked);
        const RenameSearch search = renameSearchOf(repository.get(), raw, options & GCDiffOptionFindCopies, untracked);
        // A search that would hold its thread for minutes is left out: the diff keeps those files added and deleted.
        if (search.nothingToPair || search.changesPassed > mostChangesPassed)
            return GCDiff(std::move(data));
        git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
        find.flags = 0;
        if (options & GCDiffOptionFindRenames)
            find.flags |= GIT_DIFF_FIND_RENAMES;
        if (options & GCDiffOptionFindCopies)
            find.flags |= GIT_DIFF_FIND_COPIES;
        if (untracked)
            find.flags |= GIT_DIFF_FIND_FOR_UNTRACKED;
        if (search.exactMatchesOnly)
            find.flags |= GIT_DIFF_FIND_EXACT_MATCH_ONLY;
        // libgit2 takes diff.renameLimit for the number of sources it tries per file, where git takes it for the
        // breadth of the whole search, as above: every source is tried, as git does.
        find.rename_limit = std::max<std::size_t>(search.sourceCount, 1);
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

std::shared_ptr<GCFlatTreeSlot> GCRepositoryHandleDeleter::makeFlatTreeSlot()
{
    return std::make_shared<GCFlatTreeSlot>();
}

void GCForgetFlatTree(GCFlatTreeSlot& slot)
{
    const std::lock_guard held(slot.lock);
    slot.tree.reset();
}

namespace {

std::shared_ptr<const GCFlatTree> flatten(const git_tree* tree)
{
    auto flat = std::make_shared<GCFlatTree>();
    flat->treeID = *git_tree_id(tree);
    const auto collect = [](const char* root, const git_tree_entry* entry, void* payload) {
        if (git_tree_entry_type(entry) == GIT_OBJECT_TREE)
            return 0;
        static_cast<std::vector<TreeFile>*>(payload)->push_back(
            {std::string(root) + git_tree_entry_name(entry), *git_tree_entry_id(entry),
             std::uint32_t(git_tree_entry_filemode(entry))});
        return 0;
    };
    GCCheck(git_tree_walk(tree, GIT_TREEWALK_PRE, collect, &flat->files));
    const auto byPath = [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; };
    if (!std::is_sorted(flat->files.begin(), flat->files.end(), byPath))
        std::sort(flat->files.begin(), flat->files.end(), byPath);
    return flat;
}

// The commit's tree as a list of files in path order; none without a commit. Walking a large tree reads every
// subtree, most of them from deep delta chains: the list of the last tree is kept with the handle, so that the
// counts after each change read no tree at all while HEAD stays.
std::shared_ptr<const GCFlatTree> flatTreeOf(const std::shared_ptr<git_repository>& handle,
                                             const std::optional<GCCommit>& commit)
{
    if (!commit)
        return nullptr;
    const git_oid treeID = *git_commit_tree_id(commit->handle());
    const GCRepositoryHandleDeleter* deleter = std::get_deleter<GCRepositoryHandleDeleter>(handle);
    if (deleter) {
        const std::lock_guard held(deleter->flatTree->lock);
        if (deleter->flatTree->tree && git_oid_equal(&deleter->flatTree->tree->treeID, &treeID))
            return deleter->flatTree->tree;
    }
    std::shared_ptr<const GCFlatTree> flat = flatten(treeOfCommit(commit).get());
    GCAdoptFlatTree(handle, flat);
    return flat;
}

}

std::shared_ptr<const GCFlatTree> GCReadHeadFlatTree(git_repository* repository)
{
    git_oid head;
    git_commit* commit = nullptr;
    git_tree* tree = nullptr;
    std::shared_ptr<const GCFlatTree> flat;
    if (git_reference_name_to_id(&head, repository, "HEAD") == 0 && git_commit_lookup(&commit, repository, &head) == 0
        && git_commit_tree(&tree, commit) == 0) {
        try {
            flat = flatten(tree);
        } catch (const GCError&) {
        }
    }
    git_error_clear();
    git_tree_free(tree);
    git_commit_free(commit);
    return flat;
}

void GCAdoptFlatTree(const std::shared_ptr<git_repository>& handle, std::shared_ptr<const GCFlatTree> tree)
{
    if (const GCRepositoryHandleDeleter* deleter = std::get_deleter<GCRepositoryHandleDeleter>(handle)) {
        const std::lock_guard held(deleter->flatTree->lock);
        deleter->flatTree->tree = std::move(tree);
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

namespace {

bool pathBefore(const char* path, const char* other)
{
    return std::strcmp(path, other) < 0;
}

// The position of the path in a list of paths in order, or none.
std::optional<std::size_t> positionOfPath(const std::vector<const git_index_entry*>& entries, const char* path)
{
    const auto found = std::lower_bound(entries.begin(), entries.end(), path,
                                        [](const git_index_entry* entry, const char* key) { return pathBefore(entry->path, key); });
    if (found == entries.end() || std::strcmp((*found)->path, path) != 0)
        return std::nullopt;
    return std::size_t(found - entries.begin());
}

}

GCRepository::WorkingDirectoryChanges GCRepository::diffWorkingDirectoryIndex(const GCIndex& workingDirectory, const GCIndex& stage,
                                                                              const std::optional<GCCommit>& withCommit,
                                                                              GCDiffOptions options, int maxInterHunkLines,
                                                                              int maxContextLines,
                                                                              const std::optional<GCDiff>& fromStage) const
{
    const auto whole = [&] {
        GCDiff diff = diffIndex(workingDirectory, withCommit, std::nullopt, options, maxInterHunkLines, maxContextLines);
        std::vector<GCDiffDelta> deltas = diff.deltas();
        return WorkingDirectoryChanges {{std::move(diff)}, std::move(deltas)};
    };
    git_index* files = workingDirectory.handle();
    git_index* staged = stage.handle();
    // A folding of case or a conflict is left to libgit2's own diff.
    if (!(options & GCDiffOptionFindCopies) || (git_index_caps(files) & GIT_INDEX_CAPABILITY_IGNORE_CASE)
        || (git_index_caps(staged) & GIT_INDEX_CAPABILITY_IGNORE_CASE) || git_index_has_conflicts(files))
        return whole();
    const std::shared_ptr<const GCFlatTree> flat = flatTreeOf(m_handle, withCommit);
    const std::vector<TreeFile> none;
    const std::vector<TreeFile>& treeFiles = flat ? flat->files : none;
    // The working directory, the stage and the commit side by side, all three in path order.
    std::vector<const git_index_entry*> tracked;
    std::vector<const git_index_entry*> untracked;
    const std::size_t count = git_index_entrycount(files);
    const std::size_t stageCount = git_index_entrycount(staged);
    std::size_t stagePosition = 0;
    auto tree = treeFiles.begin();
    for (std::size_t position = 0; position < count; ++position) {
        const git_index_entry* entry = git_index_get_byindex(files, position);
        while (stagePosition < stageCount && pathBefore(git_index_get_byindex(staged, stagePosition)->path, entry->path))
            ++stagePosition;
        while (tree != treeFiles.end() && pathBefore(tree->path.c_str(), entry->path))
            ++tree;
        const bool isStaged = stagePosition < stageCount
            && std::strcmp(git_index_get_byindex(staged, stagePosition)->path, entry->path) == 0;
        const bool inCommit = tree != treeFiles.end() && tree->path == entry->path;
        const bool isUntracked = !(entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) && !isStaged && !inCommit;
        (isUntracked ? untracked : tracked).push_back(entry);
    }
    if (untracked.empty())
        return whole();
    const auto indexOf = [this](const auto& entries) {
        GCIndex index = createInMemoryIndex();
        for (const auto& entry : entries)
            GCCheck(git_index_add(index.handle(), &*entry));
        return index;
    };
    const GCDiffOptions renameOptions = options & ~GCDiffOptionFindCopies;
    GCDiff trackedDiff = diffIndex(indexOf(tracked), withCommit, std::nullopt, options, maxInterHunkLines, maxContextLines);
    // The files gone, as the commit has them, are what an untracked file may have been renamed from.
    std::vector<git_index_entry> gone;
    for (std::size_t position = 0; position < trackedDiff.deltaCount(); ++position) {
        const git_diff_delta* delta = git_diff_get_delta(trackedDiff.handle(), position);
        if (delta->status != GIT_DELTA_DELETED)
            continue;
        git_index_entry entry {};
        entry.path = delta->old_file.path;
        entry.mode = delta->old_file.mode;
        entry.id = delta->old_file.id;
        entry.file_size = static_cast<std::uint32_t>(delta->old_file.size);
        gone.push_back(entry);
    }
    // Per untracked file, the file gone it was renamed from, if any. The search sees the tracked files the same on
    // both sides, so only the untracked files and the files gone take part, without copying the untracked ones. The
    // files gone are under a folder whose name sorts before any other: libgit2 looks for a file's source from the
    // diff's first change on, and files gone after 150,000 untracked ones would have it pass over them all for each.
    std::vector<const git_index_entry*> renamedFrom(untracked.size(), nullptr);
    if (!gone.empty()) {
        static constexpr std::string_view goneFolder = "\x01/";
        GCIndex before = indexOf(tracked);
        for (const git_index_entry& entry : gone) {
            const std::string path = std::string(goneFolder) + entry.path;
            git_index_entry placed = entry;
            placed.path = path.c_str();
            GCCheck(git_index_add(before.handle(), &placed));
        }
        const GCDiff search = diffIndex(workingDirectory, before, std::nullopt, renameOptions, 0, 0);
        for (std::size_t position = 0; position < search.deltaCount(); ++position) {
            const git_diff_delta* delta = git_diff_get_delta(search.handle(), position);
            if (delta->status != GIT_DELTA_RENAMED)
                continue;
            const std::string_view placedSource(delta->old_file.path);
            if (!placedSource.starts_with(goneFolder))
                continue;
            const std::optional<std::size_t> target = positionOfPath(untracked, delta->new_file.path);
            const char* sourcePath = delta->old_file.path + goneFolder.size();
            const auto source = std::lower_bound(gone.begin(), gone.end(), sourcePath,
                                                 [](const git_index_entry& entry, const char* key) { return pathBefore(entry.path, key); });
            if (target && source != gone.end() && std::strcmp(source->path, sourcePath) == 0)
                renamedFrom[*target] = &*source;
        }
    }
    WorkingDirectoryChanges changes;
    std::vector<char> taken(untracked.size(), false);
    if (fromStage) {
        changes.deltas.reserve(untracked.size());
        // Its deltas come mostly in path order: the untracked file after the last one found is looked at first.
        std::size_t next = 0;
        for (std::size_t position = 0; position < fromStage->deltaCount(); ++position) {
            const git_diff_delta* delta = git_diff_get_delta(fromStage->handle(), position);
            if (delta->status != GIT_DELTA_ADDED)
                continue;
            const std::optional<std::size_t> at = next < untracked.size() && std::strcmp(untracked[next]->path, delta->new_file.path) == 0
                ? std::optional(next)
                : positionOfPath(untracked, delta->new_file.path);
            if (at)
                next = *at + 1;
            if (!at || renamedFrom[*at] || delta->new_file.mode != untracked[*at]->mode
                || !git_oid_equal(&delta->new_file.id, &untracked[*at]->id))
                continue;
            taken[*at] = true;
            changes.deltas.push_back(fromStage->deltaAtIndex(position));
        }
    }
    // The rest get deltas of their own: those renamed from files gone in a diff with just those files, so that it
    // pairs what the search paired, and the others in one with no search.
    std::vector<const git_index_entry*> added;
    std::vector<const git_index_entry*> renamed;
    std::vector<const git_index_entry*> sources;
    for (std::size_t position = 0; position < untracked.size(); ++position) {
        if (taken[position])
            continue;
        (renamedFrom[position] ? renamed : added).push_back(untracked[position]);
        if (renamedFrom[position])
            sources.push_back(renamedFrom[position]);
    }
    std::sort(sources.begin(), sources.end(), [](const git_index_entry* a, const git_index_entry* b) { return pathBefore(a->path, b->path); });
    const auto renamedAway = [&sources](const char* path) { return positionOfPath(sources, path).has_value(); };
    const auto addDeltas = [&](const std::vector<const git_index_entry*>& targets, const std::vector<const git_index_entry*>& from,
                               GCDiffOptions searched) {
        if (targets.empty())
            return;
        GCDiff diff = diffIndex(indexOf(targets), indexOf(from), std::nullopt, searched, maxInterHunkLines, maxContextLines);
        for (std::size_t position = 0; position < diff.deltaCount(); ++position) {
            if (git_diff_get_delta(diff.handle(), position)->status != GIT_DELTA_DELETED)
                changes.deltas.push_back(diff.deltaAtIndex(position));
        }
        changes.diffs.push_back(std::move(diff));
    };
    addDeltas(added, {}, 0);
    addDeltas(renamed, sources, renameOptions);
    for (std::size_t position = 0; position < trackedDiff.deltaCount(); ++position) {
        const git_diff_delta* delta = git_diff_get_delta(trackedDiff.handle(), position);
        if (delta->status != GIT_DELTA_DELETED || !renamedAway(delta->old_file.path))
            changes.deltas.push_back(trackedDiff.deltaAtIndex(position));
    }
    changes.diffs.insert(changes.diffs.begin(), std::move(trackedDiff));
    return changes;
}

std::size_t GCRepository::countIndexChanges(const GCIndex& index, const std::optional<GCCommit>& withCommit,
                                            GCDiffOptions options) const
{
    const auto countedByDiff = [&] { return diffIndex(index, withCommit, std::nullopt, options, 0, 0).deltas().size(); };
    // Copies are searched among unchanged files too, and a folding of case needs libgit2's own iteration.
    if ((options & ~(GCDiffOptionFindRenames | GCDiffOptionFindTypeChanges)) != 0
        || (git_index_caps(index.handle()) & GIT_INDEX_CAPABILITY_IGNORE_CASE))
        return countedByDiff();
    const std::shared_ptr<const GCFlatTree> flat = flatTreeOf(m_handle, withCommit);
    const std::vector<TreeFile> none;
    const std::vector<TreeFile>& treeFiles = flat ? flat->files : none;
    const auto kind = [](std::uint32_t mode) { return mode & 0170000; };
    std::size_t added = 0;
    std::size_t changed = 0;
    std::size_t split = 0;
    std::size_t deleted = 0;
    auto tree = treeFiles.begin();
    const char* previous = nullptr;
    const std::size_t count = git_index_entrycount(index.handle());
    // Both sides in path order, side by side.
    for (std::size_t position = 0; position < count; ++position) {
        const git_index_entry* entry = git_index_get_byindex(index.handle(), position);
        // Conflicts and files only meant to be added are told apart by libgit2's own diff.
        if (GIT_INDEX_ENTRY_STAGE(entry) != 0 || (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD)
            || (previous && std::strcmp(previous, entry->path) >= 0))
            return countedByDiff();
        previous = entry->path;
        while (tree != treeFiles.end() && std::strcmp(tree->path.c_str(), entry->path) < 0) {
            ++deleted;
            ++tree;
        }
        if (tree == treeFiles.end() || tree->path != entry->path) {
            ++added;
            continue;
        }
        if (tree->mode != entry->mode || !git_oid_equal(&tree->id, &entry->id)) {
            // Without type changes, a file that became a link (or the reverse) is one file gone and one added.
            if (kind(tree->mode) == kind(entry->mode) || (options & GCDiffOptionFindTypeChanges))
                ++changed;
            else
                ++split;
        }
        ++tree;
    }
    deleted += std::size_t(treeFiles.end() - tree);
    if ((options & GCDiffOptionFindRenames) && added + split > 0 && deleted + split > 0)
        return countedByDiff();
    return added + changed + 2 * split + deleted;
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
    std::unique_lock deltas(delta.diff().data()->deltasLock);
    GCCheck(git_patch_from_diff(&raw, delta.diff().handle(), delta.indexInDiff()));
    // The patch reads the blobs through the diff's repository; keep the diff alive with it.
    std::shared_ptr<git_patch> patch(raw, [owner = delta.diff().data()](git_patch* object) { git_patch_free(object); });
    // libgit2 may give no patch for a binary or unchanged file; the delta's flags still tell which.
    const git_diff_delta* patchDelta = raw ? git_patch_get_delta(raw) : git_diff_get_delta(delta.diff().handle(), delta.indexInDiff());
    const bool binary = (patchDelta->flags & GIT_DIFF_FLAG_BINARY) != 0;
    deltas.unlock();
    return GCDiffPatch(std::move(patch), binary);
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
