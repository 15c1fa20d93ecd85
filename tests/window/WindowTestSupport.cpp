/*
 * Sets up repositories, models and windows for the window tests and for programs that take
 * pictures. A picture program calls preparePictureFolder, makeBranchesWithRemote and
 * showWindowForPictures in that order, and its model runs on the real event loop. A WindowTest
 * instead calls openWindow and moves its scheduler forward by hand. The pause helpers and
 * validation use the model and window that openWindow stores, so it has to come first.
 */
#include "WindowTestSupport.h"

#include "window/CommandRouter.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>

void replaceTextByTyping(QLineEdit* field, const QString& text)
{
    field->selectAll();
    // A key press of its own, so the field is emptied even when the text is empty and keyClicks
    // sends nothing.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

bool saveScreen(const QString& path)
{
    // Window id 0 means the whole screen, so a pop-up, which is a top-level window of its own, is
    // in the picture too.
    return QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

std::optional<QDir> preparePictureFolder(int argc, char** argv)
{
    // argv[0] is the program's name, so the folder needs an argc of at least 2.
    if (argc < 2)
        return std::nullopt;
    QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    isolateGitConfiguration();
    return out;
}

PictureWindow showWindowForPictures(const TemporaryRepository& repository)
{
    auto scheduler = std::make_shared<EventLoopScheduler>();
    PictureWindow shown;
    shown.host = std::make_shared<TestDocumentHost>(scheduler);
    VirtualizedRepository::Services services{std::make_shared<NotificationCenter>(), scheduler, {}};
    shown.model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), shown.host, false,
                                              std::move(services));
    shown.window = std::make_unique<RepositoryWindowController>();
    shown.window->setDocument({QUrl::fromLocalFile(repository.path()), shown.model});
    shown.window->resize(1000, 600);
    shown.window->show();
    shown.window->raise();
    shown.window->activateWindow();
    // Members are destroyed in reverse order: the window goes first, then the model, then the
    // host.
    return shown;
}

void makeBranchesWithRemote(TemporaryRepository& repository, const TemporaryRepository& origin)
{
    repository.git({"config", "user.name", "Ada Tester"});
    repository.git({"config", "user.email", "ada@example.com"});
    // A branch needs a commit to start from. rev-parse fails while HEAD has none, and only then is
    // "A" made; a repository already at "B" gets its branches there.
    if (repository.gitExitCode({"rev-parse", "--verify", "-q", "HEAD"}) != 0)
        repository.commitAll("A");
    repository.git({"remote", "add", "origin", origin.path()});
    for (const char* branch : {"develop", "feature", "extra"})
        repository.git({"branch", branch});
    // The push also creates the origin/ refs that the upstream settings below need. It names main,
    // so the repository must have a branch called that.
    repository.git({"push", "-q", "origin", "main", "develop", "feature", "extra"});
    repository.git({"branch", "-q", "-D", "extra"});
    repository.git({"branch", "-q", "--set-upstream-to=origin/main", "main"});
    repository.git({"branch", "-q", "--set-upstream-to=origin/develop", "develop"});
}

FakeTimelineArea::FakeTimelineArea()
{
    setFocusPolicy(Qt::StrongFocus);
}

void FakeTimelineArea::selectWorkingDirectoryRow()
{
    ++workingDirectoryRowSelections;
    // Set before the callback runs, so a listener that asks for selection() gets the new row.
    // setSelection, by contrast, notifies nobody.
    currentSelection = TimelineSelection{TimelineSelection::Dough{}};
    if (onSelectionDidChange)
        onSelectionDidChange(currentSelection);
}

WindowTest::WindowTest()
{
    setGitIdentity();
}

WindowTest::~WindowTest()
{
    // The window goes while the model, the alert replacement and the base fixture are still alive.
    window.reset();
}

void WindowTest::openWindow()
{
    model = openModel();
    window = std::make_unique<RepositoryWindowController>();
    timeline = new FakeTimelineArea;
    window->repositoryViewController()->setTimelineArea(timeline);
    RepositoryWindowController::Document document{QUrl::fromLocalFile(repository.path()), model, {}};
    document.confirmAbortingPendingRewrite = [this](const QString& reason, std::function<void(bool)> answer) {
        Alert alert;
        alert.messageText = QStringLiteral("Abort rewrite?");
        alert.informativeText = reason;
        alert.buttonTitles = {QStringLiteral("Abort"), QStringLiteral("Cancel")};
        // The answer comes when the sheet ends: true for "Abort", the first button, and false for
        // any other response.
        AlertHost::current().beginSheet(alert, window.get(), [answer = std::move(answer)](int response) {
            answer(response == Alert::firstButtonResponse);
        });
    };
    window->setDocument(std::move(document));
}

namespace {

// The first match in the model's list wins, so messages should be unique within a test. They are
// trimmed because Git ends a message with a newline.
AnyCommit headCommitWithMessage(const VirtualizedRepository& model, const QString& message)
{
    for (const PhysicalCommit& commit : model.cachedPhysicalHeadCommits()) {
        if (commit.message().trimmed() == message)
            return AnyCommit(commit);
    }
    throw std::runtime_error("no commit with that message");
}

} // namespace

// A failed ASSERT leaves only this helper; the calling test runs on.
void WindowTest::pauseForEditing(const QString& message)
{
    model->applyOperations({VirtualHistory::Operation::SetCommitMarkedForEditing{
        headCommitWithMessage(*model, message), true}});
    // The turn ends: the pause is an undo step of its own.
    scheduler->advance(std::chrono::milliseconds(1));
    deliverChange(*model);
    ASSERT_TRUE(model->pendingRewrite());
}

void WindowTest::pauseOnConflict(const QString& message, const QString& newParentMessage)
{
    // The commit to move comes first, its new parent second. With A - B - C, where C edits a line
    // that B added, moving C onto A conflicts.
    model->applyOperations({VirtualHistory::Operation::MoveCommit{headCommitWithMessage(*model, message),
                                                                  headCommitWithMessage(*model, newParentMessage)}});
    scheduler->advance(std::chrono::milliseconds(1));
    deliverChange(*model);
    ASSERT_TRUE(model->pendingRewrite());
    ASSERT_TRUE(model->currentConflict());
}

CommandValidation WindowTest::validation(const char* command) const
{
    return window->commandRouter()->validate(QByteArray(command));
}
