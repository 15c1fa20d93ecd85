/*
 * Turns the state of one file into two widgets: the header row, and the fallback row for content
 * that is not hunks. `view` makes the header on demand and fills it through `updateHeader`, which
 * does nothing while the header or the file is missing. Clicks travel outwards: the checkbox sends
 * the wanted staging to the owner's callback, and the fallback's button drops the decided content
 * and asks the owner for new rows. The static functions only map a status, delta or fallback to
 * text or a height, so they need no header.
 */
#include "editor/EditorSingleFileDetailsViewController.h"

#include "editor/EditorFileCellParts.h"
#include "editor/EditorSymbolImage.h"
#include "editor/FileButton.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/Appearance.h"
#include "toolkit/ColorResource.h"
#include "toolkit/FreeSheetLayer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

#include <cmath>

// The file's header row and its fallback row: what a file shows in place of its hunks, or above them.

namespace {

using StageCase = EditorViewFile::StageStatus::Case;
using ViewContent = EditorSingleFileDetailsViewController::ViewContent;

// Used both for the label's fixed size and for the pixmap drawn into it, so the two stay equal;
// `badgeSize` works the same way.
constexpr int iconSize = 16;
constexpr int badgeSize = 14;

// Joins several lambdas into one visitor for `std::visit`. With one lambda per alternative and no
// catch-all, a new kind of fallback without its own lambda does not compile.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

/// The row of a fallback: a message, and maybe a button, on a sheet that continues the header's.
class FreeSheetView : public QWidget {
public:
    static constexpr qreal topBorderThickness = 1.0;
    // Empty space below the sheet, counted in the row's height: a row of 72 leaves 60 for the
    // sheet and its content, one of 48 leaves 36.
    static constexpr qreal bottomMargin = 12.0;

    // Subviews are added to `contentView` after construction. They still get their places, because
    // Qt delivers a resize event before a widget is first shown. The width of 100 is only a start.
    explicit FreeSheetView(qreal height)
    {
        setObjectName(QStringLiteral("FreeSheetView"));
        m_freeSheetLayer = FreeSheetLayer::make(SequenceBoundaries::start, this);
        contentView = new QWidget(this);
        resize(100, int(height));
    }

    // Direct children of this widget are stacked from top to bottom in the order they were
    // created.
    QWidget* contentView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_freeSheetLayer->setFrame(QRectF(0, 0, width(), height() - bottomMargin));
        // Must come before `stackSubviews`, which reads the width and height set here.
        contentView->setGeometry(0, 0, width(), int(height() - bottomMargin));
        stackSubviews();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_freeSheetLayer->paint(painter);
        // Chosen at each paint, so the border follows a change between light and dark at the next
        // repaint. It is filled after the sheet so that it lies on top.
        const QColor border = isDarkAppearance() ? QColor::fromRgbF(1, 1, 1, 0.13f) : QColor::fromRgbF(0, 0, 0, 0.1f);
        painter.fillRect(QRectF(0, 0, width(), topBorderThickness), border);
    }

private:
    /// The message above the button with 8 points between them, the pair centred vertically.
    void stackSubviews()
    {
        const QList<QWidget*> subviews = contentView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        int total = 0;
        for (QWidget* view : subviews)
            total += view->sizeHint().height();
        // Half of what is left after the views and their gaps. With 60 points, a label of 16 and a
        // button of 24: (60 - 40 - 8) / 2 = 6, so the label starts at 6 and the button at 6 + 16 +
        // 8 = 30.
        qreal y = ((contentView->height() - total) - (subviews.size() - 1) * 8.0) * 0.5;
        for (QWidget* view : subviews) {
            // Labels are cut anew from the tool tip at each resize, not from the text they show,
            // so a row made wider gets its words back. A label without a tool tip would therefore
            // turn blank.
            auto* label = qobject_cast<QLabel*>(view);
            const bool isLabel = label != nullptr;
            // A label takes the full width less 8 points on each side; another view keeps the
            // width it asks for and is centred.
            const int width = isLabel ? contentView->width() - 16 : view->sizeHint().width();
            // A long message (an error's) is cut at its end; the tool tip holds all of it.
            if (label)
                label->setText(label->fontMetrics().elidedText(label->toolTip(), Qt::ElideRight, std::max(0, width)));
            const int x = isLabel ? 8 : (contentView->width() - width) / 2;
            view->setGeometry(x, int(std::lround(y)), width, view->sizeHint().height());
            y += view->sizeHint().height() + 8.0;
        }
    }

