#include "editor/EditorSingleFileDetailsViewController.h"

#include "editor/FileButton.h"
#include "editor/HugeFileHunkBuild.h"
#include "hunkview/EditorHunkGutterView.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "model/ErrorText.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/FreeSheetLayer.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSet>

namespace {

using StageCase = EditorViewFile::StageStatus::Case;
using ViewContent = EditorSingleFileDetailsViewController::ViewContent;

// Lock files are recognised by suffix, so "Cargo.lock" needs no entry of its own, while the names
// in the set have ordinary suffixes and must match whole. Both comparisons ignore case.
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
    // The pattern needs at least one folder between the catalogue and the file:
    // "A.xcassets/Icon.imageset/Contents.json" matches, "A.xcassets/Contents.json" does not.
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

// Null-tolerant on both sides: no focus widget or no view means false. isAncestorOf() does not
// count the widget itself, hence the separate comparison.
bool containsFocus(const QWidget* view)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && view && (focus == view || view->isAncestorOf(focus));
}

} // namespace

// ---- The controller ----

EditorSingleFileDetailsViewController::EditorSingleFileDetailsViewController(QObject* parent)
    : QObject(parent)
{
}

// Made on first use, since only huge files need it. Once it exists it stays for the controller's
// life, which also makes canBeDropped() answer false from then on.
HugeFileHunkBuild& EditorSingleFileDetailsViewController::hunkBuild()
{
    if (!m_hunkBuild) {
        m_hunkBuild = new HugeFileHunkBuild(this);
        m_hunkBuild->onBuilt = [this](HugeFileHunkBuild::Outcome outcome) { applyBuiltHunks(std::move(outcome)); };
    }
    return *m_hunkBuild;
}

EditorSingleFileDetailsViewController::~EditorSingleFileDetailsViewController()
{
    // The maps hold plain pointers, so the hunk views go before m_view: were one of them its
    // child, deleting m_view first would delete it too and leave a dangling pointer here.
    for (const auto& [index, view] : m_cachedHunkViewsByIndex)
        delete view;
    for (EditorHunkView* view : m_reusableHunkViews)
        delete view;
    delete m_view.data();
}

// Moves the decision out together with the user's wish to see the hunks anyway. The controller is
// left without content, so the next viewContent() would decide again.
EditorSingleFileDetailsViewController::KeptState EditorSingleFileDetailsViewController::takeKeptState()
{
    return {std::exchange(m_cachedViewContent, std::nullopt), m_forceDisplayingHunks};
}

// To be called after setViewFile(), because a change of file there clears the content again. The
// lineage IDs travel inside the content, so the hunks keep their identity. A state without content
// leaves the present content alone, and onDidDecideContent is not called, as nothing was decided.
void EditorSingleFileDetailsViewController::restoreKeptState(KeptState state)
{
    m_forceDisplayingHunks = state.forceDisplayingHunks;
    if (state.content)
        setCachedViewContent(std::move(state.content));
}

bool EditorSingleFileDetailsViewController::canBeDropped() const
{
    // A build reports to this controller; huge files are few, and their controllers stay.
    if (m_decidingContent || m_hunkBuild)
        return false;
    // Dropping the controller deletes its views, so anything the user is in the middle of keeps
    // it: the focus in the header or a hunk, an open file menu, or selected text even without the
    // focus.
    if (m_view && (containsFocus(m_view) || (m_fileButton && m_fileButton->isMenuOpen())))
        return false;
    for (const auto& [index, view] : m_cachedHunkViewsByIndex) {
        if (containsFocus(view) || view->textView()->selectedRange().length > 0)
            return false;
    }
    return true;
}

void EditorSingleFileDetailsViewController::setViewFile(const std::optional<EditorViewFile>& file)
{
    // Copied only when it changed: most files of a refresh stay as they were.
    if (file == m_viewFile)
        return;
    m_viewFile = file;
    // The old content described the old file. Its hunk views are pooled rather than lost, so hunks
    // whose text did not change get their views back. m_forceDisplayingHunks is left as it is: a
    // file the user asked to see stays shown after a refresh.
    setCachedViewContent(std::nullopt);
    updateHeader();
}

void EditorSingleFileDetailsViewController::setEditable(bool editable)
{
    // The header reads the value again only when it changed: a thousand files refresh at once.
    if (editable == m_editable)
        return;
    // The content does not depend on this value and is kept. Hunk views receive it in
    // configureHunkView().
    m_editable = editable;
    updateHeader();
}

