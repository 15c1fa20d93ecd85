/*
 * Checks the merge sheet from the source text the user types, through the enabling of its button,
 * to the commit, message and undo step that a click produces. The repository holds two diverged
 * branches and one with no common history, which covers sources that can and cannot be merged.
 * Most tests open a model and a sheet on it, type a source and look at git's own view of the
 * result. The click has done its work when it returns, so no waiting is needed before the commit
 * is read.
 */
#include "WindowTestSupport.h"

#include "model/GitUpKitExtensions.h"
#include "runtime/UndoManager.h"
#include "tests/support/QtPrinters.h"
#include "toolkit/NicerComboBox.h"
#include "window/CommandRouter.h"
#include "window/MergeBranchViewController.h"
#include "window/RebaseBranchViewController.h"
#include "window/RefComboBoxDataSource.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

//       D - E      feature
//      /
// A - B - C        main
// X                unrelated
class MergeBranchSheetTest : public WindowTest {
protected:
    void SetUp() override
    {
        repository.commitFiles("A", {{"a.txt", "a\n"}});
        b = repository.commitFiles("B", {{"b.txt", "b\n"}});
        // C changes a.txt while E changes b.txt, so the merge has no conflict, yet its tree
        // differs from those of both parents.
        c = repository.commitFiles("C", {{"a.txt", "a, changed on main\n"}});
        repository.git({"checkout", "-q", "-b", "feature", b});
        repository.commitFiles("D", {{"d.txt", "d\n"}});
        e = repository.commitFiles("E", {{"b.txt", "b, changed on feature\n"}});
        repository.git({"checkout", "-q", "--orphan", "unrelated"});
        // An orphan checkout keeps the previous branch's files in the index. They are removed so
        // that X holds x.txt alone.
        repository.git({"rm", "-q", "-rf", "."});
        repository.commitFiles("X", {{"x.txt", "x\n"}});
        // The tests start on main; one that needs another HEAD must check it out before the model
        // is opened.
        repository.git({"checkout", "-q", "main"});
    }

    void openSheet()
    {
        // The model is opened here rather than in SetUp, so that it reads the repository as the
        // test has left it.
        model = openModel();
        sheet = std::make_unique<MergeBranchViewController>(model);
        sheet->show();
    }

    /// Replaces the source text by typing, as the user does (the list completes what it can).
    void type(const QString& text) { replaceTextByTyping(sheet->sourceComboBox()->lineEdit(), text); }

    QStringList listedNames() const
    {
        QStringList names;
        for (int index = 0; index < sheet->sourceComboBox()->count(); ++index)
            names.append(sheet->sourceComboBox()->itemText(index));
        return names;
    }

    bool mergeEnabled() const { return sheet->mergeButton()->isEnabled(); }
    QString sourceText() const { return sheet->sourceComboBox()->currentText(); }

    QString b, c, e;
    // Being a member of the derived class, the sheet is destroyed before the base fixture's
    // members, among them the model it works on.
    std::unique_ptr<MergeBranchViewController> sheet;
};

} // namespace

TEST_F(MergeBranchSheetTest, OnAFeatureBranchPrefillsItsCentralBranchAndLeavesTheCurrentBranchOut)
{
    repository.git({"checkout", "-q", "feature"});
    openSheet();
    EXPECT_EQ(sheet->headLabel()->text(), "feature");
    EXPECT_EQ(sourceText(), "main");
    // The prefilled main stays in the list; only feature, where HEAD is, is left out.
    EXPECT_EQ(listedNames(), (QStringList{"main", "unrelated"}));
    EXPECT_TRUE(mergeEnabled());
}

TEST_F(MergeBranchSheetTest, OnTheCentralBranchNothingIsPrefilled)
{
    openSheet();
    EXPECT_EQ(sheet->headLabel()->text(), "main");
    // HEAD is already on the branch that would be suggested, so the text stays empty, and an empty
    // source cannot be merged.
    EXPECT_EQ(sourceText(), "");
    EXPECT_EQ(listedNames(), (QStringList{"feature", "unrelated"}));
    EXPECT_FALSE(mergeEnabled());
}

TEST_F(MergeBranchSheetTest, UnrelatedHistoriesDisableMerge)
{
    openSheet();
    type("unrelated");
    EXPECT_EQ(sourceText(), "unrelated");
    // The name does resolve to a commit, but X and C share no ancestor, so finding the source is
    // not enough to enable the button.
    EXPECT_FALSE(mergeEnabled());
    type("feature");
    EXPECT_TRUE(mergeEnabled());
}

