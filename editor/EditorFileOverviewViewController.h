#pragma once

#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewFile.h"
#include "editor/EditorViewFilePositions.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <vector>

class EditorFileOverviewViewController;
class QCheckBox;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class RelativePathField;
class VirtualizedRepository;

/// One row of the file overview: the stage checkbox, the file's icon, its path, the conflict mark and the change
/// badge.
class EditorFileOverviewFileCellView : public QWidget {
    Q_OBJECT
public:
    explicit EditorFileOverviewFileCellView(QWidget* parent = nullptr);

    EditorFileOverviewViewController* owner = nullptr;
    const std::optional<EditorViewFile>& viewFile() const { return m_viewFile; }
    /// Shows the file; the working directory is the base of the shown path.
    void setViewFile(std::optional<EditorViewFile> file, const QString& workingDirectoryPath);
    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }

    /// The checkbox's action: stages the file unless its box shows it staged as a whole, which unstages it.
    void didToggleStageStatus();

    QCheckBox* stageCheckbox() const { return m_stageCheckbox; }
    QLabel* iconImageView() const { return m_iconImageView; }
    RelativePathField* filePathField() const { return m_filePathField; }
    QLabel* conflictImage() const { return m_conflictImage; }
    QLabel* changeBadgeImage() const { return m_changeBadgeImage; }

private:
    std::optional<EditorViewFile> m_viewFile;
    bool m_editable = false;
    QCheckBox* m_stageCheckbox = nullptr;
    QLabel* m_iconImageView = nullptr;
    RelativePathField* m_filePathField = nullptr;
    QLabel* m_conflictImage = nullptr;
    QLabel* m_changeBadgeImage = nullptr;
};

/// The rows of the file overview, read in place from its files: a row's text is its file's name, for type-select.
class EditorFileOverviewListModel : public QAbstractListModel {
    Q_OBJECT
public:
    EditorFileOverviewListModel(const EditorViewFiles& files, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// Tells the views that the files were replaced: rows go or come at the end, the others change in place.
    void filesDidChange();

private:
    // The subject's list itself, not the vector it shares at one moment: a new subject brings a new vector.
    const EditorViewFiles& m_files;
    /// The rows the views know of, which differ from the files' count while the files are replaced.
    int m_rowCount = 0;
};

/// The list of the subject's changed files, with a stage checkbox per file, and the buttons that open the difftool,
/// stage or unstage everything and discard the unstaged changes. It holds no Git logic: everything leaves through
/// its callbacks and the window's commands.
class EditorFileOverviewViewController : public QWidget {
    Q_OBJECT
public:
    struct Subject {
        std::optional<EditorSubjectIdentifier> editorSubjectIdentifier;
        EditorViewFiles files;
        bool diffActionWillOpenMergetool = false;
        /// How many of the editor's requests to stage or unstage files the list includes: its stage was read after
        /// them.
        std::uint64_t includedStageRequests = 0;
        friend bool operator==(const Subject&, const Subject&) = default;
    };

    explicit EditorFileOverviewViewController(QWidget* parent = nullptr);

    void setRepository(std::shared_ptr<VirtualizedRepository> repository) { m_repository = std::move(repository); }
    const Subject& subject() const { return m_subject; }
    /// Shows the files; a new subject then selects (and reports) its first file.
    void setSubject(Subject subject);
    bool editable() const { return m_editable; }
    void setEditable(bool editable);
    QMenu* fileActionMenu() const { return m_fileActionMenu; }
    void setFileActionMenu(QMenu* menu);
    /// Shows the file action menu for a right click on the row (-1: below the rows) and waits until it closes;
    /// meanwhile the clicked row decides the rows that the menu's commands apply to.
    void showFileActionMenu(int clickedRow, const QPoint& globalPosition);
    /// The rows a command applies to: the row clicked for the menu when it is not selected, else the selection.
    QList<int> rowsTargetedByAction() const;

