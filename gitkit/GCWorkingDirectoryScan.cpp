#include "gitkit/GCWorkingDirectoryScan.h"

#include "gitkit/GCBulkAllocation.h"
#include "gitkit/GCError.h"
#include "gitkit/GCFileDescriptor.h"
#include "gitkit/GCFolderFileReads.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCIgnoreRuleEndings.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepositoryHandlePool.h"
#include "gitkit/GCSubmoduleCheckout.h"
#include "gitkit/GCVerifiedFiles.h"
#include "gitkit/GCWorkingDirectoryObjects.h"
#include "gitkit/GCWorkingDirectorySettings.h"
#include "gitkit/GCWorkingDirectoryWalk.h"

#include <git2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Stamp = GCWorkingDirectoryWalk::Stamp;
using PathStamps = GCWorkingDirectoryWalk::PathStamps;
using Kind = GCWorkingDirectoryWalk::Kind;
using Child = GCWorkingDirectoryWalk::Child;
using Listing = GCWorkingDirectoryWalk::Listing;
using Entry = GCWorkingDirectoryWalk::Entry;
using FolderRecord = GCWorkingDirectoryWalk::FolderRecord;

// Whether two sets of rule files can be taken to hold the same rules.
bool sameRuleFiles(const PathStamps& now, const PathStamps& before, std::int64_t recordedAt)
{
    if (now != before)
        return false;
    return std::all_of(now.begin(), now.end(), [&](const auto& file) { return file.second.size < 0 || file.second.settledBefore(recordedAt); });
}

QString quotedPath(const std::string& path)
{
    return QString::fromStdString(path);
}

// Whether a folder that holds tracked files is ignored, which makes everything untracked below it ignored too. Asked
// only when something untracked below it needs the answer: most folders of a checkout hold tracked files only, and
// each question reads the rule files of every folder down from the top.
struct FolderIgnoredState {
    std::shared_ptr<FolderIgnoredState> parent;  // null below the top
    std::string parentPath;
    std::shared_ptr<Listing> parentListing;  // holds the folder's entry, where the answer is kept for the next look
    std::size_t position = 0;
    std::int8_t ignored = -1;  // not asked yet; guarded by the walker's lock on its repository
};

// A folder still to be looked into.
struct FolderTask {
    std::string path;  // "" or ending in "/"
    // Null when the folder is known not to be ignored; otherwise it is looked into only because it holds tracked
    // files, and may be ignored.
    std::shared_ptr<FolderIgnoredState> ignored;
    bool untracked = false;  // holds no tracked file: a repository of its own is left alone
    // The rules in effect above the folder, for names none of them can match; null when libgit2 must answer.
    GCIgnoreRuleEndingsRef ignoreRules;
};

// What the files of one folder share while they are looked at.
struct FolderWork {
    GCWorkingDirectoryObjects::Batch found;  // handed to the shared objects at once, under one lock
    std::string path;                        // the path of the entry looked at, its memory used again for the next
    GCFolderFileReads reads;
};

struct FolderOutcome {
    std::optional<FolderRecord> record;  // nothing when the folder is gone
    std::vector<FolderTask> subfolders;
    PathStamps ignoreFiles;
    PathStamps attributesFiles;
};

// What the repository index tracks in one folder: a file (with its entries) or a folder, by key.
struct TrackedItem {
    std::string_view key;
    const git_index_entry* stage0 = nullptr;
    bool folder = false;
};

class Walker {
public:
    // The previous look's files serve when their stat data is unchanged; its listings and what it learned of
    // the ignore rules only when `reuseListings` says that those rules stayed.
    // Without internal rules (`onlyRuleFiles`), the rule files alone tell which names no rule can match.
    Walker(git_repository* repository, const GCWorkingDirectorySettings& settings, const GCWorkingDirectoryScan* previous, bool reuseListings,
        bool onlyRuleFiles, const GCVerifiedFiles* verified, const std::atomic<bool>* cancelled, GCRepositoryHandles* keptHandles)
        : m_repository(repository)
        , m_root(GCWorkingDirectoryRoot(repository))
        , m_fileModes(settings.fileModes)
        , m_previousWalk(previous ? previous->walk.get() : nullptr)
        , m_previousStartedAt(previous ? previous->startedAt : 0)
        , m_reuseListings(reuseListings && previous)
        , m_unfiltered(settings.unfilteredOutsideTree)
        , m_strictLineEnds(settings.strictLineEnds)
        , m_handles(repository, keptHandles)
        , m_objects(GCWorkingDirectoryObjects::of(repository))
        , m_verified(verified)
        , m_cancelled(cancelled)
    {
        if (onlyRuleFiles)
            m_outsideIgnoreRules = outsideIgnoreRules(settings);
    }