TEST_F(MergeBranchSheetTest, TypingTheCurrentBranchDisablesMerge)
{
    openSheet();
    type("feature");
    // Establishes an enabled button first, so that the later check shows it being turned off
    // again.
    ASSERT_TRUE(mergeEnabled());
    // The list leaves "main" out, but the look-up finds it.
    type("main");
    EXPECT_EQ(sourceText(), "main");
    EXPECT_FALSE(mergeEnabled());
}

TEST_F(MergeBranchSheetTest, TextsThatNameNothingDisableMerge)
{
    openSheet();
    // Typing replaces the whole text, so each round is judged by its own source. The texts include
    // plain words and one shaped like a SHA-1 prefix.
    for (const char* text : {"xyz", "nothing-here", "0000000"}) {
        type(text);
        EXPECT_FALSE(mergeEnabled()) << text;
    }
}

TEST_F(MergeBranchSheetTest, MessagesNameTheSourceAndTheHead)
{
    model = openModel();
    const GCRepository& live = model->liveRepository();
    const HeadRef feature = HeadRef::branch(LocalBranch(live, "feature"));
    const HeadRef main = HeadRef::branch(LocalBranch(live, "main"));
    const HeadRef commitE = HeadRef::commit(live.findCommitWithSHA1(e));

    // The texts depend on the two heads alone, so no sheet is opened. The source decides between
    // branch and commit wording, and the target decides the name after "into".
    const auto branchIntoBranch = MergeBranchViewController::mergeTexts(feature, main);
    EXPECT_EQ(branchIntoBranch.actionName, "Merge \u201C" "feature\u201D");
    EXPECT_EQ(branchIntoBranch.message, "Merge branch 'feature' into main");

    const auto commitIntoBranch = MergeBranchViewController::mergeTexts(commitE, main);
    EXPECT_EQ(commitIntoBranch.actionName, "Merge Commit");
    EXPECT_EQ(commitIntoBranch.message, QStringLiteral("Merge commit '%1' into main").arg(e.left(7)));

    const auto branchIntoDetachedHead =
        MergeBranchViewController::mergeTexts(feature, HeadRef::commit(live.findCommitWithSHA1(c)));
    // A detached target is called HEAD, whatever commit it is at, while a commit as source is
    // given by its short SHA-1.
    EXPECT_EQ(branchIntoDetachedHead.message, "Merge branch 'feature' into HEAD");
}

TEST_F(MergeBranchSheetTest, TheMergeWrittenIsWhatGitMergeNoFfMakesOfTheSameCommits)
{
    openSheet();
    type("feature");
    QTest::mouseClick(sheet->mergeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(alerts.shown().isEmpty());

    // The order of the parents matters: main's old tip comes first and the merged commit second.
    EXPECT_EQ(repository.git({"log", "-1", "--format=%P", "main"}), c + " " + e);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main"}), "Merge branch 'feature' into main");

    QTemporaryDir oracleFolder;
    runGit(oracleFolder.path(), {"clone", "-q", repository.path(), "."});
    // The clone's main already contains the merge, so the comparison branch is started at C, where
    // main was before.
    runGit(oracleFolder.path(), {"checkout", "-q", "-B", "oracle", c});
    runGit(oracleFolder.path(), {"merge", "-q", "--no-ff", "-m", "oracle", e});
    // Trees are compared, not commits, because the two merges have different messages and so
    // different SHA-1s.
    EXPECT_EQ(repository.revParse("main^{tree}"), runGit(oracleFolder.path(), {"rev-parse", "HEAD^{tree}"}));
    // An empty status shows that the index and the working files have followed main to the merge.
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");

    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Merge \u201C" "feature\u201D");
    host->undoManager()->undo();
    EXPECT_EQ(repository.revParse("main"), c);
}

TEST_F(MergeBranchSheetTest, ACommitTypedAsSHA1PrefixIsMergedUnderItsShortSHA1)
{
    openSheet();
    // Eight digits are typed but the message has seven, so the message comes from the commit found
    // and not from the text.
    type(e.left(8));
    ASSERT_TRUE(mergeEnabled());
    QTest::mouseClick(sheet->mergeButton(), Qt::LeftButton);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%P", "main"}), c + " " + e);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main"}),
              QStringLiteral("Merge commit '%1' into main").arg(e.left(7)));
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Merge Commit");
}