    FreeSheetLayer* m_freeSheetLayer = nullptr;
};

} // namespace

// ---- The header view ----

EditorSingleFileDetailsHeaderView::EditorSingleFileDetailsHeaderView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorSingleFileDetailsHeaderView"));
    m_freeSheetLayer = FreeSheetLayer::make(SequenceBoundaries::end, this);
}

void EditorSingleFileDetailsHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Inset by half a point at the left, top and right, but not at the bottom: for a height of 39,
    // 0.5 + 38.5 = 39, so the sheet reaches the edge where the next row begins.
    m_freeSheetLayer->setFrame(QRectF(0.5, 0.5, width() - 1, height() - 0.5));
}

void EditorSingleFileDetailsHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_freeSheetLayer->paint(painter);
}

// ---- The header ----

QWidget* EditorSingleFileDetailsViewController::view()
{
    // `m_view` is a guarded pointer, so a header deleted elsewhere reads as null and is built
    // again. The plain pointers to its children are valid only as long as it is.
    if (!m_view)
        loadView();
    return m_view;
}

void EditorSingleFileDetailsViewController::loadView()
{
    m_view = new EditorSingleFileDetailsHeaderView;
    m_view->setFixedHeight(int(headerHeight));
    m_stageCheckbox = new QCheckBox(m_view);
    m_stageCheckbox->setObjectName(QStringLiteral("stageCheckbox"));
    m_stageCheckbox->setTristate(true);
    // A click on the box leaves the keyboard focus where it was, for instance in a hunk.
    m_stageCheckbox->setFocusPolicy(Qt::NoFocus);
    // The click decides by the file's status, not by the box's own cycle of states.
    connect(m_stageCheckbox, &QCheckBox::clicked, this, [this] {
        // By now the box has already moved on by itself, from unchecked to partially checked, say.
        // This puts it back to the file's status; `setCheckState` does not emit `clicked`, so the
        // handler is not entered again.
        updateStageCheckbox();
        toggleFileStaged();
    });
    m_fileButton = new FileButton(m_view);
    m_conflictImage = new QLabel(m_view);
    m_conflictImage->setFixedSize(iconSize, iconSize);
    m_conflictDescriptionLabel = new QLabel(m_view);
    m_conflictDescriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    m_changeLabel = new QLabel(m_view);
    m_changeLabel->setTextFormat(Qt::RichText);
    m_changeBadgeImage = new QLabel(m_view);
    m_changeBadgeImage->setFixedSize(badgeSize, badgeSize);
    auto* layout = new QHBoxLayout(m_view);
    layout->setContentsMargins(10, 4, 12, 2);
    layout->setSpacing(6);
    layout->addWidget(m_stageCheckbox);
    // Only the file button stretches: it takes the spare width and pushes the rest to the right
    // edge.
    layout->addWidget(m_fileButton, 1);
    layout->addWidget(m_conflictImage);
    layout->addWidget(m_conflictDescriptionLabel);
    layout->addWidget(m_changeLabel);
    layout->addWidget(m_changeBadgeImage);
    // Comes last because it writes to all the widgets made above. It also brings in whatever was
    // set before the header existed.
    updateHeader();
}

