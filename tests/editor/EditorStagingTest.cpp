/*
 * Exercises staging, unstaging and discarding of whole files and single lines through the editor,
 * in a real git repository. A typical test writes and commits files, opens the editor on the
 * working directory's changes, then calls the editor or clicks its file overview. It judges the
 * outcome by git's own output, the file contents, the undo manager, the alerts shown and the
 * signals sent. Lines handed to the editor come from linesOf(), which reflects the state at that
 * moment, so they are read again once a change has moved the file or the stage. endTurn() lets
 * pending changes arrive between user actions. The two parameterized fixtures at the end reuse the
 * same helpers for checkbox clicks and for writes refused beside a journal.
 */
#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileOverviewViewController.h"
#include "editor/RelativePathField.h"
#include "model/FileDeltaHunk.h"
#include "model/QuilvoError.h"
#include "runtime/UndoManager.h"
#include "toolkit/StringExtensions.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Change = FileDeltaHunk::Line::Change;

class EditorStagingTest : public EditorTest {
protected:
    // Commits need an author identity, so it is set before any test body runs. A derived fixture
    // with its own SetUp() has to call this one.
    void SetUp() override { setGitIdentity(); }

    // url() and linesOf() both go through the editor, so a test calls this, or openEditor(),
    // before using them. Tests prepare the repository first, so that the editor opens on the
    // finished state.
    void openDough()
    {
        openEditor();
        editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    }

    QUrl url(const QByteArray& path) const { return editor->fileURLForPath(path); }
    /// all.txt staged, part.txt partly staged and none.txt not staged.
    void writeMixedStages()
    {
        repository.commitFiles("A", {{"all.txt", "a\n"}, {"part.txt", "p\n"}, {"none.txt", "n\n"}});
        repository.writeFile("all.txt", "A\n");
        repository.writeFile("part.txt", "P\n");
        repository.git({"add", "all.txt", "part.txt"});
        // Written after the add, so the stage holds "P" while the file holds "PP" and git reports
        // "MM part.txt". all.txt is left alone after the add and stays "M ", and none.txt was not
        // added at all.
        repository.writeFile("part.txt", "PP\n");
        repository.writeFile("none.txt", "NNN\n");
    }
    /// Every entry of the stage with all that the index file keeps of it: mode, object, stat data and flags.
    QString index() const { return repository.git({"ls-files", "--stage", "--debug"}); }
    // Mode, object and path without the stat data, for checks that care about what is staged and
    // not about how the entry was written.
    QString staged() const { return repository.git({"ls-files", "-s"}); }
    // The first column compares the stage with HEAD, the second the file with the stage, so the
    // leading blank in " M a.txt" matters: it means changed but not staged. Expected texts carry
    // no newline at the end.
    QString status() const { return repository.git({"status", "--porcelain"}); }

    // Stands for the end of one user action. Tests call it before the next action, before undoing,
    // and before checking that the delivered file list agrees with what a control already showed.
    void endTurn() override
    {
        scheduler->advance(std::chrono::milliseconds(1));
        deliverChanges();
    }

    /// Every line of the file's hunks, as the file details show them.
    std::vector<FileDeltaHunk::Line> linesOf(const QByteArray& path)
    {
        // Pending changes are delivered first; otherwise the deltas could describe the file as it
        // was before the last action, and the chosen lines would not match it.
        deliverChanges();
        const std::optional<EditorViewFile> file = editor->viewFileForPath(path);
        EXPECT_TRUE(file);
        if (!file)
            return {};
        // Takes the plain delta out of its wrapper and keeps "no change on this side" as an empty
        // optional, so a file that is only staged or only unstaged still goes through the same
        // call.
        auto delta = [](const std::optional<EditorViewFile::Delta>& value) {
            return value ? std::optional(value->delta) : std::nullopt;
        };
        // Both deltas go in together, so the result mixes staged and unstaged lines. Callers pick
        // theirs by text and leave it to the editor to decide which of them apply.
        const auto hunks = FileDeltaHunk::hunks(delta(file->headToStageDelta), delta(file->stageToWorkdirDelta),
                                                model->liveRepository(), 3, true);
        std::vector<FileDeltaHunk::Line> lines;
        // A result without hunks becomes an empty list and records no failure here. A test whose
        // meaning depends on finding certain lines should therefore check the count, as the rename
        // tests do.
        for (const FileDeltaHunk& hunk : hunks.value_or(std::vector<FileDeltaHunk> {}))
            for (const auto& group : hunk.lineGroups)
                lines.insert(lines.end(), group.begin(), group.end());
        return lines;
    }

    static std::vector<FileDeltaHunk::Line> withText(const std::vector<FileDeltaHunk::Line>& lines, const QString& text)
    {
        std::vector<FileDeltaHunk::Line> chosen;
        for (const FileDeltaHunk::Line& line : lines) {
            if (line.text == text)
                chosen.push_back(line);
        }
        return chosen;
    }
    /// Both halves of a changed line: the new text's lines, then the old text's.
    static std::vector<FileDeltaHunk::Line> changedLine(const std::vector<FileDeltaHunk::Line>& lines,
                                                        const QString& newText, const QString& oldText)
    {
        std::vector<FileDeltaHunk::Line> chosen = withText(lines, newText);
        const std::vector<FileDeltaHunk::Line> old = withText(lines, oldText);
        chosen.insert(chosen.end(), old.begin(), old.end());
        return chosen;
    }

    // Falls back to a default alert when none was shown, because last() must not be called on an
    // empty list. The text comparison in the test then fails instead of the process.
    Alert lastAlert() const { return alerts.shown().isEmpty() ? Alert() : alerts.shown().last().alert; }
};

// ---- Files ----

