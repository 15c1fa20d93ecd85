// Pictures of the repository window on a real repository, with a running task in the sidebar's strip, and of its
// open branch pop-up; run on a virtual X display by the window.Screenshots test.
//   window_screenshots OUTPUT_FOLDER

#include "WindowTestSupport.h"
#include "tests/support/TemporaryRepository.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include "toolkit/ToolbarItemLabelCorrection.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>

#include <chrono>

using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const std::optional<QDir> folder = preparePictureFolder(argc, argv);
    if (!folder)
        return 2;
    const QDir& out = *folder;

    // A - B  main (origin/main), develop (origin/develop), feature; origin also has "extra" and "feature"
    TemporaryRepository origin(QStringLiteral("main"), true);
    TemporaryRepository repository;
    repository.commitFiles("A", {{"README.md", "# Example\n"}, {"src/main.c", "int main(void) { return 0; }\n"}});
    repository.commitFiles("B", {{"src/util.c", "int util(void) { return 1; }\n"}});
    makeBranchesWithRemote(repository, origin);
    repository.writeFile("src/main.c", "int main(void) { return 2; }\n");
    repository.writeFile("notes.txt", "todo\n");

    installToolbarItemViewerFix();
    const PictureWindow shown = showWindowForPictures(repository);
    RepositoryWindowController& window = *shown.window;
    bool released = false;
    window.repositoryViewController()->taskTracker()->startTask(
        QStringLiteral("Fetching from remotes"), false, true, [&released](TaskTracker::SetTaskProperties) -> QCoro::Task<> {
            while (!released)
                co_await QCoro::sleepFor(20ms);
        });
    runEventLoopFor(1500);
    bool ok = window.grab().save(out.filePath(QStringLiteral("repository-window.png")));

    window.focusBranchList();
    runEventLoopFor(800);
    ok &= saveScreen(out.filePath(QStringLiteral("branch-popup.png")));
    released = true;
    runEventLoopFor(300);
    return ok ? 0 : 1;
}
