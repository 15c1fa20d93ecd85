// The hunk view driving the real line operations of a repository, as its owner does: its callbacks stage,
// unstage and discard exactly the lines they are given, and the view is given the file's hunk again afterwards.

#include "gitkit/GCDiff.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCStaging.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/GutterCheckbox.h"
#include "tests/hunkview/HunkViewHarness.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QAbstractButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QByteArray path = "file.txt";
const QByteArray headText = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
// "two" replaced, "new" inserted after "five", "eight" deleted: one hunk of three change groups.
const QByteArray workdirText = "one\nTWO\nthree\nfour\nfive\nnew\nsix\nseven\nnine\nten\n";

/// The line filter of the owner's line operations: a changed line is taken when its old number is among the
/// chosen deleted lines' or its new number among the chosen added lines'.
GCLineFilter lineFilter(const std::vector<Line>& lines)
{
    QSet<int> oldNumbers, newNumbers;
    for (const Line& line : lines) {
        if (line.change == Change::deleted && line.oldNumber)
            oldNumbers.insert(*line.oldNumber);
        if (line.change == Change::added && line.newNumber)
            newNumbers.insert(*line.newNumber);
    }
    return [oldNumbers, newNumbers](GCLineDiffChange, std::optional<int> oldNumber, std::optional<int> newNumber) {
        return (oldNumber && oldNumbers.contains(*oldNumber)) || (newNumber && newNumbers.contains(*newNumber));
    };
}

class HunkViewLineStaging : public testing::Test {
protected:
    void SetUp() override
    {
        fixture.commitFiles("ten lines", {{QString::fromLatin1(path), headText}});
        fixture.writeFile(QString::fromLatin1(path), workdirText);
        repository = GCRepository::open(fixture.path());
        const auto shown = hunks();
        ASSERT_EQ(shown.size(), 1u);
        harness = std::make_unique<HunkViewHarness>(shown.front());
        harness->hunkView->onSetLinesStaged = [this](const std::vector<Line>& lines, bool staged) {
            setLinesStaged(lines, staged);
            harness->setHunk(hunks().front());
        };
        harness->hunkView->onDiscardStageToWorkdirChangesInLinesWithConfirmation = [this](const std::vector<Line>& lines, bool) {
            discardLines(lines);
            harness->setHunk(hunks().front());
        };
    }

    std::vector<FileDeltaHunk> hunks() const
    {
        const GCIndex index = repository->readRepositoryIndex();
        const auto onlyDelta = [](const GCDiff& diff) { return diff.isEmpty() ? std::nullopt : std::optional(diff.deltaAtIndex(0)); };
        const auto staged = onlyDelta(repository->diffIndex(index, repository->lookupHEAD().commit, path, 0, 0, 3));
        const auto unstaged = onlyDelta(repository->diffWorkingDirectoryWithIndex(index, path, 0, 0, 3));
        return FileDeltaHunk::hunks(staged, unstaged, *repository, 3, false).value_or(std::vector<FileDeltaHunk>());
    }

    // What the editor does with the view's requests, on the repository itself.
    void setLinesStaged(const std::vector<Line>& lines, bool staged)
    {
        std::vector<Line> kept;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                     [staged](const Line& line) { return line.change != Change::none && line.staged != staged; });
        if (kept.empty())
            return;
        const GCIndex index = repository->readRepositoryIndex();
        if (staged)
            GCAddLinesInWorkingDirectoryFile(*repository, path, index, lineFilter(kept));
        else
            GCResetLinesInFile(*repository, path, index, repository->lookupHEAD().commit, lineFilter(kept));
        repository->writeRepositoryIndex(index);
    }

    void discardLines(const std::vector<Line>& lines)
    {
        std::vector<Line> kept;
        for (const Line& line : lines) {
            const Line& target = line.matchingRevertingWorkdirLine ? *line.matchingRevertingWorkdirLine : line;
            if (target.change != Change::none && !target.staged)
                kept.push_back(target);
        }
        if (!kept.empty())
            GCCheckoutLinesFromFileFromIndex(*repository, path, lineFilter(kept));
    }

    /// The hunk headers and changed lines of a `git diff` without context, as the repository has them now.
    QStringList gitChanges(const QStringList& arguments) const
    {
        QStringList changes;
        const QString output = fixture.git(QStringList {"diff", "-U0"} + arguments);
        for (const QString& line : output.split('\n')) {
            const bool header = line.startsWith("+++") || line.startsWith("---");
            // A hunk header without the function context git adds after it.
            if (line.startsWith("@@"))
                changes << line.left(line.indexOf("@@", 2) + 2);
            else if (!header && (line.startsWith('+') || line.startsWith('-')))
                changes << line;
        }
        return changes;
    }
    QStringList staged() const { return gitChanges({"--cached"}); }
    QStringList unstaged() const { return gitChanges({}); }

    /// The flat index of the shown line with this text and change.
    int lineIndex(const QString& text, Change change) const
    {
        const FileDeltaHunk& shown = harness->hunkView->hunk()->hunk();
        for (int index = 0; index < shown.lineCount(); ++index) {
            const auto line = shown.line(index);
            if (line->text == text && line->change == change)
                return index;
        }
        ADD_FAILURE() << "no line " << text.toStdString();
        return -1;
    }

    GutterCheckbox* checkboxOfLine(int lineIndex) const
    {
        const auto group = harness->hunkView->hunk()->groupIndex(lineIndex);
        return group ? harness->hunkView->lineGroupCheckboxesByLineGroupIndex().at(*group) : nullptr;
    }

    TemporaryRepository fixture;
    std::optional<GCRepository> repository;
    std::unique_ptr<HunkViewHarness> harness;
};

