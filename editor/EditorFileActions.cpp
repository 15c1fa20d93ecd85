/*
 * Decides whether the editor's file commands can run, titles them and carries them out. A command
 * enters through `performCommand`, which validates it again and then dispatches to one method;
 * that method collects the target files and acts through the replaceable functions in `desktop`.
 * Both difftool commands meet in `startTool`, which checks the configuration before asking the
 * subject for revisions. Menus store the command name on their items and come back through the
 * editor for validation and execution, so they hold no state of their own.
 */
#include "editor/EditorFileActions.h"

#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorSubject.h"
#include "editor/EditorViewController.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/CanPresentError.h"
#include "toolkit/DesktopOpener.h"
#include "toolkit/ProcessRunner.h"
#include "usage/TrackedAction.h"
#include "usage/TrackedCallSite.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>

#include <algorithm>

using Usage::TrackedCallSite;

namespace {

// Links `makeFileActionMenu`, which writes the command name under this property, to
// `validateMenu`, which reads it back. Separators never get it and are skipped there.
constexpr const char* commandProperty = "editorFileCommand";

/// The value of the configuration option; a configuration that cannot be read counts as unset.
std::optional<QString> configValue(const VirtualizedRepository& repository, const QString& variable)
{
    try {
        return repository.liveRepository().readConfigOptionForVariable(variable);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An option that is unset but readable counts as true here, unlike in `configValue`. The
// subject-wide diff relies on this: it stays enabled without a "diff.tool", so that `startTool`
// can tell the user how to set one.
bool configCanBeRead(const VirtualizedRepository& repository, const QString& variable)
{
    try {
        repository.liveRepository().readConfigOptionForVariable(variable);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

/// Whether the subject has revisions for the difftool, found without writing anything: the revisions of the
/// working directory name a snapshot commit that is only made when the tool is started.
bool hasDifftoolRevisions(const EditorSubject* subject)
{
    if (!subject)
        return false;
    try {
        return subject->difftoolRevisionsArePresent();
    } catch (const std::exception&) {
        return false;
    }
}

void startDetachedProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(childProcessEnvironment(QProcessEnvironment::systemEnvironment()));
    // The tool outlives this local QProcess, so its streams go to the null device: it gets no
    // input from here and its output is dropped.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A tool that cannot be started is not reported: the user sees no window and tries again.
    process.startDetached();
}

} // namespace

// `respondsToCommand` searches this list. A command added here also needs a branch in
// `validateCommand`, whose fall-through result is disabled, and one in `performCommand`, or it
// will only beep.
const std::array<QByteArray, 6>& EditorFileActions::commands()
{
    static const std::array<QByteArray, 6> all {openCommand,     diffTargetFilesCommand, revealCommand,
                                                copyPathsCommand, discardCommand,         diffSubjectCommand};
    return all;
}

bool EditorFileActions::respondsToCommand(const QByteArray& command)
{
    return std::find(commands().begin(), commands().end(), command) != commands().end();
}

EditorFileActions::Desktop EditorFileActions::systemDesktop()
{
    return {
        .openURL = [](const QUrl& file) { return QDesktopServices::openUrl(file); },
        .revealURLs =
            [](const QList<QUrl>& files) {
                revealInFileManager(
                    files,
                    [](const QUrl& folder) {
                        // The callback keeps its own copy of the folder, so a failure can be
                        // reported by name after the loop over the folders has moved on.
                        openWithDesktop(folder, [folder](const QString& reason) {
                            CanPresentError::presentError(
                                QuilvoError::informative(desktopOpeningFailureText(folder, reason)),
                                QStringLiteral("Couldn't show the files in the file manager."),
                                QApplication::activeWindow());
                        });
                    },
                    QDBusConnection::sessionBus());
            },
        .applicationForURL = [](const QUrl& file) { return defaultApplicationForFile(file.toLocalFile()); },
        .startDetached = startDetachedProcess,
        .setClipboardText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); },
        .beep = [] { QApplication::beep(); },
    };
}

void EditorFileActions::revealInFileManager(const QList<QUrl>& files, const std::function<void(const QUrl& folder)>& openFolder,
                                            const QDBusConnection& bus)
{
    if (files.isEmpty())
        return;
    QStringList uris;
    for (const QUrl& file : files)
        uris.append(file.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // `ShowItems` takes two arguments, the URIs and a startup ID; the second must be passed even
    // though none is used, or the call would not match the method's signature.
    call << uris << QString();
    // Captures copies because the D-Bus reply arrives after this function has returned. Each
    // folder is opened once, in order of first appearance: /a/x, /a/y and /b/z open /a and then
    // /b.
    const auto openFolders = [files, openFolder] {
        QList<QUrl> folders;
        for (const QUrl& file : files) {
            const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
            if (!folders.contains(folder))
                folders.append(folder);
        }
        for (const QUrl& folder : folders)
            openFolder(folder);
    };
    // Without a bus connection there is no file manager to ask, so the folders are opened
    // directly.
    if (!bus.isConnected()) {
        openFolders();
        return;
    }
    // Parented to the application because nothing here waits for the reply. The watcher is its own
    // context object and is released with `deleteLater`, since it must not be destroyed while its
    // signal is still being delivered.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFolders](QDBusPendingCallWatcher* done) {
        if (done->isError())
            openFolders();
        done->deleteLater();
    });
}

