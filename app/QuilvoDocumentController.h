#pragma once

#include "app/RepositoryDocument.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QSettings;

/// The program's one document controller: every way of opening a repository folder ends in openRepository, which
/// finds the repository's root and opens it as one document with one window. It keeps the recent list (never
/// with temporary examples), closes the documents on quit, and warns once per episode about repositories in the
/// middle of a Git operation the program does not handle.
class QuilvoDocumentController : public QObject {
    Q_OBJECT
public:
    using Completion =
        std::function<void(const std::shared_ptr<RepositoryDocument>& document, bool alreadyOpen, std::exception_ptr error)>;

    static inline const QString recentDocumentsKey = QStringLiteral("RecentDocumentURLs");
    static constexpr int maximumRecentDocuments = 10;

    QuilvoDocumentController(DocumentServices services, QSettings& defaults, QObject* parent = nullptr);
    ~QuilvoDocumentController() override;

    /// File > New and File > Open: a folder panel; New initialises the folder chosen when it is no repository.
    void newDocument();
    void openDocument();
    /// Where the folder panels start: the folder opened last that still exists, else the home folder.
    QString folderPanelStart() const;
    /// What the panel does with the folder chosen: open it as it is, without looking for the root.
    void openChosenFolder(const QUrl& folderURL, bool initialize);

    /// Opens the folder or file of every road but the panels: its repository's root.
    void openDocumentWithContentsOfURL(const QUrl& url, bool display, Completion completion = {});
    /// Opens the repository at the URL, or at the first folder above it holding ".git" when searching for the
    /// root. Outside any repository with the search on and not a folder: the "Not in a repository" alert, and the
    /// completion is not called.
    void openRepository(const QUrl& url, bool searchRepositoryRoot, bool display, Completion completion = {});

    const std::vector<std::shared_ptr<RepositoryDocument>>& documents() const { return m_documents; }
    /// Leaves the list; the document calls it when it closes.
    void removeDocument(RepositoryDocument& document);
    /// Asks every window with a paused rewrite, one after the other, whether to abort it, and only when all said
    /// yes aborts the rewrites and closes every document; `done` hears whether all of them closed. A no closes
    /// nothing.
    void closeAllDocuments(std::function<void(bool allClosed)> done = {});

    /// The recently opened folders, newest first.
    QList<QUrl> recentDocumentURLs() const;
    void noteNewRecentDocument(const RepositoryDocument& document);

    /// Warns about the documents newly found in the middle of a Git operation.
    void warnAboutPendingGitOperations();

    /// Makes a fresh example repository and returns its folder; throws when it cannot.
    static QUrl makeExampleRepository();
    /// What follows the opening of the example repository: its window's timeline selects the oldest commit of
    /// the branch. Nothing without a document, a window or commits.
    static void selectOldestCommit(const std::shared_ptr<RepositoryDocument>& document);
    /// The names, the first `limit` of them and "N more" for the rest, as an English list joined with "and".
    static QString formattedList(const QStringList& names, int limit);
    /// The name of a Git operation state in the warning's text.
    static QString gitOperationName(unsigned state);

    /// Runs when the first document comes (the welcome window goes) and when the last one goes.
    std::function<void()> onFirstDocumentAdded;
    std::function<void()> onLastDocumentRemoved;

private:
    void addDocument(const std::shared_ptr<RepositoryDocument>& document);
    std::shared_ptr<RepositoryDocument> documentForFolder(const QUrl& folderURL) const;
    void confirmNextClosing(std::vector<std::weak_ptr<RepositoryDocument>> confirmed, std::function<void(bool)> done);

    DocumentServices m_services;
    QSettings& m_defaults;
    std::vector<std::shared_ptr<RepositoryDocument>> m_documents;
    std::vector<std::shared_ptr<RepositoryDocument>> m_alreadyWarnedDocumentsWithActiveGitOperation;
    // Changes the defaults and writes them to disk, one change at a time; waits for the last as it goes.
    mutable QThreadPool m_defaultsWriter;
};