TEST_F(EditorStagingTest, StagingAndUnstagingFilesAreStepsThatUndoAndRedoByteForByte)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.writeFile("new.txt", "new\n");
    openDough();
    // Taken once the editor is open, so the later comparison covers just the two actions and their
    // undoing.
    const QString before = index();

    // One tracked and one untracked file in a single call make one undo step, and its name counts
    // the URLs passed: "Stage 2 Files" here, "Unstage 1 File" below.
    editor->setFilesStaged({url("a.txt"), url("new.txt")}, true);
    EXPECT_EQ(status(), "M  a.txt\nA  new.txt");
    EXPECT_EQ(host->undoManager()->undoActionName(), "Stage 2 Files");
    const QString afterStaging = index();
    endTurn();

    editor->setFilesStaged({url("a.txt")}, false);
    EXPECT_EQ(status(), " M a.txt\nA  new.txt");
    EXPECT_EQ(host->undoManager()->undoActionName(), "Unstage 1 File");
    endTurn();

    // The steps come off in reverse: the first undo takes back the unstaging, the second the
    // staging, and redo applies the staging again. index() includes stat data, so equality means
    // the earlier entries came back whole and not merely with the same content.
    undo();
    EXPECT_EQ(index(), afterStaging);
    undo();
    EXPECT_EQ(index(), before);
    redo();
    EXPECT_EQ(index(), afterStaging);
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_TRUE(sentSignalNames().contains("userAction.stageFiles"));
    EXPECT_TRUE(sentSignalNames().contains("userAction.unstageFiles"));
}

TEST_F(EditorStagingTest, StagingADeletedFileRemovesItAndAPatternNameOnlyItself)
{
    repository.commitFiles("A", {{"*.txt", "p\n"}, {"a.txt", "a\n"}, {"gone.txt", "g\n"}});
    repository.writeFile("*.txt", "P\n");
    // Sizes change too, so that no stat check can take a file written in the same second for unchanged.
    repository.writeFile("a.txt", "AAA\n");
    repository.removeFile("gone.txt");
    openDough();
    // Read as a pattern, "*.txt" would also match a.txt, which is changed but was not asked for.
    // Its status staying " M" shows the name was taken literally. gone.txt has no file left, so
    // staging it records the removal.
    editor->setFilesStaged({url("*.txt"), url("gone.txt")}, true);
    EXPECT_EQ(status(), "M  *.txt\n M a.txt\nD  gone.txt");
}