EditorFileActions::EditorFileActions(EditorViewController& editor)
    : m_editor(editor)
{
}

// ---- Targets ----

std::vector<EditorViewFile> EditorFileActions::targetFiles()
{
    // The details win when they name a file, and then it is the single target whatever the
    // overview has selected. An unset function or an empty answer falls through to the overview's
    // rows.
    if (detailsTargetFile) {
        if (std::optional<EditorViewFile> file = detailsTargetFile())
            return {std::move(*file)};
    }
    EditorFileOverviewViewController* overview = m_editor.fileOverviewViewController();
    Q_ASSERT(overview);
    const std::vector<EditorViewFile>& files = overview->subject().files;
    std::vector<EditorViewFile> targets;
    for (const int row : overview->rowsTargetedByAction()) {
        // Rows index into the overview's files, and one outside them is dropped: with three files,
        // rows 2 and 3 give only the last file. The sign is tested before the cast, which would
        // turn -1 into a huge index.
        if (row >= 0 && std::size_t(row) < files.size())
            targets.push_back(files[std::size_t(row)]);
    }
    return targets;
}

QList<QUrl> EditorFileActions::existingTargetFileURLs()
{
    QList<QUrl> urls;
    for (const EditorViewFile& file : targetFiles()) {
        // The disk is checked on every call, so a file the commit deleted, or one removed since,
        // drops out. `validateCommand` disables opening and revealing when nothing remains.
        if (QFileInfo::exists(file.url().toLocalFile()))
            urls.append(file.url());
    }
    return urls;
}

bool EditorFileActions::diffActionWillOpenMergetool()
{
    // The configuration is read first, so without a "merge.tool" no subject is made and no changes
    // are read.
    const std::shared_ptr<VirtualizedRepository>& repository = m_editor.repository();
    if (!repository || !configValue(*repository, QStringLiteral("merge.tool")))
        return false;
    const std::unique_ptr<EditorSubject> subject =
        m_editor.subjectIdentifier() ? m_editor.subjectIdentifier()->makeSubject(m_editor) : nullptr;
    if (!subject || !subject->changesAreEditable())
        return false;
    const std::optional<DoughChanges> changes = subject->changes();
    return changes && changes->stage.hasConflicts();
}

// ---- Validation ----

std::optional<QString> EditorFileActions::applicationNameForTargets(const std::vector<EditorViewFile>& files)
{
    if (files.empty() || !desktop.applicationForURL)
        return std::nullopt;
    const std::optional<DesktopApplication> first = desktop.applicationForURL(files.front().url());
    if (!first)
        return std::nullopt;
    // One application must serve all the files to be named in the title. If two files open in the
    // same editor the title names it; if a third opens elsewhere, or has no known application, the
    // result is empty and the plain title stays.
    for (auto file = files.begin() + 1; file != files.end(); ++file) {
        if (desktop.applicationForURL(file->url()) != first)
            return std::nullopt;
    }
    return first->name;
}

