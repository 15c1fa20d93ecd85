/*
 * Drives the document controller as the user would, against real repositories in temporary
 * folders, and checks the documents, windows and alerts that follow. Questions get their answers
 * from a list set before the call, and the alerts shown are recorded in order. Closing a refused
 * document, the warning about pending operations and the time between fetches depend on a
 * scheduler that the test advances by hand, so such effects appear after an advance. Tests that
 * need a real modal dialog answer it from a timer, because the call that shows it blocks.
 */
#include "app/QuilvoDocumentController.h"

#include "app/ExampleRepository.h"
#include "app/QuilvoApplication.h"
#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "gitkit/GCRepository.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/NotificationCenter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/DocumentTestFixture.h"
#include "tests/repository/AsyncTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/AlertDialog.h"
#include "toolkit/IdentityValueAlert.h"
#include "toolkit/ScriptedAlertHost.h"
#include "usage/RecordingTransport.h"
#include "usage/UsageSignals.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Opening --------------------------------------------------------------------------------------------------------

TEST_F(DocumentTest, AFileDeepInTheWorkingTreeOpensTheRepositoryOnce)
{
    TemporaryRepository repository;
    repository.commitFiles("Deep", {{"a/b/c/deep.txt", "deep\n"}});
    // The path is a file three folders down, so the controller has to walk up to the folder that
    // holds the repository.
    const auto document = open(repository.filePath("a/b/c/deep.txt"));
    ASSERT_TRUE(document);
    EXPECT_EQ(folderOf(*document), canonical(repository.path()));
    EXPECT_TRUE(document->repository());
    ASSERT_TRUE(document->window());
    // "[*]" is Qt's placeholder for the mark of a modified window. It stays in the title as set
    // and isn't drawn as such.
    EXPECT_EQ(document->window()->windowTitle(), QFileInfo(repository.path()).fileName() + "[*]");
    EXPECT_TRUE(alerts.shown().isEmpty());

    bool alreadyOpen = false;
    // Another path of the same repository leads to the same root, so the open document is handed
    // back and no second one is made. The flag is checked right after the call, so the completion
    // has to run before it returns.
    controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(repository.filePath("a")), true,
                                              [&](const auto& again, bool open, std::exception_ptr) {
                                                  EXPECT_EQ(again, document);
                                                  alreadyOpen = open;
                                              });
    EXPECT_TRUE(alreadyOpen);
    EXPECT_EQ(controller->documents().size(), 1u);
}

TEST_F(DocumentTest, ALinkedWorktreeOpensAtItsOwnRoot)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"dir/file.txt", "one\n"}});
    QTemporaryDir outside;
    const QString worktree = QDir(outside.path()).filePath("linked");
    repository.git({"worktree", "add", "-q", "-b", "topic", worktree});
    // A linked worktree has a file named ".git" where a normal repository has a folder. The test
    // relies on that: a lookup that accepts folders alone would walk past this root.
    ASSERT_TRUE(QFileInfo(QDir(worktree).filePath(".git")).isFile());
    const auto document = open(QDir(worktree).filePath("dir/file.txt"));
    ASSERT_TRUE(document && document->repository());
    EXPECT_EQ(folderOf(*document), canonical(worktree));
}

TEST_F(DocumentTest, ANestedRepositoryOpensRatherThanItsOuterOne)
{
    TemporaryRepository outer;
    outer.commitAll("Outer");
    const QString inner = outer.filePath("vendor/inner");
    QDir().mkpath(inner);
    runGit(inner, {"init", "-q", "-b", "main"});
    writeFile(QDir(inner).filePath("src/x.txt"), "x\n");
    const auto document = open(QDir(inner).filePath("src/x.txt"));
    ASSERT_TRUE(document);
    // Both the inner and the outer folder hold a repository. The walk up from "src/x.txt" has to
    // stop at the nearest one, even though it has no commit yet.
    EXPECT_EQ(folderOf(*document), canonical(inner));
}

TEST_F(DocumentTest, OutsideAnyRepositoryAFileGetsNotInARepositoryAndNothingOpens)
{
    QTemporaryDir folder;
    writeFile(QDir(folder.path()).filePath("notes.txt"));
    // One path exists and the other doesn't. Both get the alert, and for neither does the opening
    // report completion.
    for (const QString& path : {QDir(folder.path()).filePath("notes.txt"), QDir(folder.path()).filePath("missing")}) {
        bool completed = false;
        EXPECT_FALSE(open(path, true, &completed));
        EXPECT_FALSE(completed);
    }
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Not in a repository");
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "\u201Cnotes.txt\u201D is not in a Git repository.\nYou can initialize a new repository using File > New.");
    EXPECT_EQ(alerts.shown()[0].alert.shownButtonTitles(), QStringList{"OK"});
    EXPECT_TRUE(controller->documents().empty());
}

