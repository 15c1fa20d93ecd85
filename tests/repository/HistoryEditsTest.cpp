/*
 * Tests rewrites that run to their end without pausing, and those refused outright. Operations are
 * applied to the model's projected history, which is then realised into commits and written to the
 * branch or the detached HEAD. The results are read back through git. Lineage identifiers tie a
 * commit to its remade copy, since hashes change whenever a parent does. The tests also hold the
 * rewrite to what it must not alter: the user's changes, merged side branches, empty commits and
 * raw author lines.
 */
#include "HistoryEditsTestFixture.h"

#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <ostream>

namespace {

// ---- Completed rewrites ----

TEST_F(LinearHistoryTest, MoveRewritesTheBranchKeepsIdentitiesAndUndoes)
{
    // Kept for the undo check, which has to reach this state again.
    const RepositoryState before = state();
    const QUuid movedLineage = commit("D").lineageID();
    const QUuid bLineage = commit("B").lineageID();

    // The second commit is the one to land on: D goes directly above B, which turns A - B - C - D
    // into A - B - D - C.
    apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}});

    EXPECT_EQ(messages(), (QStringList {"C", "D", "B", "A"}));
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(reflog(), "Quilvo: rewriting main");
    EXPECT_EQ(commit("D").lineageID(), movedLineage);
    EXPECT_EQ(commit("B").lineageID(), bLineage);
    // B lies below the move. With C and D above it, B is main~2, and the model's copy has to agree
    // with git.
    EXPECT_EQ(commit("B").sha1(), repository.revParse("main~2"));
    EXPECT_FALSE(model->pendingRewrite());
    expectUserChanges();

    expectUndoAndRedo(1, before);
    // The check ends on a redo, so the newest reflog entry names that and no longer the rewrite
    // itself.
    EXPECT_EQ(reflog(), "Quilvo: redoing: `rewriting main`");
    expectUserChanges();
}

// A move keeps the tip's tree: the stage and the working directory stay as they are, down to the index file, so
// that Git sees the user's changes exactly as before, racily clean entries included.
TEST_F(LinearHistoryTest, AMoveThatKeepsTheTreeLeavesTheIndexFileAndStatusAsTheyWere)
{
    // Settles the cached file times first, so that a later status has no reason to write the index
    // file again.
    repository.git({"update-index", "-q", "--refresh"});
    const QString status = repository.git({"status", "--porcelain"});
    // Read after the status call, because git status may itself write the index. For the same
    // reason the bytes are compared further down before status runs again.
    const QByteArray index = repository.readFile(".git/index");

    apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}});

    EXPECT_EQ(messages(), (QStringList {"C", "D", "B", "A"}));
    EXPECT_EQ(repository.readFile(".git/index"), index);
    EXPECT_EQ(repository.git({"status", "--porcelain"}), status);
    expectUserChanges();
    // Undoing the move keeps the tree as well, so the status must not change on the way back
    // either.
    undo();
    EXPECT_EQ(repository.git({"status", "--porcelain"}), status);
    expectUserChanges();
}

// D already sits on C, so the move changes nothing and the realised commits are the existing ones,
// with the same hashes.
TEST_F(LinearHistoryTest, AnEditThatReproducesTheHistoryStillWritesTheBranch)
{
    const QString tip = repository.revParse("main");
    apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("C"))}});
    EXPECT_EQ(repository.revParse("main"), tip);
    // Written all the same: one undo step.
    EXPECT_TRUE(host->undoManager()->canUndo());
}