    std::size_t hashedFileCount() const { return m_hashedFileCount; }
    std::size_t filteredFileCount() const { return m_filteredFileCount; }
    std::size_t readAheadFileCount() const { return m_readAheadFileCount; }
    std::size_t ignoreQuestionCount() const { return m_ignoreQuestionCount; }
    const std::shared_ptr<GCWorkingDirectoryObjects>& objects() const { return m_objects; }

    /// The tracked files of the walk whose content is the repository index's while the index's stat data cannot
    /// vouch for them, and whose own stat data was settled when the look began.
    std::shared_ptr<const GCVerifiedFiles> verifiedFiles(const GCWorkingDirectoryWalk& walk) const
    {
        auto verified = std::make_shared<GCVerifiedFiles>();
        verified->verifiedAt = m_startedAt;
        std::string path;
        for (const auto& [folder, record] : walk.folders) {
            // A folder the index tracks nothing in, as one of untracked files, has none to look up.
            const std::size_t folderStart = folder.empty() ? 0 : lowerBound(folder);
            if (folderStart == m_entries.size() || !std::string_view(m_entries[folderStart]->path).starts_with(folder))
                continue;
            for (const Entry& entry : record.entries) {
                path.assign(folder).append(entry.name);
                const git_index_entry* stage0 = trackedFile(path, folderStart);
                if (!stage0 || stage0->mode != entry.data.mode || !git_oid_equal(&stage0->id, &entry.data.id)
                    || static_cast<std::int64_t>(entry.data.mtime.seconds) + 1 >= m_startedAt)
                    continue;
                if (sameStat(*stage0, entry.data) && static_cast<std::int64_t>(stage0->mtime.seconds) + 1 < m_indexWrittenAt)
                    continue;  // the index vouches for it itself
                verified->files.push_back({path, entry.data});
            }
        }
        std::sort(verified->files.begin(), verified->files.end(),
            [](const GCVerifiedFiles::File& one, const GCVerifiedFiles::File& other) { return one.path < other.path; });
        return verified;
    }

    /// Whether the files were hashed as they are, with no filter looked up: wrong once the walk found an
    /// attributes file that the index does not track.
    bool hashedUnfiltered() const { return m_unfiltered; }
    void lookUpFilters() { m_unfiltered = false; }

    /// Walks the working directory. With `buildIndex`, a thread of its own meanwhile builds the snapshot's index
    /// from the folders the walk has finished, in path order, which `takeBuiltIndex` then gives.
    std::shared_ptr<GCWorkingDirectoryWalk> walk(std::int64_t startedAt, bool buildIndex)
    {
        m_startedAt = startedAt;
        m_built.reset();
        readRepositoryIndex();
        auto walk = std::make_shared<GCWorkingDirectoryWalk>();
        {
            const std::lock_guard lock(m_recordsLock);
            m_walkInProgress = walk.get();
            m_goneFolders.clear();
            m_walkEnded = false;
            m_walkFailed = false;
        }
        // Adding an entry to an index costs libgit2 about as much as the walk spends on a file: built once the walk
        // is done, the index would add a third to a look of many files.
        GCWorkingDirectoryScan built;
        std::exception_ptr buildFailure;
        std::thread builder;
        try {
            if (buildIndex) {
                builder = std::thread([&] {
                    const GCBulkAllocationScope bulk;
                    try {
                        git_index* index = nullptr;
                        GCCheck(git_index_new(&index));
                        built.index = std::shared_ptr<git_index>(index, GCFreeIndex);
                        GCAddWalkedFolder(std::string(), [this](const std::string& folder) { return finishedRecord(folder); }, index, built);
                    } catch (...) {
                        buildFailure = std::current_exception();
                    }
                });
            }
        } catch (const std::system_error&) {
            buildIndex = false;  // built once the walk is done
        }
        const auto endWalk = [&](bool failed) {
            {
                const std::lock_guard lock(m_recordsLock);
                m_walkEnded = true;
                m_walkFailed = failed;
            }
            m_recordFinished.notify_all();
            if (builder.joinable())
                builder.join();
        };
        try {
            lookAtFolders(*walk, buildIndex);
        } catch (...) {
            endWalk(true);
            throw;
        }
        endWalk(false);
        if (buildFailure)
            std::rethrow_exception(buildFailure);
        if (buildIndex)
            m_built = std::move(built);
        for (PathStamps* files : {&walk->ignoreFiles, &walk->attributesFiles})
            std::sort(files->begin(), files->end(), [](const auto& one, const auto& other) { return one.first < other.first; });
        return walk;
    }

