/*
 * Opens real Git repositories whose branches or HEAD were changed by plain git commands after a
 * recovery journal was saved, and checks what restoring leaves alone, puts back or sets aside. The
 * journal records the commits the interrupted write was moving between, so it has to be saved
 * before the outside change for the two to disagree. Opening the folder then asks the question and
 * restores, or restores at once when a restore request is set. The closing alert is put off until
 * the test's scheduler advances. The tests compare both the resulting repository and the exact
 * texts, so a change of wording breaks them too.
 */
#include "repository/VirtualizedRepository.h"
#include "tests/app/RecoveryTestFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

// Restoring after another program moved, checked out or deleted branches since the write that did not finish.

namespace {

using namespace std::chrono_literals;

/// A journal of a write that was taking main from its tip to another commit, after which another program committed a
/// new file on main.
class BranchChangedOutsideTest : public RecoveryTest {
protected:
    BranchChangedOutsideTest()
    {
        // The edit is made before the journal is saved, which makes it part of the saved changes
        // that restoring must bring back.
        repository.writeFile("a.txt", "my edit\n");
        const QString savedTip = repository.revParse("HEAD");
        // commit-tree writes a commit object with the same tree and moves no branch, so the write
        // has a target commit while main still stands at savedTip.
        const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
        saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
            info.branchTips = std::vector<VirtualizedRepository::RecoveryInfo::BranchTip> {{"main", savedTip, rewritten}};
        });
        repository.writeFile("theirs.txt", "theirs\n");
        // Staging just this file keeps the edit of a.txt out of the commit. Main now stands at a
        // third commit, neither the savedTip nor the rewritten one that the journal records.
        repository.git({"add", "theirs.txt"});
        repository.git({"commit", "-q", "-m", "Theirs"});
        theirs = repository.revParse("main");
    }

    // Holds for both ways of restoring. In the porcelain line the blank first column says the
    // index matches HEAD and the M in the second says the working file differs. So a.txt is back
    // as an unstaged edit, and theirs.txt shows neither as deleted nor as staged.
    void expectTheirCommitAndMyChanges() const
    {
        EXPECT_EQ(repository.revParse("main"), theirs);
        EXPECT_EQ(repository.readFile("theirs.txt"), "theirs\n");
        EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
        EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
        EXPECT_FALSE(QFileInfo::exists(journalPath()));
    }

    // The tip of main after the outside commit, which restoring must leave in place.
    QString theirs;
};

TEST_F(BranchChangedOutsideTest, ResetToSavedLeavesTheBranchAndSaysSo)
{
    // The answer is queued before opening because the question is asked inside open(). The first
    // button is "Reset to Saved".
    alerts.modalResponses = {Alert::firstButtonResponse};
    ASSERT_TRUE(open(repository.path()));
    // Restoring is complete once open() returns. Just the closing alert is still waiting for the
    // scheduler.
    expectTheirCommitAndMyChanges();
    ASSERT_EQ(alerts.shown().size(), 1);
    // The line about main takes the place of "Move branch ... back". "Check out branch" remains,
    // since HEAD is to stay on main.
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion()
                  + "\n\u2013 Leave "
                    "branch \u201Cmain\u201D as it is: it was changed outside Quilvo after the interrupted write.\n\t\u2013 "
                    "Check out branch \u201Cmain\u201D.\n\t\u2013 Reset working directory changes to your saved changes."
                    "\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              successfullyRestored()
                  + "\n\nBranch \u201Cmain\u201D was changed outside Quilvo "
                    "after the interrupted write, so Quilvo left it as it is, with the files of its new commits.");
}

