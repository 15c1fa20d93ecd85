#include "editor/EditorSingleFileDetailsViewController.h"

#include "editor/EditorFileCellParts.h"
#include "editor/EditorSymbolImage.h"
#include "editor/FileButton.h"
#include "editor/HugeFileHunkBuild.h"
#include "hunkview/EditorHunkGutterView.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "model/ErrorText.h"
#include "model/GitUpKitExtensions.h"
#include "model/PlainError.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/Appearance.h"
#include "toolkit/ColorResource.h"
#include "toolkit/FreeSheetLayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

using StageCase = EditorViewFile::StageStatus::Case;
using ViewContent = EditorSingleFileDetailsViewController::ViewContent;

constexpr int iconSize = 16;
constexpr int badgeSize = 14;

template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};

bool isNoise(const QUrl& url, bool contextIsDough)
{
    const QFileInfo info(url.path());
    const QString extension = info.suffix().toLower();
    if (!contextIsDough && extension == QLatin1String("pbxproj"))
        return true;
    if (extension == QLatin1String("lock"))
        return true;
    static const QSet<QString> lockFileNames {
        QStringLiteral("cartfile.resolved"), QStringLiteral("package-lock.json"), QStringLiteral("package.resolved"),
        QStringLiteral("pnpm-lock.yaml"),    QStringLiteral("packages.dhall"),    QStringLiteral("spago.dhall"),
    };
    if (lockFileNames.contains(info.fileName().toLower()))
        return true;
    static const QRegularExpression assetCatalogueContents(QStringLiteral("\\.xcassets/.+/Contents\\.json$"),
                                                           QRegularExpression::CaseInsensitiveOption);
    return assetCatalogueContents.match(url.toString(QUrl::FullyEncoded)).hasMatch();
}

int totalLineCount(const std::vector<FileDeltaHunk>& hunks)
{
    int count = 0;
    for (const FileDeltaHunk& hunk : hunks)
        count += hunk.lineCount();
    return count;
}

std::optional<GCDiffDelta> deltaOf(const std::optional<EditorViewFile::Delta>& delta)
{
    return delta ? std::optional(delta->delta) : std::nullopt;
}

std::optional<FileDeltaHunk::DeltaSides> sidesOf(const std::optional<EditorViewFile::Delta>& delta)
{
    return delta ? std::optional(FileDeltaHunk::DeltaSides::of(delta->delta)) : std::nullopt;
}

bool containsFocus(const QWidget* view)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && view && (focus == view || view->isAncestorOf(focus));
}

/// The row of a fallback: a message, and maybe a button, on a sheet that continues the header's.
class FreeSheetView : public QWidget {
public:
    static constexpr qreal topBorderThickness = 1.0;
    static constexpr qreal bottomMargin = 12.0;

    explicit FreeSheetView(qreal height)
    {
        setObjectName(QStringLiteral("FreeSheetView"));
        m_freeSheetLayer = FreeSheetLayer::make(SequenceBoundaries::start, this);
        contentView = new QWidget(this);
        resize(100, int(height));
    }

    QWidget* contentView = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_freeSheetLayer->setFrame(QRectF(0, 0, width(), height() - bottomMargin));
        contentView->setGeometry(0, 0, width(), int(height() - bottomMargin));
        stackSubviews();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_freeSheetLayer->paint(painter);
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
        qreal y = ((contentView->height() - total) - (subviews.size() - 1) * 8.0) * 0.5;
        for (QWidget* view : subviews) {
            auto* label = qobject_cast<QLabel*>(view);
            const bool isLabel = label != nullptr;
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
    m_freeSheetLayer->setFrame(QRectF(0.5, 0.5, width() - 1, height() - 0.5));
}

void EditorSingleFileDetailsHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_freeSheetLayer->paint(painter);
}

// ---- The controller ----

EditorSingleFileDetailsViewController::EditorSingleFileDetailsViewController(QObject* parent)
    : QObject(parent)
    , m_hunkBuild(new HugeFileHunkBuild(this))
{
    m_hunkBuild->onBuilt = [this](HugeFileHunkBuild::Outcome outcome) { applyBuiltHunks(std::move(outcome)); };
}

