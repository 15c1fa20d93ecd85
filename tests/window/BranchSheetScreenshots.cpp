// Pictures of the Merge and Rebase branch sheets over a repository window, on a feature branch that grew out of
// main; run on a virtual X display by the window.BranchSheetScreenshots test.
//   branch_sheet_screenshots OUTPUT_FOLDER

#include "WindowTestSupport.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/CommandRouter.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>

namespace {

// Opens the sheet through the window's command, pictures the screen and the sheet alone, and closes it.
bool pictureSheet(RepositoryWindowController& window, const char* command, const QString& identifier, const QDir& out)
{
    if (!window.commandRouter()->perform(QByteArray(command)))
        return false;
    runEventLoopFor(800);
    QPointer<QDialog> sheet = window.findChild<QDialog*>(identifier);
    if (!sheet)
        return false;
    bool ok = saveScreen(out.filePath(identifier + QStringLiteral(".png")));
    ok &= sheet->grab().save(out.filePath(identifier + QStringLiteral("-sheet.png")));
    sheet->reject();
    runEventLoopFor(300);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const std::optional<QDir> folder = preparePictureFolder(argc, argv);
    if (!folder)
        return 2;
    const QDir& out = *folder;

    //       E - F      feature (HEAD)
    //      /
    // A - B - C - D    main
    TemporaryRepository repository;
    repository.git({"config", "user.name", "Ada Tester"});
    repository.git({"config", "user.email", "ada@example.com"});
    repository.commitFiles("Add the README", {{"README.md", "# Example\n"}});
    const QString b = repository.commitFiles("Add the parser", {{"src/parser.c", "int parse(void) { return 0; }\n"}});
    repository.commitFiles("Speed up the parser", {{"src/parser.c", "int parse(void) { return 1; }\n"}});
    repository.commitFiles("Document the command-line options", {{"README.md", "# Example\n\nOptions.\n"}});
    repository.git({"checkout", "-q", "-b", "feature", b});
    repository.commitFiles("Teach the importer to read older archives", {{"src/import.c", "int import(void);\n"}});
    repository.commitFiles("Fix typo", {{"src/import.c", "int import(void) { return 0; }\n"}});

    installToolbarItemViewerFix();
    const PictureWindow shown = showWindowForPictures(repository);
    RepositoryWindowController& window = *shown.window;
    runEventLoopFor(1000);

    bool ok = pictureSheet(window, "showMergeBranchWindow:", QStringLiteral("ShowMergeBranchWindow"), out);
    ok &= pictureSheet(window, "showRebaseBranchWindow:", QStringLiteral("ShowRebaseBranchWindow"), out);
    return ok ? 0 : 1;
}