QString EditorSingleFileDetailsViewController::conflictDescription(const EditorViewFile::StageStatus& status,
                                                                   bool contextIsDough)
{
    // `contextIsDough` changes only the wording below, from commits to the working directory.
    if (status.statusCase() != StageCase::conflicting || !status.conflict())
        return {};
    switch (status.conflict()->status) {
    case GCIndexConflictStatus::deletedByThem:
        return contextIsDough ? QStringLiteral("Deleted in workdir, but was modified in a commit")
                              : QStringLiteral("Deleted in this commit, but was modified in older commit");
    case GCIndexConflictStatus::deletedByUs:
        return contextIsDough ? QStringLiteral("Modified in workdir, but doesn't exist in head commit")
                              : QStringLiteral("Modified in this commit, but doesn't exist in parent commit");
    // Other conflicts get no words; the header still shows the warning image for them, as that
    // depends on the stage status alone.
    default:
        return {};
    }
}

namespace {

// Keeps the kind apart from the rest so that the header can set it alone in bold. For the old path
// `src/a/x.txt` the name is `x.txt` and the folder `src/a`.
EditorSingleFileDetailsViewController::ChangeDescription describeChange(FileChangeKind kind, const QString& oldPath)
{
    const qsizetype slash = oldPath.lastIndexOf(u'/');
    const QString oldName = oldPath.mid(slash + 1);
    // Without a slash the index is -1, for which `left` would return the whole path, so the folder
    // is set empty here. `mid(0)` above rightly gives the whole path as the name.
    const QString oldFolder = slash < 0 ? QString() : oldPath.left(slash);
    switch (kind) {
    case FileChangeKind::added:
        return {QStringLiteral("Created"), {}, {}};
    case FileChangeKind::deleted:
        return {QStringLiteral("Deleted"), {}, {}};
    case FileChangeKind::renamed:
        return {QStringLiteral("Renamed"), QStringLiteral(" (was "), oldName + u')'};
    case FileChangeKind::moved:
        // The leading slash stands for the repository's root, so a file moved from there reads
        // "Moved (was in /)".
        return {QStringLiteral("Moved"), QStringLiteral(" (was in "), u'/' + oldFolder + u')'};
    case FileChangeKind::movedAndRenamed:
        return {QStringLiteral("Moved, renamed"), QStringLiteral(" (was "), u'/' + oldPath + u')'};
    case FileChangeKind::copied:
        return {QStringLiteral("Copied"), {}, {}};
    case FileChangeKind::typeChanged:
        return {QStringLiteral("Type changed"), {}, {}};
    // Both fall through to the empty description, which leaves the change label blank.
    case FileChangeKind::none:
    case FileChangeKind::modified:
        break;
    }
    return {};
}

} // namespace

// A submodule gets its prefix on the kind only, and the old path stays: a renamed one reads
// "Submodule renamed (was lib)". One that is merely modified has an empty kind and reads
// "Submodule", so its label is not blank.
EditorSingleFileDetailsViewController::ChangeDescription
EditorSingleFileDetailsViewController::changeDescription(const EditorViewFile& file)
{
    if (!file.headToWorkdirDelta)
        return {};
    const GCDiffDelta& delta = file.headToWorkdirDelta->delta;
    ChangeDescription change = describeChange(fileChangeKind(delta), QString::fromUtf8(delta.oldFile().path));
    // A submodule says so first: its lines are the commits it names, not a file's text.
    if (delta.oldFile().mode == GCFileMode::commit || delta.newFile().mode == GCFileMode::commit)
        change.kind = change.kind.isEmpty() ? QStringLiteral("Submodule") : QStringLiteral("Submodule ") + change.kind.toLower();
    return change;
}