EditorSingleFileDetailsViewController::~EditorSingleFileDetailsViewController()
{
    for (const auto& [index, view] : m_cachedHunkViewsByIndex)
        delete view;
    for (EditorHunkView* view : m_reusableHunkViews)
        delete view;
    delete m_view.data();
}

void EditorSingleFileDetailsViewController::setViewFile(std::optional<EditorViewFile> file)
{
    const bool changed = file != m_viewFile;
    m_viewFile = std::move(file);
    if (!changed)
        return;
    setCachedViewContent(std::nullopt);
    updateHeader();
}

void EditorSingleFileDetailsViewController::setEditable(bool editable)
{
    // The header reads the value again only when it changed: a thousand files refresh at once.
    if (editable == m_editable)
        return;
    m_editable = editable;
    updateHeader();
}

void EditorSingleFileDetailsViewController::setContextIsDough(bool contextIsDough)
{
    if (contextIsDough == m_contextIsDough)
        return;
    m_contextIsDough = contextIsDough;
    setCachedViewContent(std::nullopt);
    updateHeader();
}

void EditorSingleFileDetailsViewController::setFileActionMenu(QMenu* menu)
{
    if (menu == m_fileActionMenu)
        return;
    m_fileActionMenu = menu;
    updateHeader();
}

void EditorSingleFileDetailsViewController::setCachedViewContent(std::optional<ViewContent> content)
{
    // A decision under way is for no content: it stops now, whatever takes its place.
    m_decidingContent = false;
    m_selectionAwaitingContent.reset();
    m_hunkBuild->contentDidChange();
    m_cachedViewContent = std::move(content);
    if (!m_cachedViewContent) {
        setCachedHunkViewsByIndex({});
        m_cachedHunkGutterWidth.reset();
    }
}

void EditorSingleFileDetailsViewController::setCachedHunkViewsByIndex(std::map<int, EditorHunkView*> views)
{
    const bool emptied = views.empty() && !m_cachedHunkViewsByIndex.empty();
    std::map<int, EditorHunkView*> old = std::exchange(m_cachedHunkViewsByIndex, std::move(views));
    if (!emptied)
        return;
    // Later: the event being handled may come from one of them.
    for (EditorHunkView* dropped : m_reusableHunkViews) {
        dropped->hide();
        dropped->deleteLater();
    }
    m_reusableHunkViews.clear();
    for (const auto& [index, view] : old) {
        view->prepareForReuse();
        m_reusableHunkViews.push_back(view);
    }
}

// ---- The header ----