TEST_F(EditorStagingTest, LinksAreStagedAsLinksEvenToAFolderOrNowhere)
{
    repository.writeFile("folder/inner.txt", "inner\n");
    ASSERT_EQ(symlink("folder", repository.filePath("to-folder").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink("nowhere", repository.filePath("dangling").toLocal8Bit().constData()), 0);
    repository.commitAll("A");
    // symlink() fails when the name already exists, so the committed links are removed before they
    // are made again with other targets.
    QFile::remove(repository.filePath("to-folder"));
    QFile::remove(repository.filePath("dangling"));
    ASSERT_EQ(symlink("folder/inner.txt", repository.filePath("to-folder").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink("elsewhere", repository.filePath("dangling").toLocal8Bit().constData()), 0);
    openDough();
    editor->setFilesStaged({url("to-folder"), url("dangling")}, true);
    EXPECT_TRUE(alerts.shown().isEmpty());
    // 120000 is git's mode for a symbolic link. Had the links been followed, to-folder would have
    // become a regular file holding inner.txt's content, and dangling would have had nothing to
    // read.
    const QString entries = repository.git({"ls-files", "-s", "to-folder", "dangling"});
    EXPECT_EQ(entries.count("120000"), 2) << entries.toStdString();
    EXPECT_EQ(status(), "M  dangling\nM  to-folder");
}

TEST_F(EditorStagingTest, StagingAnUnstagedRenameDropsTheOldNameAndUnstagingPutsItBack)
{
    repository.commitFiles("A", {{"old.txt", numberedLines(20)}});
    QFile::rename(repository.filePath("old.txt"), repository.filePath("new.txt"));
    openDough();
    // Only the new name is passed, yet git reports a rename only if the old name leaves the stage
    // at the same time. Without that, the result would be an added new.txt beside an unstaged
    // deletion.
    editor->setFilesStaged({url("new.txt")}, true);
    EXPECT_EQ(status(), "R  old.txt -> new.txt");
    endTurn();
    // Unstaging has to undo both halves: old.txt is back in the stage but missing on disk, hence "
    // D", and new.txt is untracked again.
    editor->setFilesStaged({url("new.txt")}, false);
    EXPECT_EQ(status(), " D old.txt\n?? new.txt");
}

TEST_F(EditorStagingTest, AFileNamedInBytesThatAreNotUTF8IsStagedUnstagedAndDiscarded)
{
    // The byte E9 followed by a dot is not valid UTF-8. The dot also ends the hex escape, which
    // would swallow a following digit or a letter from a to f.
    const QByteArray name("caf\xE9.txt");
    // The path is put together from bytes and used with the C file functions, because a detour
    // through QString would lose the byte that does not decode.
    const QByteArray path = QFile::encodeName(repository.path()) + '/' + name;
    // The temporary folder is removed through Qt's decoded names, which cannot reach these bytes.
    const auto removeFile = qScopeGuard([&path] { ::unlink(path.constData()); });
    // ASSERT_TRUE leaves only this lambda when it fails, not the test, and it requires the lambda
    // to return void.
    auto write = [&path](const QByteArray& content) {
        FILE* file = fopen(path.constData(), "wb");
        ASSERT_TRUE(file);
        fwrite(content.constData(), 1, size_t(content.size()), file);
        fclose(file);
    };
    write("old\n");
    repository.commitAll("A");
    write("new\n");
    openDough();
    // git prints bytes outside ASCII as octal escapes inside quotes by default: E9 is 233, which
    // is 351 in octal.
    const QString quoted = QStringLiteral("\"caf\\351.txt\"");
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    ASSERT_EQ(overview->tableView()->model()->rowCount(), 1);
    // Only the display shows the replacement character.
    EXPECT_TRUE(overview->cellAtRow(0)->filePathField()->text().contains(QChar::ReplacementCharacter));

    overview->cellAtRow(0)->stageCheckbox()->click();
    EXPECT_EQ(status(), "M  " + quoted);
    endTurn();
    // The URL comes from the editor's own file entry, so this also checks that such a URL leads
    // back to the exact bytes of the name.
    editor->setFilesStaged({editor->viewFileForPath(name)->url()}, false);
    EXPECT_EQ(status(), " M " + quoted);
    endTurn();

    // Only the added half is staged, so the stage holds "old" and "new" together. That differs
    // from HEAD and from the file, which gives "MM".
    editor->setLinesStaged(editor->viewFileForPath(name)->url(), withText(linesOf(name), "new\n"), true);
    EXPECT_EQ(status(), "MM " + quoted);
    endTurn();
    editor->setFilesStaged({editor->viewFileForPath(name)->url()}, false);
    endTurn();

    editor->discardStageToWorkdirChangesInFiles({editor->viewFileForPath(name)->url()});
    alerts.finishSheet();
    EXPECT_EQ(status(), "");
    EXPECT_EQ(alerts.shown().size(), 1) << "only the question, no error";
    FILE* kept = fopen(path.constData(), "rb");
    ASSERT_TRUE(kept) << "the discard keeps the file HEAD has";
    // The zeroed buffer is larger than the expected 4 bytes: a longer file shows up in the count
    // fread returns, and the text is still terminated for QByteArray.
    char content[16] = {};
    EXPECT_EQ(fread(content, 1, sizeof content, kept), 4u);
    fclose(kept);
    EXPECT_EQ(QByteArray(content), "old\n");
}

// ---- Lines ----

TEST_F(EditorStagingTest, StagingAndUnstagingLinesAreStepsThatUndo)
{
    repository.commitFiles("A", {{"f.txt", numberedLines(10)}});
    // Two separate changes, so that staging one of them can be seen to leave the other out.
    repository.writeFile("f.txt", QByteArray(numberedLines(10)).replace("line 3\n", "three\n").replace("line 8\n", "eight\n"));
    openDough();
    const QString before = index();
    const QString beforeEntries = repository.git({"ls-files", "--stage"});

    const std::vector<FileDeltaHunk::Line> lines = linesOf("f.txt");
    editor->setLinesStaged("f.txt", withText(lines, "three\n"), true);
    EXPECT_EQ(host->undoManager()->undoActionName(), "Stage 1 Line");
    EXPECT_EQ(repository.git({"show", ":f.txt"}).toUtf8() + '\n',
              QByteArray(numberedLines(10)).replace("line 3\n", "line 3\nthree\n"));
    const QString afterStaging = index();
    endTurn();

    // Read again, because "three" is now a staged line and the list from before the staging
    // describes it as unstaged.
    std::vector<FileDeltaHunk::Line> staged = linesOf("f.txt");
    editor->setLinesStaged("f.txt", withText(staged, "three\n"), false);
    EXPECT_EQ(host->undoManager()->undoActionName(), "Unstage 1 Line");
    // Compared without stat data: unstaging has to bring back the same mode and object, while the
    // full text of index() is only required of undo below.
    EXPECT_EQ(repository.git({"ls-files", "--stage"}), beforeEntries);
    endTurn();

    undo();
    EXPECT_EQ(index(), afterStaging);
    undo();
    EXPECT_EQ(index(), before);
    EXPECT_TRUE(sentSignalNames().contains("userAction.stageLines"));
    EXPECT_TRUE(sentSignalNames().contains("userAction.unstageLines"));
}

TEST_F(EditorStagingTest, LinesAlreadyInTheRequestedStateDoNothingAtAll)
{
    repository.commitFiles("A", {{"f.txt", numberedLines(10)}});
    repository.writeFile("f.txt", QByteArray(numberedLines(10)).replace("line 3\n", "three\n"));
    openDough();
    const std::vector<FileDeltaHunk::Line> lines = linesOf("f.txt");
    // Taken after opening and reading the lines, so that only signals sent by the two calls below
    // would make a difference.
    const QStringList signalsBefore = sentSignalNames();
    editor->setLinesStaged("f.txt", withText(lines, "line 1\n"), true);
    editor->setLinesStaged("f.txt", withText(lines, "three\n"), false);
    EXPECT_FALSE(host->undoManager()->canUndo());
    EXPECT_EQ(sentSignalNames(), signalsBefore);
}

TEST_F(EditorStagingTest, StagingLinesOfAConflictedFileStartsFromHEAD)
{
    commitLinearHistory();
    checkOutConflict();
    repository.writeFile("f", "resolved\n");
    openDough();
    editor->setLinesStaged("f", linesOf("f"), true);
    // ls-files -u lists only unmerged entries, so an empty answer means the conflict is gone from
    // the stage. The ":f" below reads the ordinary entry, which a conflicted file does not have.
    EXPECT_EQ(repository.git({"ls-files", "-u"}), "");
    EXPECT_EQ(repository.git({"show", ":f"}), "resolved");
}

// ---- Discarding ----

TEST_F(EditorStagingTest, DiscardingFilesAsksWithTheTextsAndCancelKeepsEverything)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}, {"dir/b.txt", "b\n"}, {"c.txt", "c\n"}, {"d.txt", "d\n"}});
    for (const char* name : {"a.txt", "dir/b.txt", "c.txt", "d.txt"})
        repository.writeFile(name, "changed\n");
    openDough();

    editor->discardStageToWorkdirChangesInFiles({url("a.txt")});
    Alert alert = lastAlert();
    EXPECT_EQ(alert.messageText, "Discard changes in 1 file?");
    EXPECT_EQ(alert.informativeText, "All unstaged changes in a.txt will be removed. This cannot be undone.");
    EXPECT_EQ(alert.buttonTitles, (QStringList {"Discard 1 File", "Cancel"}));
    EXPECT_EQ(alert.optionsForButton(0).toolTip, "Discard files (Ctrl+D)");
    // The response one past the first is the second button, Cancel. Calling finishSheet() without
    // an argument, as further down, goes ahead with the discard.
    alerts.finishSheet(Alert::firstButtonResponse + 1);
    EXPECT_EQ(repository.readFile("a.txt"), "changed\n");

    editor->discardStageToWorkdirChangesInFiles({url("a.txt"), url("dir/b.txt"), url("c.txt"), url("d.txt")});
    alert = lastAlert();
    EXPECT_EQ(alert.messageText, "Discard changes in 4 files?");
    // The alert names files by their last path component, so dir/b.txt appears as b.txt. The list
    // is built with the same limit of 3, so the fourth name is shortened the same way in both
    // texts.
    EXPECT_EQ(alert.informativeText, "All unstaged changes in " + formattedList({"a.txt", "b.txt", "c.txt", "d.txt"}, 3)
                                         + " will be removed. This cannot be undone.");
    EXPECT_EQ(alert.buttonTitles.first(), "Discard 4 Files");
    alerts.finishSheet();
    // Each file was committed with its own letter as content, so the first character of the name
    // gives the expected text. dir/b.txt starts with "d" but holds "b", hence the special case.
    for (const char* name : {"a.txt", "dir/b.txt", "c.txt", "d.txt"})
        EXPECT_EQ(repository.readFile(name), QByteArray(name).endsWith("b.txt") ? "b\n" : QByteArray(1, name[0]) + "\n");
    EXPECT_FALSE(host->undoManager()->canUndo()) << "discarding registers no undo step";
    EXPECT_TRUE(sentSignalNames().contains("userAction.discardFiles"));
}

