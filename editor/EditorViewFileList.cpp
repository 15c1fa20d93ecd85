#include "editor/EditorViewController.h"

#include "editor/DoughEditorSubject.h"
#include "editor/EditorSubject.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/SlicedRelease.h"
#include "toolkit/StringExtensions.h"
#include "usage/OtherTelemetryEvent.h"
#include "usage/UsageSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

QUrl EditorViewFile::url() const
{
    return fileURLWithPathBytes(workingDirectory.path ? *workingDirectory.path + path : path);
}

std::optional<QByteArray> EditorViewFile::pathOfURL(const QUrl& url) const
{
    std::optional<QByteArray> bytes = pathBytesOfFileURL(url);
    const QByteArray folder = workingDirectory.path ? *workingDirectory.path : QByteArray();
    if (!bytes || !bytes->startsWith(folder) || bytes->size() == folder.size())
        return std::nullopt;
    return bytes->mid(folder.size());
}

namespace {

/// How a file URL writes each ASCII byte of a path, itself or escaped ("%20"); empty where that is not known. Asked
/// of QUrl once, so that the order of the URLs' texts needs no URL per file.
const std::array<QByteArray, 128>& asciiInFileURLs()
{
    static const std::array<QByteArray, 128> table = [] {
        std::array<QByteArray, 128> spelled;
        const QByteArray root = QUrl::fromLocalFile(QStringLiteral("/")).toEncoded();
        spelled['/'] = "/";
        for (char16_t byte = 1; byte < 128; ++byte) {
            const QByteArray url = QUrl::fromLocalFile(QStringLiteral("/") + QChar(byte)).toEncoded();
            if (byte != '/' && url.startsWith(root) && url.size() > root.size())
                spelled[byte] = url.mid(root.size());
        }
        return spelled;
    }();
    return table;
}

/// Appends the path as the file URL writes it after its working directory (UTF-8 itself) to `text`, when it is
/// ASCII throughout; else leaves `text` as it was.
bool appendURLTextOfASCIIPath(const QByteArray& path, QString& text)
{
    const std::array<QByteArray, 128>& table = asciiInFileURLs();
    const qsizetype start = text.size();
    for (const char byte : path) {
        const auto code = uchar(byte);
        if (code >= 128 || table[code].isEmpty()) {
            text.truncate(start);
            return false;
        }
        text.append(QLatin1StringView(table[code]));
    }
    return true;
}

/// The texts of the URLs of some files after their working directory's URL, one after the other in one string rather
/// than a string each.
struct URLTexts {
    QString characters;
    std::vector<qsizetype> ends;
    QStringView operator[](std::size_t index) const
    {
        const qsizetype start = index == 0 ? 0 : ends[index - 1];
        return QStringView(characters).sliced(start, ends[index] - start);
    }
};

/// The texts of the URLs of the files from `first` to `last` after `folderText` (the working directory's URL), or
/// nothing when a URL does not start with it.
std::optional<URLTexts> urlTexts(const std::vector<EditorViewFile>& files, std::size_t first, std::size_t last,
                                 bool folderIsUTF8, const QByteArray& folderText)
{
    URLTexts texts;
    qsizetype length = 0;
    for (std::size_t index = first; index < last; ++index)
        length += files[index].path.size();
    texts.characters.reserve(length + length / 8);
    texts.ends.reserve(last - first);
    for (std::size_t index = first; index < last; ++index) {
        const EditorViewFile& file = files[index];
        if (!folderIsUTF8 || !appendURLTextOfASCIIPath(file.path, texts.characters)) {
            const QByteArray url = file.url().toEncoded();
            if (!url.startsWith(folderText))
                return std::nullopt;
            texts.characters.append(QLatin1StringView(QByteArrayView(url).sliced(folderText.size())));
        }
        texts.ends.push_back(texts.characters.size());
    }
    return texts;
}

/// Runs `work(part)` for each of `count` parts, the first on this thread and the others on threads of their own.
template <typename Work>
void onThreads(std::size_t count, const Work& work)
{
    std::vector<std::jthread> threads;
    for (std::size_t part = 1; part < count; ++part)
        threads.emplace_back([&work, part] { work(part); });
    work(0);
}

} // namespace

