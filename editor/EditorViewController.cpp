#include "editor/EditorViewController.h"

#include "editor/CommitEditorSubject.h"
#include "editor/DoughEditorSubject.h"
#include "editor/EditorFileActions.h"
#include "editor/EditorFileDetailsViewController.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorMetadataViewController.h"
#include "editor/EditorStatusViewController.h"
#include "model/ErrorText.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/ValidatableObject.h"
#include "usage/OtherTelemetryEvent.h"
#include "usage/TrackedAction.h"
#include "usage/UsageSignals.h"
#include "window/DoughMessageNotification.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

constexpr int minimumMessagePaneWidth = 240;

/// Keys that the editor keeps for the focused view inside it, ahead of menu shortcuts: Backspace alone or with
/// Ctrl, and Up or Down with Ctrl among the modifiers.
bool isKeptByFocusedView(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Backspace)
        return modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier;
    if (event.key() == Qt::Key_Up || event.key() == Qt::Key_Down)
        return modifiers.testFlag(Qt::ControlModifier);
    return false;
}

bool isDefaultKey(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && event.modifiers().testFlag(Qt::ControlModifier);
}

QFrame* makeSeparator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

EditorViewController::EditorViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorViewController"));
    setFocusPolicy(Qt::StrongFocus);
    m_selfHandle = std::make_shared<QPointer<EditorViewController>>(this);
    m_fileActions = std::make_unique<EditorFileActions>(*this);

    m_panes = new QWidget(this);
    m_statusViewController = new EditorStatusViewController(m_panes);
    auto* splitter = new QSplitter(Qt::Horizontal, m_panes);
    auto* container = new QSplitter(Qt::Vertical, splitter);
    m_metadataViewController = new EditorMetadataViewController(container);
    m_fileOverviewViewController = new EditorFileOverviewViewController(container);
    container->setStretchFactor(1, 1);
    m_fileDetailsViewController = new EditorFileDetailsViewController(splitter);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    // The divider stays where it is whatever the message pane shows: a long name or a second signature is cut off
    // rather than pushing the file details aside.
    container->setMinimumWidth(minimumMessagePaneWidth);
    auto* panesLayout = new QVBoxLayout(m_panes);
    panesLayout->setContentsMargins(0, 0, 0, 0);
    panesLayout->setSpacing(0);
    panesLayout->addWidget(m_statusViewController);
    panesLayout->addWidget(makeSeparator(m_panes));
    panesLayout->addWidget(splitter, 1);

    m_metadataViewController->onMessageDidChange = [editor = QPointer(this)](const ViewCommitMessage& message) {
        if (!editor || !editor->m_subjectIdentifier)
            return;
        std::unique_ptr<EditorSubject> subject = editor->m_subjectIdentifier->makeSubject(*editor);
        if (auto* writable = dynamic_cast<EditorSubjectWithWritableMessage*>(subject.get()))
            writable->setEditedMessage(message);
    };
    m_metadataViewController->onApplyMessage = [editor = QPointer(this)] {
        if (editor)
            editor->postEditedMessage();
    };
    m_fileOverviewViewController->setFileActionMenu(fileActionMenu(m_fileOverviewViewController));
    m_fileOverviewViewController->onSelectFile = [editor = QPointer(this)](const QUrl& url) {
        if (editor)
            editor->m_fileDetailsViewController->scrollToFile(url);
    };
    m_fileOverviewViewController->onSetFilesStaged = [editor = QPointer(this)](const QList<QUrl>& urls, bool staged) {
        if (editor)
            editor->setFilesStaged(urls, staged);
    };
    m_fileOverviewViewController->onDiscardStageToWorkdirChangesInFiles = [editor = QPointer(this)](const QList<QUrl>& urls) {
        if (editor)
            editor->discardStageToWorkdirChangesInFiles(urls);
    };
    m_fileOverviewViewController->onSendAction = [editor = QPointer(this)](const QByteArray& command) {
        if (!editor)
            return;
        // The difftool button's command is the editor's own; the rest belong to the window.
        if (EditorFileActions::respondsToCommand(command))
            editor->performAction(command);
        else if (editor->onSendAction)
            editor->onSendAction(command);
    };
    m_fileDetailsViewController->setFileActionMenu(fileActionMenu(m_fileDetailsViewController));
    m_fileActions->detailsTargetFile = [editor = QPointer(this)]() -> std::optional<ViewFile> {
        return editor ? editor->m_fileDetailsViewController->targetFile() : std::nullopt;
    };
    m_fileDetailsViewController->refresh();
    m_fileDetailsViewController->onRevealFile = [editor = QPointer(this)](const QUrl& url) {
        if (!editor)
            return;
        editor->m_fileOverviewViewController->ignoreSelectionChanges = true;
        editor->m_fileOverviewViewController->selectFile(url);
        editor->m_fileOverviewViewController->ignoreSelectionChanges = false;
    };
    m_fileDetailsViewController->onSetFilesStaged = [editor = QPointer(this)](const QList<QUrl>& urls, bool staged) {
        if (editor)
            editor->setFilesStaged(urls, staged);
    };
    m_fileDetailsViewController->onSetLinesStaged = [editor = QPointer(this)](const QUrl& url,
                                                                               const std::vector<FileDeltaHunk::Line>& lines,
                                                                               bool staged) {
        if (editor)
            editor->setLinesStaged(url, lines, staged);
    };
    m_fileDetailsViewController->onDiscardStageToWorkdirChangesInLinesWithConfirmation =
        [editor = QPointer(this)](const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool ask) {
            if (editor)
                editor->discardStageToWorkdirChangesInLines(url, lines, ask);
        };

    // The label lies over the whole editor; the panes hide while it shows.
    m_emptyMessageField = new QLabel(this);
    m_emptyMessageField->setObjectName(QStringLiteral("emptyMessageField"));
    m_emptyMessageField->setWordWrap(true);
    m_emptyMessageField->setAlignment(Qt::AlignCenter);
    QFont labelFont = m_emptyMessageField->font();
    labelFont.setPixelSize(19);
    m_emptyMessageField->setFont(labelFont);
    m_emptyMessageField->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panes);
    layout->addWidget(m_emptyMessageField);
    // Ctrl+Return reaches the editor as a key press while focus is inside it (see event()); from elsewhere in the
    // window it comes as this shortcut.
    auto* defaultKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    defaultKey->setContext(Qt::WindowShortcut);
    connect(defaultKey, &QShortcut::activated, this, [this] {
        const QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        if (!handleKeyEquivalent(key))
            performDefaultButton();
    });
    installCommitActions();
    updateSubjectDisplay();
}