TEST_F(DocumentTest, ThePanelsOpenTheChosenFolderWithoutLookingUp)
{
    TemporaryRepository repository;
    repository.commitFiles("Sub", {{"sub/file.txt", "x\n"}});
    alerts.modalResponses = {cancelResponse};
    // The folder "sub" lies inside a repository, but a folder picked in the panel is taken as it
    // is. The enclosing repository isn't opened; the user is asked about "sub" itself.
    controller->openChosenFolder(QUrl::fromLocalFile(repository.filePath("sub")), false);
    EXPECT_EQ(alertMessages(), QStringList{"Initialize repository?"});
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "\u201Csub\u201D is not a Git repository. Do you want to initialize it? Existing files will not be modified.");
    EXPECT_EQ(alerts.shown()[0].alert.buttonTitles, (QStringList{"Initialize", "Cancel"}));
}

TEST_F(DocumentTest, AnEmptyFolderThroughOpenAsksAndCancelClosesTheDocument)
{
    QTemporaryDir folder;
    alerts.modalResponses = {cancelResponse};
    controller->openChosenFolder(QUrl::fromLocalFile(folder.path()), false);
    // Cancelling marks the document as aborted but leaves it in the list for the moment. It is
    // closed on the next turn of the scheduler, which is why the list is checked again after the
    // advance.
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_TRUE(controller->documents().front()->shouldAbortOpening());
    EXPECT_FALSE(controller->documents().front()->window());
    scheduler->advance(0ms);
    EXPECT_TRUE(controller->documents().empty());
    // Cancelling leaves no trace: no repository is created in the folder, and the folder doesn't
    // enter the recent list.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(".git")));
    EXPECT_TRUE(controller->recentDocumentURLs().isEmpty());
}

TEST_F(DocumentTest, AnEmptyFolderThroughOpenIsInitialisedWhenTheUserSaysSo)
{
    QTemporaryDir folder;
    // The first button is "Initialize", as the order of the titles in the cancel test above shows.
    alerts.modalResponses = {Alert::firstButtonResponse};
    controller->openChosenFolder(QUrl::fromLocalFile(folder.path()), false);
    ASSERT_EQ(controller->documents().size(), 1u);
    const auto document = controller->documents().front();
    EXPECT_TRUE(document->repository());
    EXPECT_TRUE(document->forceWindowKey());
    EXPECT_TRUE(QFileInfo(QDir(folder.path()).filePath(".git")).isDir());
}

TEST_F(DocumentTest, AnEmptyFolderThroughNewIsInitialisedWithoutAQuestion)
{
    QTemporaryDir folder;
    // The second argument says that a new repository is wanted, which answers the question in
    // advance. With false, the same empty folder would bring up the alert.
    controller->openChosenFolder(QUrl::fromLocalFile(folder.path()), true);
    EXPECT_TRUE(alerts.shown().isEmpty());
    ASSERT_EQ(controller->documents().size(), 1u);
    EXPECT_TRUE(controller->documents().front()->repository());
    EXPECT_TRUE(controller->documents().front()->forceWindowKey());
    // The request is static and so shared by the documents. The one it was meant for has to clear
    // it, or it would stay set for a later opening.
    EXPECT_FALSE(RepositoryDocument::initializationRequest.flag);
}

TEST_F(DocumentTest, TheInitialisationRequestIsKeptForAnotherFolder)
{
    QTemporaryDir chosen;
    TemporaryRepository other;
    other.commitAll("First");
    // The request names the folder it is for. Opening another repository must neither act on it
    // nor clear it, so the flag is still set afterwards.
    RepositoryDocument::initializationRequest = {true, QUrl::fromLocalFile(chosen.path())};
    ASSERT_TRUE(open(other.path()));
    EXPECT_TRUE(RepositoryDocument::initializationRequest.flag);
}