void sortInListOrder(std::vector<EditorViewFile>& files)
{
    if (files.size() < 2)
        return;
    // The files of a list share their working directory, which ends in a separator: no digit run reaches into it, so
    // the paths' part of the URLs' texts orders them as the whole texts do.
    const EditorViewFile::Folder& folder = files.front().workingDirectory;
    const bool oneFolder = std::all_of(files.begin(), files.end(),
                                       [&folder](const EditorViewFile& file) { return file.workingDirectory == folder; });
    const QByteArray folderBytes = folder.path ? *folder.path : QByteArray();
    const QByteArray folderText = oneFolder ? fileURLWithPathBytes(folderBytes).toEncoded() : QByteArray();
    const bool folderIsUTF8 = QByteArrayView(folderBytes).isValidUtf8();

    // Collation of 100,000 texts is most of the sort: it is shared among several threads, each with a collator of its
    // own (one is not shared between threads).
    constexpr std::size_t filesPerThread = 16'384;
    const std::size_t threadCount = std::clamp<std::size_t>(files.size() / filesPerThread, 1,
                                                            std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
    const std::size_t chunk = (files.size() + threadCount - 1) / threadCount;
    const auto end = [&](std::size_t part) { return std::min(files.size(), (part + 1) * chunk); };
    std::vector<std::optional<URLTexts>> texts(threadCount);
    onThreads(threadCount, [&](std::size_t part) {
        texts[part] = urlTexts(files, part * chunk, end(part), folderIsUTF8, folderText);
    });
    if (!oneFolder || std::any_of(texts.begin(), texts.end(), [](const auto& part) { return !part.has_value(); })) {
        // Working directories whose URLs differ: the whole texts.
        sortNaturally(files, [](const EditorViewFile& file) { return QString::fromLatin1(file.url().toEncoded()); });
        return;
    }
    const auto text = [&](std::uint32_t index) { return (*texts[index / chunk])[index % chunk]; };
    std::vector<std::uint32_t> order(files.size());
    std::iota(order.begin(), order.end(), 0);

    // Files mostly come nearly in order (a folder's numbered names of one width, say): where neighbours are out of
    // order at only a few places, the runs between are merged, with no key made.
    constexpr std::size_t mergedRuns = 8;
    std::vector<std::vector<std::uint32_t>> descents(threadCount);
    onThreads(threadCount, [&](std::size_t part) {
        const QCollator collator = naturalOrderCollator();
        for (std::size_t index = std::max<std::size_t>(part * chunk, 1); index < end(part) && descents[part].size() < mergedRuns; ++index) {
            if (collator.compare(text(std::uint32_t(index - 1)), text(std::uint32_t(index))) > 0)
                descents[part].push_back(std::uint32_t(index));
        }
    });
    std::vector<std::uint32_t> runStarts {0};
    for (const std::vector<std::uint32_t>& part : descents)
        runStarts.insert(runStarts.end(), part.begin(), part.end());
    if (runStarts.size() <= mergedRuns) {
        const QCollator collator = naturalOrderCollator();
        runStarts.push_back(std::uint32_t(files.size()));
        // Two by two, so that each file is compared once per round. Stable: of equal texts (two spellings of a name,
        // say), the earlier run's comes first.
        while (runStarts.size() > 2) {
            std::vector<std::uint32_t> merged;
            for (std::size_t run = 0; run + 1 < runStarts.size(); run += 2) {
                merged.push_back(runStarts[run]);
                if (run + 2 < runStarts.size())
                    std::inplace_merge(order.begin() + runStarts[run], order.begin() + runStarts[run + 1],
                                       order.begin() + runStarts[run + 2], [&](std::uint32_t a, std::uint32_t b) {
                                           return collator.compare(text(a), text(b)) < 0;
                                       });
            }
            merged.push_back(runStarts.back());
            runStarts = std::move(merged);
        }
    } else {
        std::vector<std::vector<QCollatorSortKey>> keys(threadCount);
        onThreads(threadCount, [&](std::size_t part) {
            const QCollator collator = naturalOrderCollator();
            keys[part].reserve(end(part) - part * chunk);
            for (std::size_t index = part * chunk; index < end(part); ++index)
                keys[part].push_back(collator.sortKey(text(std::uint32_t(index)).toString()));
        });
        const auto key = [&](std::uint32_t index) -> const QCollatorSortKey& { return keys[index / chunk][index % chunk]; };
        // Stable: equal texts (two spellings of a name, say) keep the order they came in.
        std::sort(order.begin(), order.end(), [&key](std::uint32_t a, std::uint32_t b) {
            const int compared = key(a).compare(key(b));
            return compared < 0 || (compared == 0 && a < b);
        });
    }
    texts.clear();
    // Moved in place, a cycle of places at a time: a second list as long would cost its memory's first touch.
    for (std::uint32_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        EditorViewFile held = std::move(files[start]);
        std::uint32_t place = start;
        while (order[place] != start) {
            const std::uint32_t from = order[place];
            files[place] = std::move(files[from]);
            order[place] = place;
            place = from;
        }
        files[place] = std::move(held);
        order[place] = place;
    }
}

bool operator==(const EditorViewFile::Delta& a, const EditorViewFile::Delta& b)
{
    // Compared in place: a refresh of a long list compares every file it keeps.
    return a.delta.saysSameAs(b.delta);
}

namespace {

// The diff options of the file list: renames and type changes found, and copies too from the base to the working
// directory.
constexpr GCDiffOptions stageDiffOptions = 18;
constexpr GCDiffOptions workingDirectoryDiffOptions = 26;

struct FileEntry {
    std::optional<EditorViewFile::Delta> headToStage;
    std::optional<EditorViewFile::Delta> stageToWorkdir;
    std::optional<EditorViewFile::Delta> headToWorkdir;
};

using DeltaSlot = std::optional<EditorViewFile::Delta> FileEntry::*;

/// The deltas of the diffs by path: each recorded as the diffs give it, with the path as its diff holds it, then put
/// together by path at the end, with no node and no copy of a path but the one each file keeps.
class FileEntries {
public:
    void reserve(std::size_t count) { m_records.reserve(count); }

    /// Sets a delta of its path; what is set last for a path wins, as in a map.
    void set(DeltaSlot slot, GCDiffDelta delta)
    {
        const char* path = delta.pathInDiff();
        if (!path || !*path)
            throw GitError::generic();
        m_records.push_back({path, slot, std::move(delta)});
    }

    /// The number of paths, once put together; the entries are then read with `forEachInPathOrder` only.
    std::size_t putTogether()
    {
        m_order.resize(m_records.size());
        std::iota(m_order.begin(), m_order.end(), 0);
        const auto pathOrder = [this](std::uint32_t a, std::uint32_t b) { return std::strcmp(m_records[a].path, m_records[b].path) < 0; };
        // Each diff gives its deltas in path order: its run is merged with the others rather than sorted again.
        std::vector<std::size_t> runEnds;
        for (std::size_t index = 1; index <= m_order.size(); ++index) {
            if (index == m_order.size() || pathOrder(std::uint32_t(index), std::uint32_t(index - 1)))
                runEnds.push_back(index);
        }
        if (runEnds.size() > 16) {
            std::stable_sort(m_order.begin(), m_order.end(), pathOrder);
        } else {
            for (std::size_t run = 1; run < runEnds.size(); ++run)
                std::inplace_merge(m_order.begin(), m_order.begin() + std::ptrdiff_t(runEnds[run - 1]),
                                   m_order.begin() + std::ptrdiff_t(runEnds[run]), pathOrder);
        }
        std::size_t paths = 0;
        for (std::size_t index = 0; index < m_order.size(); ++index)
            paths += index == 0 || !samePath(m_order[index], m_order[index - 1]) ? 1 : 0;
        return paths;
    }

    /// Calls `take(path, entry)` for each path in byte order, its entry put together in the order it was set.
    template <typename Take>
    void forEachInPathOrder(Take take)
    {
        for (std::size_t index = 0; index < m_order.size();) {
            const std::uint32_t first = m_order[index];
            FileEntry entry;
            for (; index < m_order.size() && samePath(m_order[index], first); ++index) {
                Record& record = m_records[m_order[index]];
                entry.*record.slot = EditorViewFile::Delta {std::move(record.delta)};
            }
            take(QByteArray(m_records[first].path), std::move(entry));
        }
    }

private:
    struct Record {
        const char* path;
        DeltaSlot slot;
        GCDiffDelta delta;
    };

    bool samePath(std::uint32_t a, std::uint32_t b) const { return std::strcmp(m_records[a].path, m_records[b].path) == 0; }

    std::vector<Record> m_records;
    std::vector<std::uint32_t> m_order;
};

void recordDeltas(const GCDiff& diff, DeltaSlot slot, FileEntries& entries)
{
    for (GCDiffDelta& delta : diff.deltas())
        entries.set(slot, std::move(delta));
}

QByteArray workingDirectoryPrefix(const GCRepository& repository)
{
    QByteArray prefix = QFile::encodeName(repository.workingDirectoryPath());
    if (!prefix.endsWith('/'))
        prefix += '/';
    return prefix;
}

// The bytes stay as Git has them: no normalisation, so two spellings of a name stay two files, and a name that is
// not UTF-8 still names its file.
QUrl fileURL(const QByteArray& workingDirectoryPrefix, const QByteArray& path)
{
    return fileURLWithPathBytes(workingDirectoryPrefix + path);
}


/// The file list of the changes, on whichever thread may use their repository's handle.
std::vector<EditorViewFile> buildViewFiles(const DoughChanges& changes, const QByteArray& prefix)
{
    std::vector<GCDiff> diffs {
        DoughChanges::baseToIndexDiff(stageDiffOptions, 0, 5, changes.baseCommit, changes.stage, changes.repository),
        changes.stageToWorkingDirectoryDiff(stageDiffOptions, 0, 5),
    };
    GCRepository::WorkingDirectoryChanges workingDirectoryChanges = changes.repository.diffWorkingDirectoryIndex(
        changes.workingDirectory, changes.stage, changes.baseCommit, workingDirectoryDiffOptions, 0, 0, diffs[1]);
    diffs.insert(diffs.end(), workingDirectoryChanges.diffs.begin(), workingDirectoryChanges.diffs.end());
    FileEntries entries;
    entries.reserve(diffs[0].deltaCount() + diffs[1].deltaCount() + workingDirectoryChanges.deltas.size());
    recordDeltas(diffs[0], &FileEntry::headToStage, entries);
    recordDeltas(diffs[1], &FileEntry::stageToWorkdir, entries);
    // One delta per file, some of them the stage's own.
    for (GCDiffDelta& delta : workingDirectoryChanges.deltas)
        entries.set(&FileEntry::headToWorkdir, std::move(delta));

    std::map<QByteArray, GCIndexConflict> conflicts;
    changes.stage.enumerateConflictsUsingBlock(
        [&conflicts](const GCIndexConflict& conflict, bool&) { conflicts.insert_or_assign(conflict.path, conflict); });

    // Shared: a copy of the list in each of 100,000 files would outweigh the files' own paths.
    const EditorViewFile::Folder workingDirectory {std::make_shared<const QByteArray>(prefix)};
    const auto owningDiffs = std::make_shared<const std::vector<GCDiff>>(std::move(diffs));
    std::vector<EditorViewFile> files;
    files.reserve(entries.putTogether());
    entries.forEachInPathOrder([&](QByteArray path, FileEntry entry) {
        EditorViewFile::StageStatus status = EditorViewFile::StageStatus::all();
        if (const auto conflict = conflicts.find(path); conflict != conflicts.end())
            status = EditorViewFile::StageStatus::conflicting(conflict->second);
        else if (entry.stageToWorkdir)
            status = entry.headToStage ? EditorViewFile::StageStatus::part() : EditorViewFile::StageStatus::none();
        files.push_back(EditorViewFile {
            .path = std::move(path),
            .workingDirectory = workingDirectory,
            .stageStatus = std::move(status),
            .headToStageDelta = std::move(entry.headToStage),
            .stageToWorkdirDelta = std::move(entry.stageToWorkdir),
            .headToWorkdirDelta = std::move(entry.headToWorkdir),
            .owningDiffs = {owningDiffs},
        });
    });

    // Ordered as people read numbered names: "file9" before "file10".
    sortInListOrder(files);
    return files;
}

std::atomic<int> runningFileListBuildCount {0};

} // namespace

struct EditorViewController::FileListBuild {
    std::mutex lock;
    std::condition_variable ended;
    std::optional<std::variant<BuiltFileList, std::exception_ptr>> result;
};

EditorViewController::BuiltFileList EditorViewController::indexedByPath(std::vector<ViewFile> files,
                                                                        std::shared_ptr<MainThreadScheduler> scheduler)
{
    BuiltFileList list;
    list.positions = std::make_shared<const EditorViewFiles::PositionsByPath>(files);
    list.files = makeSharedReleasedInSlices(std::move(files), std::move(scheduler));
    return list;
}

namespace {

/// Which of the files are the same as at their place in the list shown before; compared on the worker, so that the
/// panes keep what they made of the others without comparing a long list again on the main thread.
std::shared_ptr<const EditorViewFiles::SameAsBefore> sameAsBefore(const std::vector<EditorViewFile>& files,
                                                                  const std::shared_ptr<const std::vector<EditorViewFile>>& before)
{
    if (!before || before->empty())
        return nullptr;
    auto marks = std::make_shared<EditorViewFiles::SameAsBefore>();
    marks->before = before;
    marks->same.resize(files.size(), false);
    for (size_t file = 0; file < std::min(files.size(), before->size()); ++file)
        marks->same[file] = files[file] == (*before)[file];
    return marks;
}

} // namespace

QUrl EditorViewController::fileURLForPath(const QByteArray& path) const
{
    Q_ASSERT(m_repository);
    return fileURL(workingDirectoryPrefix(m_repository->liveRepository()), path);
}

EditorViewController::FileListSource EditorViewController::currentFileListSource()
{
    FileListSource source;
    source.key.subject = m_subjectIdentifier;
    source.key.includedStageRequests = m_stageRequestCount;
    if (!m_subjectIdentifier)
        return source;
    const std::unique_ptr<EditorSubject> subject = m_subjectIdentifier->makeSubject(*this);
    if (!subject) {
        source.key.subject.reset();
        return source;
    }
    GCLiveRepository& live = m_repository->liveRepository();
    const bool isDough = dynamic_cast<const DoughEditorSubject*>(subject.get()) != nullptr;
    // The working directory is still being read: its files come with the change notice that ends the look.
    if (isDough && live.isReadingWorkingDirectory()) {
        source.key.lookingAhead = true;
        // Its files as last read stand in meanwhile, with the stage as it is: what the user just staged shows at
        // once rather than when the look ends.
        if (m_lastWorkingDirectory
            && !std::holds_alternative<VirtualizedRepository::DoughState::Saved>(m_repository->primaryDoughState().value)) {
            source.changes = DoughChanges {m_repository->headCommit(), *m_lastWorkingDirectory, m_repository->readIndex(), live};
            source.key.baseCommit = source.changes->baseCommit;
            source.key.stage = source.changes->stage;
            source.key.workingDirectory = source.changes->workingDirectory;
        }
        return source;
    }
    source.changes = subject->changes();
    if (!source.changes)
        source.changes = DoughChanges::empty(live);
    source.key.baseCommit = source.changes->baseCommit;
    source.key.stage = source.changes->stage;
    if (live.workingDirectoryContent() == source.changes->workingDirectory) {
        source.key.workingDirectoryGeneration = live.workingDirectoryContentGeneration();
        // Only a large one is read again on a thread; holding a small one would only make the next look copy it.
        if (isDough && source.changes->workingDirectory.entryCount() >= m_backgroundFileListEntryCount)
            m_lastWorkingDirectory = source.changes->workingDirectory;
    } else {
        source.key.workingDirectory = source.changes->workingDirectory;
    }
    return source;
}

std::vector<EditorViewController::ViewFile> EditorViewController::viewFiles()
{
    const FileListSource source = currentFileListSource();
    if (!source.changes)
        return {};
    return buildViewFiles(*source.changes, workingDirectoryPrefix(m_repository->liveRepository()));
}

int EditorViewController::runningFileListBuilds()
{
    return runningFileListBuildCount;
}

bool EditorViewController::buildsInBackground(const FileListSource& source) const
{
    return source.changes && m_subjectIdentifier && m_subjectIdentifier->isDough()
        && source.changes->workingDirectory.entryCount() >= m_backgroundFileListEntryCount;
}

void EditorViewController::storeFileList(FileListKey key, std::variant<BuiltFileList, std::exception_ptr> value)
{
    if (const auto* error = std::get_if<std::exception_ptr>(&value)) {
        try {
            std::rethrow_exception(*error);
        } catch (const std::exception& exception) {
            Usage::sendOtherEvent(OtherTelemetryEvent::encounteredErrorReadingEditorSubjectChanges(exception),
                                  m_repository.get());
        }
    }
    m_fileList = FileList {std::move(key), std::move(value)};
}

const EditorViewController::FileList& EditorViewController::currentFileList()
{
    static const FileList noList {{}, BuiltFileList {std::make_shared<const std::vector<ViewFile>>(), {}}};
    // A failure is not tried again before the next refresh: every pane asks.
    if (m_fileList && std::holds_alternative<std::exception_ptr>(m_fileList->value))
        return *m_fileList;
    try {
        FileListSource source = currentFileListSource();
        // The files on show are being read again: what is done to them waits for what they now are.
        if (source.key.lookingAhead && m_fileList && m_fileList->key.subject == m_subjectIdentifier) {
            m_repository->liveRepository().updateWorkingDirectoryCache();
            source = currentFileListSource();
        }
        if (!source.changes)
            return noList;
        requestFileList(std::move(source), false);
    } catch (...) {
        storeFileList({.subject = m_subjectIdentifier}, std::current_exception());
    }
    return *m_fileList;
}

void EditorViewController::requestFileList(FileListSource source, bool inBackground)
{
    // Nothing to list (no subject, or the look still under way) keeps the list there is for later.
    if (!source.changes || (m_fileList && m_fileList->key == source.key))
        return;
    if (m_fileListBuild && m_fileListBuildKey == source.key) {
        if (inBackground)
            return;
        takeFileListBuild();
        return;
    }
    if (inBackground && buildsInBackground(source)) {
        startFileListBuild(std::move(source));
        return;
    }
    ++m_fileListBuildCount;
    FileListKey key = source.key;
    try {
        storeFileList(std::move(key), indexedByPath(buildViewFiles(*source.changes,
                                                                   workingDirectoryPrefix(m_repository->liveRepository())),
                                                    m_repository->scheduler()));
    } catch (...) {
        storeFileList(std::move(source.key), std::current_exception());
    }
}

void EditorViewController::startFileListBuild(FileListSource source)
{
    // A build of older changes still ends on its worker; what it finds is dropped.
    auto build = std::make_shared<FileListBuild>();
    std::optional<DoughChanges> changes;
    try {
        // The worker reads through a handle of its own; the snapshot's indexes are only read from now on, by both
        // threads, once libgit2 has sorted them.
        DoughChanges& lookChanges = *source.changes;
        lookChanges.stage.prepareForConcurrentReads();
        lookChanges.workingDirectory.prepareForConcurrentReads();
        const GCRepository repository = lookChanges.repository.openedAgain();
        std::optional<GCCommit> baseCommit;
        if (lookChanges.baseCommit)
            baseCommit = repository.findCommitWithSHA1(lookChanges.baseCommit->SHA1());
        changes = DoughChanges {std::move(baseCommit), lookChanges.workingDirectory, lookChanges.stage, repository};
    } catch (...) {
        storeFileList(std::move(source.key), std::current_exception());
        return;
    }
    m_fileListBuild = build;
    m_fileListBuildKey = std::move(source.key);
    source = {};
    const QByteArray prefix = workingDirectoryPrefix(m_repository->liveRepository());
    const std::weak_ptr<QPointer<EditorViewController>> target = m_selfHandle;
    ++runningFileListBuildCount;
    std::thread([build, target, prefix, scheduler = m_repository->scheduler(), before = m_shownFiles,
                 workerChanges = std::make_shared<std::optional<DoughChanges>>(std::move(changes))]() mutable {
        std::variant<BuiltFileList, std::exception_ptr> result;
        try {
            std::vector<ViewFile> files = buildViewFiles(**workerChanges, prefix);
            std::shared_ptr<const EditorViewFiles::SameAsBefore> same = sameAsBefore(files, before);
            BuiltFileList list = indexedByPath(std::move(files), scheduler);
            list.sameAsBefore = std::move(same);
            result = std::move(list);
        } catch (...) {
            result = std::current_exception();
        }
        // The details make each file's patch through the handle its diffs were made with: the handle's index, which
        // that needs, is read here rather than by the main thread at the first patch. A failure is met there again.
        try {
            (*workerChanges)->repository.keptRepositoryIndex();
        } catch (...) {
        }
        // Let go of the snapshot before the main thread hears of the end: a later look may then bring its index up
        // to date in place.
        workerChanges->reset();
        {
            const std::lock_guard lock(build->lock);
            build->result = std::move(result);
        }
        build->ended.notify_all();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // The list shown before goes on the main thread, which lets go of a long one a part per turn.
            QMetaObject::invokeMethod(application, [target, build, before = std::move(before)] {
                if (const std::shared_ptr<QPointer<EditorViewController>> editor = target.lock(); editor && *editor)
                    (*editor)->fileListBuildDidEnd(build);
            }, Qt::QueuedConnection);
        }
        --runningFileListBuildCount;
    }).detach();
}

void EditorViewController::takeFileListBuild()
{
    const std::shared_ptr<FileListBuild> build = std::move(m_fileListBuild);
    m_fileListBuild.reset();
    FileListKey key = std::move(m_fileListBuildKey);
    m_fileListBuildKey = {};
    std::unique_lock lock(build->lock);
    build->ended.wait(lock, [&] { return build->result.has_value(); });
    std::variant<BuiltFileList, std::exception_ptr> result = std::move(*build->result);
    build->result.reset();
    lock.unlock();
    ++m_fileListBuildCount;
    storeFileList(std::move(key), std::move(result));
    m_fileList->unshownFailure = std::holds_alternative<std::exception_ptr>(m_fileList->value);
}

void EditorViewController::fileListBuildDidEnd(const std::shared_ptr<FileListBuild>& build)
{
    // Taken already by someone who needed it (then shown here if it was not), or replaced by a build of newer
    // changes.
    if (m_fileListBuild != build) {
        if (m_fileList && (!m_shownFiles || !std::holds_alternative<BuiltFileList>(m_fileList->value)
                           || std::get<BuiltFileList>(m_fileList->value).files != m_shownFiles))
            updateSubjectDisplay();
        return;
    }
    takeFileListBuild();
    updateSubjectDisplay();
}