TEST_F(BranchChangedOutsideTest, ARestoreRequestLeavesTheBranchAndSaysSo)
{
    // The request carries a flag and the folder it is meant for. It stands in for the answer, so
    // no modal response is queued here.
    RepositoryDocument::recoveryRestoreRequest = {true, QUrl::fromLocalFile(repository.path())};
    ASSERT_TRUE(open(repository.path()));
    expectTheirCommitAndMyChanges();
    // Nothing may be asked, and the note about the branch must not come before the scheduler
    // advances.
    EXPECT_TRUE(alerts.shown().isEmpty());
    scheduler->advance(100ms);
    EXPECT_EQ(reveals, 1);
    // A requested restore that finds nothing changed outside shows no alert. This one appears
    // because main was left as it was, and it has its own title.
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Restored changes");
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              "Your changes in \u201C" + name()
                  + "\u201D were restored.\n\nBranch \u201Cmain\u201D was changed outside Quilvo after the interrupted "
                    "write, so Quilvo left it as it is, with the files of its new commits.");
}

// A journal of a write on a detached HEAD that was taking it to another commit; another program then committed a new
// file on the detached HEAD. "Reset to Saved" leaves HEAD at that commit, which no branch holds, with its file and
// the user's change on top, and both the question and the alert say so.
TEST_F(RecoveryTest, ResetToSavedLeavesADetachedHeadAnotherProgramMovedAndSaysSo)
{
    repository.git({"checkout", "-q", "--detach"});
    repository.writeFile("a.txt", "my edit\n");
    const QString savedTip = repository.revParse("HEAD");
    const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
    saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
        // emplace() without arguments gives the journal a list of branch tips that is present but
        // empty: the write was moving no branch.
        info.branchTips.emplace();
        // The first member says whether HEAD was to end up detached. With true the second is a
        // commit, with false it is a branch name, as in {false, "main"} further down.
        info.headAfter = VirtualizedRepository::RecoveryInfo::HeadAfter {true, rewritten};
    });
    repository.writeFile("theirs.txt", "theirs\n");
    repository.git({"add", "theirs.txt"});
    // The path after "--" limits the commit to theirs.txt, so the edit of a.txt stays uncommitted.
    repository.git({"commit", "-q", "-m", "Theirs", "--", "theirs.txt"});
    const QString theirs = repository.revParse("HEAD");

    alerts.modalResponses = {Alert::firstButtonResponse};
    ASSERT_TRUE(open(repository.path()));
    EXPECT_EQ(repository.revParse("HEAD"), theirs);
    // symbolic-ref -q fails when HEAD names no branch, so a non-zero exit code shows that HEAD is
    // still detached.
    EXPECT_NE(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 0);
    EXPECT_EQ(repository.readFile("theirs.txt"), "theirs\n");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
    ASSERT_EQ(alerts.shown().size(), 1);
    // The texts must name the commit the other program made, not the savedTip from the journal.
    const QString head = "detached head \u201C" + theirs.left(7) + "\u201D";
    // There is no "Check out" line here, because HEAD itself is what stays as it is.
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + "\n\t\u2013 Leave " + head
                  + " as it is: HEAD was changed outside Quilvo after the interrupted write.\n\t\u2013 Reset working "
                    "directory changes to your saved changes.\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    // Written out in full because this text speaks of "the head" where no branch was being
    // restored.
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              "Your changes in \u201C" + name()
                  + "\u201D were successfully restored.\nIf you'd also like to recover commits from older versions of "
                    "the head, please browse the Git reflog.\n\nHEAD was changed outside Quilvo after the interrupted "
                    "write, so Quilvo left "
                  + head + " as it is, with the files of its commit.");
}