TEST_F(DocumentTest, ABareRepositoryIsRefusedAndShowsNoWindow)
{
    // The second argument makes the repository bare.
    TemporaryRepository bare(QStringLiteral("main"), true);
    EXPECT_FALSE(open(bare.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Couldn't open \u201C" + QFileInfo(bare.path()).fileName() + "\u201D");
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("Opening bare repositories is not currently supported."));
    // The refused document is still listed here, without a window, so front() is valid. It leaves
    // the list with the advance that follows.
    EXPECT_FALSE(controller->documents().front()->window());
    scheduler->advance(0ms);
    EXPECT_TRUE(controller->documents().empty());
}

TEST_F(DocumentTest, AGitDirectoryThatNamesNoWorkTreeIsRefusedNotOpenedOnTheFolderAroundIt)
{
    TemporaryRepository repository;
    repository.commitAll("First");
    QTemporaryDir outside;
    const QString gitDirectory = QDir(outside.path()).filePath("crlf.git");
    // Once moved, the Git directory lies in a folder that isn't its working tree, and nothing in
    // it names another. Taking the surrounding folder for the working tree would show the files of
    // an unrelated place, so opening is refused.
    ASSERT_TRUE(QDir().rename(repository.gitDirectory(), gitDirectory));
    EXPECT_FALSE(open(gitDirectory));
    ASSERT_EQ(alertMessages(), QStringList{"Couldn't open \u201Ccrlf.git\u201D"});
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("has no working directory"))
        << alerts.shown()[0].alert.informativeText.toStdString();
    EXPECT_FALSE(controller->documents().front()->window());
}

TEST_F(DocumentTest, TheIdentityPromptsDrawTheirTitlesInTheirOwnFont)
{
    TemporaryRepository repository;
    repository.commitAll("First");
    const auto document = open(repository.path());
    ASSERT_TRUE(document);
    QStringList titles;
    QStringList missing;
    // Answers each prompt as it comes up, noting the characters of its title that the title's font has no glyph for
    // (a fallback font may not be there on the user's desktop).
    QTimer answering;
    // The prompts are modal and block the call below, so they are answered from a timer that fires
    // inside their event loop. Ticks that find no visible alert dialog do nothing.
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        const QString title = dialog->alert().messageText;
        titles.append(title);
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            // The title's label is found by its text, as the dialog holds other labels too.
            if (label->text() != title)
                continue;
            const QFontMetrics metrics(label->font());
            // Going by whole code points keeps a character beyond the 16-bit range in one piece,
            // where QChar would give two surrogates that no font has.
            for (const char32_t character : title.toUcs4()) {
                // The number is padded to four hexadecimal digits, so a missing U+E9 is listed as
                // "U+00e9".
                if (!metrics.inFontUcs4(character))
                    missing.append(QStringLiteral("U+%1").arg(quint32(character), 4, 16, QLatin1Char('0')));
            }
        }
        identityValueField(*dialog)->setText(QStringLiteral("ann"));
        // Clicking ends the modal loop of this prompt, so that the next one can come up and be met
        // by a later tick.
        dialog->buttons().front()->click();
    });
    answering.start(10);
    // This returns once the prompts are answered, so both lists are complete when they are
    // checked.
    document->repository()->promptForGitIdentity(false, false);
    EXPECT_EQ(titles.size(), 2) << titles.join(" | ").toStdString();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString() << " in " << titles.join(" | ").toStdString();
}

TEST_F(DocumentTest, AShallowCloneThatOpensIsAccepted)
{
    TemporaryRepository origin;
    origin.commitAll("One");
    QTemporaryDir folder;
    const QString clone = QDir(folder.path()).filePath("clone");
    runGit(folder.path(), {"clone", "-q", "--depth", "1", "file://" + origin.path(), clone});
    ASSERT_TRUE(QFileInfo::exists(QDir(clone).filePath(".git/shallow")));
    // The origin has a single commit, which has no parent. Nothing is cut off, so the history can
    // be read although the clone counts as shallow.
    const auto document = open(clone);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->repository());
    EXPECT_TRUE(alerts.shown().isEmpty());

    // One whose cut-off history cannot be read fails to open, and is named a shallow clone.
    origin.commitAll("Two");
    const QString deeper = QDir(folder.path()).filePath("deeper");
    // The origin now has two commits and this clone holds the second alone. Its parent is named
    // but absent, which makes reading the history fail.
    runGit(folder.path(), {"clone", "-q", "--depth", "1", "file://" + origin.path(), deeper});
    EXPECT_FALSE(open(deeper));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("Opening shallow clones is not currently supported."));
}

TEST_F(DocumentTest, AGitFolderThatCannotBeOpenedShowsTheOpeningErrorNotTheQuestion)
{
    QTemporaryDir folder;
    // This makes a ".git" folder with nothing but a "shallow" file in it. It is no repository, but
    // as ".git" exists the user must not be asked to initialise the folder; the "shallow" file
    // decides the reason given.
    writeFile(QDir(folder.path()).filePath(".git/shallow"), "0123\n");
    EXPECT_FALSE(open(folder.path()));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Couldn't open \u201C" + QFileInfo(folder.path()).fileName() + "\u201D");
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("Opening shallow clones is not currently supported."));
}

