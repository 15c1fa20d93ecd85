/*
 * Scratch repositories are arranged with commits, staged changes and loose files, then opened in
 * an editor whose file list is compared row by row with an expected one. In these tests the list
 * depends on the selected subject, so the working directory or a commit is selected before files
 * are read. Some tests also run git itself on the same tree and require the same renames. The
 * order tests need no repository: they build file values by hand and check the list's own sort
 * against a plain natural sort of the encoded URLs.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "toolkit/StringExtensions.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace {

// The helpers here select the working directory themselves, so a test only has to call
// openEditor() first; whatever subject was selected before is replaced.
class EditorFileListTest : public EditorTest {
protected:
    /// The working-directory file list, as path and stage status.
    std::vector<std::pair<QByteArray, EditorViewFile::StageStatus::Case>> doughFiles()
    {
        editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
        std::vector<std::pair<QByteArray, EditorViewFile::StageStatus::Case>> files;
        for (const EditorViewFile& file : editor->viewFiles())
            files.emplace_back(file.path, file.stageStatus.statusCase());
        return files;
    }

    // Decodes the paths as UTF-8 for short comparisons of order. Bytes that are not UTF-8 would be
    // lost here, so tests about exact bytes use doughFiles().
    QStringList doughPaths()
    {
        QStringList paths;
        for (const auto& [path, status] : doughFiles())
            paths << QString::fromUtf8(path);
        return paths;
    }
};

using Status = EditorViewFile::StageStatus::Case;
using Row = std::pair<QByteArray, Status>;

// Gives one line for each number from 1 to count: numberedLines("moved ", 40) runs from "moved 1"
// to "moved 40", each ending in a newline. Texts made from different words have no line in common,
// so a search for similar files can pair only those made from the same word. A count of zero gives
// an empty text.
QByteArray numberedLines(const char* word, int count)
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += word + QByteArray::number(line) + '\n';
    return text;
}

TEST_F(EditorFileListTest, StageStatusFollowsWhatIsStaged)
{
    repository.commitFiles("Base", {{"partly", "1\n2\n3\n4\n5\n6\n7\n8\n9\n"}, {"staged", "a\n"}, {"unstaged", "b\n"}});
    // Only the first line differs from the base when the file is staged. The later write keeps
    // that change and alters the ninth line too, so the file differs from base to stage and again
    // from stage to working directory, which is what makes it partly staged.
    repository.writeFile("partly", "one\n2\n3\n4\n5\n6\n7\n8\n9\n");
    repository.git({"add", "partly", "staged"});
    repository.writeFile("partly", "one\n2\n3\n4\n5\n6\n7\n8\nnine\n");
    repository.writeFile("staged", "a, staged\n");
    repository.git({"add", "staged"});
    repository.writeFile("unstaged", "b, unstaged\n");
    repository.writeFile("untracked", "new\n");
    openEditor();
    // An untracked file counts as having nothing staged, the same as a tracked file whose change
    // is only in the working directory.
    EXPECT_EQ(doughFiles(), (std::vector<Row> {{"partly", Status::part},
                                               {"staged", Status::all},
                                               {"unstaged", Status::none},
                                               {"untracked", Status::none}}));
}

TEST_F(EditorFileListTest, ConflictOverridesDeltas)
{
    commitLinearHistory();
    checkOutConflict();
    // A plain unstaged change beside the conflict shows that the conflict status stays with its
    // own file and does not spread over the list.
    repository.writeFile("g", "g changed\n");
    openEditor();
    EXPECT_EQ(doughFiles(), (std::vector<Row> {{"f", Status::conflicting}, {"g", Status::none}}));
    const std::optional<EditorViewFile> conflicted = editor->viewFileForPath("f");
    // The assertions stop the test before the optional and then the conflict pointer are
    // dereferenced.
    ASSERT_TRUE(conflicted.has_value());
    ASSERT_NE(conflicted->stageStatus.conflict(), nullptr);
    EXPECT_EQ(conflicted->stageStatus.conflict()->status, GCIndexConflictStatus::bothModified);
}

TEST_F(EditorFileListTest, RenameIsListedUnderNewPath)
{
    repository.commitFiles("Base", {{"old-name", "line 1\nline 2\nline 3\nline 4\nline 5\n"}});
    // git mv moves the file and stages the move with its content unchanged. Without rename
    // detection this would be two rows, a deletion of the old name and an addition of the new one.
    repository.git({"mv", "old-name", "new-name"});
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    const std::vector<EditorViewFile> files = editor->viewFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "new-name");
    EXPECT_EQ(files[0].stageStatus.statusCase(), Status::all);
    // The rename is looked for between the base and the stage because git mv has already staged
    // it; the old name survives only as the old file of that delta.
    ASSERT_TRUE(files[0].headToStageDelta.has_value());
    EXPECT_EQ(files[0].headToStageDelta->delta.change(), GCFileDiffChange::renamed);
    EXPECT_EQ(files[0].headToStageDelta->delta.oldFile().path, "old-name");
}

// From the base to the working directory a tracked file may be a copy of a changed one, as before; an untracked file
// is found only as the new name of a file gone, never as a copy, as Git's status has it.
TEST_F(EditorFileListTest, CopiesAreFoundAmongTrackedFilesAndRenamesOfUntrackedOnes)
{
    const auto lines = numberedLines;
    repository.commitFiles("Base", {{"source.txt", lines("source ", 50)}, {"moved.txt", lines("moved ", 40)},
                                    {"gone.txt", lines("gone ", 30)}, {"kept.txt", "kept\n"}});
    // Appending a line makes source.txt a changed file, and so a possible source for a copy, while
    // its base content still matches the copies exactly.
    repository.writeFile("source.txt", lines("source ", 50) + "more\n");
    repository.writeFile("staged-copy.txt", lines("source ", 50));
    repository.git({"add", "staged-copy.txt"});
    // The content equals that of staged-copy.txt; the two differ only in that this one is not
    // staged. That alone must decide between a copy and a plain addition.
    repository.writeFile("untracked-copy.txt", lines("source ", 50));
    repository.removeFile("moved.txt");
    repository.writeFile("renamed.txt", lines("moved ", 40));
    // No new file has this content, so the deletion stays a row of its own, unlike that of
    // moved.txt.
    repository.removeFile("gone.txt");
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    QStringList listed;
    for (const EditorViewFile& file : editor->viewFiles()) {
        // An assertion rather than an expectation, since the next line dereferences the delta.
        ASSERT_TRUE(file.headToWorkdirDelta.has_value()) << file.path.toStdString();
        const GCDiffDelta& delta = file.headToWorkdirDelta->delta;
        listed << QString::fromUtf8(file.path + ' ' + QByteArray::number(int(delta.change())) + ' ' + delta.oldFile().path);
    }
    // Each row is the path, the change as its enum number, and the old path. The untracked
    // renamed.txt takes up moved.txt, which therefore has no row; staged-copy.txt names source.txt
    // as its origin, while untracked-copy.txt names only itself. The unchanged kept.txt is absent.
    EXPECT_EQ(listed, (QStringList {"gone.txt 5 gone.txt", "renamed.txt 7 moved.txt", "source.txt 6 source.txt",
                                    "staged-copy.txt 8 source.txt", "untracked-copy.txt 4 untracked-copy.txt"}));
}

// An untracked file is added from the stage as from the base: one delta says both, unless the stage has it as the
// new name of a file staged and then moved, or it is the new name of a file gone (from the stage too, or not).
TEST_F(EditorFileListTest, AnUntrackedFileHasOneDeltaWhereBothDiffsSayTheSame)
{
    repository.commitFiles("Base", {{"moved.txt", numberedLines("moved ", 40)}, {"unstaged.txt", numberedLines("unstaged ", 30)},
                                    {"kept.txt", "kept\n"}});
    // git rm takes the file out of both the stage and the working directory, so only the base
    // still has it. The untracked restored.txt is then a rename when seen from the base but an
    // addition when seen from the stage, and the two deltas differ.
    repository.git({"rm", "-q", "unstaged.txt"});
    repository.writeFile("restored.txt", numberedLines("unstaged ", 30));
    repository.writeFile("fresh.txt", numberedLines("fresh ", 30));
    // The stage now holds a file that the base lacks and that is next removed from disk. Its
    // content returns as fresh-moved.txt, which is an addition from the base but a rename from the
    // stage.
    repository.git({"add", "fresh.txt"});
    repository.removeFile("fresh.txt");
    repository.writeFile("fresh-moved.txt", numberedLines("fresh ", 30));
    // This file was in both the base and the stage, so renamed.txt is the new name of a file gone
    // from either side.
    repository.removeFile("moved.txt");
    repository.writeFile("renamed.txt", numberedLines("moved ", 40));
    repository.writeFile("untracked.txt", "new\n");
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    QStringList listed;
    for (const EditorViewFile& file : editor->viewFiles()) {
        QByteArray line = file.path;
        if (const std::optional<EditorViewFile::Delta>& toWorkdir = file.headToWorkdirDelta) {
            // Shared means that the delta from the stage exists and equals the one from the base.
            // A missing delta from the stage counts as not shared.
            const bool shared = file.stageToWorkdirDelta && file.stageToWorkdirDelta->delta == toWorkdir->delta;
            line += ' ' + QByteArray::number(int(toWorkdir->delta.change())) + ' ' + toWorkdir->delta.oldFile().path
                + (shared ? " shared" : "");
        }
        listed << QString::fromUtf8(line);
    }
    // fresh.txt and unstaged.txt appear as bare paths because they have no delta from base to
    // working directory: the first is in neither, and the second has been taken up by the rename
    // to restored.txt. They are still listed for their staged changes. Only untracked.txt is the
    // same addition from both sides.
    EXPECT_EQ(listed, (QStringList {"fresh-moved.txt 4 fresh-moved.txt", "fresh.txt", "renamed.txt 7 moved.txt",
                                    "restored.txt 7 unstaged.txt", "unstaged.txt", "untracked.txt 4 untracked.txt shared"}));
}

// A search of more pairs than the square of diff.renameLimit pairs only files of the same content, as git's does; the
// files it pairs are those git pairs once the untracked files are meant to be added.
TEST_F(EditorFileListTest, ARenameSearchWiderThanTheLimitPairsOnlyFilesOfTheSameContent)
{
    repository.commitFiles("Base", {{"edited-away.txt", numberedLines("edited ", 40)}, {"moved-away.txt", numberedLines("moved ", 40)}});
    repository.removeFile("edited-away.txt");
    repository.removeFile("moved-away.txt");
    QByteArray edited = numberedLines("edited ", 40);
    // One line of forty changes, so edited.txt is still similar enough to be a rename but no
    // longer has the same content. moved.txt below keeps its content exactly, which gives one pair
    // of each kind.
    edited.replace("edited 20\n", "changed 20\n");
    repository.writeFile("edited.txt", edited);
    repository.writeFile("moved.txt", numberedLines("moved ", 40));
    repository.writeFile("other.txt", "other\n");
    // Opens the editor anew on each call, so the second listing is made after the repository's
    // configuration has changed.
    const auto listed = [&] {
        openEditor();
        QStringList lines;
        editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
        for (const EditorViewFile& file : editor->viewFiles()) {
            // value() throws when the delta is missing, so a file without one fails the test
            // instead of being read as garbage.
            const GCDiffDelta& delta = file.headToWorkdirDelta.value().delta;
            const GCFileDiffChange change = delta.change();
            lines << QString::fromUtf8(file.path)
                    + (change == GCFileDiffChange::added     ? QStringLiteral(" A")
                       : change == GCFileDiffChange::deleted ? QStringLiteral(" D")
                       : change == GCFileDiffChange::renamed ? QStringLiteral(" R ") + QString::fromUtf8(delta.oldFile().path)
                                                             : QStringLiteral(" ?"));
        }
        return lines;
    };
    // Plain git diff leaves untracked files out. Adding them with -N records only the intention to
    // add, which makes them candidates for renames, and the reset afterwards makes them untracked
    // again for the next listing. The limit is passed for this one command and leaves the
    // repository's configuration alone.
    const auto gitListing = [&](const QString& limit) {
        repository.git({"add", "-N", "."});
        QString listing = repository.git({"-c", "diff.renameLimit=" + limit, "diff", "-M", "--name-status", "HEAD"});
        repository.git({"reset", "-q"});
        // The similarity after each R is git's own figure.
        return listing.replace(QRegularExpression(QStringLiteral("^R\\d+"), QRegularExpression::MultilineOption), QStringLiteral("R"));
    };

    EXPECT_EQ(listed(), (QStringList {"edited.txt R edited-away.txt", "moved.txt R moved-away.txt", "other.txt A"}));
    EXPECT_EQ(gitListing("1000"), "R\tedited-away.txt\tedited.txt\nR\tmoved-away.txt\tmoved.txt\nA\tother.txt");
    // The editor is to take its limit from the repository's configuration. Two files gone and
    // three new ones make six pairs; even with the identical pair set aside, one times two is two,
    // still more than the square of 1.
    repository.git({"config", "diff.renameLimit", "1"});
    // The edited pair falls apart into a deletion and an addition, while the pair with the same
    // content survives the limit.
    EXPECT_EQ(listed(), (QStringList {"edited-away.txt D", "edited.txt A", "moved.txt R moved-away.txt", "other.txt A"}));
    EXPECT_EQ(gitListing("1"), "D\tedited-away.txt\nA\tedited.txt\nR\tmoved-away.txt\tmoved.txt\nA\tother.txt");
}

// Files gone that come after the untracked files in path order are paired with them as git pairs them.
TEST_F(EditorFileListTest, FilesGoneAfterTheUntrackedFilesArePairedAsGitPairsThem)
{
    repository.commitFiles("Base", {{"z/gone.txt", numberedLines("gone ", 40)}, {"z/kept.txt", "kept\n"}});
    repository.removeFile("z/gone.txt");
    // Each file holds its own path as text, so none of them resembles the file gone, and only
    // a/moved.txt can be its new name.
    for (const char* name : {"a/b.txt", "a/c.txt", "m/d.txt"})
        repository.writeFile(name, QByteArray(name) + "\n");
    repository.writeFile("a/moved.txt", numberedLines("gone ", 40));
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    QStringList listed;
    for (const EditorViewFile& file : editor->viewFiles()) {
        const GCDiffDelta& delta = file.headToWorkdirDelta.value().delta;
        // Rows are written in git's own form, with the old path before the new one for a rename,
        // so that the two listings can be compared as text. A change of another kind gives "?" and
        // cannot match.
        listed << (delta.change() == GCFileDiffChange::renamed ? QStringLiteral("R\t") + QString::fromUtf8(delta.oldFile().path) + u'\t'
                   : delta.change() == GCFileDiffChange::added ? QStringLiteral("A\t")
                                                               : QStringLiteral("?\t"))
            + QString::fromUtf8(file.path);
    }
    // Runs only after the editor's list has been read, because marking the files for addition
    // would mean they were no longer untracked.
    repository.git({"add", "-N", "."});
    const QString git = repository.git({"diff", "-M", "--name-status", "HEAD"});
    repository.git({"reset", "-q"});
    // The replacement drops git's similarity figure, so "R100" becomes "R". It works on a copy
    // because replace() changes the string in place and git is const.
    EXPECT_EQ(listed.join(u'\n'), QString(git).replace(QRegularExpression(QStringLiteral("^R\\d+"), QRegularExpression::MultilineOption),
                                                       QStringLiteral("R")));
    // Two empty listings would also be equal; the count rules that out. The four rows are the
    // three small files and the rename.
    EXPECT_EQ(listed.size(), 4);
}

TEST_F(EditorFileListTest, SortsNumbersByValueAndUrlsByEscapedForm)
{
    // The committed file gives the repository a base and, being unchanged, stays out of the
    // expected list.
    repository.commitFiles("Base", {{"keep", "k\n"}});
    for (const char* name : {"file10", "file9", "file1", "a b", "a!c"})
        repository.writeFile(name, "x\n");
    // By raw bytes "a b" would come first, since a space is below "!", and "file10" would come
    // before "file9".
    openEditor();
    // The space is escaped as "%20" in the URL, which sorts after "!".
    EXPECT_EQ(doughPaths(), (QStringList {"a!c", "a b", "file1", "file9", "file10"}));
}

std::vector<QByteArray> pathsOf(const std::vector<EditorViewFile>& files)
{
    std::vector<QByteArray> paths;
    for (const EditorViewFile& file : files)
        paths.push_back(file.path);
    return paths;
}

// The files' paths in list order, beside the order the list had when every file kept its URL: the URLs' text
// compared in natural order, stably.
std::pair<std::vector<QByteArray>, std::vector<QByteArray>> listedAndURLTextOrder(std::vector<EditorViewFile> files)
{
    // Copied before either sort, so both start from the same order. Names that compare equal keep
    // their input order under a stable sort, and different starting orders could make the results
    // differ for that reason alone.
    std::vector<EditorViewFile> byURLText = files;
    // The encoded form is plain ASCII, so reading it as Latin-1 loses nothing, even for paths that
    // are not UTF-8.
    sortNaturally(byURLText, [](const EditorViewFile& file) { return QString::fromLatin1(file.url().toEncoded()); });
    sortInListOrder(files);
    return {pathsOf(files), pathsOf(byURLText)};
}

TEST(EditorFileListOrderTest, IsTheNaturalOrderOfTheURLsText)
{
    // Case, digit runs, every ASCII byte a URL escapes or keeps, bytes that are not UTF-8, two spellings of one
    // name, and folders.
    std::vector<QByteArray> names {"file10", "file9", "file1", "File2", "FILE3", "file09", "file010", "a b", "a!c",
        "a%20b", "a%c", "100%", "a/b", "a b/c", "a-b/c", "a0/b", "a9/b", "a10/b", "dir/sub/file1", "dir/file2",
        "dir/file10", "dir 2/a", "d/e/f/g9", "d/e/f/g10", " lead", "tab\tname", "caf\xE9", "caf\xE9s", "\xFF" "1",
        "\xC3", "caf\xC3\xA9", "cafe\xCC\x81", "\xC3\x9C" "ber", "\xE6\x97\xA5\xE6\x9C\xAC", "x1.5", "x1,5",
        "x 10", "x 9", "x1 0"};
    // Each byte stands between "x" and "1", so a digit joins the number after it: "5" gives "x51".
    // The slash is left out because it would split the name into a folder and a file, and zero
    // because a path cannot contain it.
    for (int byte = 1; byte < 128; ++byte) {
        if (byte != '/')
            names.push_back("x" + QByteArray(1, char(byte)) + "1");
    }
    // Sorting by bytes gives every folder below the same starting order, whatever order the names
    // were written in.
    std::sort(names.begin(), names.end());
    // Every file in a round has the same folder in front, so the folder must not affect the order,
    // even when it has spaces, a percent sign, digits or a byte that is not UTF-8.
    for (const QByteArray& folder : {QByteArray("/work/repo/"), QByteArray("/tmp/a b/"), QByteArray("/tmp/a!b/"),
                                    QByteArray("/tmp/100%/"), QByteArray("/tmp/caf\xE9/"), QByteArray("/tmp/v2/r10/")}) {
        // One path object is shared by all the files of the round instead of being held by each.
        const EditorViewFile::Folder shared {std::make_shared<const QByteArray>(folder)};
        std::vector<EditorViewFile> files;
        for (const QByteArray& name : names)
            files.push_back(EditorViewFile {.path = name, .workingDirectory = shared});
        const auto [listed, expected] = listedAndURLTextOrder(std::move(files));
        EXPECT_EQ(listed, expected) << folder.toStdString();
    }
}

TEST(EditorFileListOrderTest, ALongListKeepsTheOrderToo)
{
    // Long enough to be keyed on several threads.
    const EditorViewFile::Folder folder {std::make_shared<const QByteArray>("/work/repo/")};
    std::vector<EditorViewFile> files;
    // File 55 becomes "dir18/File 545%.55": 55 % 37 is 18, 55 is divisible by both 5 and 11, and
    // 55 * 7919 ends in 545. The number at the end keeps every path distinct. The largest product,
    // 69,999 * 7919, is about 554 million and fits in an int.
    for (int file = 0; file < 70'000; ++file) {
        const QByteArray name = "dir" + QByteArray::number(file % 37) + (file % 5 == 0 ? "/File " : "/file")
            + QByteArray::number(file * 7919 % 1000) + (file % 11 == 0 ? "%" : "") + "." + QByteArray::number(file);
        files.push_back(EditorViewFile {.path = name, .workingDirectory = folder});
    }
    const auto [listed, expected] = listedAndURLTextOrder(std::move(files));
    EXPECT_EQ(listed, expected);
}

TEST(EditorFileListOrderTest, AListNearlyInOrderKeepsTheOrderToo)
{
    // A few runs in order each, one of them starting with the other spelling of a name another run has.
    const EditorViewFile::Folder folder {std::make_shared<const QByteArray>("/work/repo/")};
    std::vector<EditorViewFile> files;
    // Each run is in order within itself, but the runs are not in order among themselves. The two
    // "a/" runs hold exactly the same paths, so the sort also meets equal names far apart.
    for (const QByteArray& run : {QByteArray("b/"), QByteArray("a/"), QByteArray("cafe\xCC\x81/"), QByteArray("caf\xC3\xA9/"),
                                 QByteArray("a/")}) {
        // The "a/" runs take every third number and the others take all. Padding to five digits
        // keeps a run in order by bytes as well as by value; number 21 in an "a/" run gives
        // "a/f00021 x".
        for (int file = 0; file < 20'000; file += run == "a/" ? 3 : 1) {
            const QByteArray name = run + "f" + QByteArray::number(file).rightJustified(5, '0') + (file % 7 == 0 ? " x" : "");
            files.push_back(EditorViewFile {.path = name, .workingDirectory = folder});
        }
    }
    const auto [listed, expected] = listedAndURLTextOrder(std::move(files));
    EXPECT_EQ(listed, expected);
}

TEST_F(EditorFileListTest, NamesDifferingOnlyInNormalisationAreTwoFiles)
{
    repository.commitFiles("Base", {{"keep", "k\n"}});
    // Both names read as the same word: the first has a single character for the accented e, the
    // second a plain e followed by a combining accent. Their bytes differ, and nothing may
    // normalise one into the other.
    const QByteArray composed = "caf\xC3\xA9";
    const QByteArray decomposed = "cafe\xCC\x81";
    repository.writeFile(QString::fromUtf8(composed), "composed\n");
    repository.writeFile(QString::fromUtf8(decomposed), "decomposed\n");
    openEditor();
    const auto files = doughFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0].first, files[1].first);
    EXPECT_TRUE(editor->viewFileForPath(composed).has_value());
    EXPECT_TRUE(editor->viewFileForPath(decomposed).has_value());
    // The URLs must differ too, or opening one file by its URL could reach the other.
    EXPECT_NE(editor->viewFileForPath(composed)->url(), editor->viewFileForPath(decomposed)->url());
}

TEST_F(EditorFileListTest, LinkToFolderIsOneFile)
{
    repository.commitFiles("Base", {{"folder/inside", "i\n"}});
    // The target is relative to the link's own folder, so the link does lead to a real directory.
    // Following it would list "link/inside" instead of the link itself.
    ASSERT_EQ(symlink("folder", QFile::encodeName(repository.filePath("link")).constData()), 0);
    openEditor();
    const auto files = doughFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, "link");
    EXPECT_EQ(editor->viewFileForPath("link")->headToWorkdirDelta->delta.newFile().mode, GCFileMode::link);
}

TEST_F(EditorFileListTest, CommitFilesAreWhatItChangedAllStaged)
{
    commitLinearHistory();
    openEditor();
    // With a commit selected the files come from currentFiles(). Nothing in a commit can be
    // unstaged, so every row is expected to be fully staged.
    editor->setSubjectIdentifier(commitIdentifier(shaA));
    std::vector<Row> files;
    for (const EditorViewFile& file : editor->currentFiles())
        files.emplace_back(file.path, file.stageStatus.statusCase());
    EXPECT_EQ(files, (std::vector<Row> {{"f", Status::all}, {"g", Status::all}}));
    editor->setSubjectIdentifier(commitIdentifier(shaD));
    ASSERT_EQ(editor->currentFiles().size(), 1u);
    EXPECT_EQ(editor->currentFiles()[0].path, "h");
    // A file listed for a commit still has the URL of its place in the working directory.
    EXPECT_EQ(editor->currentFiles()[0].url(), QUrl::fromLocalFile(repository.filePath("h")));
}

TEST_F(EditorFileListTest, RebuiltListEqualsTheLastOne)
{
    commitLinearHistory();
    repository.writeFile("f", "changed\n");
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    const std::vector<EditorViewFile> first = editor->viewFiles();
    const std::vector<EditorViewFile> second = editor->viewFiles();
    ASSERT_FALSE(first.empty());
    // The two lists hold different diff objects, which shows that the second was really built
    // again. Equality of the lists must therefore go by what the files say and not by which diff
    // they came from.
    EXPECT_FALSE((*first[0].owningDiffs.wrappedValue)[0] == (*second[0].owningDiffs.wrappedValue)[0]);
    EXPECT_EQ(first, second);
}

TEST_F(EditorFileListTest, LookUpsGoByExactPath)
{
    commitLinearHistory();
    repository.writeFile("f", "changed\n");
    repository.writeFile("g", "changed\n");
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    // Git paths are case-sensitive, so "F" does not find "f".
    EXPECT_FALSE(editor->viewFileForPath("F").has_value());
    // The result follows the order of the request, not that of the list, and a path without a file
    // is left out rather than given an empty entry.
    const std::vector<EditorViewFile> found = editor->viewFilesForPaths({"g", "missing", "f"});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, "g");
    EXPECT_EQ(found[1].path, "f");
}

TEST_F(EditorFileListTest, SelectingTheRowAgainKeepsTheList)
{
    commitLinearHistory();
    repository.writeFile("f", "changed\n");
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    // Taken after the subject is selected but before the files are read, so a build caused by the
    // read itself would show up in the comparison below.
    const int builds = editor->fileListBuildCount();
    ASSERT_EQ(editor->currentFiles().size(), 1u);
    // Clearing the selection and selecting the same row again must reuse the list, as must a
    // refresh of the display.
    editor->setSubjectIdentifier(std::nullopt);
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->updateSubjectDisplay();
    EXPECT_EQ(editor->currentFiles().size(), 1u);
    EXPECT_EQ(editor->fileListBuildCount(), builds);

    repository.writeFile("g", "changed\n");
    deliverChanges();
    // One delivered change causes exactly one build, counted before the lookup below reads the new
    // list.
    EXPECT_EQ(editor->fileListBuildCount(), builds + 1);
    EXPECT_EQ(editor->viewFilesForPaths({"f", "g"}).size(), 2u);
}

// What the actions read is the list of the stage as it is, also before the change notice.
TEST_F(EditorFileListTest, ListFollowsAStageChangedUnseen)
{
    commitLinearHistory();
    repository.writeFile("f", "changed\n");
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    ASSERT_EQ(editor->viewFileForPath("f")->stageStatus.statusCase(), Status::none);
    // No change is delivered after this, so the next lookup has to notice the new stage by itself
    // instead of answering from the list just read.
    repository.git({"add", "f"});
    EXPECT_EQ(editor->viewFileForPath("f")->stageStatus.statusCase(), Status::all);
}

} // namespace
