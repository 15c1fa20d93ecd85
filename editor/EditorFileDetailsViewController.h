#pragma once

#include "editor/EditorSingleFileDetailsViewController.h"
#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewFile.h"
#include "model/FileDeltaHunk.h"
#include "toolkit/BoundObserver.h"
#include "usage/EventAffordance.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class EditorFileDetailsTableView;
class EditorHunkView;
class QLabel;

class VirtualizedRepository;

/// The per-file diffs of the editor's subject: one long table in which every file takes a header row, then one row
/// per hunk or one fallback row, and one padding row closes the list so that the last file can be scrolled to the
/// top. It keeps a small record per file, matched across reloads by URL, and makes a single-file details controller
/// only for the files whose rows are shown, whose content is being decided or which hold the focus or a selection;
/// the others' controllers go, leaving their decided content in the record, so that a list of a hundred thousand
/// files costs what is shown. It takes the rows' views from the controllers, measures hunk rows with an off-screen
/// hunk view, tells the editor which file is at the top while the user scrolls, and passes staging up with each
/// file's URL.
class EditorFileDetailsViewController : public QWidget {
    Q_OBJECT
public:
    struct Subject {
        std::optional<EditorSubjectIdentifier> editorSubjectIdentifier;
        EditorViewFiles files;
        friend bool operator==(const Subject&, const Subject&) = default;
    };

    /// The identity of one row.
    struct RowID {
        /// `pending`: the one row of a file whose content is decided once the row is about to be seen, or when the
        /// event loop has time; its hunks or its fallback then take its place.
        enum class Kind { header, hunk, fallback, bottomPadding, pending };
        Kind kind = Kind::bottomPadding;
        QUrl file;
        /// For a hunk row: the hunk's identity among its file's hunks.
        QUuid lineageID;

        static RowID header(const QUrl& file) { return {Kind::header, file, {}}; }
        static RowID hunk(const QUrl& file, const QUuid& lineageID) { return {Kind::hunk, file, lineageID}; }
        static RowID fallback(const QUrl& file) { return {Kind::fallback, file, {}}; }
        static RowID bottomPadding() { return {}; }
        static RowID pending(const QUrl& file) { return {Kind::pending, file, {}}; }
        friend bool operator==(const RowID&, const RowID&) = default;
    };

    /// The height of a row that cannot be told.
    static constexpr qreal unknownRowHeight = 10000.0;
    /// The height given to a file's content before it is decided: about two short hunks.
    static constexpr qreal pendingRowHeight = 160.0;
    /// How long one turn of the event loop spends deciding the content of files not seen yet.
    static constexpr int contentDecisionSliceMilliseconds = 4;
    /// How many files before and after the one shown at the top have their content decided while the event loop is
    /// idle; those further away wait until they are about to be seen or are asked for.
    static constexpr size_t idlyDecidedFilesAround = 1024;
    /// Controllers made beyond this many have those no longer in use dropped at the next turn of the event loop.
    static constexpr size_t maximumMadeChildCount = 256;
    /// The files of a new list that have rows at once; the rows of the others follow on the next turns of the event
    /// loop, this many files at a turn, or at once when one of them is asked for.
    static constexpr size_t filesPlacedAtOnce = 256;
    static constexpr size_t filesPlacedPerTurn = 4096;

    explicit EditorFileDetailsViewController(QWidget* parent = nullptr);
    ~EditorFileDetailsViewController() override;

    void setRepository(std::shared_ptr<VirtualizedRepository> repository) { m_repository = std::move(repository); }
    const Subject& subject() const { return m_subject; }
    /// Shows the subject; another identifier also scrolls to the top and drops the height estimate.
    void setSubject(Subject subject);
    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    bool contextIsDough() const { return m_contextIsDough; }
    void setContextIsDough(bool contextIsDough) { m_contextIsDough = contextIsDough; }
    QMenu* fileActionMenu() const { return m_fileActionMenu; }
    void setFileActionMenu(QMenu* menu) { m_fileActionMenu = menu; }

    /// Rebuilds the children and the rows, keeping a focused hunk focused.
    void refresh(bool subjectDidChange = false);
    /// Installs the observers, once.
    void setupObservers();
    /// Scrolls the file's header to the top, without reporting the file.
    void scrollToFile(const QUrl& url);