// A tag whose object is gone: Git keeps the reference, and the tag names an object no one has.
const QString missingObject = QStringLiteral("0123abcd0123abcd0123abcd0123abcd0123abcd");
// The message shortens the object's name to its first eight digits.
const QString missingTagText = QStringLiteral("The tag \u201Cv1.0\u201D points to a missing object 0123abcd.");

void tagMissingObject(const QString& gitDirectory)
{
    // The reference is written as a file because Git's own commands refuse to point one at an
    // object that doesn't exist.
    writeFile(QDir(gitDirectory).filePath("refs/tags/v1.0"), missingObject.toUtf8() + "\n");
}

TEST_F(DocumentTest, ATagOfAMissingObjectIsNamedAndTheRepositoryOpensWithoutIt)
{
    TemporaryRepository repository;
    const QString first = repository.commitAll("First");
    repository.git({"tag", "kept"});
    tagMissingObject(repository.gitDirectory());
    const auto document = open(repository.path());
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->repository());
    // The tags are read on a worker thread; the window does not wait for them.
    ASSERT_TRUE(turnUntil([&] { return document->repository()->areTagsLoaded(); }));
    EXPECT_EQ(alertMessages(), QStringList {"Some of \u201C" + QFileInfo(repository.path()).fileName() + "\u201D couldn't be read"});
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.informativeText, missingTagText);
    // The unreadable tag costs nothing but itself: the one commit is still in the history.
    EXPECT_EQ(document->repository()->history().projectedCommits().size(), 1u);
}

// A worktree's ".git" is a file and a bare repository has none: neither is a folder to initialise.
TEST_F(DocumentTest, ADamagedWorktreeOrBareRepositoryIsNeverOfferedANewRepository)
{
    TemporaryRepository repository;
    repository.commitAll("First");
    QTemporaryDir folder;
    const QString worktree = QDir(folder.path()).filePath("worktree");
    repository.git({"worktree", "add", "-q", "-b", "side", worktree});
    // A worktree shares its tags with the main repository, so the broken tag goes into the main
    // Git directory and is met when the worktree opens.
    tagMissingObject(repository.gitDirectory());
    const auto document = open(worktree);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->repository());
    // The tags are read on a worker thread; the window does not wait for them.
    ASSERT_TRUE(turnUntil([&] { return document->repository()->areTagsLoaded(); }));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.informativeText, missingTagText);

    TemporaryRepository bare(QStringLiteral("main"), true);
    tagMissingObject(bare.path());
    EXPECT_FALSE(open(bare.path()));
    // The first alert is the worktree's notice about the tag, so the bare repository's refusal is
    // the second. It is refused for being bare, with the broken tag left out of it.
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_NE(alerts.shown()[1].alert.messageText, "Initialize repository?");
    EXPECT_TRUE(alerts.shown()[1].alert.informativeText.contains("Opening bare repositories is not currently supported."));
}

TEST_F(DocumentTest, AWorktreeOfAShallowCloneWhoseHistoryIsCutOffIsNamedAShallowClone)
{
    TemporaryRepository origin;
    origin.commitAll("One");
    origin.commitAll("Two");
    QTemporaryDir folder;
    const QString clone = QDir(folder.path()).filePath("clone");
    runGit(folder.path(), {"clone", "-q", "--depth", "1", "file://" + origin.path(), clone});
    const QString worktree = QDir(folder.path()).filePath("worktree");
    runGit(clone, {"worktree", "add", "-q", "-b", "side", worktree});
    ASSERT_TRUE(QFileInfo(QDir(worktree).filePath(".git")).isFile());
    // The worktree has no "shallow" file at its own root, where ".git" is a file. The file lies in
    // the clone's Git directory, and the reason given for the failure has to be found from there.
    EXPECT_FALSE(open(worktree));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_NE(alerts.shown()[0].alert.messageText, "Initialize repository?");
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("Opening shallow clones is not currently supported."));
}