CommandValidation EditorFileActions::validateCommand(const QByteArray& command)
{
    const std::shared_ptr<VirtualizedRepository>& repository = m_editor.repository();
    if (!repository)
        return {};
    try {
        const std::unique_ptr<EditorSubject> subject =
            m_editor.subjectIdentifier() ? m_editor.subjectIdentifier()->makeSubject(m_editor) : nullptr;
        // Also picks the wording: for a subject that cannot be edited, such as a paused rewrite,
        // the titles say "Workdir Version", because the commands act on the file on disk rather
        // than the content being shown.
        const bool editable = subject && subject->changesAreEditable();
        if (command == openCommand) {
            QString title = editable ? QStringLiteral("Open") : QStringLiteral("Open Workdir Version");
            if (const std::optional<QString> name = applicationNameForTargets(targetFiles()))
                title += QStringLiteral(" in ") + *name;
            // One existing target is enough to enable the command; `openTargetFilesInDefaultApp`
            // copes with the missing ones.
            return {!existingTargetFileURLs().isEmpty(), title};
        }
        if (command == diffTargetFilesCommand) {
            const std::optional<QString> tool = configValue(*repository, QStringLiteral("diff.tool"));
            // Unlike the subject-wide diff below, this command is disabled while no tool is set,
            // and its title falls back to the generic one.
            if (!tool)
                return {false, QStringLiteral("Diff in Difftool")};
            return {hasDifftoolRevisions(subject.get()), QStringLiteral("Diff in ") + *tool};
        }
        if (command == diffSubjectCommand)
            return {hasDifftoolRevisions(subject.get()) && configCanBeRead(*repository, QStringLiteral("diff.tool"))};
        if (command == revealCommand) {
            return {!existingTargetFileURLs().isEmpty(),
                    editable ? QStringLiteral("Show in File Manager")
                             : QStringLiteral("Show Workdir Version in File Manager")};
        }
        // The plural covers every count but one.
        if (command == copyPathsCommand)
            return {true, targetFiles().size() == 1 ? QStringLiteral("Copy Path") : QStringLiteral("Copy Paths")};
        if (command == discardCommand)
            return {editable};
    } catch (const std::exception&) {
        // A read that fails while validating disables the command; it is never reported.
    }
    return {};
}

// ---- Commands ----

void EditorFileActions::performCommand(const QByteArray& command)
{
    // Validated anew because the repository or the selection may have changed since the menu or
    // button was last updated. A command not known to `validateCommand` comes back disabled and
    // beeps as well.
    if (!validateCommand(command).enabled) {
        if (desktop.beep)
            desktop.beep();
        return;
    }
    if (command == openCommand)
        openTargetFilesInDefaultApp();
    else if (command == diffTargetFilesCommand)
        openTargetFilesInDifftool();
    else if (command == diffSubjectCommand)
        openSubjectInDifftoolOrMergetool();
    else if (command == revealCommand)
        revealTargetFilesInFileBrowser();
    else if (command == copyPathsCommand)
        copyTargetFilePaths();
    else if (command == discardCommand)
        discardTargetFilesStageToWorkdirChanges();
}

void EditorFileActions::openTargetFilesInDefaultApp()
{
    const std::vector<EditorViewFile> files = targetFiles();
    // The lambda borrows `files` and `this` by reference, so it must run before this method
    // returns. The same holds for revealing and copying below.
    m_editor.runEditorUserAction(TrackedCallSite::openTargetFiles, qint64(files.size()), [&] {
        std::size_t missing = 0;
        for (const EditorViewFile& file : files) {
            const bool opened = desktop.openURL && desktop.openURL(file.url());
            // Counts a file only if opening failed and it is absent from disk. With three targets
            // of which one was deleted, `missing` is 1 and there is no beep; with all three
            // deleted it is 3 and beeps.
            if (!opened && !QFileInfo::exists(file.url().toLocalFile()))
                ++missing;
        }
        // Read again: opening may have moved the focus, and with it the files the details offer.
        if (missing == targetFiles().size() && desktop.beep)
            desktop.beep();
    });
}

void EditorFileActions::revealTargetFilesInFileBrowser()
{
    const std::vector<EditorViewFile> files = targetFiles();
    m_editor.runEditorUserAction(TrackedCallSite::revealTargetFilesInFileBrowser, qint64(files.size()), [&] {
        QList<QUrl> urls;
        for (const EditorViewFile& file : files)
            urls.append(file.url());
        if (desktop.revealURLs)
            desktop.revealURLs(urls);
    });
}

void EditorFileActions::copyTargetFilePaths()
{
    const std::vector<EditorViewFile> files = targetFiles();
    m_editor.runEditorUserAction(TrackedCallSite::copyTargetFilePaths, qint64(files.size()), [&] {
        QStringList paths;
        for (const EditorViewFile& file : files)
            paths.append(file.url().toLocalFile());
        if (desktop.setClipboardText)
            desktop.setClipboardText(paths.join(QLatin1Char('\n')));
    });
}

void EditorFileActions::discardTargetFilesStageToWorkdirChanges()
{
    QList<QUrl> urls;
    for (const EditorViewFile& file : targetFiles())
        urls.append(file.url());
    // The editor carries out the discard; this method only gathers the URLs and, unlike its
    // neighbours, records no usage itself.
    m_editor.discardStageToWorkdirChangesInFiles(urls);
}

void EditorFileActions::openTargetFilesInDifftool()
{
    const std::vector<EditorViewFile> files = targetFiles();
    QList<QUrl> urls;
    for (const EditorViewFile& file : files)
        urls.append(file.url());
    // Usage is recorded only after `startTool` reports success, so a missing tool or missing
    // revisions leave no entry.
    if (startTool(QStringLiteral("difftool"), urls))
        Usage::recordUserAction(Usage::trackedActionFor(TrackedCallSite::diffTargetFilesInDifftool, qint64(files.size())));
}

