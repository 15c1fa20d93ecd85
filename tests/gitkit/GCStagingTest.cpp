/*
 * Checks staging, unstaging and discarding, by line and by file, against what git itself does. The
 * parameterised tests start twice from the same repository state: once `git diff` output is cut
 * down to the chosen lines and fed to `git apply`, once the GC functions get a filter for the same
 * lines, and the resulting index entry and file bytes must agree. The edge tests compare with
 * fixed contents instead. Line operations on the index change the GCIndex passed in, which reaches
 * the disk through writeRepositoryIndex; the file operations take no index and work on the one on
 * disk.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCStaging.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// ---- Git as the oracle ----

/// Runs git in the folder and answers its standard output as bytes, unchanged.
QByteArray gitBytes(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    process.write(input);
    // `git apply` reads its patch from standard input until the end of it, so without closing the
    // channel the endless wait below would not return.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // A failing git marks the test as failed but does not stop it, so the caller still gets
    // whatever was printed.
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Stage and unstage change the index, discard changes the file in the working directory. Unstage
// and discard run the diff backwards.
enum class Operation { stage, unstage, discard };

/// The patch `git diff` gives for the path, cut down to the chosen lines the way `git add -p` edits a hunk: a
/// change not chosen becomes context where its line stays, and is left out where it does not.
QByteArray chosenPatch(const QByteArray& patch, const QSet<int>& oldNumbers, const QSet<int>& newNumbers, bool reverse,
                       const QByteArray& path)
{
    QList<QByteArray> lines = patch.split('\n');
    // The patch ends in a line feed, so the split leaves an empty last element. Kept, it would
    // pass for an empty context line in the last hunk.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> headers;
    QList<QByteArray> body;
    bool inHunks = false;
    // One change left out turns this false, and then the headers may no longer say that the whole
    // file is made or deleted.
    bool everyChangeChosen = true;
    bool droppedPrevious = false;
    int oldNumber = 0;
    int newNumber = 0;
    for (const QByteArray& line : lines) {
        if (line.startsWith("@@")) {
            inHunks = true;
            const QList<QByteArray> parts = line.split(' ');
            // For "@@ -5,3 +5,4 @@" the second part is "-5,3": without its sign and count it gives
            // 5. A header without a count, such as "-1", works too, as the split then gives the
            // whole text. The counts stay as they were, though lines may go; byGit has git count
            // again.
            oldNumber = parts[1].mid(1).split(',')[0].toInt();
            newNumber = parts[2].mid(1).split(',')[0].toInt();
            body.append(line);
            continue;
        }
        // The "---" and "+++" lines come before the first hunk and must be set aside here, or they
        // would be counted as a deleted and an added line.
        if (!inHunks) {
            headers.append(line);
            continue;
        }
        const char kind = line.isEmpty() ? ' ' : line[0];
        const QByteArray rest = line.mid(1);
        if (kind == '\\') {
            if (!droppedPrevious)
                body.append(line);
            continue;
        }
        droppedPrevious = false;
        if (kind == ' ') {
            body.append(line);
            ++oldNumber;
            ++newNumber;
        } else if (kind == '-') {
            // The number advances whether or not the line is chosen, since the numbers refer to
            // the full diff. Deleted lines count on the old side alone, added ones on the new side
            // alone, context lines on both.
            const bool chosen = oldNumbers.contains(oldNumber++);
            everyChangeChosen = everyChangeChosen && chosen;
            // Applied forwards, the patch meets the old text, which still holds a deletion not
            // chosen: it must be there as context. Applied in reverse it meets the new text, where
            // that line does not exist, so it is dropped.
            if (chosen)
                body.append(line);
            else if (!reverse)
                body.append(' ' + rest);
            else
                droppedPrevious = true;
        } else if (kind == '+') {
            const bool chosen = newNumbers.contains(newNumber++);
            everyChangeChosen = everyChangeChosen && chosen;
            // The mirror image of a deletion: in reverse the text being patched holds the added
            // line, so one not chosen becomes context; forwards it is not there yet and is
            // dropped.
            if (chosen)
                body.append(line);
            else if (reverse)
                body.append(' ' + rest);
            else
                droppedPrevious = true;
        }
    }
    if (!everyChangeChosen) {
        // A part of a deletion or an addition leaves the file in place.
        QList<QByteArray> kept;
        for (const QByteArray& header : headers) {
            if (header.startsWith("deleted file mode") || header.startsWith("new file mode"))
                continue;
            // With /dev/null on one side git would still take the patch for a creation or
            // deletion, so both sides must name the path.
            if (header == "--- /dev/null")
                kept.append("--- a/" + path);
            else if (header == "+++ /dev/null")
                kept.append("+++ b/" + path);
            else
                kept.append(header);
        }
        headers = kept;
    }
    return (headers + body).join('\n') + '\n';
}

/// The state of a path after an operation: the index entry ("mode sha1") and the working-directory bytes.
struct PathState {
    // The full line of `git ls-files -s`, and empty where the index has no such path, so a removed
    // entry compares unlike one for an empty file.
    QByteArray indexEntry;
    // Holds "(none)" for a file that cannot be opened, which tells a missing file from an empty
    // one.
    QByteArray workingDirectory;
    bool operator==(const PathState&) const = default;
};

// GoogleTest finds this by its name and argument type when a comparison fails. The file is printed
// in hex, so that differences in CR, line feed or byte-order mark can be seen.
void PrintTo(const PathState& state, std::ostream* os)
{
    *os << "index \"" << state.indexEntry.toStdString() << "\", working directory \""
        << state.workingDirectory.toHex().toStdString() << "\"";
}

// ---- The fixtures ----

struct LineCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and hold
    // letters, digits and underscores only.
    const char* name;
    QByteArray path;
    QByteArray head;  // empty: no such file in HEAD
    QByteArray stage;
    QByteArray workingDirectory;  // empty: deleted in the working directory
    Operation operation;
    // Line numbers from 1 on the old side of the operation's diff: the index for stage and
    // discard, HEAD for unstage.
    QSet<int> oldNumbers;
    // Line numbers on the new side: the working directory for stage and discard, the index for
    // unstage. A changed line is a deletion plus an addition, so choosing it whole takes a number
    // in both sets.
    QSet<int> newNumbers;
    // The content of .gitattributes; when empty, none is written.
    QByteArray attributes = {};
};

void PrintTo(const LineCase& lineCase, std::ostream* os)
{
    *os << lineCase.name;
}

// The constants below are built from this one, and a source file's globals are initialised from
// top to bottom, so it must stay above them.
const QByteArray tenLines = numberedLines(10);

// Takes the text by value because QByteArray::replace changes its object in place; the shared
// constants stay as they are. It replaces every occurrence, hence the line feed in the searched
// text.
QByteArray replaced(QByteArray text, const QByteArray& before, const QByteArray& after)
{
    return text.replace(before, after);
}

// HEAD has ten lines; the stage changes line 2 and deletes line 8; the working directory also changes line 5 and
// adds two lines at the end.
const QByteArray mixedStage = replaced(replaced(tenLines, "line 2\n", "line two\n"), "line 8\n", "");
const QByteArray mixedWorkingDirectory = replaced(mixedStage, "line 5\n", "line five\n") + "eleven\ntwelve\n";

class LineOperationTest : public ::testing::TestWithParam<LineCase> {
protected:
    TemporaryRepository fixture;
    // Opened from the fixture's path, so the fixture must be declared first; members are
    // initialised in that order and destroyed in reverse.
    GCRepository repository = GCRepository::open(fixture.path());

    void SetUp() override
    {
        const LineCase& lineCase = GetParam();
        // Written before anything is committed, so that the line-ending conversion holds for HEAD,
        // the stage and the diff alike.
        if (!lineCase.attributes.isEmpty())
            fixture.writeFile(".gitattributes", lineCase.attributes);
        fixture.writeFile("a.txt", tenLines);
        if (!lineCase.head.isEmpty())
            fixture.writeFile(QString::fromUtf8(lineCase.path), lineCase.head);
        fixture.commitAll("Base");
        // A file that the pattern "*.txt" would match, changed the same way.
        fixture.writeFile("a.txt", mixedWorkingDirectory);
        // The path gets the staged content first, is added, and is then overwritten with the
        // working-directory content; another order would put the wrong text in the index.
        fixture.writeFile(QString::fromUtf8(lineCase.path), lineCase.stage);
        // Without literal pathspecs the case named "*.txt" would stage a.txt as well.
        fixture.git({"--literal-pathspecs", "add", "--", QString::fromUtf8(lineCase.path)});
        if (lineCase.workingDirectory.isEmpty()) {
            // Moved away: the file is the source of a rename.
            fixture.removeFile(QString::fromUtf8(lineCase.path));
            fixture.writeFile("renamed.txt", lineCase.head);
        } else
            fixture.writeFile(QString::fromUtf8(lineCase.path), lineCase.workingDirectory);
    }

    // Asks a separate git process for the entry, so it sees what is in the index file on disk, not
    // what the repository object holds in memory.
    PathState state(const QByteArray& path) const
    {
        QFile file(fixture.filePath(QString::fromUtf8(path)));
        QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
        const QByteArray entry = gitBytes(fixture.path(), {"--literal-pathspecs", "ls-files", "-s", "--", QString::fromUtf8(path)});
        return {entry, content};
    }

    PathState byGit()
    {
        const LineCase& lineCase = GetParam();
        const QString path = QString::fromUtf8(lineCase.path);
        QStringList diff {"--literal-pathspecs", "diff"};
        // With --cached the diff runs from HEAD to the index; without it, from the index to the
        // working directory.
        if (lineCase.operation == Operation::unstage)
            diff << "--cached";
        const QByteArray patch = gitBytes(fixture.path(), diff << "--" << path);
        const bool reverse = lineCase.operation != Operation::stage;
        // chosenPatch leaves the counts in the hunk headers untouched while it drops lines, and
        // git would refuse the mismatch; --recount makes it ignore those counts.
        QStringList apply {"apply", "--recount"};
        if (lineCase.operation != Operation::discard)
            apply << "--cached";
        if (reverse)
            apply << "--reverse";
        gitBytes(fixture.path(), apply, chosenPatch(patch, lineCase.oldNumbers, lineCase.newNumbers, reverse, lineCase.path));
        return state(lineCase.path);
    }

    PathState byGitKit()
    {
        const LineCase& lineCase = GetParam();
        // A line counts as chosen when either of its numbers is in the matching set. Each number
        // is tested before use, because a line that exists on one side has none on the other.
        const GCLineFilter filter = [&](GCLineDiffChange, std::optional<int> oldNumber, std::optional<int> newNumber) {
            return (oldNumber && lineCase.oldNumbers.contains(*oldNumber)) || (newNumber && lineCase.newNumbers.contains(*newNumber));
        };
        const GCIndex index = repository.readRepositoryIndex();
        // Stage and unstage change the index in memory, so it must be written before state() asks
        // git for it. Discard takes no index and leaves none to write.
        switch (lineCase.operation) {
        case Operation::stage:
            GCAddLinesInWorkingDirectoryFile(repository, lineCase.path, index, filter);
            repository.writeRepositoryIndex(index);
            break;
        case Operation::unstage:
            GCResetLinesInFile(repository, lineCase.path, index, repository.lookupHEAD().commit, filter);
            repository.writeRepositoryIndex(index);
            break;
        case Operation::discard:
            GCCheckoutLinesFromFileFromIndex(repository, lineCase.path, filter);
            break;
        }
        return state(lineCase.path);
    }
};

TEST_P(LineOperationTest, GivesWhatGitApplyGivesForTheChosenLines)
{
    // Both are saved before byGit runs, since that changes the index or the file and the second
    // run needs the same start.
    const QByteArray indexBefore = fixture.readFile(".git/index");
    const QByteArray fileBefore = GetParam().workingDirectory.isEmpty() ? QByteArray() : fixture.readFile(QString::fromUtf8(GetParam().path));
    const PathState otherBefore = state("a.txt");
    const PathState expected = byGit();

    QFile::remove(fixture.filePath(".git/index"));
    fixture.writeFile(".git/index", indexBefore);
    // A path deleted in the working directory must be missing again for the second run; writing
    // back the empty bytes would make it an empty file.
    if (GetParam().workingDirectory.isEmpty())
        fixture.removeFile(QString::fromUtf8(GetParam().path));
    else
        fixture.writeFile(QString::fromUtf8(GetParam().path), fileBefore);
    EXPECT_EQ(byGitKit(), expected);
    EXPECT_EQ(state("a.txt"), otherBefore) << "only the named path is touched";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LineOperationTest, ::testing::Values(
    // Staged and unstaged changes in one file.
    LineCase {"StageTheAddedHalfOfAChangedLine", "mixed.txt", tenLines, mixedStage, mixedWorkingDirectory, Operation::stage, {}, {5}},
    LineCase {"StageAChangedLine", "mixed.txt", tenLines, mixedStage, mixedWorkingDirectory, Operation::stage, {5}, {5}},
    LineCase {"StageOneOfTwoAddedLines", "mixed.txt", tenLines, mixedStage, mixedWorkingDirectory, Operation::stage, {}, {11}},
    LineCase {"UnstageAChangedLine", "mixed.txt", tenLines, mixedStage, mixedWorkingDirectory, Operation::unstage, {2}, {2}},
    LineCase {"UnstageADeletedLine", "mixed.txt", tenLines, mixedStage, mixedWorkingDirectory, Operation::unstage, {8}, {}},
    LineCase {"DiscardAChangedLine", "mixed.txt", tenLines, mixedStage, mixedWorkingDirectory, Operation::discard, {5}, {5}},
    LineCase {"DiscardOneAddedLine", "mixed.txt", tenLines, mixedStage, mixedWorkingDirectory, Operation::discard, {}, {12}},
    // The last line without a line feed.
    LineCase {"StageTheLineFeedOfTheLastLine", "end.txt", "a\nb", "a\nb", "a\nb\nc\n", Operation::stage, {2}, {2}},
    LineCase {"StageALastLineWithoutLineFeed", "end.txt", "a\nb\n", "a\nb\n", "a\nb\nc", Operation::stage, {}, {3}},
    LineCase {"StageAChangedLastLineWithoutLineFeed", "end.txt", "a\nb", "a\nb", "a\nBB", Operation::stage, {2}, {2}},
    LineCase {"DiscardTheNewLastLine", "end.txt", "a\nb\n", "a\nb\n", "a\nb\nc", Operation::discard, {}, {3}},
    LineCase {"UnstageTheRemovedLineFeed", "end.txt", "a\nb\n", "a\nb", "a\nb", Operation::unstage, {2}, {2}},
    // Lines that end in CR LF, kept as they are or converted by the attributes.
    LineCase {"StageACRLFLine", "crlf.txt", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree\r\n", "one\r\nTWO\r\nthree\r\nfour\r\n",
              Operation::stage, {2}, {2}},
    LineCase {"DiscardACRLFLine", "crlf.txt", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree\r\n", "one\r\nTWO\r\nthree\r\nfour\r\n",
              Operation::discard, {}, {4}},
    LineCase {"StageAConvertedLine", "eol.txt", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree\r\n", "one\r\nTWO\r\nthree\r\nfour\r\n",
              Operation::stage, {}, {4}, "eol.txt text eol=crlf\n"},
    LineCase {"DiscardAConvertedLine", "eol.txt", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree\r\n", "one\r\nTWO\r\nthree\r\nfour\r\n",
              Operation::discard, {2}, {2}, "eol.txt text eol=crlf\n"},
    // The source of a rename: deleted in the working directory, its lines staged or discarded one by one.
    LineCase {"StagePartOfARenamedFilesDeletion", "source.txt", tenLines, tenLines, {}, Operation::stage, {3, 4}, {}},
    // A name that is a pattern, beside a file it would match.
    LineCase {"StageLinesOfAFileNamedLikeAPattern", "*.txt", tenLines, tenLines, mixedWorkingDirectory, Operation::stage, {5}, {5}},
    LineCase {"DiscardLinesOfAFileNamedLikeAPattern", "*.txt", tenLines, tenLines, mixedWorkingDirectory, Operation::discard, {2}, {2}},
    // A byte-order mark at the start of the first line.
    LineCase {"StageAFirstLineWithAByteOrderMark", "bom.txt", "\xEF\xBB\xBF" "first\nsecond\n", "\xEF\xBB\xBF" "first\nsecond\n",
              "\xEF\xBB\xBF" "First\nsecond\nthird\n", Operation::stage, {1}, {1}},
    LineCase {"UnstageAFirstLineWithAByteOrderMark", "bom.txt", "\xEF\xBB\xBF" "first\nsecond\n", "\xEF\xBB\xBF" "First\nsecond\n",
              "\xEF\xBB\xBF" "First\nsecond\n", Operation::unstage, {1}, {1}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// ---- Line operations beyond what git apply can say ----

class LineOperationEdgeTest : public ::testing::Test {
protected:
    TemporaryRepository fixture;
    GCRepository repository = GCRepository::open(fixture.path());

    // The form ":path" names the blob in the index, so an index changed in memory has to be
    // written first.
    QByteArray stagedContent(const QByteArray& path) const
    {
        return gitBytes(fixture.path(), {"--literal-pathspecs", "show", ":" + QString::fromUtf8(path)});
    }
};

// Chooses each change of the diff, which makes a line operation act on the whole file.
GCLineFilter every()
{
    return [](GCLineDiffChange, std::optional<int>, std::optional<int>) { return true; };
}

GCLineFilter none()
{
    return [](GCLineDiffChange, std::optional<int>, std::optional<int>) { return false; };
}

TEST_F(LineOperationEdgeTest, AKeptLastLineWithoutLineFeedNeverJoinsTheNextLine)
{
    fixture.commitFiles("Base", {{"end.txt", "a\nb"}});
    fixture.writeFile("end.txt", "a\nB\nc\n");
    const GCIndex index = repository.readRepositoryIndex();
    // Only the added "c": "b" stays, and gets the line feed it needs before "c".
    GCAddLinesInWorkingDirectoryFile(repository, "end.txt", index, [](GCLineDiffChange, std::optional<int>, std::optional<int> newNumber) {
        return newNumber == 3;
    });
    repository.writeRepositoryIndex(index);
    EXPECT_EQ(stagedContent("end.txt"), "a\nb\nc\n");
}

TEST_F(LineOperationEdgeTest, NoChosenLineChangesNothing)
{
    fixture.commitFiles("Base", {{"a.txt", tenLines}});
    fixture.writeFile("a.txt", mixedWorkingDirectory);
    const QByteArray indexBefore = fixture.readFile(".git/index");
    const GCIndex index = repository.readRepositoryIndex();
    GCAddLinesInWorkingDirectoryFile(repository, "a.txt", index, none());
    GCResetLinesInFile(repository, "a.txt", index, repository.lookupHEAD().commit, none());
    // Written back although nothing was chosen: the comparison below is byte for byte, so even
    // this write must leave the index file as it was.
    repository.writeRepositoryIndex(index);
    GCCheckoutLinesFromFileFromIndex(repository, "a.txt", none());
    EXPECT_EQ(fixture.readFile(".git/index"), indexBefore);
    EXPECT_EQ(fixture.readFile("a.txt"), mixedWorkingDirectory);
}

TEST_F(LineOperationEdgeTest, EveryLineOfADeletionStagesTheDeletionAndBackUnstagesIt)
{
    fixture.commitFiles("Base", {{"gone.txt", tenLines}, {"new.txt", "x\n"}});
    fixture.removeFile("gone.txt");
    const GCIndex index = repository.readRepositoryIndex();
    GCAddLinesInWorkingDirectoryFile(repository, "gone.txt", index, every());
    // Choosing all lines of a missing file removes the entry rather than leaving an empty file
    // staged. The index is checked in memory and is not written in this test.
    EXPECT_FALSE(index.fileAtPath("gone.txt"));
    // Starts from the index without the entry, so the whole of HEAD's file counts as deleted lines
    // and comes back.
    GCResetLinesInFile(repository, "gone.txt", index, repository.lookupHEAD().commit, every());
    ASSERT_TRUE(index.fileAtPath("gone.txt"));
    EXPECT_EQ(repository.readContentsForFile("gone.txt", index), tenLines);
}

TEST_F(LineOperationEdgeTest, UnstagingEveryLineOfANewFileRemovesItAndAnotherCommitIsTheBase)
{
    fixture.commitFiles("Base", {{"keep.txt", "keep\n"}});
    fixture.git({"config", "user.name", "Tester"});
    fixture.git({"config", "user.email", "tester@example.com"});
    fixture.writeFile("added.txt", "one\ntwo\n");
    fixture.git({"add", "added.txt"});
    const GCIndex index = repository.readRepositoryIndex();
    // HEAD has no added.txt, so both its lines are additions; taking them all back must leave no
    // entry, not an empty one.
    GCResetLinesInFile(repository, "added.txt", index, repository.lookupHEAD().commit, every());
    EXPECT_FALSE(index.fileAtPath("added.txt"));

    // Against a commit that holds the file, only the differing line goes back.
    const GCIndex base = repository.createInMemoryIndex();
    GCAddFileWithContents(repository, "added.txt", "one\nTWO\n", GCFileMode::blob, base);
    const GCCommit translated = repository.createCommitFromIndex(base, {}, "Base");
    // The first index lost added.txt above but was not written, so a fresh read from disk still
    // has "one" and "two".
    const GCIndex again = repository.readRepositoryIndex();
    GCResetLinesInFile(repository, "added.txt", again, translated, [](GCLineDiffChange, std::optional<int> oldNumber, std::optional<int>) {
        return oldNumber == 2;
    });
    EXPECT_EQ(repository.readContentsForFile("added.txt", again), "one\nTWO\ntwo\n");
}

TEST_F(LineOperationEdgeTest, DiscardingPartOfADeletionBringsBackOnlyThoseLines)
{
    // git apply cannot say this one: it has no file to apply the reverse change to.
    fixture.commitFiles("Base", {{"source.txt", tenLines}});
    // To the index the old path is now simply missing, and its ten lines are all deletions. The
    // file is made anew with the chosen ones alone.
    QFile::rename(fixture.filePath("source.txt"), fixture.filePath("renamed.txt"));
    GCCheckoutLinesFromFileFromIndex(repository, "source.txt", [](GCLineDiffChange, std::optional<int> oldNumber, std::optional<int>) {
        return oldNumber == 3 || oldNumber == 4;
    });
    EXPECT_EQ(fixture.readFile("source.txt"), "line 3\nline 4\n");
}

TEST_F(LineOperationEdgeTest, BinaryFilesAndLinksAreRefused)
{
    // The length is given because the text holds a zero byte, at which a plain C string would end;
    // that byte is what makes git treat the file as binary.
    fixture.commitFiles("Base", {{"data.bin", QByteArray("a\0b\n", 4)}});
    fixture.writeFile("data.bin", QByteArray("a\0c\n", 4));
    const GCIndex index = repository.readRepositoryIndex();
    EXPECT_NE(expectGCError([&] { GCAddLinesInWorkingDirectoryFile(repository, "data.bin", index, every()); }), 0);

    ASSERT_EQ(symlink("data.bin", fixture.filePath("link").toLocal8Bit().constData()), 0);
    EXPECT_NE(expectGCError([&] { GCCheckoutLinesFromFileFromIndex(repository, "link", every()); }), 0);
}

TEST_F(LineOperationEdgeTest, SubmodulesAreRefusedByName)
{
    TemporaryRepository inner;
    inner.commitFiles("Inner", {{"x.txt", "x\n"}});
    fixture.commitFiles("Base", {{"a.txt", "a\n"}});
    // By default git refuses to clone a submodule from a local path, so the file protocol is
    // allowed for this one command.
    fixture.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path(), "sub"});
    fixture.commitAll("Submodule");
    // Moves the submodule past the commit the outer repository recorded, so there is a real change
    // to choose lines from and the refusal is not just an empty diff.
    runGit(fixture.filePath("sub"), {"commit", "-q", "--allow-empty", "-m", "Next"});
    const GCIndex index = repository.readRepositoryIndex();
    const QString refusal = QStringLiteral("\u201Csub\u201D is a submodule; its lines cannot be chosen.");
    EXPECT_EQ(failureOf([&] { GCAddLinesInWorkingDirectoryFile(repository, "sub", index, every()); }).message, refusal);
    EXPECT_EQ(failureOf([&] { GCResetLinesInFile(repository, "sub", index, repository.lookupHEAD().commit, every()); }).message, refusal);
    EXPECT_EQ(failureOf([&] { GCCheckoutLinesFromFileFromIndex(repository, "sub", every()); }).message, refusal);
    // Not yet in the stage: the folder's own repository says what it is.
    fixture.git({"rm", "-q", "--cached", "sub"});
    // Read again because the earlier index still has the entry that `git rm --cached` took away on
    // disk.
    const GCIndex without = repository.readRepositoryIndex();
    EXPECT_EQ(failureOf([&] { GCAddLinesInWorkingDirectoryFile(repository, "sub", without, every()); }).message, refusal);
}

TEST_F(LineOperationEdgeTest, DiscardingNeverWritesThroughALinkedFolder)
{
    fixture.commitFiles("Base", {{"inside/a.txt", tenLines}});
    QTemporaryDir outside;
    fixture.removeFile("inside/a.txt");
    // rmdir removes an empty folder only, so the file has to go first, and the folder has to go
    // before the link can take its name.
    QDir().rmdir(fixture.filePath("inside"));
    ASSERT_EQ(symlink(outside.path().toLocal8Bit().constData(), fixture.filePath("inside").toLocal8Bit().constData()), 0);
    EXPECT_NE(expectGCError([&] { GCCheckoutLinesFromFileFromIndex(repository, "inside/a.txt", every()); }), 0);
    // The error alone would not show that nothing was written before it was raised, so the folder
    // behind the link is checked as well.
    EXPECT_FALSE(QFile::exists(outside.path() + "/a.txt"));
}

// ---- Files by exact path ----

class FileOperationTest : public ::testing::Test {
protected:
    TemporaryRepository fixture;
    GCRepository repository = GCRepository::open(fixture.path());

    void SetUp() override
    {
        // Every change also changes the size, so that no stat check can miss a file written in the same second.
        fixture.commitFiles("Base", {{"*.txt", "pattern text\n"}, {"a.txt", "a\n"}, {"b.txt", "b\n"}});
        // Leaves all three files modified and unstaged, the state the tests below count from.
        for (const char* name : {"*.txt", "a.txt", "b.txt"})
            fixture.writeFile(name, "changed\n");
    }

    // The first column compares the index with HEAD, the second the working directory with the
    // index: "M " is staged, " M" is not.
    QByteArray status() const { return gitBytes(fixture.path(), {"status", "--porcelain"}); }
};

TEST_F(FileOperationTest, APatternNameTouchesOnlyItself)
{
    // The steps build on each other: staged, unstaged, then discarded. A name read as a pattern
    // would change the lines of a.txt and b.txt as well.
    GCAddFilesToIndex(repository, {"*.txt"});
    EXPECT_EQ(status(), "M  *.txt\n M a.txt\n M b.txt\n");
    GCResetFilesInIndexToHEAD(repository, {"*.txt"});
    EXPECT_EQ(status(), " M *.txt\n M a.txt\n M b.txt\n");
    GCCheckoutFilesFromIndex(repository, {"*.txt"});
    EXPECT_EQ(status(), " M a.txt\n M b.txt\n");
    GCRemoveFilesFromIndex(repository, {"*.txt"});
    // Removing the entry leaves the file on disk, so the name shows twice: deleted against HEAD,
    // and untracked.
    EXPECT_EQ(status(), "D  *.txt\n M a.txt\n M b.txt\n?? *.txt\n");
}

TEST_F(FileOperationTest, EmptyListsDoNothing)
{
    const QByteArray indexBefore = fixture.readFile(".git/index");
    // An empty list must not be taken to mean all files. With three modified files, such a reading
    // would show in the status or the index bytes.
    GCAddFilesToIndex(repository, {});
    GCRemoveFilesFromIndex(repository, {});
    GCResetFilesInIndexToHEAD(repository, {});
    GCCheckoutFilesFromIndex(repository, {});
    EXPECT_EQ(fixture.readFile(".git/index"), indexBefore);
    EXPECT_EQ(status(), " M *.txt\n M a.txt\n M b.txt\n");
}

TEST_F(FileOperationTest, ResettingAFileNotInHEADRemovesItAndKeepsTheOthers)
{
    fixture.writeFile("new.txt", "new\n");
    GCAddFilesToIndex(repository, {"new.txt", "a.txt"});
    EXPECT_EQ(status(), " M *.txt\nM  a.txt\n M b.txt\nA  new.txt\n");
    // HEAD has nothing to reset new.txt to, so its entry goes and the file becomes untracked,
    // while the staged a.txt is left alone.
    GCResetFilesInIndexToHEAD(repository, {"new.txt"});
    EXPECT_EQ(status(), " M *.txt\nM  a.txt\n M b.txt\n?? new.txt\n");
    // A missing file fails with nothing written.
    EXPECT_EQ(expectGCError([&] { GCAddFilesToIndex(repository, {"b.txt", "missing.txt"}); }), GCErrorCodeNotFound);
    EXPECT_EQ(status(), " M *.txt\nM  a.txt\n M b.txt\n?? new.txt\n");
}

TEST_F(FileOperationTest, EachChangeStartsFromTheIndexOnDiskWhoeverWroteItLast)
{
    GCAddFilesToIndex(repository, {"a.txt"});
    // Git stages b.txt behind the repository object's back. If the next call went on from an index
    // remembered from the one before, it would write b.txt back as unstaged.
    gitBytes(fixture.path(), {"add", "b.txt"});
    GCAddFilesToIndex(repository, {"*.txt"});
    EXPECT_EQ(status(), "M  *.txt\nM  a.txt\nM  b.txt\n");

    gitBytes(fixture.path(), {"reset", "-q", "b.txt"});
    EXPECT_EQ(expectGCError([&] { GCAddFilesToIndex(repository, {"b.txt", "missing.txt"}); }), GCErrorCodeNotFound);
    // What the failed change had added before it failed is never written by a later one.
    GCResetFilesInIndexToHEAD(repository, {"a.txt"});
    EXPECT_EQ(status(), "M  *.txt\n M a.txt\n M b.txt\n");

    // An index removed from outside is an empty one, as a fresh read finds it.
    ASSERT_TRUE(QFile::remove(fixture.filePath(".git/index")));
    GCAddFilesToIndex(repository, {"a.txt"});
    // Only a.txt is in the new index; the other two are in HEAD but not in it, so they show as
    // both deleted and untracked.
    EXPECT_EQ(status(), "D  *.txt\nM  a.txt\nD  b.txt\n?? *.txt\n?? b.txt\n");

    // Discarding brings back what another writer staged last.
    gitBytes(fixture.path(), {"add", "b.txt"});
    fixture.writeFile("b.txt", "changed once more\n");
    // The index holds "changed" from git's own add just before, so that text must come back, not
    // the "b" of HEAD.
    GCCheckoutFilesFromIndex(repository, {"b.txt"});
    EXPECT_EQ(fixture.readFile("b.txt"), "changed\n");
}

TEST_F(FileOperationTest, LinksAreStagedAsLinksNeverFollowed)
{
    QDir().mkpath(fixture.filePath("folder"));
    fixture.writeFile("folder/inner.txt", "inner\n");
    ASSERT_EQ(symlink("folder", fixture.filePath("to-folder").toLocal8Bit().constData()), 0);
    // Two ways to go wrong by following: the first link would bring in the folder's content, this
    // one would fail because its target does not exist.
    ASSERT_EQ(symlink("nowhere", fixture.filePath("dangling").toLocal8Bit().constData()), 0);
    GCAddFilesToIndex(repository, {"to-folder", "dangling"});
    const QByteArray staged = gitBytes(fixture.path(), {"ls-files", "-s", "to-folder", "dangling"});
    // 120000 is git's mode for a symbolic link; both entries must have it.
    EXPECT_TRUE(staged.contains("120000")) << staged.toStdString();
    EXPECT_EQ(staged.count("120000"), 2);
    EXPECT_FALSE(gitBytes(fixture.path(), {"ls-files", "-s"}).contains("inner.txt"));
}

TEST_F(FileOperationTest, AFolderThatIsNoSubmoduleFailsToBeAdded)
{
    QDir().mkpath(fixture.filePath("plain"));
    fixture.writeFile("plain/x.txt", "x\n");
    // The folder holds a file but no repository of its own, so there is no commit that could be
    // recorded for it.
    EXPECT_NE(expectGCError([&] { GCAddSubmoduleToRepositoryIndex(repository, "plain"); }), 0);
}

TEST_F(FileOperationTest, ACheckedOutSubmoduleIsAddedAtItsCommit)
{
    TemporaryRepository inner;
    const QString commit = inner.commitFiles("Inner", {{"x.txt", "x\n"}});
    fixture.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path(), "sub"});
    fixture.commitAll("Submodule");
    // The outer commit already records the submodule's first commit. The new one makes the entry
    // stale, so the test fails if the call does nothing.
    runGit(fixture.filePath("sub"), {"commit", "-q", "--allow-empty", "-m", "Next"});
    const QString head = runGit(fixture.filePath("sub"), {"rev-parse", "HEAD"});
    GCAddSubmoduleToRepositoryIndex(repository, "sub");
    EXPECT_TRUE(gitBytes(fixture.path(), {"ls-files", "-s", "sub"}).contains(head.toLatin1()));
    // Guards the check above: were both commits the same, the entry would match without having
    // been updated.
    EXPECT_NE(head, commit);
}

} // namespace
