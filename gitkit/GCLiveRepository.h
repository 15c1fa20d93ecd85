#pragma once

#include "gitkit/BaseError.h"
#include "gitkit/GCFileStamp.h"
#include "gitkit/GCHistory.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCLiveRepositoryNotices.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCSnapshot.h"
#include "gitkit/GCWorkingDirectoryScan.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/UndoManager.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct GCFlatTree;

class GCLiveRepository;
class GCRepositoryHandles;
struct GCVerifiedFiles;

/// An ignore rule that matches exactly the path (relative to the top of the working directory; a folder ends in
/// "/") and nothing else: anchored, with every pattern character, a leading "!" or "#", every vertical tab and form
/// feed and trailing white space escaped. A line break, which no rule can hold, matches any one character.
QByteArray GCLiteralIgnoreRule(const QString& path);

/// Hears from the live repository, on the main thread.
class GCLiveRepositoryDelegate {
public:
    virtual ~GCLiveRepositoryDelegate() = default;
    /// Something changed in the repository or its working directory (also the program's own writes once told).
    virtual void repositoryDidChange(GCLiveRepository& repository) = 0;
    /// The working-directory snapshot was rebuilt, taking that many seconds.
    virtual void repositoryDidUpdateWorkingDirectoryCache(GCLiveRepository& repository, double seconds);
    /// Undoing or redoing a reference step failed; nothing of that step was changed. `redoing` tells which.
    virtual void repositoryDidFailToRestoreReferences(GCLiveRepository& repository, const std::exception_ptr& error,
                                                      bool redoing);
    /// An undo or redo is about to put references back; throwing refuses it, and nothing of the step is changed.
    virtual void repositoryWillRestoreReferences(GCLiveRepository& repository);
};

/// The repository of an open window: it keeps a snapshot of HEAD's history, a snapshot of the working
/// directory and the ignored paths, notices changes made by anyone and tells its delegate. Used on the
/// main thread only; one object per folder, so it is neither copied nor moved.
class GCLiveRepository : public GCRepository {
public:
    /// The change watcher and update timer; either left empty gets the real one.
    struct Environment {
        std::unique_ptr<GCChangeWatcher> watcher;
        std::unique_ptr<GCUpdateTimer> timer;
        /// Where the repository, once closed, lets go of a large working directory's look a slice at a time;
        /// without one, all at once.
        std::shared_ptr<MainThreadScheduler> scheduler;
    };

    /// Receives the old index (the working directory as last known, absent when unknown) and the new one,
    /// and fills the paths to write, the paths to delete and the conflict paths left to the repository.
    using DiffIndexesBlock = std::function<void(const std::optional<GCIndex>& oldIndex, const GCIndex& newIndex,
        QList<QByteArray>* pathsToWrite, QList<QByteArray>* pathsToDelete, QList<QByteArray>* otherConflictPaths)>;

    /// How long a burst of changes is gathered before the delegate hears of it.
    static constexpr int updateDelayMilliseconds = 300;

    /// Opens the repository at the path. A Git directory given directly must be bare or name its work tree in
    /// core.worktree; otherwise the opening fails with GIT_EBAREREPO, as Git refuses it.
    static std::unique_ptr<GCLiveRepository> openExisting(const QString& path, Environment environment = {});
    static std::unique_ptr<GCLiveRepository> createNew(const QString& path, Environment environment = {});
    ~GCLiveRepository();
    GCLiveRepository(const GCLiveRepository&) = delete;
    GCLiveRepository& operator=(const GCLiveRepository&) = delete;

    void setDelegate(GCLiveRepositoryDelegate* delegate) { m_delegate = delegate; }
    GCLiveRepositoryDelegate* delegate() const { return m_delegate; }

    // History -------------------------------------------------------------------------------------------------

    /// HEAD as last read; read again when the repository changes (unless history updates are suspended).
    const GCHistory& history() const { return m_history; }

    // Working directory ---------------------------------------------------------------------------------------

