/*
 * Brings an editor into chosen states, shows it in a window and writes a PNG of each for people to
 * judge; the images are not compared with anything. The fixture builds a common history, a test
 * adds its own changes, opens the editor and picks a subject, and save() renders the result.
 * save() gives the editor away to its window, so it has to be the last step and checks on the
 * editor come before it.
 */
#include "tests/editor/EditorTestSupport.h"

#include "editor/EditorMetadataViewController.h"
#include "editor/EditorStatusViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// The editor in a plain host window on a small repository, saved for people to look at.
class EditorScreenshot : public EditorTest {
protected:
    void SetUp() override
    {
        repository.commitFiles("Add the parser", {{"src/parser.c", "int parse(void);\n"}, {"README", "Parser\n"}});
        repository.commitFiles("Teach the parser numbers\n\nDigits are read one run at a time.",
                               {{"src/parser.c", "int parse(void);\nint parseNumber(void);\n"}, {"src/number.c", "1\n"}});
        repository.commitFiles("Document numbers", {{"README", "Parser\n\nReads numbers.\n"}});
        commitLinearHistory();
    }

    /// A file staged in part, one not staged and one added to the stage.
    void changeWorkingDirectory()
    {
        // The order makes the file partly staged: the index takes the version with parseWord, then
        // the second write adds "// more" on disk only. README is written without being added, and
        // word.c is new and staged.
        repository.writeFile("src/parser.c", "int parse(void);\nint parseNumber(void);\nint parseWord(void);\n");
        repository.git({"add", "src/parser.c"});
        repository.writeFile("src/parser.c", "int parse(void);\nint parseNumber(void);\nint parseWord(void);\n// more\n");
        repository.writeFile("README", "Parser\n\nReads numbers and words.\n");
        repository.writeFile("src/word.c", "w\n");
        repository.git({"add", "src/word.c"});
    }

    // The name becomes part of the file name, so two tests that pass the same one would overwrite
    // each other's picture.
    void save(const QString& name, QSize size = {900, 520})
    {
        QMainWindow window;
        window.setWindowTitle("Quilvo editor");
        window.resize(size);
        // The window takes ownership of the released editor and deletes it on return, so the
        // fixture's pointer must not be used afterwards.
        window.setCentralWidget(editor.release());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        // The file details lay their rows out once the window has its size.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QTest::qWait(50);
        const QImage image = window.grab().toImage();
        const QString folder = QStringLiteral(QUILVO_TEST_ARTEFACTS_DIR);
        // Creates missing parent folders too and succeeds if the folder exists; saving an image
        // would not create it.
        QDir().mkpath(folder);
        // Offscreen rendering gets its own file, such as editor-commit-offscreen.png beside
        // editor-commit.png, so runs on different platforms keep both.
        const QString suffix = QGuiApplication::platformName() == QLatin1String("offscreen") ? "-offscreen" : "";
        ASSERT_TRUE(image.save(folder + "/editor-" + name + suffix + ".png"));
    }
};

TEST_F(EditorScreenshot, WorkingDirectory)
{
    changeWorkingDirectory();
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    save("working-directory");
}

TEST_F(EditorScreenshot, FileOverviewMixedStates)
{
    // Staged whole, staged in part, not staged, an added file, a deleted one and a rename.
    repository.writeFile("src/number.c", "1\n2\n");
    // Staged by its own path, as are the files in changeWorkingDirectory(), so the deletion of g
    // below stays unstaged. git mv, in contrast, records the rename of h in the index at once.
    repository.git({"add", "src/number.c"});
    changeWorkingDirectory();
    repository.removeFile("g");
    repository.git({"mv", "h", "h-renamed"});
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    save("file-overview-mixed-states");
}

TEST_F(EditorScreenshot, Commit)
{
    openEditor();
    // Counted back from the tip, so commits added at the end of the history change which one is
    // pictured.
    editor->setSubjectIdentifier(commitIdentifier(repository.revParse("HEAD~5")));
    save("commit");
}

TEST_F(EditorScreenshot, BeingEdited)
{
    openEditor();
    pauseForEditing({shaB});
    checkOutPausingCommit();
    repository.writeFile("x", "staged\n");
    repository.git({"add", "x"});
    // The editor was already open when the repository changed, so the changes are delivered before
    // the subject is chosen.
    deliverChanges();
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    save("being-edited");
}

TEST_F(EditorScreenshot, Conflict)
{
    openEditor();
    pauseOnConflict();
    checkOutConflict();
    deliverChanges();
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    save("conflict");
}