void EditorFileActions::openSubjectInDifftoolOrMergetool()
{
    bool mergetool = false;
    try {
        mergetool = diffActionWillOpenMergetool();
    } catch (const std::exception&) {
        return;
    }
    QList<QUrl> urls;
    // Takes the editor's current files, not the targets, so the selection has no influence on this
    // command.
    for (const EditorViewFile& file : m_editor.currentFiles())
        urls.append(file.url());
    if (startTool(mergetool ? QStringLiteral("mergetool") : QStringLiteral("difftool"), urls)) {
        Usage::recordUserAction(
            Usage::trackedActionFor(TrackedCallSite::diffSubjectInDifftoolOrMergetool, qint64(urls.size())));
    }
}

bool EditorFileActions::startTool(const QString& tool, const QList<QUrl>& files)
{
    const std::shared_ptr<VirtualizedRepository>& repository = m_editor.repository();
    if (!repository || !m_editor.subjectIdentifier())
        return false;
    // Without a tool of the user's choice Git guesses one, often a terminal program that shows nothing here.
    const QString variable = tool == QLatin1String("mergetool") ? QStringLiteral("merge.tool") : QStringLiteral("diff.tool");
    if (!configValue(*repository, variable)) {
        CanPresentError::presentError(
            QuilvoError::informative(
                QStringLiteral("Git has no %1 set. Choose one, for example with \u201Cgit config --global %2 meld\u201D, "
                               "and try again; \u201Cgit %1 --tool-help\u201D lists the tools Git knows.")
                    .arg(tool, variable)),
            QStringLiteral("Couldn't open the %1.").arg(tool), m_editor.window());
        return false;
    }
    const std::unique_ptr<EditorSubject> subject = m_editor.subjectIdentifier()->makeSubject(m_editor);
    if (!subject)
        return false;
    std::optional<QStringList> revisions;
    try {
        // Left until the other checks have passed, because for the working directory this call
        // makes a snapshot commit. Validation avoids that by asking `difftoolRevisionsArePresent`
        // instead.
        revisions = subject->difftoolRevisions();
    } catch (const std::exception&) {
        return false;
    }
    if (!revisions)
        return false;
    // "-y" suppresses Git's prompt before each file, which nobody could answer with standard input
    // on the null device.
    QStringList arguments {tool, QStringLiteral("-y")};
    arguments += *revisions;
    // Ends the revisions, so that a path cannot be taken for one: two revisions and one file give
    // "difftool -y A B -- /repo/a.txt".
    arguments.append(QStringLiteral("--"));
    for (const QUrl& file : files)
        arguments.append(file.toLocalFile());
    if (desktop.startDetached) {
        desktop.startDetached(gitExecutableURL().toLocalFile(), arguments,
                              repository->liveRepository().workingDirectoryPath());
    }
    // Means that the start was requested, not that a window appeared: `startDetached` returns
    // nothing.
    return true;
}

// ---- The menu ----

QMenu* EditorFileActions::makeFileActionMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("fileActionMenu"));
    const auto add = [this, menu](const QString& title, const QByteArray& command) {
        QAction* action = menu->addAction(title);
        action->setProperty(commandProperty, command);
        // The menu may outlive the editor that made it, in a parent of its own.
        QObject::connect(action, &QAction::triggered, menu, [editor = QPointer(&m_editor), command] {
            if (editor)
                editor->fileActions().performCommand(command);
        });
    };
    // These titles are placeholders until the menu first opens, when `validateMenu` replaces those
    // for which validation supplies a title.
    add(QStringLiteral("Open"), openCommand);
    add(QStringLiteral("Diff in Difftool"), diffTargetFilesCommand);
    add(QStringLiteral("Show in File Manager"), revealCommand);
    menu->addSeparator();
    add(QStringLiteral("Copy Path"), copyPathsCommand);
    menu->addSeparator();
    add(QStringLiteral("Discard Unstaged Changes\u2026"), discardCommand);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [editor = QPointer(&m_editor), menu] {
        if (editor)
            editor->fileActions().validateMenu(*menu);
    });
    return menu;
}

void EditorFileActions::validateMenu(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        const QByteArray command = action->property(commandProperty).toByteArray();
        if (command.isEmpty())
            continue;
        const CommandValidation validation = validateCommand(command);
        action->setEnabled(validation.enabled);
        // Discarding is validated without a title, so its item keeps the text it was made with.
        if (validation.title)
            action->setText(*validation.title);
    }
}