    /// An in-memory index of every file of the working directory that is not ignored, or nothing when it is
    /// not known (before the first update, after a change, or when the update failed).
    const std::optional<GCIndex>& workingDirectoryContent() const { return m_workingDirectoryContent; }
    /// Changes whenever the snapshot above is replaced or dropped; a look may bring the index of the last one up to
    /// date in place, so the index's identity alone does not tell two snapshots apart.
    std::uint64_t workingDirectoryContentGeneration() const { return m_workingDirectoryContentGeneration; }
    /// The ignored paths found by the same update; an ignored folder is one entry ending in "/".
    const std::optional<QStringList>& existingIgnoredPaths() const { return m_existingIgnoredPaths; }
    /// Why the last update failed, or nothing.
    const std::shared_ptr<const BaseError>& workingDirectoryContentUpdateError() const { return m_updateError; }
    /// Whether the working directory's ".gitattributes" names the Git LFS filter ("filter=lfs" anywhere, also in a
    /// comment). False when the file is missing or cannot be read; throws when the working directory is not known.
    bool usesGitLFS() const;
    /// Whether the .gitattributes file at the top of the working directory, as it is on disk now, sends files through
    /// Git LFS, without a snapshot; a missing or unreadable file says no.
    bool attributesFileUsesGitLFS() const;
    /// Reads the working directory now; a failure leaves the snapshot absent and is kept as the update error.
    void updateWorkingDirectoryCache();
    /// Where the files that a look verified are kept for later looks, also after the repository is closed; none
    /// (the default) keeps them in memory only. Set before the first look; what a write of the file left behind
    /// when the program was ended half way through it goes.
    void setVerifiedFilesPath(const QString& path);
    /// Starts the first look on a thread of its own, with a repository handle of its own. The first look asked for
    /// afterwards waits for it and takes what it found, or, when a change was noticed or the internal ignore rules
    /// changed since it began, reads again from it only what changed. Does nothing once a look was made or when
    /// there is no working directory. A look `held` reads nothing, not even the stage, until `releaseLookAhead`
    /// or until someone waits for it or for its read of the stage: the window that shows it comes up first.
    void startLookingAhead(bool held = false);
    /// Lets a look started held begin reading; nothing otherwise.
    void releaseLookAhead();
    /// Whether the look started ahead has not been taken yet. When it ends, the snapshot is taken from it and the
    /// delegate hears of a change. Closing the repository cancels it and does not wait for it.
    bool isLookingAhead() const { return m_lookAhead != nullptr; }
    /// Whether the working directory is being read on a thread, or is about to be once the change notice is due:
    /// the snapshot then comes with the notice that ends the look. What shows it keeps what it showed; only what
    /// acts on the files waits for it.
    bool isReadingWorkingDirectory() const
    {
        return m_lookAhead != nullptr || (m_noticePending && looksAgainInBackground());
    }
    /// How many looks started ahead, by any repository of the program, have not ended yet; a cancelled one ends at
    /// the next folder or file it comes to.
    static int runningLooksAhead();
    /// Takes the look started ahead now, waiting for it to end, and tells the delegate; nothing when none is left
    /// and the delegate has heard of every change.
    void finishLookingAhead();
    /// The stage as the last look after a change read it on its thread, while the index file is still the one it
    /// read (`stamp`): an in-memory index, given once. Nothing when there is none, so the caller reads it itself.
    std::optional<GCIndex> takeStageReadWithLook(const GCIndexFileStamp& stamp);
    /// Whether the first look reads the stage before the working directory (see `takeStageReadAtOpening`): started
    /// ahead, it spares the window being made the read of a large index.
    bool readsStageAtOpening() const { return m_stageAtOpening != nullptr; }
    /// Whether that read is still under way, so that taking it would wait.
    bool isReadingStageAtOpening();
    /// The stage as the first look read it before the working directory, waiting for that read: an in-memory index
    /// and the stamp of the file it read, given once, from any thread. Nothing when it was not read that way (a
    /// stage with conflicts, say, or none to read), so the caller reads it itself.
    std::optional<std::pair<GCIndexFileStamp, GCIndex>> takeStageReadAtOpening();
    /// A working directory of at least this many entries is read again on a thread after a change, as a look
    /// started ahead; a smaller one at once.
    void setBackgroundLookEntryCount(std::size_t count) { m_backgroundLookEntryCount = count; }
    /// How many files the last look read to learn their content.
    std::size_t lastLookHashedFileCount() const { return m_lastLookHashedFileCount; }
    /// How many files the last look sent through the filters of their attributes, and how many paths it asked
    /// the ignore rules about.
    std::size_t lastLookFilteredFileCount() const { return m_lastLookFilteredFileCount; }
    std::size_t lastLookIgnoreQuestionCount() const { return m_lastLookIgnoreQuestionCount; }
    /// How many of the files the last look read it asked the system for ahead of reading them.
    std::size_t lastLookReadAheadFileCount() const { return m_lastLookReadAheadFileCount; }