const QStringList everyChange {"@@ -2 +2 @@", "-two", "+TWO", "@@ -5,0 +6 @@", "+new", "@@ -8 +8,0 @@", "-eight"};

TEST_F(HunkViewLineStaging, ACheckboxClickStagesAndUnstagesExactlyItsGroup)
{
    ASSERT_EQ(unstaged(), everyChange);
    GutterCheckbox* insertion = checkboxOfLine(lineIndex("new\n", Change::added));
    ASSERT_NE(insertion, nullptr);
    ASSERT_EQ(insertion->state(), GutterCheckbox::State::off);
    QTest::mouseClick(insertion, Qt::LeftButton, {}, insertion->rect().center());
    EXPECT_EQ(staged(), (QStringList {"@@ -5,0 +6 @@", "+new"}));
    EXPECT_EQ(unstaged(), (QStringList {"@@ -2 +2 @@", "-two", "+TWO", "@@ -9 +8,0 @@", "-eight"}));

    // The view shows the new state, and the same checkbox takes the group back out.
    harness->settle();
    GutterCheckbox* staged = checkboxOfLine(lineIndex("new\n", Change::added));
    ASSERT_EQ(staged->state(), GutterCheckbox::State::on);
    QTest::mouseClick(staged, Qt::LeftButton, {}, staged->rect().center());
    EXPECT_EQ(this->staged(), QStringList());
    EXPECT_EQ(unstaged(), everyChange);
    EXPECT_EQ(fixture.readFile(QString::fromLatin1(path)), workdirText);
}

TEST_F(HunkViewLineStaging, ASelectedLineIsStagedUnstagedAndDiscardedAlone)
{
    // The pointer selects the deleted "two" alone; the palette stages it without its replacement.
    harness->clickLine(lineIndex("two\n", Change::deleted));
    ASSERT_NE(harness->shownPalette(), nullptr);
    harness->hunkView->lineActionsPalette()->toggleStageButton()->click();
    EXPECT_EQ(staged(), (QStringList {"@@ -2 +1,0 @@", "-two"}));
    EXPECT_EQ(unstaged(), (QStringList {"@@ -1,0 +2 @@", "+TWO", "@@ -4,0 +6 @@", "+new", "@@ -7 +8,0 @@", "-eight"}));

    // The selection stays on the line, now staged; Space takes it back out.
    EXPECT_EQ(harness->hunkView->allSelectedChangedLinesAreStaged(), true);
    harness->key(Qt::Key_Space);
    EXPECT_EQ(staged(), QStringList());
    EXPECT_EQ(unstaged(), everyChange);

    // Discarding the deleted "eight" from the palette brings it back to the file, and nothing else changes.
    harness->drag(harness->linePoint(lineIndex("seven\n", Change::none), 1), harness->linePoint(lineIndex("eight\n", Change::deleted), 2));
    ASSERT_NE(harness->shownPalette(), nullptr);
    harness->hunkView->lineActionsPalette()->discardButton()->click();
    EXPECT_EQ(staged(), QStringList());
    EXPECT_EQ(unstaged(), (QStringList {"@@ -2 +2 @@", "-two", "+TWO", "@@ -5,0 +6 @@", "+new"}));
    EXPECT_EQ(fixture.readFile(QString::fromLatin1(path)), "one\nTWO\nthree\nfour\nfive\nnew\nsix\nseven\neight\nnine\nten\n");
}

TEST_F(HunkViewLineStaging, KeysStageAGroupAndDiscardTheSelectedLines)
{
    // Down selects the first change group, Space stages both its lines.
    harness->key(Qt::Key_Down);
    harness->key(Qt::Key_Space);
    EXPECT_EQ(staged(), (QStringList {"@@ -2 +2 @@", "-two", "+TWO"}));
    EXPECT_EQ(unstaged(), (QStringList {"@@ -5,0 +6 @@", "+new", "@@ -8 +8,0 @@", "-eight"}));

    // Down moves on to the insertion; Delete discards it from the working directory alone.
    harness->key(Qt::Key_Down);
    ASSERT_EQ(harness->hunkView->selectedChangedLines().size(), 1u);
    harness->key(Qt::Key_Delete);
    EXPECT_EQ(staged(), (QStringList {"@@ -2 +2 @@", "-two", "+TWO"}));
    EXPECT_EQ(unstaged(), (QStringList {"@@ -8 +7,0 @@", "-eight"}));
    EXPECT_EQ(fixture.readFile(QString::fromLatin1(path)), "one\nTWO\nthree\nfour\nfive\nsix\nseven\nnine\nten\n");
}

}