void EditorSingleFileDetailsViewController::updateHeader()
{
    if (!m_view || !m_viewFile)
        return;
    const EditorViewFile& file = *m_viewFile;
    const StageCase stageCase = file.stageStatus.statusCase();

    updateStageCheckbox();

    m_fileButton->fileURL = file.url();
    m_fileButton->updateContents();
    // Without a repository or a working directory the button gets no base URL. The slash added
    // below makes the URL name a folder; `QUrl` drops the last part of a base without one when it
    // resolves against it.
    const QString workingDirectory = repository ? repository->liveRepository().workingDirectoryPath() : QString();
    m_fileButton->baseURL = workingDirectory.isEmpty() ? std::nullopt
                                                       : std::optional(QUrl::fromLocalFile(workingDirectory + u'/'));
    m_fileButton->updateContents();
    m_fileButton->setActionMenu(m_fileActionMenu);

    const bool conflicting = stageCase == StageCase::conflicting;
    m_conflictImage->setVisible(conflicting);
    // The image is made at the first conflict and then kept; later updates only show or hide it.
    if (conflicting && m_conflictImage->pixmap().isNull()) {
        m_conflictImage->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), iconSize,
                                                ColorResource::strongYellowGlyphColor().color(), m_view->palette(),
                                                m_view->devicePixelRatioF()));
    }
    m_conflictDescriptionLabel->setText(conflictDescription(file.stageStatus, m_contextIsDough));

    const ChangeDescription change = changeDescription(file);
    // The label parses HTML, so a path holding `<` or `&` must be escaped. The `arg` call with
    // three values replaces them in one pass, so a `%2` within a file name stays as it is.
    m_changeLabel->setText(change.kind.isEmpty() ? QString()
                                                 : QStringLiteral("<span style=\"font-weight:600\">%1</span>%2%3")
                                                       .arg(change.kind.toHtmlEscaped(), change.connection.toHtmlEscaped(),
                                                            change.old.toHtmlEscaped()));
    m_changeLabel->setToolTip(change.text());

    const std::optional<StatusIconAndTint> badge = file.headToWorkdirDelta ? statusIconAndTint(file.headToWorkdirDelta->delta)
                                                                           : std::nullopt;
    // Without a badge the label is cleared, or it would keep the previous one; its fixed size
    // holds the space either way.
    if (badge)
        m_changeBadgeImage->setPixmap(changeBadgePixmap(*badge, badgeSize, m_view->devicePixelRatioF()));
    else
        m_changeBadgeImage->clear();

    // The hunk views carry the file's settings too, so the cache of them is emptied along with a
    // header update. The early return above skips this as well.
    setCachedHunkViewsByIndex({});
}

// Reads the checkbox and the file without testing for them, so both must be there.
void EditorSingleFileDetailsViewController::updateStageCheckbox()
{
    m_stageCheckbox->setVisible(m_editable);
    m_stageCheckbox->setCheckState(stageCheckState(m_viewFile->stageStatus));
}

void EditorSingleFileDetailsViewController::toggleFileStaged()
{
    if (!m_viewFile || !onSetFileStaged)
        return;
    // Passes the state wanted, not the present one: a file staged in part or in conflict sends
    // true, one staged as a whole sends false. The checkbox changes only once a new status reaches
    // the header.
    onSetFileStaged(m_viewFile->url(), m_viewFile->stageStatus.statusCase() != StageCase::all);
}

void EditorSingleFileDetailsViewController::forceHunkDisplay()
{
    // The flag must be set before the rows are made again, since the content is then decided anew
    // and would otherwise end in the same fallback. Nothing here clears it.
    m_forceDisplayingHunks = true;
    setCachedViewContent(std::nullopt);
    if (onReloadRows)
        onReloadRows();
}

// ---- Fallbacks ----

QString EditorSingleFileDetailsViewController::fallbackMessage(const ViewContent::Fallback& fallback, const EditorViewFile& file)
{
    return std::visit(overloaded {
                          [](const ViewContent::TooLarge&) { return QStringLiteral("This file is very large."); },
                          [](const ViewContent::Error& error) { return error.description; },
                          [&file](const ViewContent::Empty&) {
                              // A file that was added, deleted or copied is described by itself: a
                              // new empty file says "No content". A renamed file with the same
                              // text says "No content changes", as does one in conflict.
                              if (file.stageStatus.statusCase() != StageCase::conflicting && file.headToWorkdirDelta) {
                                  const FileChangeKind kind = fileChangeKind(file.headToWorkdirDelta->delta);
                                  if (kind == FileChangeKind::added || kind == FileChangeKind::deleted || kind == FileChangeKind::copied)
                                      return QStringLiteral("No content");
                              }
                              return QStringLiteral("No content changes");
                          },
                          [](const ViewContent::Noise&) { return QStringLiteral("This file is auto-generated."); },
                          [](const ViewContent::Binary&) { return QStringLiteral("Binary content."); },
                          [](const ViewContent::Deleted&) { return QStringLiteral("File deleted."); },
                      },
                      fallback);
}