    /// The index and lists that the last walk built as it went, when it was asked to.
    std::optional<GCWorkingDirectoryScan> takeBuiltIndex() { return std::exchange(m_built, std::nullopt); }

private:
    // Looks at every folder from the top down on a few threads, the first folder in path order first, so that the
    // folders are finished about in the order the index being built takes them. A thread more starts only while
    // folders wait with no thread free for them.
    void lookAtFolders(GCWorkingDirectoryWalk& walk, bool buildsIndex)
    {
        // With cores enough, an index built meanwhile has one of its own; with few, halving the walk would cost more
        // than sharing them.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t mostThreads = std::clamp(buildsIndex && cores > 4 ? cores - 1 : cores, 1u, 8u);
        std::vector<FolderTask> pending {FolderTask {.ignoreRules = m_outsideIgnoreRules}};  // a heap, first path on top
        const auto later = [](const FolderTask& one, const FolderTask& other) { return one.path > other.path; };
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::thread> threads;  // besides this one
        std::size_t busy = 0;
        std::size_t waiting = 0;
        std::exception_ptr failure;
        std::function<void()> run = [&] {
            std::unique_lock held(lock);
            for (;;) {
                ++waiting;
                changed.wait(held, [&] { return failure || !pending.empty() || busy == 0; });
                --waiting;
                if (failure || pending.empty())
                    return;
                std::pop_heap(pending.begin(), pending.end(), later);
                const FolderTask task = std::move(pending.back());
                pending.pop_back();
                ++busy;
                held.unlock();
                FolderOutcome outcome;
                std::exception_ptr failed;
                try {
                    outcome = lookAtFolder(task);
                    finishFolder(walk, task.path, outcome.record);
                } catch (...) {
                    failed = std::current_exception();
                }
                held.lock();
                --busy;
                if (failed && !failure)
                    failure = failed;
                for (FolderTask& subfolder : outcome.subfolders) {
                    pending.push_back(std::move(subfolder));
                    std::push_heap(pending.begin(), pending.end(), later);
                }
                std::move(outcome.ignoreFiles.begin(), outcome.ignoreFiles.end(), std::back_inserter(walk.ignoreFiles));
                std::move(outcome.attributesFiles.begin(), outcome.attributesFiles.end(), std::back_inserter(walk.attributesFiles));
                // This thread takes the next folder itself. Without a thread more, the ones there are do the rest.
                try {
                    while (!failure && pending.size() > waiting + 1 && threads.size() + 1 < mostThreads)
                        threads.emplace_back(run);
                } catch (const std::system_error&) {
                }
                changed.notify_all();
            }
        };
        run();
        // Once this thread is done, no thread starts another.
        for (std::thread& thread : threads)
            thread.join();
        if (failure)
            std::rethrow_exception(failure);
    }

    // Hands a folder the walk has finished to the walk's map, where the index being built finds it.
    void finishFolder(GCWorkingDirectoryWalk& walk, const std::string& folder, std::optional<FolderRecord>& record)
    {
        {
            const std::lock_guard lock(m_recordsLock);
            if (record)
                walk.folders.emplace(folder, std::move(*record));
            else
                m_goneFolders.insert(folder);
        }
        record.reset();
        m_recordFinished.notify_all();
    }

    // The record of a folder once the walk has finished it, or null when the folder is gone or the walk failed.
    // Records stay where they are and as they are once finished, so they are read without the lock.
    const FolderRecord* finishedRecord(const std::string& folder)
    {
        std::unique_lock lock(m_recordsLock);
        const FolderRecord* found = nullptr;
        m_recordFinished.wait(lock, [&] {
            if (m_walkFailed)
                return true;
            if (const auto record = m_walkInProgress->folders.find(folder); record != m_walkInProgress->folders.end()) {
                found = &record->second;
                return true;
            }
            return m_walkEnded || m_goneFolders.contains(folder);
        });
        return m_walkFailed ? nullptr : found;
    }

