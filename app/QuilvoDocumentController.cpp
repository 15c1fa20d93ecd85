/*
 * Opens repository folders as documents, keeps the open ones in m_documents, and closes them
 * together. The panels and the callers with a URL all end in openRepository, which reuses the
 * document of a folder or builds, registers and shows a new one. Closing has two stages:
 * confirmNextClosing first gathers an answer for each paused rewrite, then aborts the rewrites and
 * closes the documents, each of which leaves the list through removeDocument. The recent list
 * lives in the settings, where a single worker thread changes it, and reading it waits for that
 * thread.
 */
#include "app/QuilvoDocumentController.h"

#include "usage/UsageSignals.h"

#include "app/ExampleRepository.h"
#include "editor/EditorFileDetailsViewController.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorViewController.h"
#include "gitkit/GCLibrary.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/AlertHost.h"
#include "toolkit/StringExtensions.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QLocale>
#include <QSettings>

#include <algorithm>

namespace {

// Resolves symbolic links, so that two spellings of one folder compare equal. canonicalFilePath is
// empty for a path that does not exist; the cleaned absolute path then stands in, so a folder that
// has gone still compares equal to itself.
QString canonicalFolder(const QUrl& url)
{
    const QFileInfo info(url.toLocalFile());
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The URL itself, then each parent up to "/": the first holding ".git" (a folder or a file); the URL when none.
QUrl repositoryRoot(const QUrl& url)
{
    // Cleaning drops a trailing slash, without which the first step up from "/work/app/" would
    // only give "/work/app" again. For "/work/app/src/a.c" with the repository in "/work/app", the
    // loop tries the file, then "/work/app/src", then stops at "/work/app".
    QString candidate = QDir::cleanPath(url.toLocalFile());
    for (;;) {
        if (QFileInfo::exists(QDir(candidate).filePath(QStringLiteral(".git"))))
            return QUrl::fromLocalFile(candidate);
        // The top folder is its own parent, so the walk has to end here. The test comes after the
        // search for ".git", so "/" itself is looked at too.
        if (candidate == QStringLiteral("/") || candidate.isEmpty())
            return url;
        candidate = QFileInfo(candidate).path();
    }
}

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

// A file asked for (anything but a folder) is shown among the working directory's changes in the editor.
void revealRequestedFile(const RepositoryDocument& document, const QUrl& root, const QUrl& requested)
{
    // isDir is also false for a path that does not exist, so a deleted file is still looked up
    // among the changes.
    const QFileInfo requestedInfo(requested.toLocalFile());
    if (requestedInfo.isDir())
        return;
    auto* window = qobject_cast<RepositoryWindowController*>(document.window());
    if (!window || !document.repository())
        return;
    // The file can only be found among the changes once the working directory has been read.
    document.repository()->liveRepository().finishLookingAhead();
    RepositoryViewController* view = window->repositoryViewController();
    view->revealCurrentChanges();
    EditorArea* area = view->editorViewController();
    auto* editor = area ? qobject_cast<EditorViewController*>(area->view()) : nullptr;
    if (!editor)
        return;
    // The editor names files under the working directory as the repository spells it.
    const QString relativePath = QDir(root.toLocalFile()).relativeFilePath(requestedInfo.absoluteFilePath());
    // With the root opened as "/link/app" and the working directory read as "/data/app",
    // "/link/app/src/a.c" becomes "src/a.c" and then "/data/app/src/a.c".
    const QDir workingDirectory(document.repository()->liveRepository().workingDirectoryPath());
    const QUrl file = QUrl::fromLocalFile(workingDirectory.filePath(relativePath));
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    // The flag is raised around this one selection only, and the details are scrolled explicitly
    // afterwards. A return added between the two assignments would leave it raised.
    overview->ignoreSelectionChanges = true;
    overview->selectFile(file);
    overview->ignoreSelectionChanges = false;
    editor->fileDetailsViewController()->scrollToFile(file);
    overview->tableView()->setFocus(Qt::OtherFocusReason);
}

} // namespace

// The settings are held by reference and must outlive the controller.
QuilvoDocumentController::QuilvoDocumentController(DocumentServices services, QSettings& defaults, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_defaults(defaults)
{
    // Setting up libgit2's TLS and SSH libraries takes a first window's opening over ten milliseconds.
    GCInitializeLibrary();
    // One thread turns the pool into a queue. Each job reads the list, changes it and writes it
    // back; two at once could start from the same list, and one of the new paths would be lost.
    m_defaultsWriter.setMaxThreadCount(1);
}

// Moving the list out first leaves m_documents empty, so a removeDocument call made during
// destruction finds nothing and onLastDocumentRemoved does not run.
QuilvoDocumentController::~QuilvoDocumentController()
{
    // The documents' own closing would come back here.
    const auto documents = std::move(m_documents);
    // This list shares ownership too. Once it is cleared, the local list holds the controller's
    // last references, and they go at the end of this body, while the members still exist.
    m_alreadyWarnedDocumentsWithActiveGitOperation.clear();
}

void QuilvoDocumentController::newDocument()
{
    const QString folder = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), QStringLiteral("Choose a folder to use as a repository."), folderPanelStart());
    // An empty path means that the panel was dismissed.
    if (!folder.isEmpty())
        openChosenFolder(QUrl::fromLocalFile(folder), true);
}