QString EditorSingleFileDetailsViewController::fallbackButtonTitle(const ViewContent::Fallback& fallback)
{
    if (const auto* tooLarge = std::get_if<ViewContent::TooLarge>(&fallback)) {
        // Tested before the line count, because a file whose count is known can be building too.
        if (tooLarge->building)
            return QStringLiteral("Loading…");
        // The number is grouped by the user's locale: 12345 becomes "Show 12,345 Lines" in an
        // English one.
        if (tooLarge->lineCount)
            return QStringLiteral("Show ") + QLocale().toString(*tooLarge->lineCount) + QStringLiteral(" Lines");
        return QStringLiteral("Show Anyway");
    }
    if (std::holds_alternative<ViewContent::Noise>(fallback))
        return QStringLiteral("Show Anyway");
    // An empty title tells `fallbackView` to make no button.
    return {};
}

qreal EditorSingleFileDetailsViewController::fallbackHeight(const ViewContent::Fallback& fallback)
{
    // The taller row is for the two kinds that `fallbackButtonTitle` gives a button; a kind that
    // gains a button there needs the height here as well.
    return std::holds_alternative<ViewContent::TooLarge>(fallback) || std::holds_alternative<ViewContent::Noise>(fallback)
        ? 72.0
        : 48.0;
}

QWidget* EditorSingleFileDetailsViewController::fallbackView()
{
    // Decides the content first if that has not been done. The pointer leads into the cached
    // content and ends with it, so the button's handler below does not capture it.
    const ViewContent::Fallback* fallback = viewContent().fallback();
    if (!fallback || !m_viewFile)
        return nullptr;
    auto* sheet = new FreeSheetView(fallbackHeight(*fallback));
    // Made before the button, which puts the message on top in the stack.
    auto* label = new QLabel(fallbackMessage(*fallback, *m_viewFile), sheet->contentView);
    label->setObjectName(QStringLiteral("fallbackMessage"));
    // Holds the full message from which the sheet cuts the visible text at each resize.
    label->setToolTip(label->text());
    label->setAlignment(Qt::AlignCenter);
    const bool secondary = std::holds_alternative<ViewContent::Error>(*fallback) || std::holds_alternative<ViewContent::Empty>(*fallback);
    if (secondary) {
        QFont font = label->font();
        font.setItalic(true);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    if (const QString title = fallbackButtonTitle(*fallback); !title.isEmpty()) {
        auto* button = new QPushButton(title, sheet->contentView);
        button->setObjectName(QStringLiteral("forceHunkDisplayButton"));
        QFont font = button->font();
        // Scales by a ratio instead of setting a size: 13 points become 11, 26 become 22.
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
        button->setFont(font);
        button->setFlat(false);
        const auto* tooLarge = std::get_if<ViewContent::TooLarge>(fallback);
        // Disabled while the hunks are being built, so that a second click cannot start the work
        // again.
        button->setEnabled(!tooLarge || !tooLarge->building);
        // The row belongs to the caller and the call is queued, so the controller may be gone when
        // it runs; the pointer is then null and nothing happens.
        const QPointer<EditorSingleFileDetailsViewController> weakSelf(this);
        // Later: the reload this starts drops the row that holds the button.
        connect(button, &QPushButton::clicked, this, [weakSelf] {
            QMetaObject::invokeMethod(
                weakSelf, [weakSelf] { if (weakSelf) weakSelf->forceHunkDisplay(); }, Qt::QueuedConnection);
        });
    }
    return sheet;
}