    /// Absent without files; otherwise whether every file is staged as a whole.
    std::optional<bool> allFilesStaged() const;
    /// Shows the files staged as a whole, or not staged at all, as the editor's request numbered `request` made
    /// them, until a list of the subject that includes the request is set: the list on show may have been read
    /// before it.
    void showRequestedStage(const QList<QUrl>& urls, bool staged, std::uint64_t request);
    /// Shows every file as its list has it: the stage was changed otherwise since the requests.
    void forgetRequestedStages();
    /// What the file's box shows: the stage last requested for it while no list includes that request, else the
    /// file's own status.
    Qt::CheckState shownCheckState(const EditorViewFile& file) const;
    void refresh();
    /// Selects the file at the URL, when it is listed, and scrolls to it.
    void selectFile(const QUrl& url);
    /// Stages everything unless everything is staged, which unstages everything, through the window's commands.
    void toggleStage();
    /// Space stages or unstages the selected files; Delete and Backspace discard their unstaged changes.
    bool handleKey(int key);

    QListView* tableView() const { return m_tableView; }
    QPushButton* openDifftoolButton() const { return m_openDifftoolButton; }
    QPushButton* discardUnstagedButton() const { return m_discardUnstagedButton; }
    QPushButton* toggleStageButton() const { return m_toggleStageButton; }
    /// A row as text: a mark of its stage status and its path.
    static QString rowText(const EditorViewFile& file);
    /// The cell of a row, made when the row has none yet; null outside the rows.
    EditorFileOverviewFileCellView* cellAtRow(int row);
    /// The rows that have a cell now; cells are made only for the rows in view and those asked for.
    int loadedCellCount() const;
    /// The cell the row has now; null when it has none.
    EditorFileOverviewFileCellView* loadedCellAtRow(int row) const;

    bool ignoreSelectionChanges = false;
    std::function<void(const QUrl& url)> onSelectFile;
    std::function<void(const QList<QUrl>& urls, bool staged)> onSetFilesStaged;
    std::function<void(const QList<QUrl>& urls)> onDiscardStageToWorkdirChangesInFiles;
    /// Sends a window command ("stageAllChanges:", "discardAllChanges:", ...) to whoever answers it.
    std::function<void(const QByteArray& command)> onSendAction;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<int> selectedRows() const;
    QList<QUrl> selectedURLs() const;
    /// The row of the file at the URL, -1 when none; `likely` is the row to try first.
    int rowOfFile(const QByteArray& path, int likely = -1);
    void selectionDidChange();
    /// Gives the rows in view their cells, drops the cells of rows far from it and puts each cell on its row.
    void loadVisibleCells();
    void dropCell(std::map<int, EditorFileOverviewFileCellView*>::iterator cell);
    /// Gives the cell the row's file, the box it shows and the list's editability.
    void updateCell(EditorFileOverviewFileCellView& cell, int row, const QString& workingDirectory);
    void updateLoadedCells();
    QString workingDirectoryPath() const;
    QSize rowSize();
    /// Where the row is in the list's viewport.
    QRect rowRect(int row);

    std::shared_ptr<VirtualizedRepository> m_repository;
    Subject m_subject;
    bool m_editable = false;
    QMenu* m_fileActionMenu = nullptr;
    /// The row under the click that opened the file action menu, while it is open; -1 otherwise.
    int m_clickedRow = -1;
    EditorFileOverviewListModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
    QPushButton* m_openDifftoolButton = nullptr;
    QPushButton* m_discardUnstagedButton = nullptr;
    QPushButton* m_toggleStageButton = nullptr;
    /// Every row is as large as a cell; measured once from a cell made for it.
    std::optional<QSize> m_rowSize;
    /// The cells by row. They are the list's children rather than its index widgets, which it would lay out all
    /// its rows again for, each time one comes.
    std::map<int, EditorFileOverviewFileCellView*> m_cells;
    /// The rows of the files by their URLs; made when first asked for after the files change.
    EditorViewFiles::PositionsByPath m_rowsByPath;
    struct RequestedStage {
        bool staged = false;
        std::uint64_t request = 0;
    };
    /// The stage requested for files of `m_requestedStagesSubject` that no list of it has included yet, by URL.
    QHash<QUrl, RequestedStage> m_requestedStages;
    std::optional<EditorSubjectIdentifier> m_requestedStagesSubject;
};