void EditorSingleFileDetailsViewController::setContextIsDough(bool contextIsDough)
{
    if (contextIsDough == m_contextIsDough)
        return;
    m_contextIsDough = contextIsDough;
    // isNoise() depends on the context, so a decision made under the old one may no longer hold.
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

// Every replacement ends whatever was pending for the old content: the decision, the selection
// waiting for it, and the build's tie to it. Callers that still need one of these must copy it
// first, as applyBuiltHunks() does. Only clearing the content retires the hunk views and the
// gutter width; storing a content leaves both untouched.
void EditorSingleFileDetailsViewController::setCachedViewContent(std::optional<ViewContent> content)
{
    // A decision under way is for no content: it stops now, whatever takes its place.
    m_decidingContent = false;
    m_selectionAwaitingContent.reset();
    // This also runs right after makeViewContent() has started a build, before the content
    // announcing that build is stored.
    if (m_hunkBuild)
        m_hunkBuild->contentDidChange();
    m_cachedViewContent = std::move(content);
    if (!m_cachedViewContent) {
        setCachedHunkViewsByIndex({});
        m_cachedHunkGutterWidth.reset();
    }
}

void EditorSingleFileDetailsViewController::setCachedHunkViewsByIndex(std::map<int, EditorHunkView*> views)
{
    // Must be read before the map is moved from. Clearing an already empty map does not count as
    // emptying, so two resets in a row, say a new file and then a new context, do not throw away
    // the pool that the first one filled.
    const bool emptied = views.empty() && !m_cachedHunkViewsByIndex.empty();
    std::map<int, EditorHunkView*> old = std::exchange(m_cachedHunkViewsByIndex, std::move(views));
    if (!emptied)
        return;
    // Later: the event being handled may come from one of them.
    for (EditorHunkView* dropped : m_reusableHunkViews) {
        dropped->hide();
        dropped->deleteLater();
    }
    // The pool holds one generation only. With views A and B in the map and C in the pool,
    // clearing deletes C and leaves A and B to be reused.
    m_reusableHunkViews.clear();
    for (const auto& [index, view] : old) {
        view->prepareForReuse();
        m_reusableHunkViews.push_back(view);
    }
}

// ---- Content ----

const ViewContent& EditorSingleFileDetailsViewController::viewContent()
{
    // The content is stored before the callback runs, so a listener may call viewContent() itself
    // without starting a second decision. If a worker thread is still deciding, calling this makes
    // the decision here instead and ends the wait. The returned reference holds until the content
    // is next replaced.
    if (!m_cachedViewContent) {
        setCachedViewContent(makeViewContent());
        if (onDidDecideContent)
            onDidDecideContent(this);
    }
    return *m_cachedViewContent;
}

// The cheap answers, which need no diff; nullopt means that one has to be made. The order matters:
// a deleted lock file is reported as deleted, not as noise. Asking for the hunks anyway overrides
// only the noise answer. A deletion that is only partly staged is not answered here, since its
// hunks are needed to show which part is.
std::optional<ViewContent> EditorSingleFileDetailsViewController::contentWithoutDiff() const
{
    Q_ASSERT(m_viewFile);
    const EditorViewFile& file = *m_viewFile;
    const StageCase stageCase = file.stageStatus.statusCase();
    if (file.headToWorkdirDelta && file.headToWorkdirDelta->delta.change() == GCFileDiffChange::deleted
        && (stageCase == StageCase::none || stageCase == StageCase::all))
        return ViewContent {ViewContent::Deleted {}};
    if (!m_forceDisplayingHunks && isNoise(file.url(), m_contextIsDough))
        return ViewContent {ViewContent::Noise {}};
    if (!repository)
        return ViewContent {ViewContent::Error {QStringLiteral("Couldn't get diff: ")}};
    return std::nullopt;
}

// Compares the larger side of the file with a limit instead of making the diff, which is the very
// cost to be avoided. Without a repository, or for a file that HugeFileHunkBuild cannot build, the
// answer is false and the work is done at once.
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

// Leaves one of two states: the content is cached, or m_decidingContent is set and
// applyBuiltHunks() will deliver it later. Calling it again in either state does nothing, so a
// decision under way is not restarted.
void EditorSingleFileDetailsViewController::startDecidingContent()
{
    if (m_cachedViewContent || m_decidingContent || !m_viewFile)
        return;
    // A large file asked for anyway is built elsewhere by the decision itself, which says its hunks are coming.
    if (m_forceDisplayingHunks || contentWithoutDiff() || !decidesOnWorkerThread()) {
        viewContent();
        return;
    }
    // The worker gets the repository's path and the file rather than the live repository, and the
    // same limits that makeViewContent() applies.
    hunkBuild().startDeciding(repository->liveRepository().repositoryPath(), *m_viewFile,
                               {maximumDisplayedLineCount, maximumDisplayedByteCount});
    m_decidingContent = true;
}

// Never answers nullopt: a failure while reading or diffing becomes an Error content. It may also
// start a build as a side effect, and then answers a TooLarge content whose second value says that
// the hunks are on their way.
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
            hunkBuild().start(repository->liveRepository().repositoryPath(), file);
            return {ViewContent::TooLarge {std::nullopt, true}};
        }
        // Told before any hunk is built: building a huge file's hunks takes far longer than showing the commit.
        if (FileDeltaHunk::exceedsLimits(staged, unstaged, repository->liveRepository(),
                                         {maximumDisplayedLineCount, maximumDisplayedByteCount})) {
            if (!m_forceDisplayingHunks)
                return {ViewContent::TooLarge {}};
            // A forced file over the limits that cannot be built elsewhere falls through and has
            // its hunks made here, however long that takes.
            if (HugeFileHunkBuild::canBuild(file)) {
                hunkBuild().start(repository->liveRepository().repositoryPath(), file);
                return {ViewContent::TooLarge {std::nullopt, true}};
            }
        }
        hunks = FileDeltaHunk::hunks(staged, unstaged, repository->liveRepository(), 3, true);
    } catch (const std::exception& error) {
        return {ViewContent::Error {QStringLiteral("Couldn't get diff: ") + userFacingErrorText(error)}};
    }
    return contentOfHunks(std::move(hunks));
}