TEST_F(DocumentTest, DecliningTheSparseCheckoutQuestionClosesSilently)
{
    TemporaryRepository repository;
    repository.commitAll("First");
    // The test writes this file and changes no setting, so the presence of the file is enough to
    // raise the question.
    writeFile(QDir(repository.gitDirectory()).filePath("info/sparse-checkout"), "/*\n");
    alerts.modalResponses = {cancelResponse};
    EXPECT_FALSE(open(repository.path()));
    EXPECT_EQ(alertMessages(), QStringList{"Sparse checkout is not supported"});
    EXPECT_EQ(alerts.shown()[0].alert.buttonTitles, (QStringList{"Open Anyway", "Cancel"}));
    // The Return key must not pick "Open Anyway", so that the user can't agree by a stray key
    // press.
    EXPECT_FALSE(alerts.shown()[0].alert.returnChoosesFirstButton);
    EXPECT_FALSE(controller->documents().front()->repository());
    scheduler->advance(0ms);
    EXPECT_TRUE(controller->documents().empty());
    // Closing the declined document adds no error alert; the question stays the only thing shown.
    EXPECT_EQ(alerts.shown().size(), 1);

    // The declined document has left the list, so the same path starts a fresh opening and isn't
    // matched to the old one.
    alerts.modalResponses = {Alert::firstButtonResponse};
    EXPECT_TRUE(open(repository.path()));
}

TEST_F(DocumentTest, GitLFSInUseGetsItsNoticeAndTheDocumentOpens)
{
    TemporaryRepository repository;
    repository.commitFiles("LFS", {{".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n"}});
    const auto document = open(repository.path());
    ASSERT_TRUE(document && document->repository());
    // This alert is a notice, not a refusal: the document has its repository as well.
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Git\u00A0LFS is not fully supported");
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "Quilvo has not been fully tested with Git\u00A0LFS. Manipulating branches in \u201C"
                  + QFileInfo(repository.path()).fileName() + "\u201D might result in unexpected changes.");
}

