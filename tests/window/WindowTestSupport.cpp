#include "WindowTestSupport.h"

#include "window/CommandRouter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool runEventLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void makeBranchesWithRemote(TemporaryRepository& repository, const TemporaryRepository& origin)
{
    repository.git({"config", "user.name", "Ada Tester"});
    repository.git({"config", "user.email", "ada@example.com"});
    if (repository.gitExitCode({"rev-parse", "--verify", "-q", "HEAD"}) != 0)
        repository.commitAll("A");
    repository.git({"remote", "add", "origin", origin.path()});
    for (const char* branch : {"develop", "feature", "extra"})
        repository.git({"branch", branch});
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
    window.reset();
}

void WindowTest::openWindow()
{
    model = openModel();
    window = std::make_unique<RepositoryWindowController>();
    timeline = new FakeTimelineArea;
    window->repositoryViewController()->setTimelineArea(timeline);
    window->setDocument({QUrl::fromLocalFile(repository.path()), model});
}

CommandValidation WindowTest::validation(const char* command) const
{
    return window->commandRouter()->validate(QByteArray(command));
}