// A journal of a write that was taking main to another commit; another program then checked out the branch "other"
// (git carrying the user's change along), committed a file there and edited a tracked file without committing.
// "Reset to Saved" leaves HEAD on "other" with that edit and puts main back. Where the edit is to a file the saved
// changes change too, they go whole into a stash entry; otherwise they stay in the working directory, where git
// carried them. The question and the alert name the branch, and the alert the stash entry.
class OtherBranchCheckedOutTest : public RecoveryTest {
protected:
    // Builds the whole situation, opens the repository with "Reset to Saved" and checks what both
    // tests have in common. The caller chooses the file the other program edits: a.txt collides
    // with the saved changes, o.txt does not. It returns void because ASSERT_TRUE can be used only
    // in such functions.
    void checkOutOtherAndEdit(const QString& edited)
    {
        // The branch starts at main's commit and adds just o.txt, so a.txt is the same on both
        // branches. That is what lets git switch branches later with a.txt modified, where it
        // would otherwise refuse.
        repository.git({"branch", "other"});
        repository.git({"checkout", "-q", "other"});
        repository.writeFile("o.txt", "other's file\n");
        repository.git({"add", "o.txt"});
        repository.git({"commit", "-q", "-m", "Other"});
        repository.git({"checkout", "-q", "main"});
        repository.writeFile("a.txt", "my edit\n");
        savedTip = repository.revParse("HEAD");
        const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
        saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
            info.branchTips = std::vector<VirtualizedRepository::RecoveryInfo::BranchTip> {{"main", savedTip, rewritten}};
            info.headAfter = VirtualizedRepository::RecoveryInfo::HeadAfter {false, "main"};
        });
        // The interrupted write had already moved main to its target. Because main stands exactly
        // where the journal says the write was taking it, restoring may move it back to savedTip.
        // The target has the same tree, so the working directory shows no further changes.
        repository.git({"update-ref", "refs/heads/main", rewritten});
        repository.git({"checkout", "-q", "other"});
        repository.writeFile("theirs.txt", "theirs\n");
        repository.git({"add", "theirs.txt"});
        repository.git({"commit", "-q", "-m", "Theirs", "--", "theirs.txt"});
        theirs = repository.revParse("other");
        // For a.txt this overwrites "my edit", and from here on the saved content has to come from
        // what the journal kept.
        repository.writeFile(edited, "their edit\n");
        alerts.modalResponses = {Alert::firstButtonResponse};
        ASSERT_TRUE(open(repository.path()));
        EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/other");
        EXPECT_EQ(repository.revParse("other"), theirs);
        // Main goes back although another branch is checked out, and that branch and the edit in
        // its working directory stay untouched.
        EXPECT_EQ(repository.revParse("main"), savedTip);
        EXPECT_EQ(repository.readFile(edited), "their edit\n");
        EXPECT_FALSE(QFileInfo::exists(journalPath()));
    }

    QString leaveOtherLine() const
    {
        return "\n\t\u2013 Leave branch \u201Cother\u201D checked out as it is, with its working directory: HEAD was "
               "changed to it outside Quilvo after the interrupted write.";
    }
    QString leftOtherNote() const
    {
        return "\n\nHEAD was changed to branch \u201Cother\u201D outside Quilvo after the interrupted write, so Quilvo "
               "left it checked out as it is, with its working directory.";
    }

    // Computes the blob id git gives this content without storing an object, cut to the seven
    // digits that the index line of a diff shows.
    QString blob(const QByteArray& content) const { return repository.git({"hash-object", "--stdin"}, content).left(7); }

    // The commit main stood at when the journal was saved, and to which the question promises to
    // move it back.
    QString savedTip;
    // The tip of "other" after the outside commit.
    QString theirs;
};

TEST_F(OtherBranchCheckedOutTest, AnEditOfASavedFileKeepsTheSavedChangesInAStashEntryAndTheTextsSaySo)
{
    checkOutOtherAndEdit("a.txt");
    // The status is the same as for the saved edit, but the change is the other program's: the
    // helper has already checked that a.txt reads "their edit".
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
    // The entry is named after main, where the saved changes were made, although HEAD is on
    // "other".
    EXPECT_EQ(repository.git({"stash", "list", "--format=%gs"}),
              "On main: changes Quilvo saved before a write that did not finish");
    // The diff runs from the committed "a" to "my edit". It holds the saved change whole, with
    // nothing of "their edit" mixed in.
    EXPECT_EQ(repository.git({"stash", "show", "-p", "--format="}),
              "diff --git a/a.txt b/a.txt\nindex " + blob("a\n") + ".." + blob("my edit\n")
                  + " 100644\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-a\n+my edit");
    ASSERT_EQ(alerts.shown().size(), 1);
    const QString moveMain = "\n\u2013 Move branch \u201Cmain\u201D back to commit " + savedTip.left(7) + ".";
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + moveMain + leaveOtherLine()
                  + "\n\t\u2013 Keep your saved changes in a new stash entry: they would overwrite changes in the "
                    "working directory of branch \u201Cother\u201D.\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              successfullyRestored() + leftOtherNote()
                  + " Your saved changes would have overwritten changes there, so Quilvo kept them whole in the stash "
                    "entry \u201Cstash@{0}\u201D (commit "
                  + shortSHA1("refs/stash") + "): \u201Cgit stash apply\u201D puts them back.");
}