// The working directory's .gitattributes decides, whatever is committed or staged.
TEST_F(DocumentTest, GitLFSIsWhatTheWorkingDirectorysAttributesSay)
{
    const QByteArray lfs = "*.bin filter=lfs diff=lfs merge=lfs -text\n";
    // Each case sets what is committed and what lies in the folder apart from each other; nullopt
    // means that the file is absent there. The notice is expected where the folder's file names
    // the filter, so the second and third cases stay quiet in spite of the commit.
    const struct {
        const char* name;
        std::optional<QByteArray> committed;
        std::optional<QByteArray> onDisk;
        bool notice;
    } cases[] = {
        {"written, not yet staged", std::nullopt, lfs, true},
        {"committed, then removed from the folder", lfs, std::nullopt, false},
        {"committed, then edited to drop it", lfs, "*.txt text\n", false},
        {"without it", "*.txt text\n", "*.txt text\n", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryRepository repository;
        repository.commitFiles("First", {{"a.txt", "a\n"}});
        if (testCase.committed)
            repository.commitFiles("Attributes", {{".gitattributes", *testCase.committed}});
        if (testCase.onDisk)
            repository.writeFile(".gitattributes", *testCase.onDisk);
        else
            repository.removeFile(".gitattributes");
        // The recorded alerts pile up over the cases, so each case looks at those added since its
        // start. The first case leaves one, so the second begins at 1 and expects nothing after
        // it.
        const qsizetype before = alertMessages().size();
        const auto document = open(repository.path());
        ASSERT_TRUE(document && document->repository());
        EXPECT_EQ(alertMessages().mid(before),
                  testCase.notice ? QStringList {"Git\u00A0LFS is not fully supported"} : QStringList {});
        document->close();
    }
}

// The list of recent repositories is written to disk, and flushed, on a thread of its own: reopening the latest one
// writes nothing.
TEST_F(DocumentTest, ReopeningTheLatestRepositoryWritesNoSettings)
{
    TemporaryRepository first;
    first.commitAll("First");
    TemporaryRepository second;
    second.commitAll("First");
    const QString settingsPath = defaults.directory.filePath(QStringLiteral("defaults.ini"));
    const auto settingsFile = [&] {
        // Reading the list waits for the one on its way.
        EXPECT_FALSE(controller->recentDocumentURLs().isEmpty());
        struct stat status {};
        // The file is identified by its inode and the nanosecond part of its modification time, so
        // a replaced file is noticed as well as one written in place. A missing file gives a pair
        // of zeros.
        return ::stat(QFile::encodeName(settingsPath).constData(), &status) == 0
            ? std::pair(status.st_ino, status.st_mtim.tv_nsec)
            : std::pair(ino_t(0), long(0));
    };
    auto firstDocument = open(first.path());
    ASSERT_TRUE(firstDocument);
    auto document = open(second.path());
    ASSERT_TRUE(document);
    const auto written = settingsFile();
    // The file has to exist by now. Otherwise two missing files would compare equal below, and the
    // test would pass without showing anything.
    ASSERT_NE(written.first, ino_t(0));

    // Closes the document, drops the test's own hold on it and runs the turn that is due, so that
    // the path is opened anew and not found among the open documents.
    const auto closeAndReopen = [&](auto& opened, const TemporaryRepository& repository) {
        opened->close();
        opened.reset();
        scheduler->advance(0ms);
        return open(repository.path()) != nullptr;
    };
    // The second repository was opened last and already heads the list. Reopening it leaves the
    // order as it is, so there is nothing to write.
    ASSERT_TRUE(closeAndReopen(document, second));
    EXPECT_EQ(settingsFile(), written);
    EXPECT_EQ(controller->recentDocumentURLs(),
              (QList<QUrl> {QUrl::fromLocalFile(second.path()), QUrl::fromLocalFile(first.path())}));

    // The first repository moves from second place to the front. The list changes, so this time
    // the file must be written.
    ASSERT_TRUE(closeAndReopen(firstDocument, first));
    EXPECT_NE(settingsFile(), written);
    EXPECT_EQ(controller->recentDocumentURLs(),
              (QList<QUrl> {QUrl::fromLocalFile(first.path()), QUrl::fromLocalFile(second.path())}));
}

// Pending Git operations -------------------------------------------------------------------------------------------

TEST_F(DocumentTest, PendingMergeAndRebaseGiveOneAlertOncePerEpisode)
{
    TemporaryRepository merging;
    merging.commitAll("First");
    TemporaryRepository rebasing;
    rebasing.commitAll("First");
    TemporaryRepository bisecting;
    bisecting.commitAll("First");
    // The states are made by placing the files that Git itself leaves during a merge, a rebase and
    // a bisect. The bisecting repository is there to show that it is left out of the alert.
    writeFile(QDir(merging.gitDirectory()).filePath("MERGE_HEAD"), merging.revParse("HEAD").toUtf8() + "\n");
    writeFile(QDir(rebasing.gitDirectory()).filePath("rebase-merge/head-name"), "refs/heads/main\n");
    writeFile(QDir(bisecting.gitDirectory()).filePath("BISECT_LOG"), "# bisect\n");
    for (const TemporaryRepository* repository : {&merging, &rebasing, &bisecting})
        ASSERT_TRUE(open(repository->path()));

    auto transport = std::make_unique<RecordingTransport>();
    // The reference is taken before the transport is moved into the client. It stays usable
    // because the client owns the transport and is held until the end of the test.
    const RecordingTransport& recorder = *transport;
    auto client = std::make_shared<AnalyticsClient>(std::move(transport));
    client->initialize(AnalyticsConfiguration{.appID = QStringLiteral("test-app"),
                                              .defaultUser = QStringLiteral("test-user"),
                                              .sendNewSessionBeganSignal = false});
    // The client and the parameter source are shared by the whole process. The setters return the
    // previous ones, which are put back right after the advance, before an assertion could leave
    // the test.
    const auto previousClient = Usage::setAnalyticsClient(client);
    const auto previousSource = Usage::setDefaultSignalParametersSource({});
    // The warning waits for the scheduler, so the three openings before it are gathered into one
    // alert.
    scheduler->advance(100ms);
    Usage::setAnalyticsClient(previousClient);
    Usage::setDefaultSignalParametersSource(previousSource);
    // Each repository of the alert is reported once, after the alert, with its state.
    ASSERT_EQ(recorder.deliveredSignals().size(), 2u);
    for (const AnalyticsSignal& signal : recorder.deliveredSignals())
        EXPECT_EQ(signal.type, "backgroundTask.encounteredIncompatibleRepoState");
    EXPECT_NE(recorder.deliveredSignals()[0].parameters, recorder.deliveredSignals()[1].parameters);
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Repositories are in an untested state");
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "Repositories \u201C" + QFileInfo(merging.path()).fileName() + "\u201D and \u201C"
                  + QFileInfo(rebasing.path()).fileName()
                  + "\u201D have a pending Git operation. Quilvo has not been tested in this situation, and making "
                    "changes might have unexpected results.");

    // Both operations are still pending and have been warned about, so asking again shows nothing.
    controller->warnAboutPendingGitOperations();
    EXPECT_EQ(alerts.shown().size(), 1);

    // The merge ends and starts again: a new episode.
    QFile::remove(QDir(merging.gitDirectory()).filePath("MERGE_HEAD"));
    // This call sees the repository without a merge and ends the episode. Without it, the new
    // merge would look like the old one still going on.
    controller->warnAboutPendingGitOperations();
    writeFile(QDir(merging.gitDirectory()).filePath("MERGE_HEAD"), merging.revParse("HEAD").toUtf8() + "\n");
    controller->warnAboutPendingGitOperations();
    ASSERT_EQ(alerts.shown().size(), 2);
    // The rebase is still pending too, but it was named in the first alert, so the new one speaks
    // of the merge alone. With a single repository the text also names the operation.
    EXPECT_EQ(alerts.shown()[1].alert.messageText, "\u201C" + QFileInfo(merging.path()).fileName() + "\u201D is in an untested state");
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              "Repository \u201C" + QFileInfo(merging.path()).fileName()
                  + "\u201D has a pending Git operation (\u201CMERGE\u201D). Quilvo has not been tested in this "
                    "situation, and making changes might have unexpected results.");
}