QWidget* EditorSingleFileDetailsViewController::view()
{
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
    m_stageCheckbox->setFocusPolicy(Qt::NoFocus);
    // The click decides by the file's status, not by the box's own cycle of states.
    connect(m_stageCheckbox, &QCheckBox::clicked, this, [this] {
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
    layout->addWidget(m_fileButton, 1);
    layout->addWidget(m_conflictImage);
    layout->addWidget(m_conflictDescriptionLabel);
    layout->addWidget(m_changeLabel);
    layout->addWidget(m_changeBadgeImage);
    updateHeader();
}

QString EditorSingleFileDetailsViewController::conflictDescription(const EditorViewFile::StageStatus& status,
                                                                   bool contextIsDough)
{
    if (status.statusCase() != StageCase::conflicting || !status.conflict())
        return {};
    switch (status.conflict()->status) {
    case GCIndexConflictStatus::deletedByThem:
        return contextIsDough ? QStringLiteral("Deleted in workdir, but was modified in a commit")
                              : QStringLiteral("Deleted in this commit, but was modified in older commit");
    case GCIndexConflictStatus::deletedByUs:
        return contextIsDough ? QStringLiteral("Modified in workdir, but doesn't exist in head commit")
                              : QStringLiteral("Modified in this commit, but doesn't exist in parent commit");
    default:
        return {};
    }
}

namespace {

EditorSingleFileDetailsViewController::ChangeDescription describeChange(FileChangeKind kind, const QString& oldPath)
{
    const qsizetype slash = oldPath.lastIndexOf(u'/');
    const QString oldName = oldPath.mid(slash + 1);
    const QString oldFolder = slash < 0 ? QString() : oldPath.left(slash);
    switch (kind) {
    case FileChangeKind::added:
        return {QStringLiteral("Created"), {}, {}};
    case FileChangeKind::deleted:
        return {QStringLiteral("Deleted"), {}, {}};
    case FileChangeKind::renamed:
        return {QStringLiteral("Renamed"), QStringLiteral(" (was "), oldName + u')'};
    case FileChangeKind::moved:
        return {QStringLiteral("Moved"), QStringLiteral(" (was in "), u'/' + oldFolder + u')'};
    case FileChangeKind::movedAndRenamed:
        return {QStringLiteral("Moved, renamed"), QStringLiteral(" (was "), u'/' + oldPath + u')'};
    case FileChangeKind::copied:
        return {QStringLiteral("Copied"), {}, {}};
    case FileChangeKind::typeChanged:
        return {QStringLiteral("Type changed"), {}, {}};
    case FileChangeKind::none:
    case FileChangeKind::modified:
        break;
    }
    return {};
}

} // namespace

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

    m_fileButton->fileURL = file.url;
    m_fileButton->updateContents();
    const QString workingDirectory = repository ? repository->liveRepository().workingDirectoryPath() : QString();
    m_fileButton->baseURL = workingDirectory.isEmpty() ? std::nullopt
                                                       : std::optional(QUrl::fromLocalFile(workingDirectory + u'/'));
    m_fileButton->updateContents();
    m_fileButton->setActionMenu(m_fileActionMenu);

    const bool conflicting = stageCase == StageCase::conflicting;
    m_conflictImage->setVisible(conflicting);
    if (conflicting && m_conflictImage->pixmap().isNull()) {
        m_conflictImage->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), iconSize,
                                                ColorResource::strongYellowGlyphColor().color(), m_view->palette(),
                                                m_view->devicePixelRatioF()));
    }
    m_conflictDescriptionLabel->setText(conflictDescription(file.stageStatus, m_contextIsDough));

    const ChangeDescription change = changeDescription(file);
    m_changeLabel->setText(change.kind.isEmpty() ? QString()
                                                 : QStringLiteral("<span style=\"font-weight:600\">%1</span>%2%3")
                                                       .arg(change.kind.toHtmlEscaped(), change.connection.toHtmlEscaped(),
                                                            change.old.toHtmlEscaped()));
    m_changeLabel->setToolTip(change.text());

    const std::optional<StatusIconAndTint> badge = file.headToWorkdirDelta ? statusIconAndTint(file.headToWorkdirDelta->delta)
                                                                           : std::nullopt;
    if (badge)
        m_changeBadgeImage->setPixmap(changeBadgePixmap(*badge, badgeSize, m_view->devicePixelRatioF()));
    else
        m_changeBadgeImage->clear();

    setCachedHunkViewsByIndex({});
}

void EditorSingleFileDetailsViewController::updateStageCheckbox()
{
    m_stageCheckbox->setVisible(m_editable);
    m_stageCheckbox->setCheckState(stageCheckState(m_viewFile->stageStatus));
}

void EditorSingleFileDetailsViewController::toggleFileStaged()
{
    if (!m_viewFile || !onSetFileStaged)
        return;
    onSetFileStaged(m_viewFile->url, m_viewFile->stageStatus.statusCase() != StageCase::all);
}

void EditorSingleFileDetailsViewController::forceHunkDisplay()
{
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
        if (tooLarge->building)
            return QStringLiteral("Loading…");
        if (tooLarge->lineCount)
            return QStringLiteral("Show ") + QLocale().toString(*tooLarge->lineCount) + QStringLiteral(" Lines");
        return QStringLiteral("Show Anyway");
    }
    if (std::holds_alternative<ViewContent::Noise>(fallback))
        return QStringLiteral("Show Anyway");
    return {};
}