// Shared by the diff made at once and the one from a build, so both are judged alike. No hunks at
// all (nullopt) means binary, while an empty list means that there is nothing to show. The size
// checks apply only until the user asks for the hunks anyway; a count equal to the maximum is
// still shown.
ViewContent EditorSingleFileDetailsViewController::contentOfHunks(std::optional<std::vector<FileDeltaHunk>> hunks,
                                                                  std::vector<HugeFileHunkBuild::PreparedHunk> prepared)
{
    if (!hunks)
        return {ViewContent::Binary {}};
    if (!m_forceDisplayingHunks) {
        if (const int lineCount = totalLineCount(*hunks); lineCount > maximumDisplayedLineCount)
            return {ViewContent::TooLarge {lineCount}};
        // A line that long settles into its rows only bit by bit: it is shown when asked for, as a huge file is.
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
    // An outcome is read in this order: too large, then error, then hunks. The stored exception
    // has to be thrown again to get at its text, and the last handler covers exceptions that carry
    // none.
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
    // Copied before setCachedViewContent() resets it; rowsWait above is read early for the same
    // reason.
    const std::optional<NeighboringHunkSelection> selection = m_selectionAwaitingContent;
    setCachedViewContent(std::move(content));
    if (onDidDecideContent)
        onDidDecideContent(this);
    // Rows are reloaded only when another content, such as the loading one, was already showing.
    // If there was none, onDidDecideContent is the signal to make them.
    if (!rowsWait && onReloadRows)
        onReloadRows();
    // Comes last, since selecting a hunk needs the new content and may need its row.
    if (selection)
        selectNeighboringHunk(selection->forward, nullptr, selection->farthest, selection->scroll);
}

// Matches hunks to pooled views by the hash of their text, so an unchanged hunk keeps its lineage
// ID even if its index changed. `prepared` runs parallel to `hunks` and may be shorter or empty.
// The pool must already hold the old views, which is why the content is cleared before it is
// decided anew.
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
            // An ID is given out once. Of three hunks with the same text and two pooled views, the
            // first two take one view each and the third gets a new ID; otherwise two hunks would
            // claim the same view.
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

// Decides the content first if there is none yet, as hunkCount() does. An ID from an earlier
// content is found only if identifyHunks() carried it over.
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
    // Points into the cached content and is dangling once that is replaced.
    return index ? &(*viewContent().hunks())[size_t(*index)].hunk : nullptr;
}

// ---- Hunk views ----

