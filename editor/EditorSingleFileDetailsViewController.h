#pragma once

#include "editor/EditorViewFile.h"
#include "editor/HugeFileHunkBuild.h"
#include "hunkview/IndexedHunk.h"
#include "model/FileDeltaHunk.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class EditorHunkView;
class FileButton;
class FreeSheetLayer;
class QCheckBox;
class QLabel;

class VirtualizedRepository;

/// The header row of one file: a sheet that the file's hunks or fallback continue below.
class EditorSingleFileDetailsHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit EditorSingleFileDetailsHeaderView(QWidget* parent = nullptr);
    FreeSheetLayer* freeSheetLayer() const { return m_freeSheetLayer; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FreeSheetLayer* m_freeSheetLayer = nullptr;
};

/// One changed file in the editor's file details. Its view is the file's header (stage checkbox, file button,
/// conflict mark and description, change label and badge); below it the file details show either the file's hunks,
/// one hunk view per row, or one fallback row for a file that is deleted, generated, binary, too large, unreadable
/// or without content changes. It decides which, keeps each unchanged hunk's identity and view across reloads, moves
/// the focus from hunk to hunk and on to the neighbouring file, and passes staging up with the file's URL. It reads
/// the repository only to make the file's diff.
class EditorSingleFileDetailsViewController : public QObject {
    Q_OBJECT
public:
    static constexpr qreal headerHeight = 39.0;
    /// More lines than this in a file's hunks are shown only when asked for.
    static constexpr int maximumDisplayedLineCount = 10'000;
    /// A file with a side larger than this is shown only when asked for, whatever its lines.
    static constexpr qint64 maximumDisplayedByteCount = 4 << 20;
    /// A file with a line longer than this, in UTF-16 units, is shown only when asked for: such a line is broken
    /// into rows bit by bit, and its row settles only after a while.
    static constexpr int maximumDisplayedLineLength = 10'000;
    /// The content of a file with a side larger than this is decided on a worker thread where it can be.
    static constexpr qint64 maximumByteCountDecidedAtOnce = 256 << 10;

    struct ViewContent {
        struct Hunk {
            /// The identity of the hunk's row and view; unrelated to commit lineage.
            QUuid lineageID;
            FileDeltaHunk hunk;
            /// The hunk indexed for its view and its text, where they were made with the hunk on the worker thread
            /// that built a huge file's hunks; none otherwise.
            std::shared_ptr<const IndexedHunk> indexedHunk;
            std::optional<QString> text;
        };
        struct TooLarge {
            /// The hunks' lines when they were built to learn it; none when the file's size or its lines counted up
            /// to the limit told it first.
            std::optional<int> lineCount;
            /// The user asked for the hunks, and they are being built elsewhere.
            bool building = false;
            friend bool operator==(const TooLarge&, const TooLarge&) = default;
        };
        struct Error {
            QString description;
            friend bool operator==(const Error&, const Error&) = default;
        };
        struct Empty {
            friend bool operator==(const Empty&, const Empty&) = default;
        };
        struct Noise {
            friend bool operator==(const Noise&, const Noise&) = default;
        };
        struct Binary {
            friend bool operator==(const Binary&, const Binary&) = default;
        };
        struct Deleted {
            friend bool operator==(const Deleted&, const Deleted&) = default;
        };
        using Fallback = std::variant<TooLarge, Error, Empty, Noise, Binary, Deleted>;

        std::variant<std::vector<Hunk>, Fallback> value;

        const std::vector<Hunk>* hunks() const { return std::get_if<std::vector<Hunk>>(&value); }
        const Fallback* fallback() const { return std::get_if<Fallback>(&value); }
    };

    explicit EditorSingleFileDetailsViewController(QObject* parent = nullptr);
    ~EditorSingleFileDetailsViewController() override;

    // What the owner sets ---------------------------------------------------------------------------------------

    std::shared_ptr<VirtualizedRepository> repository;

    const std::optional<EditorViewFile>& viewFile() const { return m_viewFile; }
    /// Another file drops the content; the header follows.
    void setViewFile(const std::optional<EditorViewFile>& file);
    bool editable() const { return m_editable; }
    void setEditable(bool editable);
    bool contextIsDough() const { return m_contextIsDough; }
    void setContextIsDough(bool contextIsDough);
    QMenu* fileActionMenu() const { return m_fileActionMenu; }
    void setFileActionMenu(QMenu* menu);
    /// Set by the fallback's button: the noise rules and the size limit no longer apply to this file.
    bool forceDisplayingHunks() const { return m_forceDisplayingHunks; }