EditorViewController::~EditorViewController()
{
    if (const std::shared_ptr<UndoManager> undo = undoManager())
        undo->removeAllActionsWithTarget(m_selfHandle.get());
}

std::shared_ptr<UndoManager> EditorViewController::undoManager() const
{
    const std::shared_ptr<RepositoryDocumentHost> document = m_repository ? m_repository->document() : nullptr;
    return document ? document->undoManager() : nullptr;
}

// ---- Input ----

void EditorViewController::setRepository(std::shared_ptr<VirtualizedRepository> repository)
{
    m_repository = std::move(repository);
    m_lastWorkingDirectory.reset();
    m_metadataViewController->setRepository(m_repository);
    m_fileDetailsViewController->setRepository(m_repository);
    m_fileDetailsViewController->setupObservers();
    m_fileOverviewViewController->setRepository(m_repository);
    setupObservers();
    updateSubjectDisplay();
}

void EditorViewController::setupObservers()
{
    if (m_didSetupObservers || !m_repository)
        return;
    m_didSetupObservers = true;
    // The live repository reports working-directory changes through the model's reload as well, so one
    // notification covers both.
    m_observers = {
        BoundObserver(this, VirtualizedRepository::gitDataDidChangeNotification, m_repository.get(), {},
                      m_repository->notificationCenter(),
                      [](EditorViewController& editor, const Notification&) { editor.updateSubjectDisplay(); }),
    };
}

void EditorViewController::setSubjectIdentifier(std::optional<EditorSubjectIdentifier> subjectIdentifier)
{
    if (subjectIdentifier == m_subjectIdentifier)
        return;
    // A pending edit goes to the subject it was typed for.
    postEditedMessage();
    m_subjectIdentifier = std::move(subjectIdentifier);
    updateSubjectDisplay();
}