qreal EditorSingleFileDetailsViewController::fallbackHeight(const ViewContent::Fallback& fallback)
{
    return std::holds_alternative<ViewContent::TooLarge>(fallback) || std::holds_alternative<ViewContent::Noise>(fallback)
        ? 72.0
        : 48.0;
}

QWidget* EditorSingleFileDetailsViewController::fallbackView()
{
    const ViewContent::Fallback* fallback = viewContent().fallback();
    if (!fallback || !m_viewFile)
        return nullptr;
    auto* sheet = new FreeSheetView(fallbackHeight(*fallback));
    auto* label = new QLabel(fallbackMessage(*fallback, *m_viewFile), sheet->contentView);
    label->setObjectName(QStringLiteral("fallbackMessage"));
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
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
        button->setFont(font);
        button->setFlat(false);
        const auto* tooLarge = std::get_if<ViewContent::TooLarge>(fallback);
        button->setEnabled(!tooLarge || !tooLarge->building);
        const QPointer<EditorSingleFileDetailsViewController> weakSelf(this);
        // Later: the reload this starts drops the row that holds the button.
        connect(button, &QPushButton::clicked, this, [weakSelf] {
            QMetaObject::invokeMethod(
                weakSelf, [weakSelf] { if (weakSelf) weakSelf->forceHunkDisplay(); }, Qt::QueuedConnection);
        });
    }
    return sheet;
}

// ---- Content ----

const ViewContent& EditorSingleFileDetailsViewController::viewContent()
{
    if (!m_cachedViewContent) {
        setCachedViewContent(makeViewContent());
        if (onDidDecideContent)
            onDidDecideContent(this);
    }
    return *m_cachedViewContent;
}

std::optional<ViewContent> EditorSingleFileDetailsViewController::contentWithoutDiff() const
{
    Q_ASSERT(m_viewFile);
    const EditorViewFile& file = *m_viewFile;
    const StageCase stageCase = file.stageStatus.statusCase();
    if (file.headToWorkdirDelta && file.headToWorkdirDelta->delta.change() == GCFileDiffChange::deleted
        && (stageCase == StageCase::none || stageCase == StageCase::all))
        return ViewContent {ViewContent::Deleted {}};
    if (!m_forceDisplayingHunks && isNoise(file.url, m_contextIsDough))
        return ViewContent {ViewContent::Noise {}};
    if (!repository)
        return ViewContent {ViewContent::Error {QStringLiteral("Couldn't get diff: ")}};
    return std::nullopt;
}

bool EditorSingleFileDetailsViewController::decidesOnWorkerThread() const
{
    if (!repository || !m_viewFile || !HugeFileHunkBuild::canBuild(*m_viewFile))
        return false;
    try {
        return FileDeltaHunk::largestSideSize(sidesOf(m_viewFile->headToStageDelta), sidesOf(m_viewFile->stageToWorkdirDelta),
                                              repository->liveRepository())
            > maximumByteCountDecidedAtOnce;
    } catch (const std::exception&) {
        // The diff made at once reports what cannot be read.
        return false;
    }
}

void EditorSingleFileDetailsViewController::startDecidingContent()
{
    if (m_cachedViewContent || m_decidingContent || !m_viewFile)
        return;
    // A large file asked for anyway is built elsewhere by the decision itself, which says its hunks are coming.
    if (m_forceDisplayingHunks || contentWithoutDiff() || !decidesOnWorkerThread()) {
        viewContent();
        return;
    }
    m_hunkBuild->startDeciding(repository->liveRepository().repositoryPath(), *m_viewFile,
                               {maximumDisplayedLineCount, maximumDisplayedByteCount});
    m_decidingContent = true;
}