    void readRepositoryIndex()
    {
        git_index* index = nullptr;
        GCCheck(git_repository_index(&index, m_repository));
        m_index.reset(index);
        GCCheck(git_index_read(index, 0));  // only when the file changed since it was last read
        struct stat status;
        const std::string indexPath = std::string(git_repository_path(m_repository)) + "index";
        m_indexWrittenAt = stat(indexPath.c_str(), &status) == 0 ? status.st_mtim.tv_sec : 0;
        const std::size_t count = git_index_entrycount(index);
        m_entries.resize(count);
        for (std::size_t position = 0; position < count; ++position) {
            m_entries[position] = git_index_get_byindex(index, position);
            const std::string_view path(m_entries[position]->path);
            if (path == ".gitattributes" || path.ends_with("/.gitattributes"))
                m_unfiltered = false;
        }
    }

    // The index's entry of a file at stage 0 that is not only meant to be added, or null.
    const git_index_entry* trackedFile(const std::string& path, std::size_t from) const
    {
        for (std::size_t position = lowerBound(path, from); position < m_entries.size() && m_entries[position]->path == path; ++position) {
            const git_index_entry* entry = m_entries[position];
            if (GIT_INDEX_ENTRY_STAGE(entry) == 0)
                return (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) ? nullptr : entry;
        }
        return nullptr;
    }

    // Whether two entries hold the same stat data, nanoseconds counting only where the first knows them.
    static bool sameStat(const git_index_entry& recorded, const git_index_entry& now)
    {
        return recorded.file_size == now.file_size && recorded.ino == now.ino && recorded.mtime.seconds == now.mtime.seconds
            && recorded.ctime.seconds == now.ctime.seconds
            && (recorded.mtime.nanoseconds == 0 || recorded.mtime.nanoseconds == now.mtime.nanoseconds)
            && (recorded.ctime.nanoseconds == 0 || recorded.ctime.nanoseconds == now.ctime.nanoseconds);
    }

    // The first index entry whose path is not below `prefix` in path order.
    std::size_t lowerBound(std::string_view prefix, std::size_t from = 0) const
    {
        return static_cast<std::size_t>(std::lower_bound(m_entries.begin() + static_cast<std::ptrdiff_t>(from), m_entries.end(), prefix,
                                            [](const git_index_entry* entry, std::string_view path) { return std::string_view(entry->path) < path; })
            - m_entries.begin());
    }

    std::vector<TrackedItem> trackedItems(const std::string& folder) const
    {
        std::vector<TrackedItem> items;
        std::size_t position = folder.empty() ? 0 : lowerBound(folder);
        while (position < m_entries.size()) {
            const std::string_view path(m_entries[position]->path);
            if (path.compare(0, folder.size(), folder) != 0)
                break;
            const std::string_view rest = path.substr(folder.size());
            const std::size_t slash = rest.find('/');
            if (slash != std::string_view::npos) {
                items.push_back({rest.substr(0, slash + 1), nullptr, true});
                // Everything below that folder sorts before the path with "/" raised to the next character.
                std::string past(path.substr(0, folder.size() + slash));
                past += static_cast<char>('/' + 1);
                position = lowerBound(past, position);
                continue;
            }
            TrackedItem item {rest, nullptr, false};
            for (; position < m_entries.size() && std::string_view(m_entries[position]->path) == path; ++position) {
                if (GIT_INDEX_ENTRY_STAGE(m_entries[position]) == 0)
                    item.stage0 = m_entries[position];
            }
            items.push_back(item);
        }
        return items;
    }

    // The rules of the folder's own rule file added to those above it; null when they cannot be known.
    static GCIgnoreRuleEndingsRef folderIgnoreRules(const GCIgnoreRuleEndingsRef& above, int descriptor, const Listing& listing)
    {
        if (!above)
            return nullptr;
        const auto file = std::lower_bound(listing.children.begin(), listing.children.end(), std::string_view(".gitignore"),
            [](const Child& child, std::string_view key) { return child.key < key; });
        if (file == listing.children.end() || file->key != ".gitignore")
            return above;
        auto rules = std::make_shared<GCIgnoreRuleEndings>(*above);
        if (!rules->addRulesOfFileAt(descriptor, ".gitignore"))
            return nullptr;
        return rules;
    }