// ---- Display ----

void EditorViewController::showEmptyMessage(const QString& message)
{
    m_emptyMessageField->setText(message);
    m_emptyMessageField->show();
    m_panes->hide();
}

void EditorViewController::showPanes()
{
    m_emptyMessageField->hide();
    m_panes->show();
}

std::optional<QString> EditorViewController::emptyMessage() const
{
    if (m_emptyMessageField->isHidden())
        return std::nullopt;
    return m_emptyMessageField->text();
}

void EditorViewController::updateSubjectDisplay()
{
    const std::unique_ptr<EditorSubject> subject = m_subjectIdentifier ? m_subjectIdentifier->makeSubject(*this) : nullptr;
    if (!subject) {
        showEmptyMessage(tr("No Commit Selected"));
        return;
    }
    if (const auto* list = dynamic_cast<const CommitListEditorSubject*>(subject.get())) {
        showEmptyMessage(QString::number(list->lineageIDs().size()) + QStringLiteral(" Commits Selected"));
        return;
    }
    showPanes();
    // The program changed something else since the last request to stage or unstage files (an undo, say): what was
    // asked for may no longer hold, and the list on show is the better guess until the new one comes.
    if (m_toldChangeCountAfterRequests && m_repository
        && m_repository->liveRepository().toldChangeCount() != *m_toldChangeCountAfterRequests) {
        m_toldChangeCountAfterRequests.reset();
        m_fileOverviewViewController->forgetRequestedStages();
    }

    const auto* writable = dynamic_cast<const EditorSubjectWithWritableMessage*>(subject.get());
    EditorMetadataViewController::Subject metadata {
        .editorSubjectIdentifier = m_subjectIdentifier,
        .message = subject->message(),
        .isEditable = writable != nullptr,
        .fallbackMessage = writable ? writable->fallbackMessage() : ViewCommitMessage(),
    };
    const std::optional<EditorSubjectPhysicalCommitIdentity> identity = subject->physicalCommitIdentity();
    if (dynamic_cast<const DoughEditorSubject*>(subject.get()))
        metadata.signatures = EditorMetadataViewController::CurrentUser();
    else if (identity)
        metadata.signatures = EditorMetadataViewController::SpecificSignatures {identity->author, identity->committer};
    if (identity)
        metadata.hash = identity->sha1;
    m_metadataViewController->setSubject(std::move(metadata));
    m_metadataViewController->updateFields();

    // A failure is tried again on a refresh, unless it arrived from a worker and has not been shown yet.
    if (m_fileList && std::holds_alternative<std::exception_ptr>(m_fileList->value) && !m_fileList->unshownFailure)
        m_fileList.reset();
    if (m_fileList)
        m_fileList->unshownFailure = false;
    std::optional<FileListKey> key;
    bool hasChanges = false;
    try {
        FileListSource source = currentFileListSource();
        key = source.key;
        hasChanges = source.changes.has_value();
        requestFileList(std::move(source), true);
    } catch (...) {
        storeFileList({.subject = m_subjectIdentifier}, std::current_exception());
    }
    const bool listIsCurrent = m_fileList && (!key || (hasChanges && m_fileList->key == *key));
    if (const auto* error = m_fileList ? std::get_if<std::exception_ptr>(&m_fileList->value) : nullptr;
        error && listIsCurrent) {
        QString text;
        try {
            std::rethrow_exception(*error);
        } catch (const std::exception& exception) {
            text = userFacingErrorText(exception);
        }
        showEmptyMessage(QStringLiteral("Couldn't get contents\n\n") + text);
        return;
    }
    // While the list is being built on a worker, or the working directory read again, the subject's last list
    // stays; another subject's list is no list of this one.
    static const auto noFiles = std::make_shared<const std::vector<ViewFile>>();
    std::shared_ptr<const std::vector<ViewFile>> shown = noFiles;
    std::shared_ptr<const EditorViewFiles::PositionsByPath> shownByPath;
    std::shared_ptr<const EditorViewFiles::SameAsBefore> shownSameAsBefore;
    std::uint64_t shownStageRequests = 0;
    const bool listIsComing = m_fileListBuild || (key && key->lookingAhead);
    if (const auto* list = m_fileList ? std::get_if<BuiltFileList>(&m_fileList->value) : nullptr;
        list && (listIsCurrent || (listIsComing && m_fileList->key.subject == m_subjectIdentifier))) {
        shown = list->files;
        shownByPath = list->positions;
        shownSameAsBefore = list->sameAsBefore;
        shownStageRequests = m_fileList->key.includedStageRequests;
    }
    const std::vector<ViewFile>& files = *shown;

    bool willOpenMergetool = false;
    try {
        willOpenMergetool = m_fileActions->diffActionWillOpenMergetool();
    } catch (const std::exception&) {
        // Unreadable changes leave the button to the difftool; the command itself asks again.
    }
    // A working directory without changes has no file details to show: the message and the file list take the
    // whole width instead of a narrow column beside an empty area.
    m_fileDetailsViewController->setVisible(!files.empty() || !dynamic_cast<const DoughEditorSubject*>(subject.get()));
    // The panes given the list they show already (the row selected again, say) are not filled again.
    const bool panesShowList = shown == m_shownFiles
        && m_fileOverviewViewController->subject().editorSubjectIdentifier == m_subjectIdentifier
        && m_fileOverviewViewController->subject().diffActionWillOpenMergetool == willOpenMergetool;
    m_shownFiles = shown;
    if (!panesShowList)
        m_fileOverviewViewController->setSubject(
            {m_subjectIdentifier, EditorViewFiles(shown, shownByPath, shownSameAsBefore), willOpenMergetool, shownStageRequests});
    m_fileOverviewViewController->setEditable(subject->changesAreEditable());
    m_fileOverviewViewController->refresh();

    // The settings first, so that the one refresh of the new subject decides every file's content once.
    m_fileDetailsViewController->setContextIsDough(dynamic_cast<const DoughEditorSubject*>(subject.get()) != nullptr);
    m_fileDetailsViewController->setEditable(subject->changesAreEditable());
    if (!panesShowList)
        m_fileDetailsViewController->setSubject({m_subjectIdentifier, EditorViewFiles(shown, shownByPath, shownSameAsBefore)});

    m_statusViewController->setSubject({subject->status(), subject->makeActionView()});
}