// A commit reworded by the program now: its committer date is no longer its author date.
TEST_F(EditorScreenshot, MessagePaneRewritten)
{
    setGitIdentity();
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    // The title and the body are passed separately. The test then moves on to another commit and
    // ends the turn before it looks for alerts, so a failed rewording is reported here and not as
    // a puzzling picture.
    editor->metadataViewController()->onMessageDidChange({"Set f to two", "The second value, reworded."});
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    endTurn();
    ASSERT_TRUE(alerts.shown().isEmpty()) << alerts.shown().value(0).alert.informativeText.toStdString();
    // The reworded commit keeps its lineage.
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    // The field is read before save(), after which the editor belongs to the window.
    const QLabel* committer = editor->metadataViewController()->committerField();
    EXPECT_FALSE(committer->isHidden());
    EXPECT_TRUE(committer->text().contains("Rewritten: ")) << committer->text().toStdString();
    EXPECT_EQ(editor->metadataViewController()->titleField()->text(), "Set f to two");
    save("message-pane-rewritten");
}

// A rewrite that removed B stopped on C, whose change of f conflicts: the resolution cannot be applied yet.
TEST_F(EditorScreenshot, ConflictBarWithResolutionDisabled)
{
    setGitIdentity();
    openEditor();
    model->applyOperations({VirtualHistory::Operation::RemoveCommit {*model->commitWithLineageID(lineageOf(shaB))}});
    endTurn();
    // Makes sure the removal really stopped midway; had it gone through, there would be no
    // conflict to picture.
    ASSERT_TRUE(model->pendingRewrite());
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    const QWidget* bar = editor->statusViewController()->actionView();
    ASSERT_NE(bar, nullptr);
    const QPushButton* apply = nullptr;
    // The button is found by its visible text, so a changed label makes the search end with null
    // and the assertion below fail.
    for (const QPushButton* button : bar->findChildren<QPushButton*>()) {
        if (button->text() == "Apply Resolution")
            apply = button;
    }
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled());
    save("conflict-bar-resolution-disabled");
}

TEST_F(EditorScreenshot, FileDetailsOfACommitWithSeveralFiles)
{
    setGitIdentity();
    QByteArray parser;
    // Thirty lines keep the changes at 3 and 25 far enough apart to appear as separate hunks.
    for (int line = 1; line <= 30; ++line)
        parser += "int parse" + QByteArray::number(line) + "(void);\n";
    repository.commitFiles("Declare the parsers", {{"src/parsers.h", parser}});
    // The leading "int " and the bracket pin the match to parse3; parse13 and parse23 do not
    // contain this text.
    parser.replace("int parse3(void);\n", "int parse3(const char* text);\n");
    parser.replace("int parse25(void);\n", "int parse25(void);\nint parse25b(void);\n");
    const QString commit = repository.commitFiles("Give the parsers their input",
                                                  {{"src/parsers.h", parser}, {"src/input.c", "#include \"parsers.h\"\n\nint main(void) { return parse3(\"1\"); }\n"},
                                                   {"README", "Parser\n\nReads numbers from its input.\n"}});
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(commit));
    save("file-details-commit", {1000, 760});
}

// Every reason a file shows a message instead of its hunks, in one commit.
TEST_F(EditorScreenshot, FileDetailsFallbacks)
{
    setGitIdentity();
    QByteArray big;
    // The empty line after the final line feed counts as well, which makes 10,001 lines and passes
    // the limit of 10,000.
    for (int line = 1; line <= 10000; ++line)
        big += "line " + QByteArray::number(line) + "\n";
    // The unreadable file is a modification: renames are looked for among added and deleted files only, and would
    // read its missing object for the whole list.
    repository.commitFiles("Before", {{"gone.txt", "bye\n"}, {"mode.sh", "echo\n"}, {"lost.txt", "its object is here\n"}});
    repository.removeFile("gone.txt");
    // Only the owner's executable bit is added, so the file is changed but has no content to
    // compare.
    QFile::setPermissions(repository.filePath("mode.sh"), QFile::permissions(repository.filePath("mode.sh")) | QFile::ExeOwner);
    // The image's length is given because its text contains zero bytes, which would otherwise end
    // it early; these bytes also mark it as binary.
    const QString commit = repository.commitFiles("Everything at once", {{"Podfile.lock", "PODS:\n  - Parser (1.0)\n"},
                                                                        {"big.txt", big},
                                                                        {"logo.png", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)},
                                                                        {"lost.txt", "its object is missing\n"}});
    const QString blob = repository.git({"rev-parse", commit + ":lost.txt"});
    // Git stores a loose object under its first two hex digits as folder and the rest as file
    // name. Removing it after the commit leaves a file whose new side cannot be read.
    QFile::remove(repository.gitDirectory() + "/objects/" + blob.left(2) + "/" + blob.mid(2));
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(commit));
    save("file-details-fallbacks", {1000, 760});
}

} // namespace
