#pragma once

#include "gitkit/BaseError.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCLiveRepository.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCPatchIdentities.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRepositoryDelegate.h"
#include "gitkit/GCTag.h"
#include "gitkit/GCTagTarget.h"
#include "history/Understanding.h"
#include "history/VirtualHistory.h"
#include "model/AnyCommit.h"
#include "model/DoughChanges.h"
#include "model/ErrorWithDetails.h"
#include "model/HeadRef.h"
#include "model/PhysicalCommit.h"
#include "model/QuilvoError.h"
#include "model/RemoteBranch.h"
#include "repository/AsyncTaskQueue.h"
#include "repository/BranchTipAssignments.h"
#include "repository/RemoteCredentialsProvider.h"
#include "repository/RepositoryDocumentHost.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "runtime/UndoManager.h"
#include "runtime/WeakKeyDictionary.h"

#include <QHash>
#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <unordered_map>
#include <variant>
#include <vector>

/// The model of one repository folder, held by its document: the live repository, HEAD's commits with lineage
/// identifiers that last as long as the model, the paused rewrite, where the user's own changes are, and caches of
/// tags and of how far HEAD's branch is from its upstream. Main thread only.
class VirtualizedRepository final : public GCLiveRepositoryDelegate,
                                    public GCRepositoryDelegate,
                                    public std::enable_shared_from_this<VirtualizedRepository> {
public:
    /// Posted by reloadGitData(notify: true) once every cache is current; the object is the model.
    static inline const QString gitDataDidChangeNotification = QStringLiteral("virtualizedRepositoryGitDataDidChange");
    /// Posted each time more of HEAD's chain, read in parts after the first load, is in `history`; the object is
    /// the model.
    static inline const QString headChainDidGrowNotification = QStringLiteral("virtualizedRepositoryHeadChainDidGrow");
    /// Posted when the tags, which the first load reads on a worker thread so that the main thread never waits for
    /// them, are in the tag caches; the object is the model.
    static inline const QString tagsDidLoadNotification = QStringLiteral("virtualizedRepositoryTagsDidLoad");
    /// Posted for every realisation outcome of a rewrite (not for background rewrites).
    static inline const QString willWriteHistoryNotification = QStringLiteral("virtualizedRepositoryWillWriteHistory");
    /// The key of willWriteHistoryNotification's user information that holds the history being written.
    static inline const QString historyUserInfoKey = QStringLiteral("history");
    /// The history in willWriteHistoryNotification's user information, or nothing when it holds none.
    static std::optional<VirtualHistory> historyInUserInfo(const QVariantMap& userInfo);

    /// The messages of the commits that rewrites make for their own use.
    static inline const QString emptyParentForEditingMessage = QStringLiteral("[Quilvo] Empty parent for editing");
    static inline const QString emptyParentForResolvingConflictsMessage =
        QStringLiteral("[Quilvo] Empty parent for resolving conflicts");
    static inline const QString resolvedConflictCaptureMessage =
        QStringLiteral("[Quilvo] Captured resolved conflicting commit");

    /// Thrown by rewriteBackgroundBranch when the edit cannot be made without stopping on a conflict or on a
    /// commit to edit; nothing has been written.
    class RealizationImpossibleError : public BaseError {
    public:
        QString domain() const override;
        int code() const override { return 1; }
        QVariantMap userInfo() const override { return {}; }
        std::shared_ptr<const BaseError> clone() const override;
        QString debugDescription() const override;
    };

    /// The rewrite that is paused for editing or on a conflict.
    struct PendingRewrite {
        /// The branch HEAD was on (or the detached commit) when the rewrite began.
        HeadRef subject;
        /// The history whose realisation paused.
        VirtualHistory history;
    };

    /// Where the user's own uncommitted changes are.
    struct DoughState {
        /// They were put back after a rewrite: `changesAsRestored` were written, `originalChanges` were the user's.
        struct RestoredPhysical {
            /// Absent while a plan leaves it to the write to fill in what it wrote.
            std::optional<DoughChanges> changesAsRestored;
            DoughChanges originalChanges;
        };
        /// They are held aside while the working directory and stage hold an overlay.
        struct Saved {
            DoughChanges changes;
        };
        /// They are what the working directory and stage hold.
        struct Physical { };

        std::variant<RestoredPhysical, Saved, Physical> value = Physical{};

        static DoughState physical() { return {}; }
        bool isPhysical() const { return std::holds_alternative<Physical>(value); }
        /// Whether the restored changes are still to be filled in from what the write wrote.
        bool awaitsRestoredChanges() const;
        /// The state with the restored changes filled in, when they are awaited.
        DoughState fillingRestoredChanges(const DoughChanges& written) const;
    };

    /// What a write installs in the working directory and stage.
    struct PhysicalDoughContent {
        /// The user's own changes, moved onto the commit HEAD will resolve to.
        struct Primary { };
        /// Other content shown instead of the user's changes, which are set aside. With
        /// `preservesChangesFromSimilarOverlay`, what the user did on top of an equal overlay stays.
        struct Overlay {
            DoughChanges changes;
            bool preservesChangesFromSimilarOverlay = false;
        };
        std::variant<Primary, Overlay> value;
    };

    /// What a write does to the working directory and stage: nothing (`KeepConstant`), or installs content.
    struct PhysicalDoughMutation {
        struct KeepConstant { };
        struct SetContent {
            PhysicalDoughContent content;
        };
        std::variant<KeepConstant, SetContent> value;

        static PhysicalDoughMutation keepConstant() { return {KeepConstant {}}; }
        static PhysicalDoughMutation primary() { return {SetContent {{PhysicalDoughContent::Primary {}}}}; }
        static PhysicalDoughMutation overlay(DoughChanges changes, bool preservesChangesFromSimilarOverlay)
        {
            return {SetContent {{PhysicalDoughContent::Overlay {std::move(changes), preservesChangesFromSimilarOverlay}}}};
        }
    };

    /// What the working directory, the stage and the user's changes become with one write.
    struct PhysicalDoughPlan {
        /// What the working directory and stage hold after the write.
        DoughChanges physicalChanges;
        DoughState primaryDoughState;
        std::optional<DoughChanges> overlayInitialChanges;
        /// The working directory and stage are not written.
        bool keepsPhysicalDough = false;
    };

    /// The state before a write, kept on disk until the write is done, so that a crash or a failure half way can be
    /// undone. Versions other than the current one are refused.
    struct RecoveryInfo {
        static constexpr int currentVersion = 2;
        enum class CodingKey {
            infoVersion, head, headTip, workingDirectoryChanges, stageChanges, ignoredPaths, branchTips, headAfter
        };

        /// A branch the write moves: its tip before the write and the tip the write gives it (SHA-1s; absent when
        /// the branch does not exist then).
        struct BranchTip {
            QString name;
            std::optional<QString> before;
            std::optional<QString> after;
            friend bool operator==(const BranchTip&, const BranchTip&) = default;
        };
        /// Where the write leaves HEAD, as written: a branch by its name, or the SHA-1 of the commit it detaches
        /// HEAD at. Nothing is looked up, so that a commit the write never reached can be gone.
        struct HeadAfter {
            bool detached = false;
            QString value;
            friend bool operator==(const HeadAfter&, const HeadAfter&) = default;
        };

        int infoVersion = currentVersion;
        HeadRef head;
        std::optional<GCCommit> headTip;
        GCCommit workingDirectoryChanges;
        GCCommit stageChanges;
        QStringList ignoredPaths;
        /// The branches the write moves. Absent in journals of earlier versions of the program, whose restore puts
        /// HEAD's branch back wherever it is.
        std::optional<std::vector<BranchTip>> branchTips;
        /// Where the write leaves HEAD. Absent in journals of earlier versions of the program, whose restore checks
        /// `head` out again wherever HEAD is.
        std::optional<HeadAfter> headAfter;

        static QString stringValue(CodingKey key);
        /// The key with that name, or nothing for any other text.
        static std::optional<CodingKey> codingKey(const QString& stringValue);

        QJsonObject toJSON() const;
        /// Decodes key by key; a version other than the current one stops at once with QuilvoError::notImplemented.
        static RecoveryInfo fromJSON(const QJsonValue& json, const JSONDecoder& decoder);
    };

    /// What one undoable write captured so that its reverse write can run later: registered with the undo manager
    /// before the write changes anything.
    struct WriteUndo {
        /// Puts the working directory and stage back.
        PhysicalDoughMutation reverseMutation;
        /// What HEAD pointed at after the write.
        HeadRef target;
        /// The user's changes were not set aside when the write began.
        bool primaryDoughWasPhysical = false;
        /// Where HEAD goes back to; absent leaves it to the undo to decide when it runs.
        std::optional<HeadRef> undoHead;
        /// Every assigned branch going back to the tip it had before the write (absent: it did not exist), from
        /// the tip the write set, so that the undo can tell whether someone moved it since.
        BranchTipAssignments reverseAssignments;
        std::optional<PendingRewrite> pendingRewrite;
        std::optional<DoughChanges> overlayInitialChanges;
        QString actionName;
        std::weak_ptr<UndoManager> undoManager;
    };

    /// The folder in the Git directory that holds the program's own files.
    static inline const QString applicationIdentifier = QStringLiteral("thulen.vesko.Quilvo");

    struct BehindAheadCounts {
        int behindCount = 0;
        int aheadCount = 0;
        friend bool operator==(const BehindAheadCounts&, const BehindAheadCounts&) = default;
    };

    /// What the model needs besides its document: the centre it posts on, the timers of the main thread, and the
    /// live repository's change watcher and timer (the real ones when left empty).
    struct Services {
        std::shared_ptr<NotificationCenter> notificationCenter;
        std::shared_ptr<MainThreadScheduler> scheduler;
        GCLiveRepository::Environment liveRepositoryEnvironment;
        /// Answers the credential requests of remote operations; without one every request is refused.
        std::shared_ptr<RemoteCredentialsProvider> credentialsProvider;
        /// How many commits of HEAD's chain a load without a cached chain reads before it returns (a first screen
        /// of rows and more); the rest follows in parts on later turns of the main thread.
        std::size_t firstHeadChainReadLength = 150;
        /// Whether the working directory is first read on a thread of its own while the rest opens (see
        /// `GCLiveRepository::startLookingAhead`).
        bool readsWorkingDirectoryAhead = false;
        /// Whether the reads that opening leaves to other threads (that first look, the tags) wait for
        /// `releaseOpeningReads`: the window that shows the model comes up before they compete with it.
        bool holdsOpeningReads = false;
    };

    /// What the last reloads did, for tests and measurements.
    struct ReloadStatistics {
        /// Commits of HEAD's chain read from the repository (the rest came from the cached chain).
        qint64 chainCommitsRead = 0;
        /// Tags whose commit was looked up.
        qint64 tagsLookedUp = 0;
        /// Merge commits whose secondary ancestors were computed.
        qint64 secondaryAncestorsComputed = 0;
    };

    /// Opens the repository at the folder, or creates it there when `createNew` (only with the user's consent),
    /// then reads its Git data without posting; the tags follow from a worker thread (tagsDidLoadNotification).
    /// GitKit's error is thrown unchanged; a folder that is not a repository gives `GCNotARepositoryError`. A damaged
    /// tag is left out and reported to the document.
    static std::shared_ptr<VirtualizedRepository> make(const QUrl& url, std::weak_ptr<RepositoryDocumentHost> document,
                                                       bool createNew, Services services);
    ~VirtualizedRepository() override;
    /// Lets the reads held at opening begin (see `Services::holdsOpeningReads`); later calls do nothing.
    void releaseOpeningReads();
    bool holdsOpeningReads() const { return m_openingReadsHeld; }
    VirtualizedRepository(const VirtualizedRepository&) = delete;
    VirtualizedRepository& operator=(const VirtualizedRepository&) = delete;

    // State -----------------------------------------------------------------------------------------------------

    GCLiveRepository& liveRepository() const { return *m_liveRepository; }
    /// What reading found damaged and left out since last asked (a tag to a missing object, say), one sentence
    /// each; emptied by the call.
    QStringList takeDamageFound() { return std::exchange(m_damageFound, {}); }
    /// The document while it exists.
    std::shared_ptr<RepositoryDocumentHost> document() const { return m_document.lock(); }
    const std::shared_ptr<NotificationCenter>& notificationCenter() const { return m_services.notificationCenter; }
    const std::shared_ptr<MainThreadScheduler>& scheduler() const { return m_services.scheduler; }

    bool isKey() const { return m_isKey; }
    const std::optional<QString>& currentActionName() const { return m_currentActionName; }
    const std::optional<PendingRewrite>& pendingRewrite() const { return m_pendingRewrite; }
    const DoughState& primaryDoughState() const { return m_primaryDoughState; }
    const std::optional<DoughChanges>& overlayInitialChanges() const { return m_overlayInitialChanges; }

    /// HEAD's first-parent chain, tip first, as of the last reload: as far as it has been read while it is not
    /// complete.
    const CommitChain& cachedPhysicalHeadCommits() const { return m_headHistory.initialCommitList(); }
    /// Whether the cached chain reaches down to HEAD's root commit. After a load without a cached chain it holds a
    /// first part of the chain, and the rest is read in parts on later turns of the main thread.
    bool isHeadChainComplete() const { return !m_headChainContinuation && m_headChainReadAhead.empty(); }
    /// Reads the rest of HEAD's chain at once, so that what follows sees all of it, as if it had been read whole;
    /// posts headChainDidGrowNotification when the chain grew. GitKit's error is thrown; the chain stays as read.
    void finishReadingHeadChain();
    /// The commits that merge commits of the chain brought in, under the merge's lineage identifier, for the merges
    /// asked about so far (`secondaryAncestorsOfMerge`).
    const QHash<QUuid, std::vector<PhysicalCommit>>& cachedPhysicalSecondaryHeadAncestorsByMergeCommitLineage() const
    {
        return m_secondaryAncestorsByMergeLineage;
    }
    /// The commits that the merge of HEAD's chain with that lineage identifier brought in, computed on first request
    /// and kept while the merge stays on the chain; empty for a commit that is no merge of the chain.
    std::vector<PhysicalCommit> secondaryAncestorsOfMerge(const QUuid& mergeLineageID);
    const QSet<GCTag>& cachedTags() const { return m_cachedTags; }
    /// Whether the tag caches hold the repository's tags, which the first load leaves to a worker thread.
    bool areTagsLoaded() const { return m_tagsLoaded; }
    /// The tags of each commit, by the tagged commit's SHA-1; an entry stays (maybe empty) once made.
    const QHash<QString, QSet<GCTag>>& cachedTagsBySHA1() const { return m_cachedTagsBySHA1; }
    const BehindAheadCounts& cachedHeadBehindAheadCounts() const { return m_cachedHeadBehindAheadCounts; }
    const ReloadStatistics& reloadStatistics() const { return m_reloadStatistics; }

    // Derived values --------------------------------------------------------------------------------------------

    /// The paused history, or HEAD's branch unedited; equal between reloads, so realising it again costs nothing.
    VirtualHistory history() const;
    /// The user's own uncommitted changes, wherever they are now.
    DoughChanges doughChanges() const;
    /// The conflict that stops the current history, if any.
    std::optional<VirtualHistory::Conflict> currentConflict() const;

    // Look-ups --------------------------------------------------------------------------------------------------

    /// The commit with the identifier in the current history; one below what has been read of HEAD's chain is
    /// read first.
    std::optional<AnyCommit> commitWithLineageID(const QUuid& lineageID) const;
    std::optional<PhysicalCommit> secondaryAncestorWithLineageID(const QUuid& lineageID) const;
    /// While the rewrite is stopped by a conflict: the commit already made for the lineage below the conflict (the
    /// commit a resolution made, for one); none otherwise.
    std::optional<PhysicalCommit> realizedCommitWithLineageID(const QUuid& lineageID) const;
    QSet<GCTag> tagsForCommit(const AnyCommit& commit) const;

    // Lineage registry ------------------------------------------------------------------------------------------

    /// The identifier of the commit with that SHA-1, made on first request and kept for the model's life.
    QUuid lineageIDForSHA1(const QString& sha1);
    /// Gives each SHA-1 the identifier at the same place; lists of different lengths register nothing and throw.
    void registerLineageIDs(const std::vector<QUuid>& lineageIDs, const std::vector<QString>& sha1s);
    /// The commits with their registered identifiers and their merge parents.
    std::vector<PhysicalCommit> physicalCommits(const std::vector<GCCommit>& commits);

    /// Reads HEAD's chain, its merges' secondary ancestors, the tags and the behind/ahead counts again, then
    /// posts gitDataDidChangeNotification when `notify`. A failed step throws and posts nothing.
    void reloadGitData(bool notify);

    // HEAD, index and Git identity ------------------------------------------------------------------------------

    /// HEAD's commit followed by its first-parent ancestors; empty when HEAD is unborn.
    std::vector<GCCommit> headCommitChain() const;
    /// HEAD's commit, or nothing when HEAD is unborn.
    std::optional<GCCommit> headCommit() const;
    /// The lists of merged-in commits computed so far whose merge is still on the cached chain: the rest are
    /// computed when asked for.
    QHash<QUuid, std::vector<PhysicalCommit>> readPhysicalHeadCommits();
    /// An in-memory copy of the stage, unchanged by later changes to the stage. While the index file stays as it
    /// was, reads give the same copy: no caller changes it.
    GCIndex readIndex() const;
    /// Makes the index the stage; telling the live repository is the caller's job.
    void writeIndex(const GCIndex& index) const;
    /// Replaces the index's entry at each conflicted path of the stage by the working-directory file. `stage` is
    /// the stage as it is on disk; it is read when not given.
    void addConflictedFilesFromWorkingDirectory(const GCIndex& index, const std::optional<GCIndex>& stage = std::nullopt) const;
    /// How far the branch is behind and ahead of its upstream remote branch; (0, 0) without one.
    BehindAheadCounts headBehindAheadCounts(const GCLocalBranch& branch) const;
    /// Returns when "user.name" and "user.email" are set. Otherwise asks for what is missing first, and returns once
    /// both are set, so that the write that needs them goes on; when they are still missing (the user cancelled,
    /// or there is no document to ask on), throws the silenced error.
    void checkGitIdentity();
    /// Asks for the missing values and writes them to this repository's own configuration; failures are shown.
    void promptForGitIdentity(bool namePresent, bool emailPresent);

    // Write inputs and the dough plan ---------------------------------------------------------------------------

    /// The commit HEAD resolves to once `assignments` are applied and HEAD points at `target`.
    std::optional<GCCommit> targetTipCommit(const HeadRef& target, const BranchTipAssignments& assignments) const;
    /// Where the working directory, the stage and the user's changes go when HEAD moves to `targetTip` with
    /// `mutation`. Reads only; every failure is thrown. `currentDough`, when given, is what `doughChanges()` gives now.
    PhysicalDoughPlan planPhysicalDough(const PhysicalDoughMutation& mutation, const std::optional<GCCommit>& targetTip,
                                        const DoughChanges* currentDough = nullptr);
    /// Waits for "index.lock" (2 s), then has the live repository write the working directory and the stage,
    /// touching only the paths that differ from its snapshot.
    /// Files that Git does not track are overwritten or deleted only at `capturedPaths`, whose content the caller
    /// has kept (in the journal's capture commits, say).
    void writeWorkingDirectoryAndStage(const GCIndex& workingDirectory, const GCIndex& stage,
                                       const QSet<QByteArray>& capturedPaths = {});
    /// Takes the plan's state of the user's changes and overlay, filling in awaited restored changes with what was
    /// written (`written`: the working directory and stage as the write left them).
    void adoptPhysicalDoughPlan(const PhysicalDoughPlan& plan, const DoughChanges& written);
    /// The working directory and stage as they are now, on HEAD's commit.
    DoughChanges readPhysicalChanges() const;
    /// Takes the paused rewrite and the place of the user's changes as a paused rewrite leaves them, writing
    /// nothing, so that what the panes show while a rewrite is paused can be had without realising one.
    void adoptPendingRewrite(std::optional<PendingRewrite> pendingRewrite, DoughState primaryDoughState);

    // Commits and branches ------------------------------------------------------------------------------------

    /// Where HEAD and the branches go for a rewrite whose branch ends at `tip`: the rewritten branch (the paused
    /// rewrite's, else HEAD's) moved there from `expectedTip`, the tip the rewrite was computed from, or a detached
    /// HEAD at it.
    std::pair<HeadRef, BranchTipAssignments> rewriteTargetForTip(const GCCommit& tip,
                                                                 const std::optional<GCCommit>& expectedTip) const;
    /// Checks out the branch or commit, taking the user's changes along; refused while a rewrite is paused, and
    /// not an undo step.
    void switchHead(const HeadRef& target);
    /// Replaces the content shown while the user's own changes are held aside (a paused rewrite's overlay).
    void setDoughChanges(const DoughChanges& changes);
    /// Commits the stage on top of HEAD's commit as of the last reload.
    void commitStage(const QString& message);
    /// Replaces HEAD's commit by one with the stage's content and the message, keeping its lineage identifier.
    void amendHeadWithStage(const QString& message);
    /// Moves the branch back past its `count` newest commits, whose changes stay uncommitted.
    void uncommit(int count);
    /// Creates the branch at `tip` (or moves it there when it exists) and checks it out with the user's changes.
    /// Only `switchTo` is supported.
    void createBranch(const LocalBranch& branch, const GCCommit& tip, bool switchTo);
    /// Deletes the current branch and checks out the fallback branch with the user's changes.
    void deleteBranch(const LocalBranch& branch);

    /// Where the oldest run of the shown history that is still the branch's own commits, unchanged, meets a
    /// long-lived branch; none while a long-lived branch is shown.
    std::optional<Understanding::CentralBranchJunction> fastForwardableTailJunction() const;
    /// The oldest run of a history of the shown branch that exists as it is, newest first, in two parts: the
    /// projected insertions at the run's top (commits of the repository, and unchanged copies that sit right on the
    /// commit below), then the commits below the replaced range.
    struct FastForwardableTail {
        std::vector<GCCommit> insertedCommits;
        CommitChain nonReplacedCommits;
    };
    /// The tail of `history` whose junction `fastForwardableTailJunction` finds (for the current history); none
    /// while a long-lived branch is shown.
    std::optional<FastForwardableTail> fastForwardableTail(const VirtualHistory& history) const;

    // User actions and undo of changes made outside the program ------------------------------------------------

    /// Runs a user action as one undo step named `actionName`: checks the Git identity first (a missing one
    /// schedules the prompt and throws the silenced error, running nothing), and when nobody was working with the
    /// repository yet, first turns what other programs changed since into an undo step of its own. Rethrows the
    /// action's error.
    void performUserAction(const QString& actionName, const std::function<void()>& action);
    /// Turns the reference and stage changes made since the last snapshots into undo steps ("External Changes", or
    /// "External Stage Changes" when only the stage changed). Returns whether it registered anything. Never throws.
    bool registerExternalChangesUndo();
    /// Takes the reference snapshot (when stale) and the stage snapshot again, and turns automatic snapshots on.
    void refreshExternalChangesUndoSnapshot();
    /// Has the live repository take and keep a reference snapshot; one that cannot be taken is kept as none.
    void takeRefExternalChangesUndoSnapshot();
    /// Whether the stage now has exactly the files and conflicts of the snapshot; false when it cannot be read.
    bool stageMatchesExternalChangesSnapshot(const GCIndex& snapshot) const;
    /// The undo of "External Stage Changes": writes the snapshot back as the stage, registering the redo.
    /// Failures are shown, never thrown.
    void revertStageToExternalChangesSnapshot(const GCIndex& snapshot);
    /// Undo handler that writes a saved stage back and registers the opposite step; failures are shown, never
    /// thrown.
    void revertStageForUndo(const GCIndex& stage);
    /// Registers revertStageForUndo with `stage` on the document's undo manager; nothing without one.
    void registerRevertStageForUndo(const GCIndex& stage);
    /// Set by the document while its window is main, and by the outermost user action while it runs.
    void setIsKey(bool isKey) { m_isKey = isKey; }
    /// The number of user actions running, the nested ones included.
    qint64 isExpectingUndoRegistration() const { return m_isExpectingUndoRegistration; }
    /// Whether the stage is still being read beside the first look as the window opens: what only shows it (a
    /// conflict mark) leaves it for the change notice that ends the look; `readIndex` would wait for it.
    bool isReadingStageAtOpening() const;
    const std::optional<GCIndex>& stageExternalChangesUndoSnapshot()
    {
        settleStageExternalChangesUndoSnapshot();
        return m_stageExternalChangesUndoSnapshot;
    }
    bool repoChangedSinceStageExternalChangesUndoSnapshot() const
    {
        return m_repoChangedSinceStageExternalChangesUndoSnapshot;
    }

    // Missing-commit lists --------------------------------------------------------------------------------------

    /// The edits that bring the tip's first-parent chain into the current history: its commits above the shared
    /// part, inserted in their own order on the newest shared commit, then replacements for shared commits whose
    /// metadata differs, then removals of the history's commits above the shared part that the tip already reaches
    /// through any parent (a tip that merged them all leaves the history equal to its own chain) or whose change
    /// one of the tip's commits since the two parted already makes (as `git rebase` skips a commit applied before).
    /// Nothing without a tip. GitKit failures are thrown.
    std::vector<VirtualHistory::Operation> missingCommitsFromHistory(const std::optional<GCCommit>& tip);
    /// The same for what the branch lacks of `otherTip`'s chain.
    std::vector<VirtualHistory::Operation> missingCommitsBetween(const GCBranch& branch,
                                                                 const std::optional<GCCommit>& otherTip);
    /// The edits that bring the other commits into the history commits, both newest first, aligned at their
    /// oldest ends; the other list's newest commit is the tip whose reach and changes decide the removals. Never
    /// throws: a parent that cannot be read ends the shared part, and a reach or a change that cannot be read removes
    /// nothing.
    std::vector<VirtualHistory::Operation> missingCommits(const std::vector<AnyCommit>& historyCommits,
                                                          const std::vector<PhysicalCommit>& otherCommits) const;

    // Recovery journal ------------------------------------------------------------------------------------------

    QUrl recoveryInfoURL() const;
    /// The journal of the state now: HEAD, its commit, the user's changes captured as commits, the ignored paths.
    RecoveryInfo captureRecoveryInfo() const;
    /// The journal of the state now, with `dough` as the user's changes.
    RecoveryInfo captureRecoveryInfo(const DoughChanges& dough) const;
    /// The journal of a write that moves the assigned branches and HEAD to `target`, with `dough` as the user's
    /// changes.
    RecoveryInfo captureRecoveryInfo(const DoughChanges& dough, const BranchTipAssignments& assignments,
                                     const HeadRef& target) const;
    /// The journal on disk, or nothing when there is none. An unreadable, malformed or other-version journal throws.
    std::optional<RecoveryInfo> readRecoveryInfo() const;
    /// Replaces the journal in one step, keeping its capture commits reachable while it exists.
    void writeRecoveryInfo(const RecoveryInfo& info) const;
    /// Lets the journal's capture commits go, then deletes the journal (or moves it to the trash); nothing when
    /// there is none.
    void removeRecoveryInfo(bool moveToTrash) const;
    /// Deletes the capture references that no worktree's journal names, and the locks left on them: a program
    /// killed while writing or removing a journal leaves them.
    void releaseCaptureReferencesNoJournalNames() const;
    /// The lock files of the Git directory while a journal exists, by their paths in the common Git directory.
    struct LockFiles {
        /// Not older than the journal: left by the write that did not finish.
        QStringList leftByInterruptedWrite;
        /// Older than the journal: another program's, never removed.
        QStringList heldByOthers;
        friend bool operator==(const LockFiles&, const LockFiles&) = default;
    };
    /// The lock files of the Git directory (its own, and those of references and reflogs, which a linked worktree
    /// keeps in the common Git directory), sorted by the journal's age; none when there is no journal.
    LockFiles lockFilesBesideJournal() const;
    /// What another program did after the write that a journal covers and restoring keeps. Each moved branch and
    /// HEAD is neither where it was before the write nor where the write put it.
    struct OutsideChanges {
        /// Branches moved since: left where they are.
        QStringList movedBranches;
        /// Branches deleted since: created again at their tips from before the write (`before`).
        std::vector<RecoveryInfo::BranchTip> deletedBranches;
        /// The commit HEAD is detached at now, when another program moved it there: it stays checked out.
        std::optional<GCCommit> movedDetachedHead;
        /// The branch HEAD is on now, when another program checked it out: it stays checked out as it is, with its
        /// working directory and stage.
        std::optional<QString> checkedOutBranch;
        /// Whether the saved changes would overwrite work of that branch's working directory or stage, and so are
        /// kept whole in a stash entry instead of being written.
        bool keepsSavedChangesInStash = false;
        /// The commit of that stash entry, once restoring made it.
        std::optional<GCCommit> savedChangesStash;
        bool isEmpty() const
        {
            return movedBranches.isEmpty() && deletedBranches.empty() && !movedDetachedHead && !checkedOutBranch;
        }
        friend bool operator==(const OutsideChanges&, const OutsideChanges&) = default;
    };
    /// What restoring the journal keeps of another program's work; nothing for a journal of an earlier version.
    OutsideChanges changesOutside(const RecoveryInfo& info) const;
    /// Puts HEAD, its branch, the working directory and the stage back as the journal has them, then deletes it.
    /// Lock files the interrupted write left are removed first. A branch another program moved since stays where
    /// it is, and so does HEAD detached elsewhere by it; when HEAD's own commit is kept so, the user's saved changes
    /// are carried onto it. A branch deleted since is created again. HEAD on another branch that another program
    /// checked out stays there with its working directory and stage; the saved changes go in only where they
    /// overwrite nothing, else whole into a stash entry. The answer says what was kept.
    OutsideChanges restoreSavedChanges(const RecoveryInfo& info);
    /// Lets the saved changes go: removes the lock files the interrupted write left, then moves the journal to the
    /// trash.
    void discardSavedChanges() const;

    // Write routine ---------------------------------------------------------------------------------------------

    /// The one routine that changes the repository: moves HEAD to `target`, sets the assigned branch tips (one
    /// reflog entry, "Quilvo: " and the action), writes the working directory and stage as `mutation` says and
    /// takes `pendingRewrite`. `overlayInitialChanges`, when present, replaces the planned overlay (only the undo
    /// passes one). With an undo manager the reverse write is registered first, as one step. A recovery journal
    /// covers the write while it runs; a failure once references may have changed carries a "Restore" button.
    void write(const HeadRef& target, const BranchTipAssignments& assignments,
               const std::optional<PendingRewrite>& pendingRewrite, const PhysicalDoughMutation& mutation,
               const std::optional<DoughChanges>& overlayInitialChanges, const QString& actionName,
               const std::shared_ptr<UndoManager>& undoManager);
    /// Where the undo of a write with these assignments and target sends HEAD; absent leaves it to the undo.
    std::optional<HeadRef> undoHeadRef(const BranchTipAssignments& assignments, const HeadRef& target) const;
    /// Runs the reverse write as a tracked undo or redo and shows its failure on the document. Throws nothing.
    void performUndoWrite(const WriteUndo& undo);
    /// The reverse write: switches HEAD back first when the write left the working directory alone and HEAD has
    /// moved since, then writes the captured state back, registering its own reverse. Refuses, writing nothing,
    /// when a branch it would reset was moved by someone else since.
    void undoWrite(const WriteUndo& undo);
    /// The error of a write that failed after it may have changed references: it tells the user that the rewrite
    /// must be aborted and offers "Restore", which reopens the document and restores it from the journal.
    ErrorWithDetails mustAbortRewriteError(const std::exception& error, const QString& details);
    /// Closes the document and opens its folder again on the next turn, asking the new document to restore the
    /// repository from the recovery journal. Does nothing once the document is gone.
    void reopenDocument();
    /// Whether the reference snapshot for undoing changes made outside the program still matches the repository;
    /// every write clears it.
    bool refExternalChangesUndoSnapshotIsUpToDate() const { return m_refExternalChangesUndoSnapshotIsUpToDate; }

    /// The error a write throws when a branch it sets moved since the tip it was computed from was read.
    static QuilvoError branchChangedOutsideError(const QString& branchName);
    /// The action text of a switch from one HEAD to another ("moving from main to topic"); its reflog entry is
    /// git's own "checkout: " form.
    static QString checkoutActionName(const HeadRef& from, const HeadRef& to);
    static inline const QString checkoutActionPrefix = QStringLiteral("moving from ");
    /// The error a write throws when it would move or delete a branch that another worktree has checked out.
    static QuilvoError branchCheckedOutElsewhereError(const QString& branchName, const QString& worktreePath);
    /// The error a write throws while the journal of a write that stopped half way is still on disk.
    static QuilvoError unfinishedWriteJournalError();
    /// Throws unfinishedWriteJournalError while the journal on disk is one of a write that stopped half way (the
    /// user's changes are not set aside by this model): no write may run until it is restored or discarded.
    void checkNoUnfinishedWriteJournal() const;


    // History edits and rewrites ---------------------------------------------------------------------------

    /// Applies the edits to the current history, all or none, and rewrites it.
    void applyOperations(const std::vector<VirtualHistory::Operation>& operations);
    /// Puts `newCommit` in the place of `oldCommit`, marked as edited by the user, and rewrites.
    void replaceCommit(const AnyCommit& oldCommit, const HashableAnyCommitWithChanges& newCommit);
    /// Keeps the resolution in the history, so that realisation reuses it, and rewrites.
    void addConflictResolution(VirtualHistory::ConflictResolution resolution);
    /// Realises the history and writes it: the new tip, or a pause on the commit to edit or on a conflict.
    void rewriteHistory(const VirtualHistory& history);
    /// Rewrites a branch that is not checked out; throws RealizationImpossibleError when the edit would pause.
    void rewriteBackgroundBranch(const std::vector<VirtualHistory::Operation>& operations, const GCLocalBranch& branch);
    /// Drops the paused rewrite: HEAD back on the rewrite's subject, the user's changes back in place.
    void abortRewrite();
    /// Continues a rewrite paused for editing with the stage as the edited commit's content.
    void applyEdits(const QString& message);
    /// Continues a rewrite paused on a conflict with the stage as the resolution.
    void continueAfterConflictResolution();

    /// What a rewrite works on: the paused rewrite's subject, else HEAD.
    HeadRef rewriteSubject() const;
    // Remote operations -----------------------------------------------------------------------------------------

    /// What the caller of a remote operation decides while it runs.
    struct RemoteOperationCallbacks {
        /// Asked during a push with the remote's current tip of each updated reference (full name to SHA-1); a
        /// text rejects the push and becomes its error's message. Called on the operation's worker thread.
        std::function<std::optional<QString>(const GCRepository& repository, const QHash<QString, QString>& updatedHeads)>
            shouldRejectPushNegotiationWithUpdatedHeads;
        /// Asked often, from the operation's worker thread, while the operation waits for the remote: yes ends it at
        /// once with the silenced error.
        std::function<bool()> isCancelled;
        /// How the operation stands beside the others of the same remote: the automatic fetch gives way to what the
        /// user starts and gives up on a silent server.
        GCRemoteOperationPolicy policy;
    };

    /// What one remote operation keeps while it runs, under its temporary repository.
    struct AsyncOperationState {
        /// Credential progress for one remote URL within the operation.
        struct RemoteState {
            bool hasAttemptedReadingCredentialsFromKeychain = false;
            std::optional<RemoteCredentials> lastUserProvidedCredentials;
            /// What the keyring answered with for the URL in this operation; asked again, the server refused it.
            std::optional<RemoteCredentials> storedCredentialsOffered;
        };

        bool allowUserInteraction = false;
        QHash<QUrl, RemoteState> remoteStateByURL;
        /// The caller's callbacks; they travel with the operation's own state, so that concurrent operations never
        /// see each other's.
        std::optional<RemoteOperationCallbacks> callbacks;
    };

    /// Remote work given the operation's temporary repository; it leaves the main thread for its blocking calls.
    using RemoteOperation = std::function<QCoro::Task<void>(GCRepository repository)>;

    /// Runs a remote operation on a temporary repository opened on the same Git directory, with this model as its
    /// delegate, so that the live repository keeps serving the window. Credentials the user typed are saved once
    /// the operation succeeded. A refused credential (libgit2's code -7) is thrown as the silenced error; every
    /// other error unchanged. Telling the live repository what changed is the caller's job. Call on the main thread.
    QCoro::Task<void> performRemoteOperation(std::optional<RemoteOperationCallbacks> callbacks, bool allowUserInteraction,
                                             RemoteOperation operation);
    /// Fetches every remote (tags into the fetched history, submodules too, pruning).
    static QCoro::Task<void> fetchFromAllRemotes(GCRepository repository);
    /// Fetches one remote (tags into the fetched history, pruning).
    static RemoteOperation fetchFromRemote(GCRemote remote);
    /// Points the remote's branch at the tip (deletes it without one); without `force` only a fast-forward.
    static RemoteOperation pushTipCommit(std::optional<GCCommit> tip, QString branchName, GCRemote remote, bool force);

    /// The state of the running operation whose temporary repository this is, or nothing. Any thread.
    std::optional<AsyncOperationState> asyncOperationState(const GCRepository& repository) const;
    /// Replaces what the operation of that temporary repository keeps for the URL; nothing without such an operation.
    void storeRemoteState(const GCRepository& repository, const QUrl& url, const AsyncOperationState::RemoteState& state);

    /// The queue that runs the writes to one remote branch one after another, made on first use and kept for the
    /// model's life. Main thread only.
    AsyncTaskQueue& remoteBranchAsyncWriteQueue(const RemoteBranch& branch);
    qsizetype remoteBranchAsyncWriteQueueCount() const { return qsizetype(m_remoteBranchAsyncWriteQueues.size()); }

    // GCRepositoryDelegate: called on the worker of a remote operation ----------------------------------------------

    std::optional<GCPlainTextCredentials> requiresPlainTextAuthentication(const GCRepository& repository,
        const QString& url, const std::optional<QString>& user) override;
    std::optional<GCSSHKeyCredentials> requiresSSHAuthentication(const GCRepository& repository, const QString& url,
        const std::optional<QString>& user) override;
    std::optional<QString> shouldRejectPushNegotiation(const GCRepository& repository,
        const QHash<QString, QString>& updatedHeads) override;
    bool shouldCancelRemoteOperation(const GCRepository& repository) override;
    GCRemoteOperationPolicy remoteOperationPolicy(const GCRepository& repository) override;

    // GCLiveRepositoryDelegate ----------------------------------------------------------------------------------

    void repositoryDidChange(GCLiveRepository& repository) override;
    void repositoryDidUpdateWorkingDirectoryCache(GCLiveRepository& repository, double seconds) override;
    void repositoryDidFailToRestoreReferences(GCLiveRepository& repository, const std::exception_ptr& error,
                                              bool redoing) override;
    void repositoryWillRestoreReferences(GCLiveRepository& repository) override;

private:
    VirtualizedRepository(std::unique_ptr<GCLiveRepository> liveRepository, std::weak_ptr<RepositoryDocumentHost> document,
                          Services services);

    /// Replaces the cached chain by HEAD's, reading only the commits above where it meets the cached one; without
    /// a meeting, at most `limit` commits, leaving the rest to the parts read later.
    void readPhysicalHeadChain(std::optional<std::size_t> limit);
    std::optional<AnyCommit> commitWithLineageIDAsRead(const QUuid& lineageID) const;
    /// Reads commits of HEAD's chain below those read so far while `proceed` answers yes.
    void readHeadChainBelow(const std::function<bool()>& proceed);
    /// Puts the commits read below the cached chain into it; answers whether there were any.
    bool appendHeadChainReadAhead();
    /// Reads one part of the rest of HEAD's chain, short enough to keep the main thread answering, and schedules
    /// the next; a failure is shown and ends the reading in parts.
    void readHeadChainPart();
    void scheduleHeadChainPart();
    void reloadTags();
    /// Reads the tags' commits on a worker thread; they arrive on a later turn, and reloads leave the tags to it until
    /// then.
    void startTagsRead();
    /// Takes what the worker read of the tags listed when it started, then reads what changed since.
    void takeTagsRead(std::vector<GCTagCommitRead> reads);
    /// Keeps a tag and the commit it leads to, none for a tree, a blob or a missing object; a missing one is kept
    /// to be reported.
    void cacheTag(const GCTag& tag, const GCTagCommitRead& read);
    BehindAheadCounts readHeadBehindAheadCounts() const;
    void presentErrorOnDocument(const std::exception_ptr& error, const QString& summary) const;
    /// Gives the commits of a realised chain, tip first, the identifiers realisation paired with them.
    void registerRealizedLineageIDs(const VirtualHistory& history, const GCCommit& tip,
                                    const std::vector<QUuid>& lineageIDs);
    /// Throws when a branch of the assignments is checked out in another worktree.
    void checkAssignmentsAgainstOtherWorktrees(const BranchTipAssignments& assignments) const;
    /// The untracked paths the working-directory write may replace: their content as it is now is kept by the
    /// journal's capture.
    QSet<QByteArray> capturedWorkingDirectoryPaths(const DoughChanges& captured) const;
    /// The error of a write that changed the repository completely but not the model's state; offers "Close".
    ErrorWithDetails internalStateError(const std::exception& error);

    // Declared first so that it goes last: the caches hold its objects.
    std::unique_ptr<GCLiveRepository> m_liveRepository;
    std::weak_ptr<RepositoryDocumentHost> m_document;
    Services m_services;
    /// The changes of the commits the missing-commit lists compared, so that a preview asked again reads no tree.
    mutable GCPatchIdentities m_patchIdentities;

    bool m_isKey = false;
    bool m_refExternalChangesUndoSnapshotIsUpToDate = false;
    std::optional<GCIndex> m_stageExternalChangesUndoSnapshot;
    bool m_repoChangedSinceStageExternalChangesUndoSnapshot = false;
    qint64 m_isExpectingUndoRegistration = 0;
    std::optional<QString> m_currentActionName;
    std::optional<PendingRewrite> m_pendingRewrite;
    DoughState m_primaryDoughState;
    std::optional<DoughChanges> m_overlayInitialChanges;

    QHash<QString, QUuid> m_registeredLineageIDs;
    // The unedited history over HEAD's chain; its initial list is the cached chain, shared by every copy.
    VirtualHistory m_headHistory;
    // Where each commit of the cached chain stands, counted upward from its oldest commit as first read, so that a
    // chain grown on top keeps every position; commits read below it later count down from there.
    QHash<GCCommit, qsizetype> m_headChainDepths;
    qsizetype m_headChainBottomDepth = 0;
    // Commits read below the cached chain and not yet put into it, tip first; then the first commit of the chain
    // not read yet, none once the chain's root has been read.
    std::vector<PhysicalCommit> m_headChainReadAhead;
    std::optional<GCCommit> m_headChainContinuation;
    bool m_isHeadChainPartScheduled = false;
    // Set when a commit's registered identifier changed, so the reused part of the chain takes it up.
    bool m_cachedChainIdentitiesStale = false;
    QHash<QUuid, std::vector<PhysicalCommit>> m_secondaryAncestorsByMergeLineage;
    /// The merge commit each list of m_secondaryAncestorsByMergeLineage was computed for.
    QHash<QUuid, GCCommit> m_secondaryAncestorsMergeCommits;
    QSet<GCTag> m_cachedTags;
    QHash<QString, QSet<GCTag>> m_cachedTagsBySHA1;
    // The tagged commit of each cached tag, so that a removed tag leaves its one set without a search.
    QHash<GCTag, QString> m_taggedSHA1ByTag;
    // Tags of trees and blobs, left out of the caches but not looked up again while they stay.
    QSet<GCTag> m_tagsWithoutCommit;
    QStringList m_damageFound;
    bool m_tagsLoaded = false;
    // The tags the worker is reading, in its order; none while it is not.
    std::optional<std::vector<GCTag>> m_tagsBeingRead;
    std::stop_source m_tagsReadStop;
    // The worker's read of the tags, while the opening's reads are held.
    std::function<void()> m_heldTagsRead;
    bool m_openingReadsHeld = false;
    BehindAheadCounts m_cachedHeadBehindAheadCounts;
    ReloadStatistics m_reloadStatistics;

    // The last stage read, with the stamp of the index file it was read from.
    struct StageRead {
        GCIndexFileStamp fileStamp;
        GCIndex stage;
        std::optional<std::chrono::steady_clock::time_point> unsettledUntil;  // read while the file was fresh
    };
    /// A stage read while its file was fresh is read again once a change is noticed.
    void forgetUnsettledStageRead() const;
    /// Makes the stage that the first look read at opening the last stage read, once; with `m_stageReadMutex` held.
    void takeStageReadAtOpening() const;
    /// Makes the undo snapshot of the stage the one read at opening, when it is to be that one.
    void settleStageExternalChangesUndoSnapshot();
    mutable std::mutex m_stageReadMutex;
    mutable std::optional<StageRead> m_lastStageRead;
    mutable bool m_stageReadAtOpeningPending = false;
    // The undo snapshot of the stage taken as the window opened is the read at opening, which it takes when needed.
    mutable bool m_stageSnapshotIsReadAtOpening = false;
    mutable std::optional<GCIndex> m_stageReadAtOpening;

    // Written on the main thread, read by the callbacks of remote operations on their workers.
    mutable std::mutex m_asyncOperationStatesMutex;
    WeakKeyDictionary<git_repository, AsyncOperationState> m_asyncOperationStateByAdHocGCRepository;
    std::unordered_map<RemoteBranch, std::unique_ptr<AsyncTaskQueue>> m_remoteBranchAsyncWriteQueues;
};

// The history being written travels in willWriteHistoryNotification's user information.
Q_DECLARE_METATYPE(VirtualHistory)