ViewContent EditorSingleFileDetailsViewController::makeViewContent()
{
    Q_ASSERT(m_viewFile);
    if (std::optional<ViewContent> content = contentWithoutDiff())
        return std::move(*content);
    const EditorViewFile& file = *m_viewFile;
    const std::optional<GCDiffDelta> staged = deltaOf(file.headToStageDelta);
    const std::optional<GCDiffDelta> unstaged = deltaOf(file.stageToWorkdirDelta);
    std::optional<std::vector<FileDeltaHunk>> hunks;
    try {
        // A large file asked for anyway is built elsewhere at once: telling whether it is too large takes its diff.
        if (m_forceDisplayingHunks && decidesOnWorkerThread()) {
            m_hunkBuild->start(repository->liveRepository().repositoryPath(), file);
            return {ViewContent::TooLarge {std::nullopt, true}};
        }
        // Told before any hunk is built: building a huge file's hunks takes far longer than showing the commit.
        if (FileDeltaHunk::exceedsLimits(staged, unstaged, repository->liveRepository(),
                                         {maximumDisplayedLineCount, maximumDisplayedByteCount})) {
            if (!m_forceDisplayingHunks)
                return {ViewContent::TooLarge {}};
            if (HugeFileHunkBuild::canBuild(file)) {
                m_hunkBuild->start(repository->liveRepository().repositoryPath(), file);
                return {ViewContent::TooLarge {std::nullopt, true}};
            }
        }
        hunks = FileDeltaHunk::hunks(staged, unstaged, repository->liveRepository(), 3, true);
    } catch (const std::exception& error) {
        return {ViewContent::Error {QStringLiteral("Couldn't get diff: ") + userFacingErrorText(error)}};
    }
    return contentOfHunks(std::move(hunks));
}

ViewContent EditorSingleFileDetailsViewController::contentOfHunks(std::optional<std::vector<FileDeltaHunk>> hunks,
                                                                  std::vector<HugeFileHunkBuild::PreparedHunk> prepared)
{
    if (!hunks)
        return {ViewContent::Binary {}};
    if (!m_forceDisplayingHunks) {
        if (const int lineCount = totalLineCount(*hunks); lineCount > maximumDisplayedLineCount)
            return {ViewContent::TooLarge {lineCount}};
        // A line that long is laid out in one piece, for longer than a window may stand still.
        if (FileDeltaHunk::longestLineLength(*hunks) > maximumDisplayedLineLength)
            return {ViewContent::TooLarge {}};
    }
    std::vector<ViewContent::Hunk> identified = identifyHunks(std::move(*hunks), std::move(prepared));
    if (identified.empty())
        return {ViewContent::Empty {}};
    return {std::move(identified)};
}

void EditorSingleFileDetailsViewController::applyBuiltHunks(HugeFileHunkBuild::Outcome outcome)
{
    if (!m_viewFile)
        return;
    // The content waited for in place of the pending rows, or for the "Loading…" button's row.
    const bool rowsWait = !m_cachedViewContent;
    ViewContent content;
    if (outcome.tooLarge) {
        content = {ViewContent::TooLarge {}};
    } else if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& thrown) {
            content = {ViewContent::Error {QStringLiteral("Couldn't get diff: ") + userFacingErrorText(thrown)}};
        } catch (...) {
            content = {ViewContent::Error {QStringLiteral("Couldn't get diff: ")}};
        }
    } else {
        content = contentOfHunks(std::move(outcome.hunks), std::move(outcome.prepared));
    }
    const std::optional<NeighboringHunkSelection> selection = m_selectionAwaitingContent;
    setCachedViewContent(std::move(content));
    if (onDidDecideContent)
        onDidDecideContent(this);
    if (!rowsWait && onReloadRows)
        onReloadRows();
    if (selection)
        selectNeighboringHunk(selection->forward, nullptr, selection->farthest, selection->scroll);
}