TEST_F(OtherBranchCheckedOutTest, AnEditElsewhereLeavesTheSavedChangesInTheWorkingDirectoryAndTheTextsSaySo)
{
    // The journal holds just the change to a.txt, so an edit of o.txt leaves nothing to overwrite.
    checkOutOtherAndEdit("o.txt");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt\n M o.txt");
    EXPECT_EQ(repository.readFile("a.txt"), "my edit\n");
    // Without a collision no stash entry may be made, and the closing alert below has no sentence
    // about one.
    EXPECT_EQ(repository.git({"stash", "list"}), "");
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + "\n\u2013 Move branch \u201Cmain\u201D back to commit " + savedTip.left(7) + "."
                  + leaveOtherLine()
                  + "\n\t\u2013 Put your saved changes in the working directory of branch \u201Cother\u201D, where "
                    "they overwrite nothing.\n\n\tYour saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText, successfullyRestored() + leftOtherNote());
}

// A journal of a write that was moving main and topic; another program then deleted topic. Restoring creates it
// again where it was, and the question and the alert name it.
TEST_F(RecoveryTest, ABranchDeletedSinceIsCreatedAgainAndNamed)
{
    // Topic starts at main's commit, so a single savedTip and a single rewritten commit serve for
    // both branches.
    repository.git({"branch", "topic"});
    repository.writeFile("a.txt", "my edit\n");
    const QString savedTip = repository.revParse("HEAD");
    const QString rewritten = repository.git({"commit-tree", "-p", savedTip, "-m", "Rewritten", savedTip + "^{tree}"});
    saveJournal([&](VirtualizedRepository::RecoveryInfo& info) {
        info.branchTips = std::vector<VirtualizedRepository::RecoveryInfo::BranchTip> {{"main", savedTip, rewritten},
                                                                                       {"topic", savedTip, rewritten}};
        info.headAfter = VirtualizedRepository::RecoveryInfo::HeadAfter {false, "main"};
    });
    // Topic is not checked out, so git can delete it. Main has not moved from savedTip, which is
    // why the question below has no line about moving it.
    repository.git({"branch", "-q", "-D", "topic"});

    alerts.modalResponses = {Alert::firstButtonResponse};
    ASSERT_TRUE(open(repository.path()));
    // The branch returns at the commit it had before the write, not at the one the write was
    // taking it to.
    EXPECT_EQ(repository.revParse("topic"), savedTip);
    EXPECT_EQ(repository.git({"status", "--porcelain"}), " M a.txt");
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.informativeText,
              setAsideQuestion() + "\n\u2013 Create branch \u201Ctopic\u201D again at commit " + savedTip.left(7)
                  + ": it was deleted outside Quilvo after the interrupted write.\n\t\u2013 Check out branch "
                    "\u201Cmain\u201D.\n\t\u2013 Reset working directory changes to your saved changes.\n\n\tYour "
                    "saved changes are to: a.txt.");
    scheduler->advance(100ms);
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown()[1].alert.informativeText,
              successfullyRestored() + "\n\nBranch \u201Ctopic\u201D was deleted outside Quilvo after the interrupted "
                                       "write, so Quilvo created it again at commit "
                  + savedTip.left(7) + ".");
}

} // namespace