    /// Writes the working directory and then the stage. The block names the paths that differ between the
    /// current snapshot and `workingDirectory`; only those are touched, each only if it is unchanged on disk
    /// since the snapshot (otherwise nothing changes and the call throws). A file the repository's index does not
    /// track is overwritten or deleted only when its path is in `capturedPaths`, whose content the caller has
    /// kept; otherwise the call throws as Git refuses. The snapshot is read again after, unless no file was touched.
    void updatingCacheWriteWorkingDirectory(const GCIndex& workingDirectory, const GCIndex& stage, const DiffIndexesBlock& block,
        const QSet<QByteArray>& capturedPaths = {});

    /// Runs the checks of the working-directory write above without changing anything, so that a caller can learn
    /// of a refusal before it changes anything else.
    void checkWorkingDirectoryWrite(const GCIndex& workingDirectory, const DiffIndexesBlock& block,
        const QSet<QByteArray>& capturedPaths = {});

    /// Makes every file the stage tracks what the stage holds, discarding the changes in the working directory;
    /// files the stage does not track stay. The snapshot is read again on the next notice.
    void syncWorkingDirectoryWithIndex();
    /// Where a working-directory-relative path is on disk.
    QString absolutePathForFile(const QString& path) const;

    /// Ignore rules of this repository object only (never written to a file), each path taken literally.
    void addInternalIgnoreRules(const QStringList& paths);
    void resetInternalIgnoreRules();

    // Change notices ------------------------------------------------------------------------------------------

    /// The program changed the repository itself: read the history again and tell the delegate soon.
    void notifyRepositoryChanged();
    /// The program moved references or HEAD and wrote the working directory and stage, if at all, through
    /// `updatingCacheWriteWorkingDirectory`, whose snapshot therefore stays: read the history again and tell the
    /// delegate soon.
    void notifyReferencesChanged();
    /// The program changed the working directory or the stage itself: tell the delegate soon.
    void notifyWorkingDirectoryChanged();
    /// Delivers a pending notice now instead of when the timer fires.
    void flushUpdateTimer();
    /// How many of the program's own changes it has been told of through the calls above: a count that moved says
    /// that the program changed something since. What it notices by itself is not counted.
    std::uint64_t toldChangeCount() const { return m_toldChangeCount; }
    /// While suspended, changes are still reported but the history is not read again.
    void suspendHistoryUpdates();
    void resumeHistoryUpdates();
    bool areHistoryUpdatesSuspended() const { return m_historySuspensions > 0; }

    /// The Git directory shared by all worktrees (the repository's own for the main worktree): it holds the
    /// branches, "packed-refs" and the branches' reference logs.
    QString commonRepositoryPath() const;

    // Undo ----------------------------------------------------------------------------------------------------