    static GCIgnoreRuleEndingsRef outsideIgnoreRules(const GCWorkingDirectorySettings& settings)
    {
        auto rules = std::make_shared<GCIgnoreRuleEndings>();
        rules->addRules(".\n..\n.git\n");  // libgit2's own
        for (const auto& file : settings.ignoreFiles) {
            // A relative path is libgit2's to resolve.
            if (!file.first.starts_with('/') || !rules->addRulesOfFile(file.first))
                return nullptr;
        }
        return rules;
    }

    // A name no rule can match is not ignored, as long as the folder is not; every other one is libgit2's to tell.
    bool isIgnored(const std::string& folder, Child& child, const GCIgnoreRuleEndings* rules = nullptr)
    {
        if (child.ignored < 0) {
            if (rules && !rules->mayMatch(child.name())) {
                ++m_ignoreQuestionCount;
                child.ignored = 0;
            } else {
                const std::lock_guard lock(m_repositoryLock);
                askIgnored(folder, child);
            }
        }
        return child.ignored == 1;
    }

    void askIgnored(const std::string& folder, Child& child)
    {
        const std::string path = folder + std::string(child.name());
        int ignored = 0;
        ++m_ignoreQuestionCount;
        GCCheck(git_ignore_path_is_ignored(&ignored, m_repository, path.c_str()));
        child.ignored = ignored ? 1 : 0;
    }

    // Whether the folder of a task is ignored; siblings may ask about a shared ancestor at once.
    bool isIgnored(const std::shared_ptr<FolderIgnoredState>& state)
    {
        if (!state)
            return false;
        const std::lock_guard lock(m_repositoryLock);
        return isIgnoredLocked(*state);
    }

    bool isIgnoredLocked(FolderIgnoredState& state)
    {
        if (state.ignored < 0) {
            Child& child = state.parentListing->children[state.position];
            if (state.parent && isIgnoredLocked(*state.parent)) {
                state.ignored = 1;
            } else {
                if (child.ignored < 0)
                    askIgnored(state.parentPath, child);
                state.ignored = child.ignored;
            }
        }
        return state.ignored == 1;
    }

    void stopWhenCancelled() const { GCStopLookWhenCancelled(m_cancelled); }