    /// The child of the listed file at the index, made if need be; null outside the list.
    EditorSingleFileDetailsViewController* childAt(size_t index);
    /// The child of the listed file at the index if one is made now, else null.
    EditorSingleFileDetailsViewController* madeChildAt(size_t index) const
    {
        return index < m_slots.size() ? m_slots[index].child : nullptr;
    }
    /// The children made now, in no particular order.
    const std::vector<EditorSingleFileDetailsViewController*>& madeChildren() const { return m_madeChildren; }
    /// The content of the listed file at the index as decided, whether its child is made or not; none while it is
    /// not decided.
    const std::optional<EditorSingleFileDetailsViewController::ViewContent>& decidedContentOfFile(size_t index) const;
    /// Whether every file the idle pass decides, those near the one shown, has its content decided: what is left
    /// waits until it comes near or is asked for.
    bool filesNearTheShownOneAreDecided();
    /// The file the editor's file commands apply to from here: the one whose file button shows its menu, else the one
    /// whose header or hunks hold the keyboard focus; nothing when neither.
    std::optional<EditorViewFile> targetFile() const;
    /// The child showing the file (the first, for a file listed twice), made if need be; null when the file is not
    /// listed.
    EditorSingleFileDetailsViewController* childForFile(const QUrl& url);

    /// The rows: per file its header, then its hunks or its fallback (or the pending row while its content is not
    /// decided); then the padding. Made whole on each call: a row at a time is `rowID`. A long list's last files
    /// have no rows until they are placed.
    std::vector<RowID> rowIDs();
    /// How many of the listed files, from the first, have their rows.
    size_t placedFileCount() const { return m_placedFileCount; }
    /// Gives rows to the listed files up to the count, at once.
    void placeFiles(size_t count);
    /// The identity of a row; the padding's outside the rows.
    RowID rowID(int row);
    /// The row of an identity, or -1.
    int rowForID(const RowID& id);
    EditorFileDetailsTableView* tableView() const { return m_tableView; }
    QLabel* noChangesLabel() const { return m_noChangesLabel; }
    void reloadTable();
    qreal heightOfRow(int row);
    /// A height for a row not laid out yet.
    qreal estimatedHeightOfRow(int row);
    void updateRowHeightEstimate();
    /// Takes the keyboard focus for the first visible change when reached from the keyboard; false refuses it.
    bool becomeFirstResponder(EventAffordance affordance);

    std::optional<qreal> estimatedRowHeightToLineCountRatio() const { return m_estimatedRowHeightToLineCountRatio; }
    void setEstimatedRowHeightToLineCountRatio(std::optional<qreal> ratio) { m_estimatedRowHeightToLineCountRatio = ratio; }
    std::optional<qreal> estimatedRowHeightIsForTableViewWidth() const { return m_estimatedRowHeightIsForTableViewWidth; }
    std::optional<qreal> bottomPaddingHeightIsForScrollViewHeight() const { return m_bottomPaddingHeightIsForScrollViewHeight; }

    /// The file at the top of what is shown changed by the user's scrolling.
    std::function<void(const QUrl& url)> onRevealFile;
    std::function<void(const QList<QUrl>& urls, bool staged)> onSetFilesStaged;
    std::function<void(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool staged)> onSetLinesStaged;
    std::function<void(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool confirm)>
        onDiscardStageToWorkdirChangesInLinesWithConfirmation;

private:
    EditorSingleFileDetailsViewController* makeChild();
    QWidget* viewForRow(int row, bool& ownedByTable);
    void reportScrollPosition();
    /// The width at which hunk rows are measured.
    qreal measuringWidth() const;
    /// Gives the rows of hunks laid out lazily the height their views have come to.
    void followLongHunkHeights();
    /// After a reload in which the focused hunk went: the focus goes to the file's hunk now at its index (or its
    /// last), on the same lines where they still reach.
    void focusHunkInPlaceOf(EditorSingleFileDetailsViewController& child, int index,
                            std::optional<FileDeltaHunk::IndexRange> lines);
    void hunkTextViewDidBecomeFirstResponder(const QWidget* textView);
    static constexpr quint32 noFile = quint32(-1);
    /// A row as kept: the file's index and the hunk's, not their URL and identity, so that a long list's rows are
    /// few bytes each.
    struct Row {
        quint32 file = noFile;
        /// For a hunk row: the hunk's index among its file's hunks.
        quint32 hunk = 0;
        RowID::Kind kind = RowID::Kind::bottomPadding;
    };
    const std::vector<Row>& rows();
    void invalidateRowIDs() { m_rows.reset(); }
    /// The index of the file the row belongs to; `noFile` for the padding.
    size_t fileOfRow(int row);
    /// The child whose file the row belongs to, made if need be; null for the padding.
    EditorSingleFileDetailsViewController* childOfRow(int row);
    /// The hunk a hunk row shows, from its file's decided content; null for other rows.
    const FileDeltaHunk* hunkOfRow(int row);
    /// The first listed file with the URL.
    std::optional<size_t> indexOfFile(const QUrl& url) const;
    /// Gives a child its file and the settings of the files.
    void configureChild(EditorSingleFileDetailsViewController& child, const EditorViewFile& file);
    /// A listed file whose record came from another place with its decided content as it was.
    struct MovedContent {
        quint32 to;
        quint32 from;
    };
    /// Puts the subject's files in the records, keeping the record (and child) of each file that stays; returns
    /// the children of the files that went. `moved` gets the records without a child whose content stays.
    std::vector<EditorSingleFileDetailsViewController*> matchSlotsToFiles(std::vector<MovedContent>& moved);
    /// For the rows made now, the heights the table gave the same rows of files whose content stays, in the rows
    /// it shows, made of `before`; NaN for the others.
    std::vector<qreal> heightsOfMovedRows(const std::vector<Row>& before, const std::vector<MovedContent>& moved);
    /// Reloads the table with the rows as they are made now; `knownHeights` as the table takes them.
    void reloadTableWithRows(const std::vector<qreal>& knownHeights);
    /// The rows of the file as its content says, without the header.
    static void appendContentRows(quint32 file, const std::optional<EditorSingleFileDetailsViewController::ViewContent>& content,
                                  std::vector<Row>& rows);
    void scheduleChildDrops();
    /// Drops the children no row view of the table comes from and that hold nothing beyond their records.
    void dropUnusedChildren();
    /// Puts the rows of a file whose content was just decided in place of its old ones.
    void childDidDecideContent(EditorSingleFileDetailsViewController* child);
    /// Decides the content of the files with a pending row in the range; true when any was.
    bool decideContentsOfRows(int first, int last);
    void scheduleContentDecisions();
    void decideSomeContents();
    /// The listed file whose rows are at the top of what is shown.
    size_t shownFile();
    /// The files, first and past the last, that the idle pass decides while the file is shown.
    std::pair<size_t, size_t> filesDecidedAround(size_t shown) const;
    void scheduleFilePlacement();
    /// The index of the row with the identity among the rows there are, or -1.
    int findRow(const RowID& id);