    /// The owner's bookkeeping: where it keeps this child.
    struct OwnerMark {
        size_t index = 0;
    };
    OwnerMark ownerMark;

    /// What of a file outlives its controller, which an owner of many files makes only while the file is shown,
    /// decided or in use: the content decided and whether its hunks were asked for.
    struct KeptState {
        std::optional<ViewContent> content;
        bool forceDisplayingHunks = false;
    };
    /// Takes out what outlives the controller, which is then deleted.
    KeptState takeKeptState();
    /// Gives a new controller what its file's last one left; after its file and settings are set.
    void restoreKeptState(KeptState state);
    /// Whether the controller holds nothing beyond what `takeKeptState` takes: no decision or build under way, no
    /// keyboard focus, no selected lines, no open menu.
    bool canBeDropped() const;

    // The header -------------------------------------------------------------------------------------------------

    /// The header, made on first use; owned by this controller.
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void updateHeader();
    /// The stage checkbox's work: stages the file unless it is staged as a whole, which unstages it.
    void toggleFileStaged();
    /// The fallback's button: shows the hunks after all, and has the rows made again. A file too large to build
    /// its hunks at once has them built on a worker thread, and the rows made again when they are there.
    void forceHunkDisplay();

    QCheckBox* stageCheckbox() const { return m_stageCheckbox; }
    FileButton* fileButton() const { return m_fileButton; }
    QLabel* conflictImage() const { return m_conflictImage; }
    QLabel* conflictDescriptionLabel() const { return m_conflictDescriptionLabel; }
    QLabel* changeLabel() const { return m_changeLabel; }
    QLabel* changeBadgeImage() const { return m_changeBadgeImage; }

    /// The conflict description for a file's stage status; empty when the file is not conflicting.
    static QString conflictDescription(const EditorViewFile::StageStatus& status, bool contextIsDough);
    /// How the file changed as the header tells it: the kind in bold, then what it was; both empty for a file
    /// that is only modified.
    struct ChangeDescription {
        QString kind;
        QString connection;
        QString old;
        QString text() const { return kind + connection + old; }
    };
    static ChangeDescription changeDescription(const EditorViewFile& file);
    /// The message of a fallback and the title of its button (empty without one).
    static QString fallbackMessage(const ViewContent::Fallback& fallback, const EditorViewFile& file);
    static QString fallbackButtonTitle(const ViewContent::Fallback& fallback);
    /// The height of a fallback's row.
    static qreal fallbackHeight(const ViewContent::Fallback& fallback);

    // Content ----------------------------------------------------------------------------------------------------

    /// The content of the file, decided once per file state.
    const ViewContent& viewContent();
    bool hasDecidedContent() const { return m_cachedViewContent.has_value(); }
    /// The content if it is decided, without deciding it.
    const std::optional<ViewContent>& decidedContent() const { return m_cachedViewContent; }
    /// Decides the content now where that is quick, and otherwise has it decided on a worker thread and reported
    /// through `onDidDecideContent` when it is there; nothing when it is decided or being decided.
    void startDecidingContent();
    /// The content is being decided on a worker thread.
    bool isDecidingContent() const { return m_decidingContent; }
    ViewContent makeViewContent();
    int hunkCount();
    /// The hunk with that identity, or null.
    const FileDeltaHunk* hunkForLineageID(const QUuid& lineageID);
    /// The position of the hunk with that identity among the hunks, or none.
    std::optional<int> hunkIndexForLineageID(const QUuid& lineageID);
    /// A new fallback row showing the message, owned by the caller; null when the content is hunks.
    QWidget* fallbackView();

    // Hunk views -------------------------------------------------------------------------------------------------

    /// The view of a hunk, made on first use and kept while the content stands; null outside the hunks.
    EditorHunkView* hunkView(int index);
    EditorHunkView* makeHunkView(int index);
    /// Gives a view the hunk at the index and the file's settings; false, doing nothing, outside the hunks.
    bool configureHunkView(EditorHunkView& view, int index);
    qreal computeHunkGutterWidth();
    const std::map<int, EditorHunkView*>& cachedHunkViewsByIndex() const { return m_cachedHunkViewsByIndex; }
    const std::vector<EditorHunkView*>& reusableHunkViews() const { return m_reusableHunkViews; }