TEST_F(MergeBranchSheetTest, WithADetachedHeadEveryBranchIsListedAndTheMergeGoesIntoHEAD)
{
    repository.git({"checkout", "-q", "--detach", "main"});
    openSheet();
    EXPECT_EQ(sheet->headLabel()->text(), "Detached head");
    // No branch is current when HEAD is detached, so main is offered too, although HEAD is at its
    // commit.
    EXPECT_EQ(listedNames(), (QStringList{"feature", "main", "unrelated"}));
    type("feature");
    QTest::mouseClick(sheet->mergeButton(), Qt::LeftButton);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%P", "HEAD"}), c + " " + e);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "HEAD"}), "Merge branch 'feature' into HEAD");
    // The merge moves HEAD alone; main stays at C.
    EXPECT_EQ(repository.revParse("main"), c);
}

TEST_F(MergeBranchSheetTest, DuringAPausedRewriteTheMergeGoesOnTopOfThePausedHistory)
{
    openSheet();
    // The first sheet served only to get the model opened. A new one is made after the pause, so
    // that it starts from the paused state.
    sheet.reset();
    pauseForEditing("B");
    sheet = std::make_unique<MergeBranchViewController>(model);
    sheet->show();
    EXPECT_EQ(sheet->headLabel()->text(), "main");
    type("feature");
    ASSERT_TRUE(mergeEnabled());
    QTest::mouseClick(sheet->mergeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // The merge becomes part of the pending rewrite and does not end it, so it is looked for in
    // the projected history and not in git's log.
    ASSERT_TRUE(model->pendingRewrite());
    const std::vector<AnyCommit> projected = model->pendingRewrite()->history.projectedCommits();
    ASSERT_FALSE(projected.empty());
    // The projected commits run from newest to oldest: the merge is in front and the rewritten C
    // follows at index 1.
    EXPECT_EQ(projected.front().message(), "Merge branch 'feature' into main");
    const auto& insertions = model->pendingRewrite()->history.commitInsertions();
    // An insertion can have different kinds of source, so the merge is found by the alternative
    // its variant holds, not by its position.
    const auto merge = std::find_if(insertions.begin(), insertions.end(), [](const auto& insertion) {
        return std::holds_alternative<VirtualHistory::CommitInsertion::Merge>(insertion.source);
    });
    ASSERT_NE(merge, insertions.end());
    // The shared lineage ID ties the insertion to the projected commit, proving that both describe
    // the same merge.
    EXPECT_EQ(merge->lineageID, projected.front().lineageID());
    EXPECT_EQ(merge->sourceCommit().changes().SHA1(), e);
    // The merged commit is wrapped afresh: it is not the feature branch's commit as the model knows it.
    EXPECT_NE(merge->sourceCommit().lineageID(), model->lineageIDForSHA1(e));
    EXPECT_EQ(projected.at(1).message(), "C\n");
}

TEST_F(MergeBranchSheetTest, AFailedMergeKeepsTheSheetOpenAndSaysWhy)
{
    openSheet();
    type("feature");
    // Another program holds the index for longer than the write waits.
    repository.writeFile(".git/index.lock", "");
    QTest::mouseClick(sheet->mergeButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't merge branch.");
    // The failure leaves main where it was, and the button stays enabled so that the same source
    // can be tried again.
    EXPECT_EQ(repository.revParse("main"), c);
    EXPECT_TRUE(mergeEnabled());
}

TEST_F(MergeBranchSheetTest, TheWindowsCommandsOpenTheMergeAndRebaseSheetsOnItsRepository)
{
    repository.git({"checkout", "-q", "feature"});
    openWindow();
    ASSERT_TRUE(window->commandRouter()->perform("showMergeBranchWindow:"));
    // A QPointer turns null when its object is deleted, which lets the test see the sheet go away
    // after it is rejected.
    QPointer<MergeBranchViewController> merge =
        window->findChild<MergeBranchViewController*>(QStringLiteral("ShowMergeBranchWindow"));
    ASSERT_TRUE(merge);
    EXPECT_EQ(merge->windowModality(), Qt::WindowModal);
    EXPECT_EQ(merge->sourceComboBox()->currentText(), "main");
    merge->reject();
    // Rejecting does not delete the sheet at once, so the loop runs until it is gone before the
    // next one is opened.
    ASSERT_TRUE(runEventLoopUntil([&] { return !merge; }));

    ASSERT_TRUE(window->commandRouter()->perform("showRebaseBranchWindow:"));
    auto* rebase = window->findChild<RebaseBranchViewController*>(QStringLiteral("ShowRebaseBranchWindow"));
    ASSERT_TRUE(rebase);
    EXPECT_EQ(rebase->sourceComboBox()->currentText(), "main");
    EXPECT_TRUE(rebase->rebaseButton()->isEnabled());
    rebase->reject();
}