TEST_F(EditorStagingTest, DiscardingAFileHEADLacksDeletesItButNeverANestedRepository)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.writeFile("untracked.txt", "u\n");
    repository.writeFile("added.txt", "added\n");
    // added.txt is in the stage but not in HEAD, so it has no committed version to go back to,
    // just like the untracked file.
    repository.git({"add", "added.txt"});
    runGit(repository.path(), {"init", "-q", "nested"});
    repository.writeFile("nested/keep.txt", "mine\n");
    openDough();

    // This entry point takes paths in bytes and discards at once, without a question, so no sheet
    // has to be answered.
    editor->discardFilesStageToWorkdirChanges({"untracked.txt", "added.txt"});
    EXPECT_FALSE(QFile::exists(repository.filePath("untracked.txt")));
    EXPECT_FALSE(QFile::exists(repository.filePath("added.txt")));

    // A repository inside the working directory is listed as a folder, with a slash at the end.
    // Deleting it would take its own history along, so both its file and its .git must survive.
    editor->discardStageToWorkdirChangesInFiles({url("nested/")});
    alerts.finishSheet();
    EXPECT_TRUE(QFile::exists(repository.filePath("nested/keep.txt")));
    EXPECT_TRUE(QFile::exists(repository.filePath("nested/.git")));
    ASSERT_FALSE(alerts.shown().isEmpty());
    // The question itself is an alert too. The last one has to be the error that follows the
    // confirmed discard.
    EXPECT_EQ(alerts.shown().last().alert.messageText, "Couldn't perform action.");
}

TEST_F(EditorStagingTest, ASubmoduleAnywhereBlocksTheWholeDiscard)
{
    TemporaryRepository inner;
    inner.commitFiles("Inner", {{"x.txt", "x\n"}});
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    // git refuses to clone submodules from local paths unless the file protocol is allowed. The -c
    // option allows it for this one command and leaves the configuration as it is.
    repository.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path(), "sub"});
    repository.commitAll("Submodule");
    // An empty commit moves the submodule's HEAD without touching its files, and adding "sub" then
    // stages that new commit as the change.
    runGit(repository.filePath("sub"), {"commit", "-q", "--allow-empty", "-m", "Next"});
    repository.git({"add", "sub"});
    repository.writeFile("a.txt", "changed\n");
    openDough();
    ASSERT_TRUE(editor->viewFileForPath("sub"));
    // a.txt could be discarded on its own. That it still reads "changed" at the end shows the
    // submodule is looked for before anything is written.
    editor->discardStageToWorkdirChangesInFiles({url("a.txt"), url("sub")});
    const Alert alert = lastAlert();
    EXPECT_EQ(alert.messageText, "Cannot discard submodule changes");
    EXPECT_EQ(alert.informativeText, "Discarding submodule changes is not currently supported.");
    alerts.finishSheet();
    EXPECT_EQ(repository.readFile("a.txt"), "changed\n");
}