    // Focus ------------------------------------------------------------------------------------------------------

    /// Moves the focus to the next or previous hunk of this file, or asks the owner to go on into the
    /// neighbouring file. Without a hunk view, from the focused one; without that, from the file's edge. A file
    /// whose content is decided on a worker thread takes the focus when the content is there.
    void selectNeighboringHunk(bool forward, EditorHunkView* from, bool farthest, bool scroll);
    /// Empties the selections of the hunk views, all or all but the focused one.
    void deselectHunks(bool exceptFocused);
    /// The cached hunk view that holds the keyboard focus, or null.
    EditorHunkView* focusedHunkView() const;

    // Callbacks --------------------------------------------------------------------------------------------------

    std::function<void(EditorSingleFileDetailsViewController* controller, bool forward, bool farthest, bool scroll)> onSelectNeighboringFile;
    std::function<void(const QUrl& url, bool staged)> onSetFileStaged;
    std::function<void(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool staged)> onSetLinesStaged;
    std::function<void(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool confirm)>
        onDiscardStageToWorkdirChangesInLinesWithConfirmation;
    /// Has the owner's row of a hunk made, so that its view is in the window; unset outside the file details.
    std::function<void(EditorSingleFileDetailsViewController* controller, const QUuid& lineageID)> onLoadHunkRow;
    /// Has the owner make its rows again after the content changed.
    std::function<void()> onReloadRows;
    /// The content was just decided, whoever asked for it.
    std::function<void(EditorSingleFileDetailsViewController* controller)> onDidDecideContent;

private:
    /// The content that built hunks make: binary, too large, empty or the hunks with their identities.
    /// `prepared` holds, where the hunks were built elsewhere, one prepared hunk per hunk.
    ViewContent contentOfHunks(std::optional<std::vector<FileDeltaHunk>> hunks,
                               std::vector<HugeFileHunkBuild::PreparedHunk> prepared = {});
    /// Takes the hunks built elsewhere for the content that waits for them.
    void applyBuiltHunks(HugeFileHunkBuild::Outcome outcome);
    /// The content that needs no diff: a deleted or generated file, or an error without a repository.
    std::optional<ViewContent> contentWithoutDiff() const;
    /// Whether the file's largest side makes its diff too slow for the main thread, and a worker can make it.
    bool decidesOnWorkerThread() const;
    void setCachedViewContent(std::optional<ViewContent> content);
    void setCachedHunkViewsByIndex(std::map<int, EditorHunkView*> views);
    void loadView();
    /// The checkbox as the file's stage status says.
    void updateStageCheckbox();
    std::vector<ViewContent::Hunk> identifyHunks(std::vector<FileDeltaHunk> hunks,
                                                 std::vector<HugeFileHunkBuild::PreparedHunk> prepared);

    std::optional<EditorViewFile> m_viewFile;
    bool m_editable = false;
    bool m_contextIsDough = false;
    QPointer<QMenu> m_fileActionMenu;
    bool m_forceDisplayingHunks = false;
    bool m_decidingContent = false;
    /// A move of the focus into this file that waits for its content.
    struct NeighboringHunkSelection {
        bool forward;
        bool farthest;
        bool scroll;
    };
    std::optional<NeighboringHunkSelection> m_selectionAwaitingContent;

    QPointer<EditorSingleFileDetailsHeaderView> m_view;
    QCheckBox* m_stageCheckbox = nullptr;
    FileButton* m_fileButton = nullptr;
    QLabel* m_conflictImage = nullptr;
    QLabel* m_conflictDescriptionLabel = nullptr;
    QLabel* m_changeLabel = nullptr;
    QLabel* m_changeBadgeImage = nullptr;

    std::map<int, EditorHunkView*> m_cachedHunkViewsByIndex;
    std::vector<EditorHunkView*> m_reusableHunkViews;
    std::optional<qreal> m_cachedHunkGutterWidth;
    std::optional<ViewContent> m_cachedViewContent;
    /// Builds a huge file's hunks when they are asked for anyway; owned as a child, made on first use: most files
    /// never need one.
    HugeFileHunkBuild* m_hunkBuild = nullptr;
    HugeFileHunkBuild& hunkBuild();
};