    FolderOutcome lookAtFolder(const FolderTask& task)
    {
        stopWhenCancelled();
        FolderOutcome outcome;
        const GCFileDescriptor descriptor(open((m_root + task.path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (descriptor.get() < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                return outcome;  // gone, or replaced by something else, since its folder was read
            throw GCError(GIT_ERROR, QStringLiteral("Couldn't read the folder %1.").arg(quotedPath(task.path)));
        }
        struct stat folderStatus;
        if (fstat(descriptor.get(), &folderStatus) != 0)
            throw GCError(GIT_ERROR, QStringLiteral("Couldn't read the folder %1.").arg(quotedPath(task.path)));
        const Stamp stamp = Stamp::of(folderStatus);
        const FolderRecord* known = m_previousWalk ? m_previousWalk->recordOf(task.path) : nullptr;
        FolderRecord record;
        // Adding, removing or renaming an entry changes the folder's own stat data.
        if (m_reuseListings && known && known->listing->stamp == stamp && stamp.settledBefore(m_previousStartedAt))
            record.listing = known->listing;
        else
            record.listing = GCReadFolderListing(descriptor.get(), task.path, stamp, m_reuseListings && known ? known->listing.get() : nullptr);
        Listing& listing = *record.listing;

        if (task.untracked && listing.holdsRepository) {
            // A repository of its own: none of its files are ours. With nothing in it but ignored files it
            // counts as ignored, as Git's own status has it.
            if (holdsOnlyIgnored(descriptor.get(), task.path, listing.children))
                record.ignored.push_back(task.path);
            outcome.record = std::move(record);
            return outcome;
        }

        const std::vector<TrackedItem> tracked = trackedItems(task.path);
        auto trackedItem = tracked.begin();
        const GCIgnoreRuleEndingsRef ignoreRules = folderIgnoreRules(task.ignoreRules, descriptor.get(), listing);
        const auto folderIgnored = [&] { return isIgnored(task.ignored); };
        FolderWork work {GCWorkingDirectoryObjects::Batch(m_root), {}};
        record.entries.reserve(listing.children.size());
        for (Child& child : listing.children) {
            while (trackedItem != tracked.end() && trackedItem->key < child.key) {
                keepTrackedOnly(*trackedItem, task.path, listing.children, record);
                ++trackedItem;
            }
            const bool isTracked = trackedItem != tracked.end() && trackedItem->key == child.key;
            std::string& path = work.path;
            path.assign(task.path).append(child.key);
            if (child.key == ".gitignore")
                outcome.ignoreFiles.emplace_back(path, statAt(descriptor.get(), child));
            else if (child.key == ".gitattributes")
                outcome.attributesFiles.emplace_back(path, statAt(descriptor.get(), child));
            switch (child.kind) {
            case Kind::file:
                if (isTracked)
                    lookAtFile(descriptor.get(), path, child, trackedItem->stage0, record, known, work);
                else if (folderIgnored() || isIgnored(task.path, child, ignoreRules.get()))
                    record.ignored.push_back(path);
                else
                    lookAtFile(descriptor.get(), path, child, nullptr, record, known, work);
                break;
            case Kind::folder:
                if (isTracked) {
                    auto state = std::make_shared<FolderIgnoredState>();
                    state->parent = task.ignored;
                    state->parentPath = task.path;
                    state->parentListing = record.listing;
                    state->position = static_cast<std::size_t>(&child - listing.children.data());
                    record.subfolders.push_back(path);
                    outcome.subfolders.push_back({path, std::move(state), false, ignoreRules});
                } else if (isSubmodule(tracked, child.name())) {
                    // A submodule's folder holds a repository of its own; its entry comes from the index.
                } else if (folderIgnored() || isIgnored(task.path, child, ignoreRules.get())) {
                    record.ignored.push_back(path);
                } else {
                    record.subfolders.push_back(path);
                    outcome.subfolders.push_back({path, nullptr, true, ignoreRules});
                }
                break;
            case Kind::other:
                break;
            }
            if (isTracked)
                ++trackedItem;
        }
        for (; trackedItem != tracked.end(); ++trackedItem)
            keepTrackedOnly(*trackedItem, task.path, listing.children, record);
        const GCFolderFileReads::Look look {m_root, m_unfiltered, m_strictLineEnds, m_handles, *m_objects, m_cancelled,
                                            m_filteredFileCount, m_readAheadFileCount};
        work.reads.readAll(look, descriptor.get(), task.path, record.entries, work.found);
        m_objects->add(work.found);
        outcome.record = std::move(record);
        return outcome;
    }

    // Whether a folder, and every folder below it that is not ignored, holds nothing but ignored entries.
    bool holdsOnlyIgnored(int descriptor, const std::string& folder, std::vector<Child>& children)
    {
        for (Child& child : children) {
            if (child.kind == Kind::other || isIgnored(folder, child))
                continue;
            if (child.kind == Kind::file)
                return false;
            const GCFileDescriptor subfolder(openat(descriptor, child.key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (subfolder.get() < 0)
                continue;
            const std::string path = folder + child.key;
            std::shared_ptr<Listing> listing = GCReadFolderListing(subfolder.get(), path, Stamp {}, nullptr);
            if (!holdsOnlyIgnored(subfolder.get(), path, listing->children))
                return false;
        }
        return true;
    }

    static bool isSubmodule(const std::vector<TrackedItem>& tracked, std::string_view name)
    {
        const auto found = std::lower_bound(tracked.begin(), tracked.end(), name, [](const TrackedItem& item, std::string_view key) { return item.key < key; });
        return found != tracked.end() && found->key == name && found->stage0 && found->stage0->mode == GIT_FILEMODE_COMMIT;
    }

    // A tracked path with no file of its kind on disk is gone, except a submodule whose folder is there, which stands
    // at the commit its folder has checked out; without its folder it is deleted, as Git's own status has it. A folder
    // without a repository (a submodule not initialised) stays as the index has it.
    void keepTrackedOnly(const TrackedItem& item, const std::string& folder, const std::vector<Child>& children,
                         FolderRecord& record) const
    {
        if (item.folder || !item.stage0 || item.stage0->mode != GIT_FILEMODE_COMMIT)
            return;
        const std::string folderKey = std::string(item.key) + '/';
        const auto child = std::lower_bound(children.begin(), children.end(), folderKey,
                                            [](const Child& candidate, const std::string& key) { return candidate.key < key; });
        if (child == children.end() || child->key != folderKey)
            return;
        Entry entry {std::string(item.key), *item.stage0};
        entry.data.path = nullptr;
        entry.data.flags = 0;
        entry.data.flags_extended = 0;
        GCSubmoduleCheckout checkout = GCSubmoduleCheckout::read(m_root + folder + entry.name);
        if (checkout.commit)
            entry.data.id = *checkout.commit;
        std::move(checkout.folders.begin(), checkout.folders.end(), std::back_inserter(record.submoduleFolders));
        record.entries.push_back(std::move(entry));
    }

    static Stamp statAt(int descriptor, const Child& child)
    {
        struct stat status;
        return fstatat(descriptor, child.key.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? Stamp::of(status) : Stamp {};
    }

    void lookAtFile(int descriptor, const std::string& path, const Child& child, const git_index_entry* stage0, FolderRecord& record,
        const FolderRecord* known, FolderWork& work)
    {
        stopWhenCancelled();
        struct stat status;
        if (fstatat(descriptor, child.key.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return;  // gone since its folder was read
            throw GCError(GIT_ERROR, QStringLiteral("Couldn't read the file %1.").arg(quotedPath(path)));
        }
        std::uint32_t mode = GCEntryModeForStat(status);
        if (mode == 0)
            return;
        if (!m_fileModes && mode != GIT_FILEMODE_LINK)
            mode = (stage0 && stage0->mode == GIT_FILEMODE_BLOB_EXECUTABLE) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
        Entry entry {child.key, {}};
        entry.data.mode = mode;
        GCFillEntryStat(entry.data, status);
        const Entry* previous = known ? previousEntry(*known, child.key) : nullptr;
        if (stage0 && !(stage0->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) && stage0->mode == mode
            && GCStatMatchesEntry(status, *stage0, m_indexWrittenAt)) {
            entry.data.id = stage0->id;
        } else if (previous && previous->data.mode == mode && GCStatMatchesEntry(status, previous->data, m_previousStartedAt)) {
            entry.data.id = previous->data.id;
        } else if (const GCVerifiedFiles::File* verified = verifiedFile(path, stage0, mode);
                   verified && GCStatMatchesEntry(status, verified->data, m_verified->verifiedAt)) {
            entry.data.id = verified->data.id;
        } else {
            ++m_hashedFileCount;
            const git_index_entry* recorded = stage0 && stage0->mode == mode ? stage0
                : previous && previous->data.mode == mode                  ? &previous->data
                                                                           : nullptr;
            work.reads.add(record.entries.size(), child, stage0, recorded, status);
        }
        record.entries.push_back(std::move(entry));
    }

    // What an earlier look verified of the file, when that still is what the index holds.
    const GCVerifiedFiles::File* verifiedFile(const std::string& path, const git_index_entry* stage0, std::uint32_t mode) const
    {
        if (!m_verified || !stage0 || (stage0->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) || stage0->mode != mode)
            return nullptr;
        const GCVerifiedFiles::File* file = m_verified->find(path);
        return file && file->data.mode == mode && git_oid_equal(&file->data.id, &stage0->id) ? file : nullptr;
    }

    static const Entry* previousEntry(const FolderRecord& record, const std::string& name)
    {
        const auto found = std::lower_bound(record.entries.begin(), record.entries.end(), name,
            [](const Entry& entry, const std::string& key) { return entry.name < key; });
        return found != record.entries.end() && found->name == name ? &*found : nullptr;
    }

    git_repository* m_repository;
    std::string m_root;
    bool m_fileModes;
    const GCWorkingDirectoryWalk* m_previousWalk;
    std::int64_t m_previousStartedAt;
    bool m_reuseListings;
    bool m_unfiltered;
    bool m_strictLineEnds;
    GCRepositoryHandlePool m_handles;
    std::shared_ptr<GCWorkingDirectoryObjects> m_objects;
    const GCVerifiedFiles* m_verified;
    const std::atomic<bool>* m_cancelled;
    std::atomic<std::size_t> m_hashedFileCount {0};
    std::atomic<std::size_t> m_filteredFileCount {0};
    std::atomic<std::size_t> m_readAheadFileCount {0};
    std::atomic<std::size_t> m_ignoreQuestionCount {0};
    GCIgnoreRuleEndingsRef m_outsideIgnoreRules;
    std::int64_t m_startedAt = 0;
    std::unique_ptr<git_index, GCFree<git_index, git_index_free>> m_index;
    std::int64_t m_indexWrittenAt = 0;
    std::vector<const git_index_entry*> m_entries;
    std::mutex m_repositoryLock;  // the ignore look-ups on the look's own handle, one thread at a time
    std::mutex m_recordsLock;     // the walk's map of folders while the walk goes on, and what follows
    std::condition_variable m_recordFinished;
    GCWorkingDirectoryWalk* m_walkInProgress = nullptr;
    std::unordered_set<std::string> m_goneFolders;
    bool m_walkEnded = false;
    bool m_walkFailed = false;
    std::optional<GCWorkingDirectoryScan> m_built;
};

}

GCWorkingDirectoryScan scanWorkingDirectory(git_repository* repository, GCWorkingDirectoryScan* previous,
    std::uint64_t ignoreRulesGeneration, const GCVerifiedFiles* verified, const std::atomic<bool>* cancelled,
    GCRepositoryHandles* keptHandles)
{
    GCWorkingDirectoryScan scan;
    scan.startedAt = static_cast<std::int64_t>(std::time(nullptr));
    const GCWorkingDirectorySettings settings = GCWorkingDirectorySettings::read(repository);
    const GCWorkingDirectoryWalk* before = previous && previous->index && previous->walk ? previous->walk.get() : nullptr;
    // The previous look's blobs serve only under the same attributes and configuration, its listings only under
    // the same ignore rules too; otherwise those are read again.
    const bool sameAttributes = before && before->configuration == settings.configuration
        && sameRuleFiles(settings.attributesFiles, before->outsideAttributesFiles, previous->startedAt);
    const bool sameIgnoreRules = sameAttributes && before->ignoreRulesGeneration == ignoreRulesGeneration
        && sameRuleFiles(settings.ignoreFiles, before->outsideIgnoreFiles, previous->startedAt);
    const GCWorkingDirectoryScan* reusable = sameAttributes ? previous : nullptr;
    // Rules added to the handle itself are known to libgit2 alone.
    const bool onlyRuleFiles = ignoreRulesGeneration == 0;
    auto walker = std::make_unique<Walker>(repository, settings, reusable, sameIgnoreRules, onlyRuleFiles, verified, cancelled, keptHandles);
    // With no earlier look to bring up to date, the index is built afresh, as the walk goes.
    const bool buildsIndex = !before;
    std::shared_ptr<GCWorkingDirectoryWalk> walk = walker->walk(scan.startedAt, buildsIndex);
    if (walker->hashedUnfiltered() && !walk->attributesFiles.empty()) {
        walker->lookUpFilters();
        walk = walker->walk(scan.startedAt, buildsIndex);
    }
    // Rule files inside the tree are only found by the walk: when they changed, it walks again.
    if (sameAttributes && !sameRuleFiles(walk->attributesFiles, before->attributesFiles, previous->startedAt)) {
        walker = std::make_unique<Walker>(repository, settings, nullptr, false, onlyRuleFiles, verified, cancelled, keptHandles);
        walk = walker->walk(scan.startedAt, false);
    } else if (sameIgnoreRules && !sameRuleFiles(walk->ignoreFiles, before->ignoreFiles, previous->startedAt)) {
        walker = std::make_unique<Walker>(repository, settings, previous, false, onlyRuleFiles, verified, cancelled, keptHandles);
        walk = walker->walk(scan.startedAt, false);
    }
    scan.hashedFileCount = walker->hashedFileCount();
    scan.filteredFileCount = walker->filteredFileCount();
    scan.readAheadFileCount = walker->readAheadFileCount();
    scan.ignoreQuestionCount = walker->ignoreQuestionCount();
    scan.objects = walker->objects();
    scan.verified = walker->verifiedFiles(*walk);
    walk->outsideIgnoreFiles = settings.ignoreFiles;
    walk->outsideAttributesFiles = settings.attributesFiles;
    walk->configuration = settings.configuration;
    walk->ignoreRulesGeneration = ignoreRulesGeneration;
    scan.walk = walk;

    GCStopLookWhenCancelled(cancelled);
    if (std::optional<GCWorkingDirectoryScan> built = walker->takeBuiltIndex()) {
        scan.index = std::move(built->index);
        scan.folders = std::move(built->folders);
        scan.ignoredPaths = std::move(built->ignoredPaths);
        scan.submoduleFolders = std::move(built->submoduleFolders);
    } else if (!before || !GCTakeOverPreviousScan(scan, *previous)) {
        git_index* rawIndex = nullptr;
        GCCheck(git_index_new(&rawIndex));
        scan.index = std::shared_ptr<git_index>(rawIndex, GCFreeIndex);
        walk->addFolder(std::string(), rawIndex, scan);
    }
    return scan;
}
