// Pictures of the toolbar's pull/push item (plain, and with Alt held under the pointer) and of the Create Branch
// sheet (a name that can be used, and one that exists), on a virtual X display, by the
// window.BranchSheetAndToolbarScreenshots test.
//   branch_sheet_and_toolbar_screenshots OUTPUT_FOLDER

#include "WindowTestSupport.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/NicerComboBox.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/CreateBranchViewController.h"
#include "window/PullPushToolbarItem.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QToolBar>

namespace {

// QLineEdit emits textEdited for a user's typing but not for setText, so the signal is sent by
// hand. Without it, code listening for edits would not see the new name.
void typeName(CreateBranchViewController& sheet, const QString& name)
{
    sheet.nameField()->setText(name);
    emit sheet.nameField()->textEdited(name);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const std::optional<QDir> folder = preparePictureFolder(argc, argv);
    // Exit code 2 stands for a folder that could not be prepared; 1, further down, for a missing
    // sheet or a picture that was not saved.
    if (!folder)
        return 2;
    const QDir& out = *folder;

    // main is 1 commit behind origin/main (X) and 2 ahead (Y, Z).
    TemporaryRepository origin(QStringLiteral("main"), true);
    TemporaryRepository repository;
    repository.commitFiles("A", {{"README.md", "# Example\n"}});
    makeBranchesWithRemote(repository, origin);
    repository.commitFiles("X", {{"x.txt", "x\n"}});
    repository.git({"push", "-q", "origin", "main"});
    // The push has to come before this reset: it leaves origin/main at X while the local branch
    // drops back to the commit before it. Y and Z then grow from there, which gives the 1 behind
    // and 2 ahead.
    repository.git({"reset", "-q", "--hard", "HEAD~1"});
    repository.commitFiles("Y", {{"y.txt", "y\n"}});
    repository.commitFiles("Z", {{"z.txt", "z\n"}});

    installToolbarItemViewerFix();
    const PictureWindow shown = showWindowForPictures(repository);
    RepositoryWindowController& window = *shown.window;
    runEventLoopFor(1000);
    bool ok = window.toolbar()->grab().save(out.filePath(QStringLiteral("toolbar-pull-push.png")));

    PullPushToolbarItem* item = window.pullPushItems().front();
    // No key is really held here, so the item's source of modifier keys is replaced by one that
    // answers Alt. The image and label are then refreshed by hand, as no key event arrives to do
    // it.
    item->modifierFlags = [] { return Qt::KeyboardModifiers(Qt::AltModifier); };
    item->updatePushSegmentImage();
    item->updatePushSegmentLabel();
    item->mouseEntered();
    runEventLoopFor(300);
    // Since &= does not short-circuit, a failed save still lets the later pictures be taken, and
    // the failure shows in the exit code.
    ok &= item->control()->grab().save(out.filePath(QStringLiteral("pull-push-force-hovered.png")));
    item->mouseExited();
    item->modifierFlags = [] { return Qt::KeyboardModifiers(Qt::NoModifier); };
    item->updatePushSegmentImage();
    item->updatePushSegmentLabel();

    window.repositoryViewController()->performCommand("showCreateBranchWindow:");
    auto* sheet = window.findChild<CreateBranchViewController*>();
    if (!sheet)
        return 1;
    typeName(*sheet, QStringLiteral("topic/login"));
    runEventLoopFor(500);
    ok &= sheet->grab().save(out.filePath(QStringLiteral("create-branch-sheet.png")));
    typeName(*sheet, QStringLiteral("develop"));
    runEventLoopFor(300);
    ok &= sheet->grab().save(out.filePath(QStringLiteral("create-branch-sheet-exists.png")));
    // A combo box's popup is a window of its own, so grabbing the sheet would miss it; the whole
    // screen is saved instead.
    sheet->tipComboBox()->showPopup();
    runEventLoopFor(500);
    ok &= saveScreen(out.filePath(QStringLiteral("create-branch-tip-list.png")));
    sheet->tipComboBox()->hidePopup();
    return ok ? 0 : 1;
}