// A submodule whose folder has another commit checked out is an unstaged change, as `git status` says: staging it
// stages that commit, as `git add` does, and discarding it is refused without touching the submodule's folder.
TEST_F(EditorStagingTest, ASubmoduleCheckedOutAtAnotherCommitIsStagedAtItAndNeverDiscarded)
{
    TemporaryRepository inner;
    const QString first = inner.commitFiles("Inner", {{"x.txt", "x\n"}});
    const QString second = inner.commitFiles("Next", {{"x.txt", "y\n"}});
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path(), "sub"});
    repository.commitAll("Submodule");
    // The submodule was added at the inner repository's latest commit, the second one, so checking
    // out the first makes its folder differ from what is recorded.
    runGit(repository.filePath("sub"), {"checkout", "-q", first});
    ASSERT_EQ(status(), " M sub");
    openDough();
    const std::optional<EditorViewFile> file = editor->viewFileForPath("sub");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->stageStatus.statusCase(), EditorViewFile::StageStatus::Case::none);

    editor->discardStageToWorkdirChangesInFiles({url("sub")});
    EXPECT_EQ(lastAlert().messageText, "Cannot discard submodule changes");
    alerts.finishSheet();
    // A discard that went through would have checked out the second commit, turning x.txt into
    // "y". The commit, the folder's status and the file's content are each checked.
    EXPECT_EQ(runGit(repository.filePath("sub"), {"rev-parse", "HEAD"}), first);
    EXPECT_EQ(runGit(repository.filePath("sub"), {"status", "--porcelain"}), "");
    EXPECT_EQ(repository.readFile("sub/x.txt"), "x\n");
    EXPECT_EQ(status(), " M sub");

    const QString before = index();
    editor->setFilesStaged({url("sub")}, true);
    EXPECT_EQ(status(), "M  sub");
    // An entry reads as mode, object, stage number, then a tab and the path. The tab ties the
    // match to the start of the path, and field 1 between blanks is the object, here the
    // checked-out commit.
    EXPECT_EQ(staged().split(u'\n').filter("\tsub").value(0).section(u' ', 1, 1), first);
    endTurn();
    EXPECT_EQ(editor->viewFileForPath("sub")->stageStatus.statusCase(), EditorViewFile::StageStatus::Case::all);
    undo();
    EXPECT_EQ(index(), before);
    EXPECT_EQ(status(), " M sub");
    // Guards the premise: with equal commits, the checks above could not tell which one was
    // staged.
    EXPECT_NE(first, second);
}

TEST_F(EditorStagingTest, DiscardingInARepositoryWithoutCommitsDeletesTheFiles)
{
    repository.writeFile("first.txt", "first\n");
    openDough();
    // With no commit there is no HEAD to compare with, so each file counts as one HEAD lacks and
    // discarding means deleting it.
    editor->discardFilesStageToWorkdirChanges({"first.txt"});
    EXPECT_FALSE(QFile::exists(repository.filePath("first.txt")));
}

TEST_F(EditorStagingTest, AFileThatCannotBeLookedAtIsNeverReportedAsRemoved)
{
    repository.writeFile("first.txt", "first\n");
    openDough();
    // The system refuses to look at a name this long: the file may be there, so the discard must not succeed.
    const QByteArray tooLong = QByteArray(300, 'n');
    // Called directly, this function lets the error through to its caller, whereas the discard
    // that asks first reports a failure in an alert. The message is compared too, so the exception
    // is caught by hand.
    try {
        editor->discardFilesStageToWorkdirChanges({tooLong});
        FAIL() << "a file that could not be looked at was taken for gone";
    } catch (const QuilvoError& error) {
        // The reason comes from strerror() in the test as well, so the comparison holds whatever
        // wording or language the system uses.
        EXPECT_EQ(error.localizedDescription(),
                  "Failed to remove \u201C" + QString::fromLatin1(tooLong) + "\u201D: " + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)) + ".");
    }
}

TEST_F(EditorStagingTest, DiscardingLinesAsksWithTheTextsWhenTold)
{
    repository.commitFiles("A", {{"f.txt", numberedLines(10)}});
    repository.writeFile("f.txt", QByteArray(numberedLines(10)).replace("line 3\n", "three\n") + "eleven\n");
    openDough();
    const std::vector<FileDeltaHunk::Line> lines = linesOf("f.txt");

    editor->discardStageToWorkdirChangesInLines(url("f.txt"), withText(lines, "eleven\n"), true);
    const Alert alert = lastAlert();
    EXPECT_EQ(alert.messageText, "Discard 1 change?");
    EXPECT_EQ(alert.informativeText, "The 1 selected unstaged change will be removed from f.txt. This can not be undone.");
    EXPECT_EQ(alert.buttonTitles, (QStringList {"Discard 1 Line Change", "Cancel"}));
    EXPECT_EQ(alert.optionsForButton(0).toolTip, "Discard lines (Ctrl+D)");
    alerts.finishSheet();
    EXPECT_EQ(repository.readFile("f.txt"), QByteArray(numberedLines(10)).replace("line 3\n", "three\n"));

    // Without asking, and counting both halves of a changed line.
    const std::vector<FileDeltaHunk::Line> changed = changedLine(linesOf("f.txt"), "three\n", "line 3\n");
    const qsizetype shownBefore = alerts.shown().size();
    // The last argument decides whether to ask. With false the discard happens during the call, so
    // the alert count must stay the same and no sheet is finished.
    editor->discardStageToWorkdirChangesInLines(url("f.txt"), changed, false);
    EXPECT_EQ(alerts.shown().size(), shownBefore);
    EXPECT_EQ(repository.readFile("f.txt"), numberedLines(10));
    EXPECT_TRUE(sentSignalNames().contains("userAction.discardLines"));
}

// A - B - C - D  main; C picked onto A conflicts on f, which A has as "1".
TEST_F(EditorStagingTest, DiscardingLinesOfAConflictedFileBringsBackHEADsLinesAndLeavesNoStagedDeletion)
{
    commitLinearHistory();
    checkOutConflict();
    repository.writeFile("f", "resolved\n");
    openDough();
    // The resolution took HEAD's line away; discarding that deletion brings it back.
    editor->discardLinesStageToWorkdirChanges("f", withText(linesOf("f"), "1\n"));
    EXPECT_EQ(repository.git({"ls-files", "-u"}), "");
    // The conflict entries have to be replaced by HEAD's version of f, not just dropped. Dropping
    // them would leave f out of the stage, and git would report a staged deletion.
    EXPECT_EQ(repository.git({"ls-files", "-s", "f"}).section(' ', 1, 1), repository.git({"rev-parse", shaA + ":f"}));
    // The deleted line returns to its old place ahead of "resolved", which was not chosen and
    // therefore stays.
    EXPECT_EQ(repository.readFile("f"), "1\nresolved\n");
    EXPECT_EQ(status(), " M f");
}