    std::shared_ptr<VirtualizedRepository> m_repository;
    Subject m_subject;
    bool m_editable = false;
    bool m_contextIsDough = false;
    QPointer<QMenu> m_fileActionMenu;
    /// Owns the children: a widget's own list of children is walked at every paint, whatever they are.
    std::unique_ptr<QObject> m_childOwner = std::make_unique<QObject>();
    /// One per listed file: two pointers, so that a long list costs little to make and to let go.
    struct FileSlot {
        /// Made while in use; owned through `m_childOwner`.
        EditorSingleFileDetailsViewController* child = nullptr;
        /// What the file's last child left, while none is made; none when it left nothing.
        std::unique_ptr<EditorSingleFileDetailsViewController::KeptState> kept;
    };
    /// The records of the files from the first up to the last one that has or had a child: a list shown for the first
    /// time has none.
    std::vector<FileSlot> m_slots;
    size_t fileCount() const { return m_slotFiles.size(); }
    /// The file's record, made (with those before it) if need be.
    FileSlot& slotAt(size_t index);
    /// The files the slots were last matched to, and the setting their contents were decided for.
    EditorViewFiles m_slotFiles;
    bool m_slotsContextIsDough = false;
    std::vector<EditorSingleFileDetailsViewController*> m_madeChildren;
    bool m_childDropsScheduled = false;
    std::optional<std::vector<Row>> m_rows;
    /// The files, from the first, that the rows are made of; kept across reloads of the same subject, so that the
    /// place scrolled to stays.
    size_t m_placedFileCount = 0;
    bool m_filePlacementScheduled = false;

    EditorFileDetailsTableView* m_tableView = nullptr;
    QLabel* m_noChangesLabel = nullptr;
    std::optional<qreal> m_estimatedRowHeightToLineCountRatio;
    std::optional<qreal> m_estimatedRowHeightIsForTableViewWidth;
    std::optional<qreal> m_bottomPaddingHeightIsForScrollViewHeight;
    bool m_didSetupObservers = false;
    bool m_ignoreScrollPositionChanges = false;
    bool m_contentDecisionsScheduled = false;
    /// The idle pass's next file: those from the first it decides up to this one all have their content decided.
    size_t m_firstUndecidedFile = 0;
    /// The shown file the idle pass decides around.
    size_t m_idlyDecidedAround = 0;
    /// Where the look-up of the next decided file's rows starts.
    size_t m_rowSearchStart = 0;
    /// Never shown: lays out hunk rows to measure them, one at a time, inside its plain parent.
    std::unique_ptr<QWidget> m_hunkViewForMeasuringParent;
    EditorHunkView* m_hunkViewForMeasuring = nullptr;
    BoundObservers m_observers;
};

void PrintTo(const EditorFileDetailsViewController::RowID& id, std::ostream* os);