    /// The undo manager of the window; held weakly, since the window's document owns it.
    void setUndoManager(std::weak_ptr<UndoManager> undoManager) { m_undoManager = std::move(undoManager); }
    /// The undo manager while it exists, or nothing.
    std::shared_ptr<UndoManager> undoManager() const { return m_undoManager.lock(); }
    /// Names the undo step that turning the automatic snapshots off registers.
    void setUndoActionName(const QString& name) { m_undoActionName = name; }
    /// While on, the saved snapshot is what later reference changes are measured against.
    bool areAutomaticSnapshotsEnabled() const { return m_automaticSnapshotsEnabled; }
    /// Turning the automatic snapshots off registers, on the undo manager, one step named with the undo action
    /// name that puts back the references changed since the saved snapshot, when any changed, and saves the
    /// references as they are now in its place. Returns whether it registered a step. Never throws: references
    /// that cannot be read register nothing.
    bool setAutomaticSnapshotsEnabled(bool enabled);
    /// The references as they are now; throws when they cannot be read.
    GCSnapshot takeSnapshot() const { return GCSnapshot::take(*this); }
    /// Keeps the snapshot as the one later reference changes are measured against; none registers nothing until
    /// another is saved. `reason` says who saved it.
    void saveSnapshot(std::optional<GCSnapshot> snapshot, const QString& reason);
    const std::optional<GCSnapshot>& savedSnapshot() const { return m_savedSnapshot; }
    const QString& savedSnapshotReason() const { return m_savedSnapshotReason; }
    /// Puts each changed reference back to what it was before the change, in one transaction, provided every one
    /// is still as the change left it (otherwise nothing changes and GCError -15 is thrown). Registers the
    /// opposite step, under the same name, on the undo manager.
    void revertReferenceChanges(const std::vector<GCSnapshot::Change>& changes, const QString& actionName);

private:
    GCLiveRepository(GCRepository repository, Environment environment);
    void reloadHistory();
    /// Reads the working directory when its snapshot is missing; throws why it cannot be read.
    void requireScan();
    void changeObserved(const QString& path);
    void scheduleUpdate();
    void deliverUpdate();
    /// Watches the working directory's folders (relative) and the submodules' (absolute) in place of those watched before.
    void watchFolders(const QStringList& folders, const QStringList& submoduleFolders);
    /// Watches the next part of the folders still to watch, and the rest on later turns.
    void watchMoreFolders();
    // The stage as a look read it on its thread, with the stamp of the file it read.
    struct StageRead {
        GCIndexFileStamp stamp;
        std::shared_ptr<git_index> index;
    };
    struct LookAhead {
        std::optional<GCWorkingDirectoryScan> scan;
        std::optional<StageRead> stage;  // read by a look made again after a change
        // The first look's handle's own index, which the repository's handle takes while the file is still the one
        // it read: the first diff then does not read it again on the main thread.
        std::optional<StageRead> repositoryIndex;
        std::shared_ptr<const GCVerifiedFiles> verifiedFiles;
        bool verifiedFilesRead = false;
        // The files of HEAD's tree, read by the first look so that the first count of changes reads no tree on the
        // main thread.
        std::shared_ptr<const GCFlatTree> headTree;
    };
    /// The index `open` reads from the file at `path`, when the file has a checksum and stayed the same while it was
    /// read.
    static std::optional<StageRead> readStamped(const QByteArray& path, const std::function<int(git_index**)>& open);
    /// The stage without conflicts as an in-memory index, when the file stayed the same while it was read.
    static std::optional<StageRead> readStage(const std::string& indexPath);
    /// A handle's own index, read now, when the file stayed the same while it was read.
    static std::optional<StageRead> readOwnIndex(git_repository* repository);
    /// Gives the repository's handle the index another handle read, unless the file changed since.
    void adoptRepositoryIndex(const StageRead& read);
    /// Waits for the look started ahead, if any, and gives what it found.
    std::optional<LookAhead> takeLookAhead();
    /// Starts a look on a thread of its own that builds on `previous`, the last one.
    void lookAhead(std::optional<GCWorkingDirectoryScan> previous);
    /// The look started ahead ended: what changed while it ran is read on a thread again, from what it found,
    /// before the snapshot is taken.
    void lookAheadDidEnd();
    bool looksAgainInBackground() const;
    /// Reads the working directory again on a thread; the snapshot was let go already.
    void lookAgainInBackground();
    /// Lets go of the snapshot, keeping the last look for the next one to read again only what changed.
    void forgetSnapshot();