std::vector<ViewContent::Hunk> EditorSingleFileDetailsViewController::identifyHunks(std::vector<FileDeltaHunk> hunks,
                                                                                    std::vector<HugeFileHunkBuild::PreparedHunk> prepared)
{
    QSet<QUuid> taken;
    std::vector<ViewContent::Hunk> identified;
    identified.reserve(hunks.size());
    for (size_t index = 0; index < hunks.size(); ++index) {
        FileDeltaHunk& hunk = hunks[index];
        const HugeFileHunkBuild::PreparedHunk* made = index < prepared.size() ? &prepared[index] : nullptr;
        QUuid lineageID;
        // Only a view to reuse needs the hunk's text, which is long for a long hunk.
        const size_t hash = m_reusableHunkViews.empty() ? 0 : qHash(made ? made->text : hunk.text());
        for (EditorHunkView* view : m_reusableHunkViews) {
            if (!taken.contains(view->lineageID()) && view->textView()->cachedStringHashValue() == hash) {
                lineageID = view->lineageID();
                break;
            }
        }
        if (lineageID.isNull())
            lineageID = QUuid::createUuid();
        taken.insert(lineageID);
        if (made)
            identified.push_back({lineageID, std::move(hunk), made->indexedHunk, made->text});
        else
            identified.push_back({lineageID, std::move(hunk), nullptr, std::nullopt});
    }
    return identified;
}

int EditorSingleFileDetailsViewController::hunkCount()
{
    const auto* hunks = viewContent().hunks();
    return hunks ? int(hunks->size()) : 0;
}

std::optional<int> EditorSingleFileDetailsViewController::hunkIndexForLineageID(const QUuid& lineageID)
{
    const auto* hunks = viewContent().hunks();
    if (!hunks)
        return std::nullopt;
    for (size_t index = 0; index < hunks->size(); ++index) {
        if ((*hunks)[index].lineageID == lineageID)
            return int(index);
    }
    return std::nullopt;
}

const FileDeltaHunk* EditorSingleFileDetailsViewController::hunkForLineageID(const QUuid& lineageID)
{
    const std::optional<int> index = hunkIndexForLineageID(lineageID);
    return index ? &(*viewContent().hunks())[size_t(*index)].hunk : nullptr;
}

// ---- Hunk views ----

EditorHunkView* EditorSingleFileDetailsViewController::hunkView(int index)
{
    if (const auto found = m_cachedHunkViewsByIndex.find(index); found != m_cachedHunkViewsByIndex.end())
        return found->second;
    EditorHunkView* view = makeHunkView(index);
    if (view)
        m_cachedHunkViewsByIndex.emplace(index, view);
    return view;
}

EditorHunkView* EditorSingleFileDetailsViewController::makeHunkView(int index)
{
    const auto* hunks = viewContent().hunks();
    if (!hunks || index < 0 || index >= int(hunks->size()))
        return nullptr;
    const QUuid lineageID = (*hunks)[size_t(index)].lineageID;
    EditorHunkView* view = nullptr;
    const auto pooled = std::find_if(m_reusableHunkViews.begin(), m_reusableHunkViews.end(),
                                     [&](EditorHunkView* candidate) { return candidate->lineageID() == lineageID; });
    if (pooled != m_reusableHunkViews.end()) {
        view = *pooled;
        m_reusableHunkViews.erase(pooled);
    } else {
        view = new EditorHunkView(lineageID);
        if (repository)
            view->textView()->setNotificationCenter(repository->notificationCenter());
        const QPointer<EditorSingleFileDetailsViewController> weakSelf(this);
        view->onSelectNeighboringHunk = [weakSelf](EditorHunkView* origin, bool forward, bool farthest, bool scroll) {
            if (weakSelf)
                weakSelf->selectNeighboringHunk(forward, origin, farthest, scroll);
        };
        view->onSetLinesStaged = [weakSelf](const std::vector<FileDeltaHunk::Line>& lines, bool staged) {
            if (weakSelf && weakSelf->m_viewFile && weakSelf->onSetLinesStaged)
                weakSelf->onSetLinesStaged(weakSelf->m_viewFile->url, lines, staged);
        };
        view->onDiscardStageToWorkdirChangesInLinesWithConfirmation = [weakSelf](const std::vector<FileDeltaHunk::Line>& lines,
                                                                                  bool confirm) {
            if (weakSelf && weakSelf->m_viewFile && weakSelf->onDiscardStageToWorkdirChangesInLinesWithConfirmation)
                weakSelf->onDiscardStageToWorkdirChangesInLinesWithConfirmation(weakSelf->m_viewFile->url, lines, confirm);
        };
    }
    configureHunkView(*view, index);
    return view;
}