void EditorViewController::focusTitleField()
{
    if (isVisible())
        m_metadataViewController->focusTitleField();
}

// ---- The file list ----

const std::vector<EditorViewController::ViewFile>& EditorViewController::currentFiles()
{
    static const std::vector<ViewFile> noFiles;
    if (const auto* list = std::get_if<BuiltFileList>(&currentFileList().value))
        return *list->files;
    return noFiles;
}

std::optional<EditorViewController::ViewFile> EditorViewController::viewFileForPath(const QByteArray& path)
{
    const auto* list = std::get_if<BuiltFileList>(&currentFileList().value);
    if (!list || !list->positions)
        return std::nullopt;
    const std::optional<std::size_t> position = list->positions->find(*list->files, path);
    if (!position)
        return std::nullopt;
    return (*list->files)[*position];
}

std::vector<EditorViewController::ViewFile> EditorViewController::viewFilesForPaths(const std::vector<QByteArray>& paths)
{
    std::vector<ViewFile> files;
    for (const QByteArray& path : paths) {
        if (std::optional<ViewFile> file = viewFileForPath(path))
            files.push_back(std::move(*file));
    }
    return files;
}

// ---- Messages ----

void EditorViewController::postEditedMessage()
{
    // Asked again from inside an action (its alert took the window's focus, say), the edit waits for the next
    // chance rather than writing in the middle of that action.
    if (!m_subjectIdentifier || m_runningUserActions > 0 || (m_repository && m_repository->currentActionName()))
        return;
    // With nothing typed waiting, no subject is made: the commit it named may be one that an edit just took away.
    const bool editWaits = m_subjectIdentifier->isDough() ? m_editedDoughMessageHasUnpostedChanges
                                                          : m_editedSubjectCommitMessage.has_value();
    if (!editWaits)
        return;
    std::unique_ptr<EditorSubject> subject = m_subjectIdentifier->makeSubject(*this);
    if (auto* writable = dynamic_cast<EditorSubjectWithWritableMessage*>(subject.get()))
        writable->postEditedMessage();
}