TEST_F(EditorStagingTest, DiscardingLinesOfAnUnstagedRenameWorksAgainstTheOldNamesContent)
{
    repository.commitFiles("A", {{"old.txt", numberedLines(20)}});
    QFile::rename(repository.filePath("old.txt"), repository.filePath("new.txt"));
    // One line is changed and one removed, which leaves 18 of 20 as they were, similar enough for
    // the file to count as a rename of old.txt.
    repository.writeFile("new.txt", QByteArray(numberedLines(20)).replace("line 3\n", "three\n").replace("line 15\n", ""));
    openDough();
    ASSERT_EQ(editor->viewFileForPath("new.txt")->stageStatus.statusCase(), EditorViewFile::StageStatus::Case::none);
    const std::vector<FileDeltaHunk::Line> lines = linesOf("new.txt");
    // Line 3's change goes back; the deletion of line 15 stays.
    const std::vector<FileDeltaHunk::Line> chosen = changedLine(lines, "three\n", "line 3\n");
    // One added and one deleted line. Any other count would mean the diff was not made against the
    // old name's content, and the discard below would test something else.
    ASSERT_EQ(chosen.size(), 2u);
    editor->discardLinesStageToWorkdirChanges("new.txt", chosen);
    EXPECT_EQ(repository.readFile("new.txt"), QByteArray(numberedLines(20)).replace("line 15\n", ""));

    // And the other way round: the chosen deletion comes back, nothing else moves.
    editor->discardLinesStageToWorkdirChanges("new.txt", withText(linesOf("new.txt"), "line 15\n"));
    repository.git({"add", "-A"});
    // R100 means a rename with identical content, so together the two discards brought back
    // exactly what HEAD has under the old name.
    EXPECT_EQ(repository.git({"diff", "--cached", "-M", "--name-status", "HEAD"}), "R100\told.txt\tnew.txt");
}

// The unstaged lines of the moved file are numbered against the stage's old name, which here has a staged line on
// top that HEAD lacks: that version is the one the discard goes back to.
TEST_F(EditorStagingTest, DiscardingLinesOfAnUnstagedRenameWorksAgainstTheStagedOldName)
{
    repository.commitFiles("A", {{"old.txt", numberedLines(20)}});
    const QByteArray stagedOld = "top\n" + numberedLines(20);
    repository.writeFile("old.txt", stagedOld);
    repository.git({"add", "old.txt"});
    QFile::rename(repository.filePath("old.txt"), repository.filePath("new.txt"));
    repository.writeFile("new.txt", QByteArray(stagedOld).replace("line 3\n", "three\n"));
    const QString stageBefore = index();
    openDough();
    ASSERT_EQ(editor->viewFileForPath("new.txt")->stageStatus.statusCase(), EditorViewFile::StageStatus::Case::none);
    const std::vector<FileDeltaHunk::Line> lines = linesOf("new.txt");
    const std::vector<FileDeltaHunk::Line> chosen = changedLine(lines, "three\n", "line 3\n");
    ASSERT_EQ(chosen.size(), 2u);

    editor->discardLinesStageToWorkdirChanges("new.txt", chosen);
    EXPECT_EQ(repository.readFile("new.txt"), stagedOld);
    // Discarding lines writes only the working file. Not even the stat data in the stage may
    // change, and the old name stays staged there.
    EXPECT_EQ(index(), stageBefore);
}

// ---- The file overview ----

TEST_F(EditorStagingTest, SpaceWithNothingSelectedLeavesTheStageAsItWas)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.writeFile("a.txt", "changed\n");
    // The file is fully staged, so if Space acted on all files when none is selected, it would
    // unstage this one and the index would differ.
    repository.git({"add", "a.txt"});
    openDough();
    const QString before = index();
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    overview->tableView()->clearSelection();
    QTest::keyClick(overview->tableView(), Qt::Key_Space);
    EXPECT_EQ(index(), before);
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(EditorStagingTest, OverviewShowsMixedStatesAndItsKeysAndCheckboxesStage)
{
    writeMixedStages();
    openDough();
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    // Rows follow the names: all.txt is 0, none.txt is 1 and part.txt is 2. The row numbers below
    // rely on this.
    ASSERT_EQ(overview->tableView()->model()->rowCount(), 3);
    auto checkState = [overview](int row) { return overview->cellAtRow(row)->stageCheckbox()->checkState(); };
    EXPECT_EQ(checkState(0), Qt::Checked);
    EXPECT_EQ(checkState(1), Qt::Unchecked);
    EXPECT_EQ(checkState(2), Qt::PartiallyChecked);
    EXPECT_EQ(overview->toggleStageButton()->text(), "Stage All");
    EXPECT_TRUE(overview->discardUnstagedButton()->isEnabled());
    EXPECT_FALSE(overview->openDifftoolButton()->isEnabled());

    // The checkbox of a part-staged file stages all of it.
    overview->cellAtRow(2)->stageCheckbox()->click();
    EXPECT_EQ(status(), "M  all.txt\n M none.txt\nM  part.txt");
    endTurn();

    // Space on files that are all staged unstages them.
    overview->tableView()->clearSelection();
    // Select adds to the selection, so rows 0 and 2 end up selected together. none.txt in between
    // is left out and must keep its status.
    overview->tableView()->selectionModel()->select(overview->tableView()->model()->index(0, 0), QItemSelectionModel::Select);
    overview->tableView()->selectionModel()->select(overview->tableView()->model()->index(2, 0), QItemSelectionModel::Select);
    QTest::keyClick(overview->tableView(), Qt::Key_Space);
    EXPECT_EQ(status(), " M all.txt\n M none.txt\n M part.txt");
    endTurn();

    // Delete asks to discard the selected files.
    overview->tableView()->clearSelection();
    overview->tableView()->selectionModel()->select(overview->tableView()->model()->index(1, 0), QItemSelectionModel::Select);
    // Only the question is checked. The sheet is left unanswered, so nothing is discarded here.
    QTest::keyClick(overview->tableView(), Qt::Key_Delete);
    EXPECT_EQ(lastAlert().messageText, "Discard changes in 1 file?");
}