bool EditorSingleFileDetailsViewController::configureHunkView(EditorHunkView& view, int index)
{
    const auto* hunks = viewContent().hunks();
    if (!hunks || index < 0 || index >= int(hunks->size()))
        return false;
    const ViewContent::Hunk& shown = (*hunks)[size_t(index)];
    if (shown.indexedHunk)
        view.setHunk(shown.indexedHunk, shown.text);
    else
        view.setHunk(shown.hunk);
    view.setEditable(m_editable);
    view.gutterView()->setEditable(m_editable);
    view.resetLineGroupCheckboxes();
    if (!m_cachedHunkGutterWidth)
        m_cachedHunkGutterWidth = computeHunkGutterWidth();
    view.setGutterWidth(*m_cachedHunkGutterWidth);
    SequenceBoundaries edges;
    if (index == 0)
        edges = edges | SequenceBoundaries::start;
    if (index == int(hunks->size()) - 1)
        edges = edges | SequenceBoundaries::end;
    view.setFileEdges(edges);
    view.freeSheetLayer()->abuttingEdges = edges.contains(SequenceBoundaries::end) ? SequenceBoundaries::start
                                                                                   : SequenceBoundaries::all;
    view.freeSheetLayer()->applyAbuttingEdges();
    view.updateGeometry();
    return true;
}

qreal EditorSingleFileDetailsViewController::computeHunkGutterWidth()
{
    std::optional<int> last;
    if (const auto* hunks = viewContent().hunks()) {
        for (const ViewContent::Hunk& hunk : *hunks) {
            for (const auto& group : hunk.hunk.lineGroups) {
                for (const FileDeltaHunk::Line& line : group) {
                    if (const std::optional<int> number = line.workdirNumber())
                        last = number;
                }
            }
        }
    }
    const int n = !last || *last < 10 ? 9 : *last;
    return QFontMetricsF(EditorHunkTextView::hunkFont()).horizontalAdvance(QString::number(n)) + (22.0 - 6.0);
}

// ---- Focus ----

EditorHunkView* EditorSingleFileDetailsViewController::focusedHunkView() const
{
    for (const auto& [index, view] : m_cachedHunkViewsByIndex) {
        if (containsFocus(view))
            return view;
    }
    return nullptr;
}

void EditorSingleFileDetailsViewController::selectNeighboringHunk(bool forward, EditorHunkView* from, bool farthest, bool scroll)
{
    // The focus coming in from a neighbour waits for a content decided elsewhere rather than making the diff here.
    if (!m_cachedViewContent) {
        startDecidingContent();
        if (m_decidingContent) {
            m_selectionAwaitingContent = NeighboringHunkSelection {forward, farthest, scroll};
            return;
        }
    }
    EditorHunkView* origin = from ? from : focusedHunkView();
    const int count = hunkCount();
    std::optional<int> current;
    for (int index = 0; origin && index < count && !current; ++index) {
        if (hunkView(index) == origin)
            current = index;
    }
    const int target = forward ? (current ? *current + 1 : 0) : (current ? *current - 1 : count - 1);
    if (target < 0 || target >= count) {
        if (onSelectNeighboringFile)
            onSelectNeighboringFile(this, forward, farthest, scroll);
        return;
    }
    EditorHunkView* view = hunkView(target);
    if (!view->isVisible()) {
        // Its row is not made yet.
        if (!onLoadHunkRow)
            return;
        onLoadHunkRow(this, view->lineageID());
    }
    view->selectChangedLine(forward, false, farthest, scroll);
}

void EditorSingleFileDetailsViewController::deselectHunks(bool exceptFocused)
{
    for (const auto& [index, view] : m_cachedHunkViewsByIndex) {
        if (exceptFocused && containsFocus(view))
            continue;
        const int end = int(view->textView()->string().size());
        view->textView()->setSelectedRange({end, 0});
    }
}