EditorHunkView* EditorSingleFileDetailsViewController::hunkView(int index)
{
    // A view is made once per index and then stays in the map, which owns it, until the content is
    // cleared. An index out of range gives null and is not remembered.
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
        // Taken out of the pool so that it has one owner; the caller puts it into the map. A
        // pooled view keeps the callbacks it was given when it was new, so only its configuration
        // is renewed.
        m_reusableHunkViews.erase(pooled);
    } else {
        view = new EditorHunkView(lineageID);
        if (repository)
            view->textView()->setNotificationCenter(repository->notificationCenter());
        // Views are sometimes deleted later, through the event loop, and may outlive the
        // controller; the guarded pointer turns their callbacks into no-ops then. The file's URL
        // is read when a callback runs, so a reused view acts on the current file.
        const QPointer<EditorSingleFileDetailsViewController> weakSelf(this);
        view->onSelectNeighboringHunk = [weakSelf](EditorHunkView* origin, bool forward, bool farthest, bool scroll) {
            if (weakSelf)
                weakSelf->selectNeighboringHunk(forward, origin, farthest, scroll);
        };
        view->onSetLinesStaged = [weakSelf](const std::vector<FileDeltaHunk::Line>& lines, bool staged) {
            if (weakSelf && weakSelf->m_viewFile && weakSelf->onSetLinesStaged)
                weakSelf->onSetLinesStaged(weakSelf->m_viewFile->url(), lines, staged);
        };
        view->onDiscardStageToWorkdirChangesInLinesWithConfirmation = [weakSelf](const std::vector<FileDeltaHunk::Line>& lines,
                                                                                  bool confirm) {
            if (weakSelf && weakSelf->m_viewFile && weakSelf->onDiscardStageToWorkdirChangesInLinesWithConfirmation)
                weakSelf->onDiscardStageToWorkdirChangesInLinesWithConfirmation(weakSelf->m_viewFile->url(), lines, confirm);
        };
    }
    configureHunkView(*view, index);
    return view;
}

// Brings a new or reused view in line with the hunk at `index`; false if there is no such hunk.
// Everything that a reused view may still hold from its former hunk is set again here.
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
    // Computed once per content, as it walks through all lines. Sharing one width keeps the
    // gutters of the file's hunks aligned.
    if (!m_cachedHunkGutterWidth)
        m_cachedHunkGutterWidth = computeHunkGutterWidth();
    view.setGutterWidth(*m_cachedHunkGutterWidth);
    // With three hunks the edges are start, none and end, and the sheets abut at all edges, all
    // edges and only the start. A single hunk gets both file edges and abuts only at the start.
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

// Moves the selection one hunk on from `from`, or from the focused hunk if that is null. With
// neither, it enters at the first hunk going forward and at the last going backward.
void EditorSingleFileDetailsViewController::selectNeighboringHunk(bool forward, EditorHunkView* from, bool farthest, bool scroll)
{
    // The focus coming in from a neighbour waits for a content decided elsewhere rather than making the diff here.
    if (!m_cachedViewContent) {
        startDecidingContent();
        if (m_decidingContent) {
            // applyBuiltHunks() resumes this once the content is there. A later request replaces
            // the waiting one, and any other change of content drops it.
            m_selectionAwaitingContent = NeighboringHunkSelection {forward, farthest, scroll};
            return;
        }
    }
    EditorHunkView* origin = from ? from : focusedHunkView();
    const int count = hunkCount();
    std::optional<int> current;
    // Looking for the origin makes the views before it if they do not exist yet, because
    // hunkView() creates on demand.
    for (int index = 0; origin && index < count && !current; ++index) {
        if (hunkView(index) == origin)
            current = index;
    }
    // With three hunks, going forward from index 2 gives 3, and backward from 0 gives -1; both
    // leave the file. A file without hunks has a count of 0, so either direction passes straight
    // on to its neighbour.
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
        // The row has to be loaded before the selection below, which may scroll to the line.
        onLoadHunkRow(this, view->lineageID());
    }
    view->selectChangedLine(forward, false, farthest, scroll);
}

void EditorSingleFileDetailsViewController::deselectHunks(bool exceptFocused)
{
    for (const auto& [index, view] : m_cachedHunkViewsByIndex) {
        if (exceptFocused && containsFocus(view))
            continue;
        // An empty selection at the end of the text stands for none. Pooled views are not touched,
        // only those in the map.
        const int end = int(view->textView()->string().size());
        view->textView()->setSelectedRange({end, 0});
    }
}