TEST_F(EditorStagingTest, SpaceAmongACommitsFilesLeavesTheUsersStageAlone)
{
    commitLinearHistory();
    repository.writeFile("f", "mine\n");
    // The same file that commit B lists is staged by the user, so a Space that took the commit's
    // row for a working file would visibly unstage it.
    repository.git({"add", "f"});
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    const QString before = index();
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    ASSERT_EQ(overview->tableView()->model()->rowCount(), 1);
    overview->tableView()->selectAll();
    QTest::keyClick(overview->tableView(), Qt::Key_Space);
    EXPECT_EQ(index(), before);
    // Nor does a request that reaches the editor some other way.
    editor->setFilesStaged({url("f")}, false);
    // Staging is tried as well as unstaging. Even where the stage would end up the same, a call
    // that went through could register an undo step, which the last check rules out.
    editor->setFilesStaged({url("f")}, true);
    EXPECT_EQ(index(), before);
    EXPECT_EQ(status(), "M  f");
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(EditorStagingTest, OverviewOfACommitHidesCheckboxesAndDisablesButtons)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    ASSERT_GE(overview->tableView()->model()->rowCount(), 1);
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false when
    // merely the window around it is not shown.
    EXPECT_TRUE(overview->cellAtRow(0)->stageCheckbox()->isHidden());
    EXPECT_FALSE(overview->discardUnstagedButton()->isEnabled());
    // Nor does the disabled discard button look available: its title is dimmed, not red.
    const QPalette palette = overview->discardUnstagedButton()->palette();
    EXPECT_NE(palette.color(QPalette::Disabled, QPalette::ButtonText), palette.color(QPalette::Active, QPalette::ButtonText));
    EXPECT_FALSE(overview->toggleStageButton()->isEnabled());
    EXPECT_EQ(overview->toggleStageButton()->text(), "Stage All");
}

TEST_F(EditorStagingTest, OverviewMarksAConflictAndCountsItAsNotStaged)
{
    commitLinearHistory();
    checkOutConflict();
    openDough();
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    ASSERT_EQ(overview->tableView()->model()->rowCount(), 1);
    EXPECT_FALSE(overview->cellAtRow(0)->conflictImage()->isHidden());
    EXPECT_EQ(overview->cellAtRow(0)->stageCheckbox()->checkState(), Qt::Unchecked);
    EXPECT_EQ(overview->allFilesStaged(), false);
}

// A click on a file's box shows at once what it asks for, whatever the box showed: a part-staged file and a conflict
// are staged as a whole, a staged file is unstaged. The list that follows agrees.
struct CheckboxClick {
    // Becomes the last part of the test's name, so it has to be unique among the cases and made of
    // letters, digits or underscores.
    const char* name;
    // Chooses the repository: the conflict on f when true, the three files of writeMixedStages()
    // when false. The path has to exist in the one chosen.
    bool conflict;
    QByteArray path;
    Qt::CheckState before;
    Qt::CheckState after;
    // What git reports for this path right after the click, before the turn ends.
    QString status;
};

// GoogleTest finds this through the namespace of the type, so it has to stay beside the struct.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const CheckboxClick& click, std::ostream* os) { *os << click.name; }

class EditorCheckboxClickTest : public EditorStagingTest, public ::testing::WithParamInterface<CheckboxClick> {};

TEST_P(EditorCheckboxClickTest, ShowsWhatItAskedForAtOnce)
{
    const CheckboxClick& click = GetParam();
    if (click.conflict) {
        commitLinearHistory();
        checkOutConflict();
    } else {
        writeMixedStages();
    }
    openDough();
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    // Looks the box up by path at each use, so the test does not depend on the row staying the
    // same or on the same widget being there after the list is updated.
    const auto box = [&] {
        const auto& files = overview->subject().files;
        for (std::size_t row = 0; row < files.size(); ++row) {
            if (files[row].path == click.path)
                return overview->cellAtRow(int(row))->stageCheckbox();
        }
        // A bare nullptr has a type of its own, and the lambda's return statements must all agree
        // on one type.
        return static_cast<QCheckBox*>(nullptr);
    };
    ASSERT_TRUE(box());
    ASSERT_EQ(box()->checkState(), click.before);
    box()->click();
    EXPECT_EQ(box()->checkState(), click.after);
    // Limited to the clicked path, because the mixed setup has two other changed files that would
    // appear in the status as well.
    EXPECT_EQ(repository.git({"status", "--porcelain", "--", QString::fromUtf8(click.path)}), click.status);
    endTurn();
    EXPECT_EQ(box()->checkState(), click.after);
}

// The function at the end takes the first field as the name, so the first case runs as
// Boxes/EditorCheckboxClickTest.ShowsWhatItAskedForAtOnce/NotStaged.
INSTANTIATE_TEST_SUITE_P(Boxes, EditorCheckboxClickTest, ::testing::Values(
    CheckboxClick {"NotStaged", false, "none.txt", Qt::Unchecked, Qt::Checked, "M  none.txt"},
    CheckboxClick {"PartlyStaged", false, "part.txt", Qt::PartiallyChecked, Qt::Checked, "M  part.txt"},
    CheckboxClick {"Staged", false, "all.txt", Qt::Checked, Qt::Unchecked, " M all.txt"},
    CheckboxClick {"Conflicting", true, "f", Qt::Unchecked, Qt::Checked, "M  f"}),
    [](const ::testing::TestParamInfo<CheckboxClick>& info) { return std::string(info.param.name); });