void QuilvoDocumentController::openDocument()
{
    const QString folder =
        QFileDialog::getExistingDirectory(QApplication::activeWindow(), QStringLiteral("Open"), folderPanelStart());
    if (!folder.isEmpty())
        openChosenFolder(QUrl::fromLocalFile(folder), false);
}

QString QuilvoDocumentController::folderPanelStart() const
{
    // The list is newest first. Folders that have gone are passed over but stay in the list: with
    // "/a" deleted and "/b" present, the panel starts at "/b".
    for (const QUrl& folder : recentDocumentURLs()) {
        if (QFileInfo(folder.toLocalFile()).isDir())
            return folder.toLocalFile();
    }
    return QDir::homePath();
}

void QuilvoDocumentController::openChosenFolder(const QUrl& folderURL, bool initialize)
{
    // The request is static and must be set before openRepository, which takes no such argument
    // and both creates and reads the document within the call.
    if (initialize)
        RepositoryDocument::initializationRequest = {true, folderURL};
    openRepository(folderURL, false, true);
}

void QuilvoDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, Completion completion)
{
    openRepository(url, true, display, std::move(completion));
}

// Resolves the target, finds or creates its document, shows it, reveals the file asked for, and
// reports last. The completion gets a null document when the opening was aborted, and its error
// argument is null in each call made here.
void QuilvoDocumentController::openRepository(const QUrl& url, bool searchRepositoryRoot, bool display,
                                              Completion completion)
{
    const QUrl target = searchRepositoryRoot ? repositoryRoot(url) : url;
    const QFileInfo targetInfo(target.toLocalFile());
    // repositoryRoot returns either a folder holding ".git" or the URL unchanged, so this catches
    // a file or a missing path outside any repository. A plain folder without ".git" passes and is
    // left to the document.
    if (searchRepositoryRoot && !(targetInfo.exists() && targetInfo.isDir())) {
        Alert alert;
        alert.messageText = QStringLiteral("Not in a repository");
        alert.informativeText = quoted(targetInfo.fileName())
            + QStringLiteral(" is not in a Git repository.\nYou can initialize a new repository using File > New.");
        AlertHost::current().runModal(alert);
        return;
    }

    // The lookup comes before anything is created, so a folder that is already open, even through
    // a symbolic link, gets its present window raised instead of a second document.
    std::shared_ptr<RepositoryDocument> document = documentForFolder(target);
    const bool alreadyOpen = document != nullptr;
    if (!document) {
        document = std::make_shared<RepositoryDocument>(m_services, *this);
        document->readFromURL(target);
        // Registered before its window is made, so onFirstDocumentAdded runs ahead of the new
        // window, and a document that closes while opening is already in the list for
        // removeDocument to find.
        addDocument(document);
        document->makeWindowControllers();
        // Only a newly created document is noted, so raising one that is already open does not
        // move it to the front of the recent list.
        if (!document->shouldAbortOpening())
            noteNewRecentDocument(*document);
    }
    if (display && document->window()) {
        document->window()->show();
        document->window()->raise();
        document->window()->activateWindow();
    }
    // Takes the original URL beside the target, since the search for the root has dropped the
    // file's name.
    if (!document->shouldAbortOpening())
        revealRequestedFile(*document, target, url);
    if (completion)
        completion(document->shouldAbortOpening() ? nullptr : document, alreadyOpen, nullptr);
}