void EditorViewController::postDoughMessageDidChange()
{
    if (m_repository) {
        const QString message = joinedCommitMessage(completedCommitMessage(doughFallbackMessage(), m_editedDoughMessage));
        m_repository->notificationCenter()->post(editorDoughMessageDidChangeNotification, this,
                                                 editorDoughMessageUserInfo(*m_repository, message));
    }
    m_editedDoughMessageHasUnpostedChanges = false;
}

// ---- Actions ----

QMenu* EditorViewController::fileActionMenu(QWidget* parent)
{
    return m_fileActions->makeFileActionMenu(parent);
}

bool EditorViewController::validateUserInterfaceItem(const ValidatableObject& item)
{
    if (EditorFileActions::respondsToCommand(item.action()))
        return m_fileActions->validateCommand(item.action()).enabled;
    if (!m_subjectIdentifier)
        return false;
    const std::unique_ptr<EditorSubject> subject = m_subjectIdentifier->makeSubject(*this);
    if (!subject)
        return false;
    return subject->validateUserInterfaceItem(item).value_or(false);
}

void EditorViewController::setActionHandler(const QByteArray& action, std::function<void()> handler)
{
    m_actionHandlers[action] = std::move(handler);
}

void EditorViewController::performAction(const QByteArray& action)
{
    if (EditorFileActions::respondsToCommand(action)) {
        m_fileActions->performCommand(action);
        return;
    }
    const auto handler = m_actionHandlers.find(action);
    if (handler == m_actionHandlers.end() || !validateUserInterfaceItem(ValidatableObject(action, 0))) {
        QApplication::beep();
        return;
    }
    // The handler may replace itself or the panes; run a copy.
    const std::function<void()> run = handler->second;
    run();
}

void EditorViewController::runEditorUserAction(Usage::UserAction::Type type,
                                               const Usage::UserAction::OptionalDetails& details,
                                               std::optional<EventAffordance> affordance,
                                               const std::function<void()>& body)
{
    // Counted until the failure has been shown too: the alert takes the window's focus.
    ++m_runningUserActions;
    const auto running = qScopeGuard([this] { --m_runningUserActions; });
    try {
        Usage::trackUserAction({type, Usage::AppArea::editor, details, affordance}, body);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        updateSubjectDisplay();
        presentError(error, CanPresentError::performActionSummary, window());
    }
}

// ---- Keys ----

bool EditorViewController::handleKeyEquivalent(const QKeyEvent& event)
{
    if (!isDefaultKey(event) || !m_subjectIdentifier)
        return false;
    std::unique_ptr<EditorSubject> subject = m_subjectIdentifier->makeSubject(*this);
    auto* writable = dynamic_cast<EditorSubjectWithWritableMessage*>(subject.get());
    if (!writable || writable->editedMessageIsPosted() || subject->changesAreEditable())
        return false;
    writable->postEditedMessage();
    return true;
}

bool EditorViewController::performDefaultButton()
{
    QWidget* bar = m_statusViewController->actionView();
    if (!bar || m_panes->isHidden())
        return false;
    QList<QPushButton*> buttons = bar->findChildren<QPushButton*>();
    if (auto* single = qobject_cast<QPushButton*>(bar))
        buttons.prepend(single);
    for (QPushButton* button : buttons) {
        if (button->property(defaultButtonProperty).toBool() && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return false;
}

void EditorViewController::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The editor passes the focus it is given on to the message's title, as focusing the editor does.
    focusTitleField();
}

bool EditorViewController::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Reached when the focused view inside the editor let the key pass: claim it before the menus do.
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (isDefaultKey(*keyEvent) || isKeptByFocusedView(*keyEvent)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (isDefaultKey(*keyEvent) && (handleKeyEquivalent(*keyEvent) || performDefaultButton()))
            return true;
    }
    return QWidget::event(event);
}