// The first operation is valid and the second is not. The valid one must not be written on its
// own.
TEST_F(LinearHistoryTest, AFailingOperationChangesNothing)
{
    const RepositoryState before = state();
    // It wraps B's Git commit under a fresh lineage identifier, which no commit in the history
    // has, so the removal finds nothing to remove.
    const PhysicalCommit stranger(QUuid::createUuid(), commit("B").gcCommit(), std::vector<GCCommit> {});
    EXPECT_THROW(model->applyOperations({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))},
                                         Operation::RemoveCommit {stranger}}),
                 QuilvoError);
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(LinearHistoryTest, ADuplicateLineageInTheProjectedHistoryIsRefused)
{
    // Tip first: chain[0] is D and chain[2] is B.
    const std::vector<PhysicalCommit> chain = model->cachedPhysicalHeadCommits().toVector();
    // A cherry-pick of D that claims B's lineage identifier. B itself is still in the chain, so
    // the identifier occurs twice.
    VirtualHistory::CommitInsertion copy {VirtualHistory::CommitInsertion::CherryPick {chain[0]}, chain[2].lineageID(),
                                          {}, false, {}};
    const VirtualHistory duplicated(std::optional<GCRepository>(model->liveRepository()), chain, chain[0], {copy}, {});
    // Identifiers are how commits are found again after a rewrite, so a history where one of them
    // is ambiguous is turned down.
    EXPECT_EQ(textOf<QuilvoError>([&] { model->rewriteHistory(duplicated); }),
              "Unexpected state: Projected history contains duplicate lineageIDs.");
}

TEST_F(LinearHistoryTest, TheNotificationCarriesTheHistoryOncePerRewrite)
{
    QList<VirtualHistory> posted;
    notificationCenter->addObserver(VirtualizedRepository::willWriteHistoryNotification, model.get(),
                                    [&](const Notification& notification) {
                                        const auto history =
                                            VirtualizedRepository::historyInUserInfo(notification.userInfo);
                                        ASSERT_TRUE(history);
                                        posted.append(*history);
                                    });
    // A copy: applying the move to it leaves the model's own history alone until rewriteHistory is
    // called.
    VirtualHistory moved = model->history();
    moved.apply(Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))});
    model->rewriteHistory(moved);
    ASSERT_EQ(posted.size(), 1);
    // Compared by value with the history passed in, so an observer learns what is about to be
    // written, not what was there before.
    EXPECT_TRUE(posted.front() == moved);
}

// The notification comes before the write is known to succeed. An observer must not take it as
// proof that the branch has changed.
TEST_F(LinearHistoryTest, TheNotificationIsPostedAlsoWhenTheRewriteThenFails)
{
    int posted = 0;
    notificationCenter->addObserver(VirtualizedRepository::willWriteHistoryNotification, model.get(),
                                    [&](const Notification&) { ++posted; });
    // The model is not told of this commit, so the rewrite starts from an old tip and is refused.
    repository.commitFiles("E outside", {{"e", "e\n"}});
    EXPECT_THROW(model->applyOperations({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}}), QuilvoError);
    EXPECT_EQ(posted, 1);
}

// Another program commits on the branch after the model read it: writing the rewrite would drop that commit.
TEST_F(LinearHistoryTest, ABranchMovedByAnotherProgramIsNotRewritten)
{
    repository.commitFiles("E outside", {{"e", "e\n"}});
    // Taken after the outside commit, which has to survive the refusal.
    const RepositoryState before = state();
    EXPECT_EQ(textOf<QuilvoError>([&] { apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}}); }),
              "Unexpected state: Branch “main” was changed outside Quilvo.");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(messages().front(), "E outside");
    EXPECT_FALSE(host->undoManager()->canUndo());
}

// Without a branch there is nothing to delete and switch away from, so an empty result has no
// meaning here and is refused.
TEST_F(LinearHistoryTest, DeletingAllCommitsOfADetachedHeadIsRefused)
{
    repository.git({"checkout", "-q", "--detach", "main"});
    // The model has to learn that HEAD is detached; otherwise it would still take main for the
    // subject of the edit.
    deliverChange(*model);
    std::vector<Operation> removals;
    for (const PhysicalCommit& commit : model->cachedPhysicalHeadCommits())
        removals.push_back(Operation::RemoveCommit {commit});
    const RepositoryState before = state();
    EXPECT_EQ(textOf<QuilvoError>([&] { model->applyOperations(removals); }),
              "Deleting all commits on a detached head is not currently supported.");
    EXPECT_EQ(state(), before);
}

// Removing C moves HEAD itself. main points at the same tip beforehand and must stay there.
TEST_F(LinearHistoryTest, ADetachedHeadIsRewrittenInPlace)
{
    repository.git({"checkout", "-q", "--detach", "main"});
    deliverChange(*model);
    const QString mainTip = repository.revParse("main");
    apply({Operation::RemoveCommit {commit("C")}});
    // Exit code 1 means that HEAD is still detached after the rewrite.
    EXPECT_EQ(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 1);
    EXPECT_EQ(messages("HEAD"), (QStringList {"D", "B", "A"}));
    EXPECT_EQ(repository.revParse("main"), mainTip);
}