void QuilvoDocumentController::addDocument(const std::shared_ptr<RepositoryDocument>& document)
{
    m_documents.push_back(document);
    // Tested after the insertion, so it runs each time the list goes from empty to one document,
    // not just once in the program's life.
    if (m_documents.size() == 1 && onFirstDocumentAdded)
        onFirstDocumentAdded();
}

std::shared_ptr<RepositoryDocument> QuilvoDocumentController::documentForFolder(const QUrl& folderURL) const
{
    const QString folder = canonicalFolder(folderURL);
    for (const auto& document : m_documents) {
        // A document whose opening was aborted is passed over, so another try at the same folder
        // builds a new one.
        if (!document->shouldAbortOpening() && document->folderURL() && canonicalFolder(*document->folderURL()) == folder)
            return document;
    }
    return nullptr;
}

void QuilvoDocumentController::removeDocument(RepositoryDocument& document)
{
    const auto found = std::find_if(m_documents.begin(), m_documents.end(),
                                    [&document](const auto& candidate) { return candidate.get() == &document; });
    // A document that is not in the list, such as one removed before, changes nothing and triggers
    // no callback.
    if (found == m_documents.end())
        return;
    // Kept alive until the caller, the document itself, has returned.
    const std::shared_ptr<RepositoryDocument> keep = *found;
    m_documents.erase(found);
    // Runs after the erasure, so the callback already sees an empty list.
    if (m_documents.empty() && onLastDocumentRemoved)
        onLastDocumentRemoved();
}

void QuilvoDocumentController::closeAllDocuments(std::function<void(bool)> done)
{
    confirmNextClosing({}, std::move(done));
}

// Asks one question per call and goes on from its answer. With A and C paused and B not, the first
// call asks about A, the second skips A and B and asks about C, and the third finds nobody left to
// ask and closes all three. The answered documents are held weakly, so waiting for an answer keeps
// none of them alive.
void QuilvoDocumentController::confirmNextClosing(std::vector<std::weak_ptr<RepositoryDocument>> confirmed,
                                                  std::function<void(bool)> done)
{
    // Every window's question comes before any window closes, so that a Cancel anywhere keeps all of them. A
    // rewrite that pauses while another window asks is asked about too.
    const auto isConfirmed = [&confirmed](const std::shared_ptr<RepositoryDocument>& document) {
        // An entry whose document has gone locks to null and so matches no document in the list.
        return std::any_of(confirmed.begin(), confirmed.end(),
                           [&document](const auto& answered) { return answered.lock() == document; });
    };
    for (const std::shared_ptr<RepositoryDocument>& document : m_documents) {
        if (!document->hasPausedRewrite() || isConfirmed(document))
            continue;
        // The answered list and `done` move into the continuation, so the loop must not go on
        // after this call. An answer that comes at once may also change m_documents, which is
        // another reason to return directly.
        document->confirmClosing([controller = QPointer<QuilvoDocumentController>(this),
                                  weakDocument = std::weak_ptr(document), confirmed = std::move(confirmed),
                                  done = std::move(done)](bool mayAbort) mutable {
            // The answer may come after the controller has gone; `done` is not called then.
            if (!controller)
                return;
            if (!mayAbort) {
                if (done)
                    done(false);
                return;
            }
            confirmed.push_back(std::move(weakDocument));
            controller->confirmNextClosing(std::move(confirmed), std::move(done));
        });
        return;
    }
    // A copy, because a closing document calls removeDocument, which would erase from the list
    // being walked.
    const std::vector<std::shared_ptr<RepositoryDocument>> documents = m_documents;
    // All rewrites are aborted before the first close, so a failure reports false while each of
    // these documents is still open.
    for (const std::shared_ptr<RepositoryDocument>& document : documents) {
        if (!document->abortPausedRewriteForClosing()) {
            if (done)
                done(false);
            return;
        }
    }
    for (const std::shared_ptr<RepositoryDocument>& document : documents)
        document->close();
    // Reads the list again instead of assuming success: a document that stayed makes this false,
    // while having none to begin with makes it true.
    if (done)
        done(m_documents.empty());
}