    GCLiveRepositoryDelegate* m_delegate = nullptr;
    std::unique_ptr<GCChangeWatcher> m_watcher;
    std::unique_ptr<GCUpdateTimer> m_timer;
    std::shared_ptr<MainThreadScheduler> m_scheduler;
    std::shared_ptr<GCHistoryCommit::ParentCache> m_parentCache;
    GCHistory m_history;
    std::optional<GCWorkingDirectoryScan> m_scan;
    std::optional<GCWorkingDirectoryScan> m_previousScan;  // stat data kept across a change
    std::uint64_t m_ignoreRulesGeneration = 0;             // counts changes to the internal ignore rules
    QString m_verifiedFilesPath;
    std::shared_ptr<const GCVerifiedFiles> m_verifiedFiles;  // as last read or written
    bool m_verifiedFilesRead = false;
    // What the look's thread and the repository share; the thread keeps it alive after the repository is closed.
    struct LookAheadRun {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<LookAhead> result;
        std::atomic<bool> cancelled {false};
    };
    std::shared_ptr<LookAheadRun> m_lookAhead;
    // The looks' own handles on the repository, opened once; the thread of a look keeps them after the repository is
    // closed.
    std::shared_ptr<GCRepositoryHandles> m_lookHandles;
    std::uint64_t m_lookAheadIgnoreRulesGeneration = 0;
    bool m_lookAheadOutdated = false;  // something changed after it began
    int m_lookAheadRounds = 0;          // looks made again, one after another, as changes went on
    std::size_t m_backgroundLookEntryCount = 20'000;
    bool m_noticeAwaitsLook = false;  // the delegate hears of the last change when the look ends
    std::mutex m_stageReadWithLookMutex;  // the stage is read on other threads too
    std::optional<StageRead> m_stageReadWithLook;
    // The first look's read of the stage, which it makes before anything else; shared with its thread.
    struct StageReadAtOpening {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::optional<StageRead> stage;
        // The look's thread waits for this before it reads anything.
        bool held = false;
        std::condition_variable released;
    };
    std::shared_ptr<StageReadAtOpening> m_stageAtOpening;  // until taken; guarded by m_stageReadWithLookMutex
    std::shared_ptr<StageReadAtOpening> m_heldOpening;     // until let go, taken or not; guarded likewise
    // Lets what ends on a later turn (a look, a part of the folders to watch) reach the repository only while it
    // exists.
    std::shared_ptr<GCLiveRepository*> m_lookAheadTarget = std::make_shared<GCLiveRepository*>(this);
    std::size_t m_lastLookHashedFileCount = 0;
    std::size_t m_lastLookFilteredFileCount = 0;
    std::size_t m_lastLookIgnoreQuestionCount = 0;
    std::size_t m_lastLookReadAheadFileCount = 0;
    std::optional<GCIndex> m_workingDirectoryContent;
    std::uint64_t m_workingDirectoryContentGeneration = 0;
    std::optional<QStringList> m_existingIgnoredPaths;
    std::shared_ptr<const BaseError> m_updateError;
    QStringList m_watchedFolders;
    QStringList m_foldersToWatch;  // left for later turns
    /// The folders and submodule folders the watched ones were last taken from.
    std::optional<std::pair<QStringList, QStringList>> m_lookedFolders;
    bool m_watchPartScheduled = false;
    QSet<QString> m_watchedSubmoduleFolders;
    int m_historySuspensions = 0;
    bool m_historyChanged = false;
    bool m_workingDirectoryChanged = false;
    bool m_noticePending = false;
    std::uint64_t m_toldChangeCount = 0;
    /// The stat data of the files in the Git directory itself that shape a look (the index, the configuration),
    /// as at the last notice of a change there: a fetch writes beside them without changing what a look finds.
    std::vector<GCFileStamp> m_lookShapingFileStamps;
    bool lookShapingFilesChanged();
    void registerReferenceUndo(const std::vector<GCSnapshot::Change>& changes, const QString& actionName);

    std::weak_ptr<UndoManager> m_undoManager;
    bool m_automaticSnapshotsEnabled = false;
    QString m_undoActionName;
    std::optional<GCSnapshot> m_savedSnapshot;
    QString m_savedSnapshotReason;
    // Keeps the undo handlers from reaching a repository that is gone.
    std::shared_ptr<GCLiveRepository*> m_undoTarget = std::make_shared<GCLiveRepository*>(this);
};