// ---- Commits the edit did not empty ----

//   Base - Target - Empty - Merge - Top   main   (Empty changes nothing; Merge takes side2 with `-s ours`)
//      `- Side ----------------'          side2
// An edit below them makes Empty and Merge anew, each still with its first parent's tree, and both stay.
struct EditBelowEmptyCommits {
    const char* name;
    // Takes a lookup by message instead of commits, because the parameters are made before the
    // test body has built the repository.
    std::function<std::vector<Operation>(const std::function<PhysicalCommit(const QString&)>&)> operations;
    // The expected first-parent chain of main, tip first.
    QStringList firstParentMessages;
};

// Without this GoogleTest would print the bytes of the struct, which say nothing about the case.
void PrintTo(const EditBelowEmptyCommits& edit, std::ostream* out)
{
    *out << edit.name;
}

class EmptyCommitsAboveAnEditTest : public HistoryEditsTest, public ::testing::WithParamInterface<EditBelowEmptyCommits> { };

// Empty and Merge do not change their first parent's tree, before or after the edit. A rewrite
// that dropped commits for being empty would lose them, and the side branch along with Merge.
TEST_P(EmptyCommitsAboveAnEditTest, StayWithTheirMergedBranch)
{
    repository.commitFiles("Base", {{"notes", "notes\n"}, {"base", "base\n"}});
    repository.git({"checkout", "-q", "-b", "side2"});
    repository.commitFiles("Side", {{"side", "side\n"}});
    // The merged tip, to be found again as the second parent of the remade Merge.
    const QString side = repository.revParse("side2");
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("Target", {{"target", "target\n"}});
    repository.git({"commit", "-q", "--allow-empty", "-m", "Empty"});
    // The ours strategy records side2 as a parent but takes nothing from it, so the file side
    // stays out of main.
    repository.git({"merge", "-q", "-s", "ours", "-m", "Merge", "side2"});
    repository.commitFiles("Top", {{"top", "top\n"}});
    addUserChanges();
    // Opened once the history is built and the user's changes are in place, so the model starts
    // from all of it.
    model = openModel();
    const QUuid emptyLineage = commit("Empty").lineageID();
    const QUuid mergeLineage = commit("Merge").lineageID();
    const RepositoryState before = state();

    apply(GetParam().operations([this](const QString& message) { return commit(message); }));

    EXPECT_EQ(repository.git({"log", "--first-parent", "--format=%s", "main"}).split('\n'), GetParam().firstParentMessages);
    // main is Top, main~1 is Merge, and ^2 picks its second parent. It has to be the very same
    // Side commit, not a copy.
    EXPECT_EQ(repository.revParse("main~1^2"), side);
    EXPECT_EQ(repository.gitExitCode({"merge-base", "--is-ancestor", "side2", "main"}), 0);
    // Merge against Empty, and on the next line Empty against what lies below it: equal trees show
    // that both still change nothing.
    EXPECT_EQ(repository.revParse("main~1^{tree}"), repository.revParse("main~2^{tree}"));
    EXPECT_EQ(repository.revParse("main~2^{tree}"), repository.revParse("main~3^{tree}"));
    EXPECT_EQ(commit("Empty").lineageID(), emptyLineage);
    EXPECT_EQ(commit("Merge").lineageID(), mergeLineage);
    EXPECT_EQ(repository.readFile("top"), "top\n");
    // Had Merge been redone as an ordinary merge, side2's file would have appeared here.
    EXPECT_FALSE(QFile::exists(repository.filePath("side")));
    expectUserChanges();
    expectUndoAndRedo(1, before);
}