QList<QUrl> QuilvoDocumentController::recentDocumentURLs() const
{
    // A list noted moments ago may still be on its way to the settings.
    m_defaultsWriter.waitForDone();
    QList<QUrl> urls;
    // The entries are plain local paths, despite the key's name.
    for (const QString& path : m_defaults.value(recentDocumentsKey).toStringList())
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

void QuilvoDocumentController::noteNewRecentDocument(const RepositoryDocument& document)
{
    // A document without a folder, a folder that is not local, and a temporary example all stay
    // out of the list.
    if (!document.folderURL() || !document.folderURL()->isLocalFile()
        || ExampleRepository::isTemporaryExample(*document.folderURL()))
        return;
    // A change of the settings is written and flushed to disk by whichever thread makes it: tens of milliseconds,
    // far more on a busy disk. The settings objects of one file share their content within the program, so one
    // of the writer's own makes the change, one at a time and in order.
    m_defaultsWriter.start([file = m_defaults.fileName(), format = m_defaults.format(),
                            path = QDir::cleanPath(document.folderURL()->toLocalFile())] {
        // Built on the worker from values copied into the job, so the job touches neither the
        // document nor m_defaults.
        QSettings defaults(file, format);
        const QStringList before = defaults.value(recentDocumentsKey).toStringList();
        QStringList paths = before;
        // Removing before prepending keeps a path from appearing twice. In a full list of ten,
        // reopening the third entry leaves nine and then ten again, while a new path makes eleven
        // and the oldest drops off.
        paths.removeAll(path);
        paths.prepend(path);
        while (paths.size() > maximumRecentDocuments)
            paths.removeLast();
        // Reopening the latest repository changes nothing.
        if (paths == before)
            return;
        defaults.setValue(recentDocumentsKey, paths);
        // Done inside the job, so waitForDone covers the writing as well.
        defaults.sync();
    });
}

void QuilvoDocumentController::warnAboutPendingGitOperations()
{
    std::vector<std::shared_ptr<RepositoryDocument>> pending;
    for (const auto& document : m_documents) {
        if (!document->repository())
            continue;
        const unsigned state = document->repository()->liveRepository().state();
        // State 0 means that nothing is pending. State 4, BISECT in gitOperationName, does not
        // warn either.
        if (state != 0 && state != 4)
            pending.push_back(document);
    }
    std::vector<std::shared_ptr<RepositoryDocument>> fresh;
    for (const auto& document : pending) {
        if (std::find(m_alreadyWarnedDocumentsWithActiveGitOperation.begin(),
                      m_alreadyWarnedDocumentsWithActiveGitOperation.end(), document)
            == m_alreadyWarnedDocumentsWithActiveGitOperation.end())
            fresh.push_back(document);
    }
    // Replaced rather than extended: a repository that is no longer pending drops out and is
    // warned about again the next time. It is set before the alert runs, so a call arriving while
    // the alert is up does not repeat the warning.
    m_alreadyWarnedDocumentsWithActiveGitOperation = pending;
    if (fresh.empty())
        return;

    QStringList names;
    for (const auto& document : fresh)
        names.append(document->quotedName());
    Alert alert;
    if (fresh.size() == 1) {
        alert.messageText = names.first() + QStringLiteral(" is in an untested state");
        // arg() applies to the last literal alone, so a "%1" in a repository's name is left as it
        // is.
        alert.informativeText = QStringLiteral("Repository ") + names.first()
            + QStringLiteral(" has a pending Git operation (\u201C%1\u201D).")
                  .arg(gitOperationName(fresh.front()->repository()->liveRepository().state()));
    } else {
        alert.messageText = QStringLiteral("Repositories are in an untested state");
        alert.informativeText = QStringLiteral("Repositories ") + formattedList(names, 3)
            + QStringLiteral(" have a pending Git operation.");
    }
    alert.informativeText +=
        QStringLiteral(" Quilvo has not been tested in this situation, and making changes might have unexpected results.");
    AlertHost::current().runModal(alert);
    for (const auto& document : fresh) {
        // The alert ran an event loop, so the repository may have gone since the list was made.
        // The state is read afresh too and may differ from the one in the alert.
        if (const std::shared_ptr<VirtualizedRepository> repository = document->repository())
            Usage::sendBackgroundTaskEvent(
                BackgroundTaskTelemetryEvent::encounteredIncompatibleRepoState(repository->liveRepository().state()),
                repository.get());
    }
}

QUrl QuilvoDocumentController::makeExampleRepository()
{
    return ExampleRepository::make();
}

void QuilvoDocumentController::selectOldestCommit(const std::shared_ptr<RepositoryDocument>& document)
{
    if (!document || !document->repository())
        return;
    auto* window = qobject_cast<RepositoryWindowController*>(document->window());
    TimelineArea* timeline = window ? window->repositoryViewController()->timelineViewController() : nullptr;
    if (!timeline)
        return;
    QUuid oldest;
    try {
        // The chain has to be read to its end before counting, or the last commit known so far
        // would pass for the oldest.
        document->repository()->finishReadingHeadChain();
        const VirtualHistory history = document->repository()->history();
        const std::size_t count = history.projectedCommitCount();
        if (count == 0)
            return;
        // The newest commit has index 0, so with five commits the oldest is at index 4. The empty
        // history has returned already, so the subtraction cannot wrap around.
        oldest = history.projectedCommitAt(count - 1).lineageID();
    } catch (...) {
        // A history that cannot be read keeps the timeline's own selection; the window says what is wrong.
        return;
    }
    timeline->setSelection({TimelineSelection::Commits{{oldest}}});
}

QString QuilvoDocumentController::formattedList(const QStringList& names, int limit)
{
    // The leading colons pick the free function; without them this would call itself.
    return ::formattedList(names, limit);
}

QString QuilvoDocumentController::gitOperationName(unsigned state)
{
    static const QStringList names = {
        QStringLiteral("MERGE"), QStringLiteral("REVERT"), QStringLiteral("CHERRY_PICK"),
        QStringLiteral("BISECT"), QStringLiteral("REBASE"), QStringLiteral("REBASE_INTERACTIVE"),
        QStringLiteral("REBASE_MERGE"), QStringLiteral("APPLY_MAILBOX"), QStringLiteral("APPLY_MAILBOX_OR_REBASE"),
    };
    // States count from 1 and the list from 0: 1 gives MERGE, 9 gives the last name, and 0 or 10
    // comes out as its digits. The order of the names is therefore the numbering.
    return state >= 1 && state <= unsigned(names.size()) ? names[qsizetype(state - 1)] : QString::number(state);
}
