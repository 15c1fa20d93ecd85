#include "gitkit/GCWorkingDirectoryWalk.h"

#include "gitkit/GCError.h"
#include "runtime/SlicedRelease.h"

#include <git2.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Entry = GCWorkingDirectoryWalk::Entry;
using FolderRecord = GCWorkingDirectoryWalk::FolderRecord;

// The folders whose records differ between two walks, those found by one walk only included.
std::vector<std::string> changedFolders(const GCWorkingDirectoryWalk& now, const GCWorkingDirectoryWalk& before)
{
    std::vector<std::string> changed;
    for (const auto& [path, record] : now.folders) {
        const FolderRecord* old = before.recordOf(path);
        if (!old || !(*old == record))
            changed.push_back(path);
    }
    for (const auto& [path, record] : before.folders) {
        if (!now.folders.contains(path))
            changed.push_back(path);
    }
    return changed;
}

// Brings an index that held the files `before` found up to what `now` found, touching only the changed folders'
// entries. Nothing is changed, and false returned, when so many paths come or go that building the index afresh
// costs less than moving the others aside for each of them.
bool updateIndex(git_index* index, const GCWorkingDirectoryWalk& now, const GCWorkingDirectoryWalk& before,
    const std::vector<std::string>& folders)
{
    static const std::vector<Entry> none;
    auto entriesIn = [](const GCWorkingDirectoryWalk& walk, const std::string& folder) -> const std::vector<Entry>& {
        const FolderRecord* record = walk.recordOf(folder);
        return record ? record->entries : none;
    };
    // Each entry with its folder's path.
    using Placed = std::pair<const std::string*, const Entry*>;
    std::vector<Placed> removed;
    std::vector<Placed> written;
    std::size_t added = 0;
    for (const std::string& folder : folders) {
        const std::vector<Entry>& old = entriesIn(before, folder);
        // Both lists are in path order: one merge finds the paths gone, the paths new and the files changed.
        auto oldEntry = old.begin();
        for (const Entry& entry : entriesIn(now, folder)) {
            for (; oldEntry != old.end() && oldEntry->name < entry.name; ++oldEntry)
                removed.push_back({&folder, &*oldEntry});
            const bool known = oldEntry != old.end() && oldEntry->name == entry.name;
            if (!known || !(*oldEntry == entry))
                written.push_back({&folder, &entry});
            if (known)
                ++oldEntry;
            else
                ++added;
        }
        for (; oldEntry != old.end(); ++oldEntry)
            removed.push_back({&folder, &*oldEntry});
    }
    if (added + removed.size() > git_index_entrycount(index) / 32 + 64)
        return false;
    // Paths go before others come: a file that became a folder makes way for the files in it.
    std::string path;
    for (const auto& [folder, entry] : removed) {
        path.assign(*folder).append(entry->name);
        GCCheck(git_index_remove(index, path.c_str(), 0));
    }
    for (const auto& [folder, entry] : written) {
        git_index_entry data = entry->data;
        path.assign(*folder).append(entry->name);
        data.path = path.c_str();
        GCCheck(git_index_add(index, &data));
    }
    return true;
}

// Whether the changed folders still hold the same subfolders, ignored paths and submodule folders, so that the lists
// of the whole tree are those of the previous look.
bool sameFoldersAndIgnoredPaths(const GCWorkingDirectoryWalk& now, const GCWorkingDirectoryWalk& before,
    const std::vector<std::string>& folders)
{
    return std::all_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        const FolderRecord* current = now.recordOf(folder);
        const FolderRecord* old = before.recordOf(folder);
        return current && old && current->subfolders == old->subfolders && current->ignored == old->ignored
            && current->submoduleFolders == old->submoduleFolders;
    });
}

}

const GCWorkingDirectoryWalk::FolderRecord* GCWorkingDirectoryWalk::recordOf(const std::string& folder) const
{
    const auto found = folders.find(folder);
    return found == folders.end() ? nullptr : &found->second;
}

void GCWorkingDirectoryWalk::addFolder(const std::string& folder, git_index* index, GCWorkingDirectoryScan& scan) const
{
    GCAddWalkedFolder(folder, [this](const std::string& path) { return recordOf(path); }, index, scan);
}