// The three edits differ in what they do to the trees below Empty: the reword keeps them, the move
// makes Target the root, and the fixup folds Target into Base and leaves one commit fewer.
INSTANTIATE_TEST_SUITE_P(Edits, EmptyCommitsAboveAnEditTest,
    ::testing::Values(
        EditBelowEmptyCommits{"RewordTarget",
            [](const auto& commit) {
                return std::vector<Operation>{Operation::MutateCommit{AnyCommit(commit("Target")),
                    VirtualHistory::CommitMutation::setMessage("Target reworded")}};
            },
            {"Top", "Merge", "Empty", "Target reworded", "Base"}},
        EditBelowEmptyCommits{"MoveTargetBelowBase",
            [](const auto& commit) { return std::vector<Operation>{Operation::MoveCommit{AnyCommit(commit("Target")), std::nullopt}}; },
            {"Top", "Merge", "Empty", "Base", "Target"}},
        EditBelowEmptyCommits{"FixupTargetIntoBase",
            [](const auto& commit) {
                // Target's change goes into Base and its message is dropped, so Base is what Empty
                // now stands on.
                return std::vector<Operation>{Operation::MutateCommit{AnyCommit(commit("Target")),
                    VirtualHistory::CommitMutation::fixupIntoParent()}};
            },
            {"Top", "Merge", "Empty", "Base"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A - Early - C   main, Early dated before 1970 by an author whose name is not UTF-8. Rewording A makes Early anew
// with its author line as it was, byte for byte.
TEST_F(HistoryEditsTest, ACommitMadeAnewKeepsItsAuthorLineByteForByte)
{
    repository.commitFiles("A", {{"notes", "notes\n"}, {"a", "a\n"}});
    repository.writeFile("early", "early\n");
    repository.git({"add", "early"});
    // The commit is written by hand so that the author line holds exactly these bytes. Its tree
    // comes from the index, where early has just been staged.
    const QByteArray text = "tree " + repository.git({"write-tree"}).toLatin1() + "\nparent " + repository.revParse("main").toLatin1()
        + "\nauthor Early \xed\xa0\x80 \xff Author <early@example.com> -100 +0000"
          "\ncommitter Early \xed\xa0\x80 \xff Author <early@example.com> -100 +0000\n\nEarly\n";
    // With --literally git stores the text without checking that it is a well-formed commit.
    const QString early = repository.git({"hash-object", "-t", "commit", "-w", "--stdin", "--literally"}, text);
    repository.git({"update-ref", "refs/heads/main", early});
    // update-ref moved the branch alone. This brings the stage and the files in line with it
    // before C is committed.
    repository.git({"reset", "-q", "--hard"});
    repository.commitFiles("C", {{"c", "c\n"}});
    addUserChanges();
    model = openModel();
    const auto authorLine = [this](const QString& revision) {
        const QByteArray commitText = repository.gitBytes({"cat-file", "commit", repository.revParse(revision)});
        return commitText.split('\n').at(2);
    };
    const QByteArray before = authorLine("main~1");
    ASSERT_TRUE(before.startsWith("author "));

    apply({Operation::MutateCommit{AnyCommit(commit("A")), VirtualHistory::CommitMutation::setMessage("A reworded")}});

    EXPECT_EQ(messages(), (QStringList{"C", "Early", "A reworded"}));
    // A different hash proves that Early was really made anew. An unchanged author line would mean
    // little if the old commit had been reused.
    EXPECT_NE(repository.revParse("main~1"), early);
    EXPECT_EQ(authorLine("main~1"), before);
    // git takes any date before 1970 for an overflow, in the original as in the copy; nothing else may be wrong.
    EXPECT_EQ(repository.gitExitCode({"-c", "fsck.badDateOverflow=ignore", "fsck", "--strict", "--no-dangling"}), 0);
    expectUserChanges();
}

// ---- Rewording a message in UTF-16 or UTF-32 ----

struct EncodedMessage {
    const char* name;
    // Goes into the commit's encoding header as it is, and tells the reader how to decode the
    // message.
    QByteArray encoding;
    /// Units that are no text in the encoding, and no NUL byte, which would end the message.
    QByteArray bytes;
};

void PrintTo(const EncodedMessage& message, std::ostream* out)
{
    *out << message.name;
}

class RewordEncodedMessageTest : public HistoryEditsTest, public ::testing::WithParamInterface<EncodedMessage> { };

// A - Encoded  main, Encoded written by hand under its encoding header. What the editor shows is what a reword that
// adds a body writes, character for character.
TEST_P(RewordEncodedMessageTest, WritesTheMessageShown)
{
    repository.commitFiles("A", {{"a", "a\n"}});
    // The tree is that of A, since nothing was staged after it, so Encoded differs from its parent
    // in the message alone.
    const QByteArray text = "tree " + repository.git({"write-tree"}).toLatin1() + "\nparent "
        + repository.revParse("main").toLatin1()
        + "\nauthor Author <author@example.com> 1600000000 +0000\ncommitter Author <author@example.com> 1600000000 +0000"
          "\nencoding " + GetParam().encoding + "\n\n" + GetParam().bytes;
    repository.git({"update-ref", "refs/heads/main", repository.git({"hash-object", "-t", "commit", "-w", "--stdin"}, text)});
    model = openModel();
    const PhysicalCommit encoded = model->cachedPhysicalHeadCommits().toVector().front();
    const QString shown = encoded.message();
    // However broken the stored bytes are, the decoded text must be valid UTF-16, or it could not
    // be written back unchanged.
    EXPECT_TRUE(QStringView(shown).isValidUtf16()) << shown.toStdString();
    // Shows that the bytes really contained something undecodable, which the reader sees as
    // U+FFFD.
    EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter)) << shown.toStdString();

    const QString reworded = shown + QStringLiteral("\n\nWith a body.\n");
    apply({Operation::MutateCommit{AnyCommit(encoded), VirtualHistory::CommitMutation::setMessage(reworded)}});

    const QByteArray written = repository.gitBytes({"cat-file", "commit", "main"});
    // The new message is written as UTF-8, which needs no header. Keeping the old header would
    // make readers decode it wrongly.
    EXPECT_FALSE(written.contains("\nencoding "));
    // The first blank line ends the headers, and the 2 skips its two newlines, so what is compared
    // is the message itself.
    EXPECT_EQ(QString::fromUtf8(written.sliced(written.indexOf("\n\n") + 2)), reworded);
    EXPECT_EQ(model->cachedPhysicalHeadCommits().toVector().front().message(), reworded);
}

INSTANTIATE_TEST_SUITE_P(Encodings, RewordEncodedMessageTest,
    ::testing::Values(
        // U+4148, an unpaired high surrogate, U+4142.
        EncodedMessage{"UTF16LEUnpairedHighSurrogate", "UTF-16LE", QByteArray("\x48\x41\x41\xd8\x42\x41")},
        // U+4148, an unpaired low surrogate, U+4142, then half a unit.
        EncodedMessage{"UTF16BEUnpairedLowSurrogateAndHalfAUnit", "UTF-16BE", QByteArray("\x41\x48\xdc\x41\x41\x42\x43")},
        // Two units past U+10FFFF.
        EncodedMessage{"UTF32LEPastTheLastCodePoint", "UTF-32LE", QByteArray("\x41\x41\x41\x41\x42\x42\x42\x42")},
        EncodedMessage{"UTF32WithoutByteOrderMarkPastTheLastCodePoint", "UTF-32", QByteArray("\x41\x41\x41\x41")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Deleting every commit ----

// A - B  main;  A - B - F  feature (checked out)
TEST_F(HistoryEditsTest, DeletingEveryCommitOfTheBranchSwitchesToTheFallbackBranch)
{
    // feature shares A and B with main, so removing its whole chain takes in commits that main
    // goes on using.
    repository.commitFiles("A", {{"notes", "notes\n"}});
    repository.commitFiles("B", {{"b", "b\n"}});
    repository.git({"checkout", "-q", "-b", "feature"});
    repository.commitFiles("F", {{"f", "f\n"}});
    addUserChanges();
    model = openModel();
    const RepositoryState before = state();

    std::vector<Operation> removals;
    for (const PhysicalCommit& commit : model->cachedPhysicalHeadCommits())
        removals.push_back(Operation::RemoveCommit {commit});
    // Nothing is left for feature to point at, so the branch goes away and HEAD needs another one.
    apply(removals);

    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    // Exit code 1 from a quiet verify means that the ref no longer exists.
    EXPECT_EQ(repository.gitExitCode({"rev-parse", "-q", "--verify", "refs/heads/feature"}), 1);
    // f was committed on feature alone, so the switch to main has to take it out of the working
    // directory, while the user's own changes stay.
    EXPECT_FALSE(QFile::exists(repository.filePath("f")));
    expectUserChanges();
    // Deleting the branch and switching HEAD form one undo step, which brings both back together.
    expectUndoAndRedo(1, before);
}

} // namespace