TEST_F(DocumentTest, BisectingIsNoPendingOperation)
{
    TemporaryRepository bisecting;
    bisecting.commitAll("First");
    writeFile(QDir(bisecting.gitDirectory()).filePath("BISECT_LOG"), "# bisect\n");
    const auto document = open(bisecting.path());
    ASSERT_TRUE(document);
    // The repository does report the bisect, as state 4. The silence that follows is therefore the
    // warning's choice and not a state that went unnoticed.
    EXPECT_EQ(document->repository()->liveRepository().state(), 4u);
    scheduler->advance(100ms);
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST(FormattedListTest, NamesBeyondTheLimitBecomeACount)
{
    // Five names with a limit of three give three names and a count of the other two. Up to the
    // limit, the names are joined without a count.
    EXPECT_EQ(QuilvoDocumentController::formattedList({"A", "B", "C", "D", "E"}, 3), "A, B, C, and 2 more");
    EXPECT_EQ(QuilvoDocumentController::formattedList({"A", "B"}, 3), "A and B");
    EXPECT_EQ(QuilvoDocumentController::formattedList({"A"}, 3), "A");
    EXPECT_EQ(QuilvoDocumentController::gitOperationName(5), "REBASE");
    // A number without a name of its own is given back as digits.
    EXPECT_EQ(QuilvoDocumentController::gitOperationName(12), "12");
}

// Main window status -----------------------------------------------------------------------------------------------

TEST_F(DocumentTest, SwitchingWindowsRecordsExternalChangesOnceAndFetchesAtMostOncePerMinute)
{
    TemporaryRepository first;
    first.commitAll("First");
    TemporaryRepository second;
    second.commitAll("First");
    const auto one = open(first.path());
    const auto two = open(second.path());
    ASSERT_TRUE(one && two);
    // Counts the undo steps recorded for changes made outside the program, here by running Git
    // directly.
    const auto externalSteps = [&] { return one->undoManager()->undoActionNames().count("External Changes"); };

    first.git({"branch", "made-elsewhere"});
    QApplication::setActiveWindow(one->window());
    EXPECT_TRUE(one->repository()->isKey());
    // The branch made before the switch becomes one undo step as the window turns active, and the
    // first activation also fetches.
    EXPECT_EQ(externalSteps(), 1);
    EXPECT_EQ(fetches, 1);
    first.git({"branch", "made-while-main"});
    one->mainWindowStatusDidChange(); // still main: nothing recorded again, no fetch within the minute
    EXPECT_EQ(externalSteps(), 1);
    EXPECT_EQ(fetches, 1);

    // The minute is kept for each repository apart. The second window has not fetched yet, so it
    // does so although the first one has just done it.
    QApplication::setActiveWindow(two->window());
    EXPECT_FALSE(one->repository()->isKey());
    EXPECT_TRUE(one->repository()->liveRepository().areAutomaticSnapshotsEnabled());
    EXPECT_TRUE(two->repository()->isKey());
    EXPECT_EQ(fetches, 2);

    scheduler->advance(30s);
    first.git({"branch", "-D", "made-elsewhere"});
    QApplication::setActiveWindow(one->window());
    EXPECT_EQ(externalSteps(), 2);
    // The deleted branch is recorded as a second step, but 30 seconds after the first repository's
    // fetch it is too early for another.
    EXPECT_EQ(fetches, 2);
    one->undoManager()->undo();
    // Undoing the step brings back the branch that was deleted outside. Git indents the name by
    // two spaces because the branch isn't checked out.
    EXPECT_EQ(first.git({"branch", "--list", "made-elsewhere"}), "  made-elsewhere");

    // Now 30 + 31 = 61 seconds have passed since each repository's last fetch, so both windows
    // fetch again when they turn active.
    scheduler->advance(31s);
    QApplication::setActiveWindow(two->window());
    EXPECT_EQ(fetches, 3);
    QApplication::setActiveWindow(one->window());
    EXPECT_EQ(fetches, 4);
}

TEST_F(DocumentTest, AFetchByAnotherToolCountsForTheMinute)
{
    TemporaryRepository repository;
    repository.commitAll("First");
    writeFile(QDir(repository.gitDirectory()).filePath("FETCH_HEAD"));
    QFile fetchHead(QDir(repository.gitDirectory()).filePath("FETCH_HEAD"));
    ASSERT_TRUE(fetchHead.open(QIODevice::ReadWrite));
    // Git writes this file when it fetches, so its time tells of fetches by other tools. Setting
    // it ten seconds back on the test's clock stands for such a fetch.
    ASSERT_TRUE(fetchHead.setFileTime(services.clock().addSecs(-10), QFileDevice::FileModificationTime));
    fetchHead.close();
    const auto document = open(repository.path());
    QApplication::setActiveWindow(document->window());
    EXPECT_EQ(fetches, 0);
    // The file is now 10 + 51 = 61 seconds old, just past the minute, so the next status change
    // fetches.
    scheduler->advance(51s);
    document->mainWindowStatusDidChange();
    EXPECT_EQ(fetches, 1);
}

TEST_F(DocumentTest, TheSSHKeyAlertNamesTheHostAndAnUnusualUser)
{
    TemporaryRepository repository;
    repository.commitAll("First");
    const auto document = open(repository.path());
    // The user "git" is the usual one and is left out of the text, while "alice" in the next call
    // is named after the host.
    document->presentNoValidSSHKeyAlert(QStringLiteral("git@example.com:team/project.git"), QStringLiteral("git"));
    document->presentNoValidSSHKeyAlert(QStringLiteral("git@example.com:team/project.git"), QStringLiteral("alice"));
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_TRUE(alerts.shown()[0].isSheet);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "No valid SSH key found");
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.startsWith(
        "The operation could not be completed because no SSH key for authenticating with \u201Cexample.com\u201D was found.\n\n"));
    EXPECT_TRUE(alerts.shown()[1].alert.informativeText.contains("\u201Cexample.com\u201D as \u201Calice\u201D was found."));
    ASSERT_TRUE(alerts.shown()[0].alert.link);
    EXPECT_EQ(alerts.shown()[0].alert.link->title, "SSH authentication help \u23F5");
    EXPECT_EQ(alerts.shown()[0].alert.link->url.scheme(), "https");
    EXPECT_TRUE(alerts.shown()[0].alert.buttonTitles.isEmpty());

    // A remote written as a URL names its host the same way.
    document->presentNoValidSSHKeyAlert(QStringLiteral("ssh://alice@example.com:2222/team/project.git"), QStringLiteral("alice"));
    ASSERT_EQ(alerts.shown().size(), 3);
    EXPECT_TRUE(alerts.shown()[2].alert.informativeText.contains("\u201Cexample.com\u201D as \u201Calice\u201D was found."));
}

} // namespace