void GCAddWalkedFolder(const std::string& folder, const std::function<const GCWorkingDirectoryWalk::FolderRecord*(const std::string&)>& recordOf,
                       git_index* index, GCWorkingDirectoryScan& scan)
{
    const FolderRecord* found = recordOf(folder);
    if (!found)
        return;
    const FolderRecord& record = *found;
    if (!folder.empty())
        scan.folders.append(QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size() - 1)));
    for (const std::string& path : record.ignored)
        scan.ignoredPaths.append(QString::fromStdString(path));
    for (const std::string& path : record.submoduleFolders)
        scan.submoduleFolders.append(QString::fromStdString(path));
    auto subfolder = record.subfolders.begin();
    // Subfolders and entries share the folder's path: what follows it orders them.
    const auto before = [&folder](const std::string& subfolderPath, const std::string& name) {
        return std::string_view(subfolderPath).substr(folder.size()) < name;
    };
    std::string path;
    for (const Entry& entry : record.entries) {
        for (; subfolder != record.subfolders.end() && before(*subfolder, entry.name); ++subfolder)
            GCAddWalkedFolder(*subfolder, recordOf, index, scan);
        if (!index)
            continue;
        git_index_entry data = entry.data;
        path.assign(folder).append(entry.name);
        data.path = path.c_str();
        GCCheck(git_index_add(index, &data));
    }
    for (; subfolder != record.subfolders.end(); ++subfolder)
        GCAddWalkedFolder(*subfolder, recordOf, index, scan);
}

bool GCTakeOverPreviousScan(GCWorkingDirectoryScan& scan, GCWorkingDirectoryScan& previous)
{
    const GCWorkingDirectoryWalk& now = *scan.walk;
    const GCWorkingDirectoryWalk& before = *previous.walk;
    // Every stat datum was read again just now, so an unchanged index serves with this look's time.
    const std::vector<std::string> changed = changedFolders(now, before);
    if (changed.empty()) {
        scan.index = previous.index;
        scan.ignoredPaths = previous.ignoredPaths;
        scan.folders = previous.folders;
        scan.submoduleFolders = previous.submoduleFolders;
        return true;
    }
    // An index that no one else holds is brought up to date in place; one that someone holds stays as it is for
    // them, and this look builds its own.
    if (previous.index.use_count() != 1)
        return false;
    try {
        if (!updateIndex(previous.index.get(), now, before, changed))
            return false;
    } catch (...) {
        previous.index.reset();  // no longer what its walk found
        throw;
    }
    scan.index = previous.index;
    if (sameFoldersAndIgnoredPaths(now, before, changed)) {
        scan.ignoredPaths = previous.ignoredPaths;
        scan.folders = previous.folders;
        scan.submoduleFolders = previous.submoduleFolders;
    } else {
        now.addFolder(std::string(), nullptr, scan);
    }
    return true;
}

void GCReleaseWorkingDirectoryWalk(std::shared_ptr<const GCWorkingDirectoryWalk> walk, MainThreadScheduler* scheduler)
{
    if (!walk || walk.use_count() > 1)
        return;
    // The only holder: the walk was made to be changed, and nothing can read it any more.
    const std::shared_ptr<GCWorkingDirectoryWalk> owned = std::const_pointer_cast<GCWorkingDirectoryWalk>(std::move(walk));
    // The folders leave the map whole, their paths with them.
    std::vector<decltype(owned->folders)::node_type> records;
    records.reserve(owned->folders.size());
    std::size_t entryCount = 0;
    while (!owned->folders.empty()) {
        auto record = owned->folders.extract(owned->folders.begin());
        std::vector<GCWorkingDirectoryWalk::Entry>& entries = record.mapped().entries;
        // A folder of very many files lets go of them in slices of their own.
        if (entries.size() > releaseSliceLength)
            releaseInSlices(scheduler, std::exchange(entries, {}));
        entryCount += entries.size();
        records.push_back(std::move(record));
    }
    // As many folders a turn as hold a slice's worth of paths between them.
    const std::size_t foldersPerSlice = std::max<std::size_t>(1, records.size() * releaseSliceLength / std::max<std::size_t>(1, entryCount));
    releaseInSlices(scheduler, std::move(records), foldersPerSlice);
}