// Space right after a click, before the list that includes the click, acts on what the box shows.
TEST_F(EditorStagingTest, SpaceAfterAClickActsOnWhatTheBoxShows)
{
    repository.commitFiles("A", {{"f", "1\n"}});
    repository.writeFile("f", "2\n");
    openDough();
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    QCheckBox* box = overview->cellAtRow(0)->stageCheckbox();
    box->click();
    ASSERT_EQ(status(), "M  f");
    overview->tableView()->selectionModel()->select(overview->tableView()->model()->index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect);
    // endTurn() is left out between the click and this key on purpose. Going by the old list,
    // where f is not staged, Space would stage it again and the status would stay "M  f".
    QTest::keyClick(overview->tableView(), Qt::Key_Space);
    EXPECT_EQ(status(), " M f");
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // Now the list catches up with both actions, and it must not bring back the checked state in
    // between.
    endTurn();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}

// A click the stage refuses leaves the box showing the file as it is.
TEST_F(EditorStagingTest, ACheckboxWhoseClickTheStageRefusedShowsTheFile)
{
    repository.commitFiles("A", {{"f", "1\n"}});
    repository.writeFile("f", "2\n");
    openDough();
    // git creates index.lock before it writes the index and gives up if the file is already there,
    // so making it by hand causes every write to the stage to be refused.
    QFile lock(repository.gitDirectory() + QStringLiteral("/index.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    QCheckBox* box = editor->fileOverviewViewController()->cellAtRow(0)->stageCheckbox();
    box->click();
    EXPECT_EQ(lastAlert().messageText, "Couldn't perform action.");
    EXPECT_EQ(status(), " M f");
    // The click itself ticks the box, so after the refusal it has to be set back. Otherwise it
    // would claim a staging that did not happen.
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // QFile closes the file before removing it. With the lock gone, the same box has to work
    // again, so the refusal leaves nothing behind.
    lock.remove();
    box->click();
    EXPECT_EQ(status(), "M  f");
    EXPECT_EQ(box->checkState(), Qt::Checked);
}

// ---- Beside the journal of a write that did not finish ----

// The journal gives back the stage and working directory it saved; every change the editor would make first is
// refused, as every other write is, and leaves both exactly as they were.
enum class EditorChange { stageLines, unstageLines, stageFile, unstageFile, discardFile, discardLines };

class EditorChangeBesideJournalTest : public EditorStagingTest, public ::testing::WithParamInterface<EditorChange> {
protected:
    // Makes one change that would take effect if there were no journal: "eight" is still unstaged
    // and "three" is staged. A request with nothing to do would be ignored without an alert and
    // prove nothing.
    void attempt(EditorChange change)
    {
        switch (change) {
        case EditorChange::stageLines:
            editor->setLinesStaged("f.txt", withText(linesOf("f.txt"), "eight\n"), true);
            break;
        case EditorChange::unstageLines:
            editor->setLinesStaged("f.txt", withText(linesOf("f.txt"), "three\n"), false);
            break;
        case EditorChange::stageFile:
            editor->setFilesStaged({url("f.txt")}, true);
            break;
        case EditorChange::unstageFile:
            editor->setFilesStaged({url("f.txt")}, false);
            break;
        case EditorChange::discardFile:
            editor->discardStageToWorkdirChangesInFiles({url("f.txt")});
            // This discard asks first, so the question is confirmed to let the change get as far
            // as being refused. The line discard below is told not to ask.
            alerts.finishSheet();
            break;
        case EditorChange::discardLines:
            editor->discardStageToWorkdirChangesInLines(url("f.txt"), changedLine(linesOf("f.txt"), "eight\n", "line 8\n"),
                                                        false);
            break;
        }
    }
};

TEST_P(EditorChangeBesideJournalTest, IsRefusedWithTheTextOfEveryOtherWrite)
{
    // Staged: line 3; unstaged besides: line 8.
    repository.commitFiles("A", {{"f.txt", numberedLines(10)}});
    repository.writeFile("f.txt", QByteArray(numberedLines(10)).replace("line 3\n", "three\n"));
    repository.git({"add", "f.txt"});
    repository.writeFile("f.txt", QByteArray(numberedLines(10)).replace("line 3\n", "three\n").replace("line 8\n", "eight\n"));
    openDough();
    // Saves the current state as a write does before it starts, and then stops there. The journal
    // left in place is what makes the repository look interrupted.
    model->writeRecoveryInfo(model->captureRecoveryInfo());
    const QString stageBefore = index();
    const QByteArray fileBefore = repository.readFile("f.txt");
    const qsizetype shownBefore = alerts.shown().size();

    attempt(GetParam());
    EXPECT_EQ(index(), stageBefore);
    EXPECT_EQ(repository.readFile("f.txt"), fileBefore);
    // A new alert must have appeared before the last one is read. For the file discard the
    // question already raises the count, so the text below is what proves the refusal.
    ASSERT_GT(alerts.shown().size(), shownBefore);
    EXPECT_EQ(lastAlert().informativeText, VirtualizedRepository::unfinishedWriteJournalError().localizedDescription());
    EXPECT_FALSE(host->undoManager()->canUndo());
}

std::string changeName(const ::testing::TestParamInfo<EditorChange>& info)
{
    // Indexed by the enumerator's value, so the order has to be that of EditorChange: unstageFile
    // is 3 and gives "UnstagingAFile". A new enumerator needs a name at the same position.
    static const char* const names[] = {"StagingLines",   "UnstagingLines",  "StagingAFile",
                                        "UnstagingAFile", "DiscardingAFile", "DiscardingLines"};
    return names[int(info.param)];
}

// Lists the changes by hand, so a new kind of change has to be added here as well as in attempt()
// and in the names.
INSTANTIATE_TEST_SUITE_P(Changes, EditorChangeBesideJournalTest,
                         ::testing::Values(EditorChange::stageLines, EditorChange::unstageLines, EditorChange::stageFile,
                                           EditorChange::unstageFile, EditorChange::discardFile,
                                           EditorChange::discardLines),
                         changeName);

} // namespace