// The folder panels of File > Open and File > New start in the folder opened last, or in the home folder before
// anything was opened; Open's panel is titled "Open". Each panel is cancelled, which opens nothing.
TEST_F(DocumentTest, FolderPanelsStartInTheFolderOpenedLast)
{
    struct Seen {
        QString title;
        QString folder;
    };
    const auto panelOf = [](const std::function<void()>& show) {
        std::optional<Seen> seen;
        // The panel blocks inside show(), so the look at it is queued first and runs within the
        // panel's own event loop. If no panel is up, the result stays empty, which the callers
        // assert on.
        QTimer::singleShot(0, [&seen] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel)
                return;
            // The folder is read before the panel is closed. Both sides of the later comparison go
            // through canonical(), so a link in a temporary path makes no difference.
            seen = Seen{panel->windowTitle(), canonical(panel->directory().absolutePath())};
            panel->reject();
        });
        show();
        return seen;
    };

    // This has to come before any repository is opened, as the home folder is used while no folder
    // is remembered.
    const auto beforeAnything = panelOf([this] { controller->openDocument(); });
    ASSERT_TRUE(beforeAnything) << "no folder panel showed";
    EXPECT_EQ(beforeAnything->title, "Open");
    EXPECT_EQ(beforeAnything->folder, canonical(QDir::homePath()));

    TemporaryRepository repository;
    repository.commitAll("First");
    ASSERT_TRUE(open(repository.path()));
    for (const auto& show : std::vector<std::function<void()>>{[this] { controller->openDocument(); },
                                                                [this] { controller->newDocument(); }}) {
        const auto afterOpening = panelOf(show);
        ASSERT_TRUE(afterOpening) << "no folder panel showed";
        EXPECT_EQ(afterOpening->folder, canonical(repository.path()));
    }
    // The one document is the repository opened by the test itself; the cancelled panels added
    // none.
    EXPECT_EQ(controller->documents().size(), 1u);
}
