/*
 * Checks how the model plans what the working directory and stage should hold when HEAD moves,
 * before anything is written. planPhysicalDough() turns a mutation and a target commit into a
 * plan, which tests inspect and, where needed, pass to carryOut(), which moves main, writes the
 * files and has the model adopt the result. The user's changes may be in place, restored onto
 * another commit or saved behind an overlay, and that state decides what the next plan does. The
 * last tests cover how branch tip assignments are looked up and reversed.
 */
#include "RepositoryTestSupport.h"

#include "model/GitUpKitExtensions.h"
#include "model/IndexSnapshot.h"
#include "tests/support/QtPrinters.h"

namespace {

using Plan = VirtualizedRepository::PhysicalDoughPlan;
using Mutation = VirtualizedRepository::PhysicalDoughMutation;
using DoughState = VirtualizedRepository::DoughState;

// main: A (f = "a", g = "1") - B (f = "b"); "other": A - O (f = "o"); "same": a commit on B with B's tree.
// The user has changed "g" in the working directory and staged a new file "s".
class DoughPlanTest : public RepositoryModelTest {
protected:
    DoughPlanTest()
    {
        setGitIdentity();
        repository.commitFiles("A", {{"f", "a"}, {"g", "1"}});
        repository.git({"checkout", "-q", "-b", "other"});
        repository.commitFiles("O", {{"f", "o"}});
        repository.git({"checkout", "-q", "main"});
        repository.commitFiles("B", {{"f", "b"}});
        // The empty commit gives "same" B's tree under another SHA-1. The soft reset then takes
        // main back to B, so the two differ as commits but not in content. The user changes follow
        // afterwards, so they are in no commit.
        repository.git({"commit", "-q", "--allow-empty", "-m", "same tree"});
        repository.git({"branch", "same"});
        repository.git({"reset", "-q", "--soft", "HEAD~"});
        repository.writeFile("g", "user");
        repository.writeFile("s", "staged");
        repository.git({"add", "s"});
        model = openModel();
    }

    GCCommit commit(const QString& revision) const
    {
        return model->liveRepository().findCommitWithSHA1(repository.revParse(revision));
    }

    // What the write routine does with a plan once HEAD is on the target: write, then take the new state.
    void carryOut(const Plan& plan, const std::optional<QString>& targetRevision)
    {
        if (targetRevision)
            repository.git({"update-ref", "refs/heads/main", repository.revParse(*targetRevision)});
        deliverChange(*model);
        // The write routine's journal has captured every file of the working directory before it writes.
        if (!plan.keepsPhysicalDough)
            model->writeWorkingDirectoryAndStage(plan.physicalChanges.workingDirectory, plan.physicalChanges.stage,
                                                 currentWorkingDirectoryPaths());
        // Adopting comes after the write, as it records the given changes as what is now on disk.
        // A plan that was waiting for its restored changes gets them here.
        model->adoptPhysicalDoughPlan(plan, plan.physicalChanges);
        deliverChange(*model);
    }

    QSet<QByteArray> currentWorkingDirectoryPaths() const
    {
        QSet<QByteArray> paths;
        model->liveRepository().workingDirectoryContent()->enumerateFilesUsingBlock(
            [&paths](const GCIndexFile& file, bool&) { paths.insert(file.path); });
        return paths;
    }

    // Tests that name their result `plan` have to call this as this->plan(), because the new
    // variable already hides the method in its own initializer.
    Plan plan(const Mutation& mutation, const QString& targetRevision)
    {
        return model->planPhysicalDough(mutation, commit(targetRevision));
    }

    // An overlay: the working directory and stage of commit O with a file "e" being edited.
    DoughChanges overlayChanges() const
    {
        const GCCommit overlayBase = commit("other");
        // The working directory and the stage get an index each, so adding e to the first leaves
        // the second as O has it, and e counts as untracked.
        DoughChanges overlay {overlayBase, inMemoryIndex(overlayBase), inMemoryIndex(overlayBase), model->liveRepository()};
        putFile(overlay.workingDirectory, "e", "editing");
        return overlay;
    }

    void putFile(const GCIndex& index, const QByteArray& path, const QByteArray& content) const
    {
        const GCRepository& gc = model->liveRepository();
        // The blob is written to the repository first, because an index entry refers to its
        // content by ID.
        gc.addFileEntry(GCIndexFile {path, GCFileMode::blob, gc.createBlobWithData(content), {}}, index);
    }

    QString stagedNames() const { return repository.git({"diff", "--cached", "--name-only"}); }

    std::shared_ptr<VirtualizedRepository> model;
};

TEST_F(DoughPlanTest, KeepConstantOnPhysicalChangesWritesNothingAndStaysPhysical)
{
    const Plan plan = this->plan(Mutation::keepConstant(), "same");
    EXPECT_TRUE(plan.keepsPhysicalDough);
    EXPECT_TRUE(plan.primaryDoughState.isPhysical());
    // The same tree: the changes stay as they are.
    EXPECT_EQ(plan.physicalChanges.baseCommit, commit("main"));
    EXPECT_TRUE(hasSameFiles(plan.physicalChanges.workingDirectory, model->readPhysicalChanges().workingDirectory));
    carryOut(plan, QStringLiteral("same"));
    EXPECT_EQ(repository.readFile("g"), "user");
    EXPECT_EQ(stagedNames(), "s");
    EXPECT_TRUE(model->primaryDoughState().isPhysical());
}

TEST_F(DoughPlanTest, PrimaryMovesTheChangesOntoTheTargetAndFillsTheRestoredChangesFromWhatWasWritten)
{
    const DoughChanges before = model->doughChanges();
    const Plan plan = this->plan(Mutation::primary(), "other");
    EXPECT_FALSE(plan.keepsPhysicalDough);
    EXPECT_FALSE(plan.overlayInitialChanges);
    // When the plan is made, the original changes are known but what will be on disk is not yet
    // recorded. That part stays open until the plan is adopted.
    ASSERT_TRUE(plan.primaryDoughState.awaitsRestoredChanges());
    const auto& planned = std::get<DoughState::RestoredPhysical>(plan.primaryDoughState.value);
    EXPECT_TRUE(planned.originalChanges.hasSameContent(before));

    carryOut(plan, QStringLiteral("other"));
    // The user had not touched f, so it follows the target from "b" to "o", while the edit to g
    // and the staged s are carried along.
    EXPECT_EQ(repository.readFile("f"), "o");
    EXPECT_EQ(repository.readFile("g"), "user");
    EXPECT_EQ(stagedNames(), "s");
    const auto& restored = std::get<DoughState::RestoredPhysical>(model->primaryDoughState().value);
    ASSERT_TRUE(restored.changesAsRestored);
    EXPECT_EQ(restored.changesAsRestored->workingDirectory, plan.physicalChanges.workingDirectory);
    // Untouched since: the user's changes are the original ones.
    EXPECT_TRUE(model->doughChanges().hasSameContent(before));
}

TEST_F(DoughPlanTest, OverlaySetsTheChangesAsideAndPrimaryPutsThemBack)
{
    const DoughChanges overlay = overlayChanges();
    const Plan aside = plan(Mutation::overlay(overlay, false), "main");
    EXPECT_FALSE(aside.keepsPhysicalDough);
    EXPECT_EQ(aside.overlayInitialChanges, overlay);
    carryOut(aside, std::nullopt);
    EXPECT_EQ(repository.readFile("f"), "o");
    EXPECT_EQ(repository.readFile("e"), "editing");
    EXPECT_EQ(repository.readFile("g"), "1");
    // Points into the model's own state, so it may be used just until another plan is adopted. The
    // plans `kept` and `again` are inspected without being carried out, which leaves it valid up
    // to the last carryOut().
    const auto* saved = std::get_if<DoughState::Saved>(&model->primaryDoughState().value);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->changes.baseCommit, commit("main"));

    // keepConstant while saved keeps the very same saved changes.
    const Plan kept = plan(Mutation::keepConstant(), "main");
    EXPECT_EQ(std::get<DoughState::Saved>(kept.primaryDoughState.value).changes, saved->changes);
    EXPECT_EQ(kept.overlayInitialChanges, overlay);

    // A second, different overlay keeps the saved changes, not the first overlay.
    DoughChanges second = overlayChanges();
    putFile(second.workingDirectory, "e", "other edit");
    const Plan again = plan(Mutation::overlay(second, true), "main");
    EXPECT_EQ(std::get<DoughState::Saved>(again.primaryDoughState.value).changes, saved->changes);

    // primary while saved moves the saved changes onto the target.
    const Plan back = plan(Mutation::primary(), "main");
    EXPECT_EQ(std::get<DoughState::RestoredPhysical>(back.primaryDoughState.value).originalChanges, saved->changes);
    carryOut(back, std::nullopt);
    EXPECT_EQ(repository.readFile("f"), "b");
    EXPECT_EQ(repository.readFile("g"), "user");
    // File e belonged to the overlay and not to the user, so putting the saved changes back has to
    // remove it.
    EXPECT_FALSE(QFile::exists(repository.filePath("e")));
    EXPECT_EQ(stagedNames(), "s");
}

TEST_F(DoughPlanTest, KeepConstantWhileRestoredMovesBothPartsOntoTheNewHead)
{
    // Even with main as the target this leaves the restored state, with both the original changes
    // and those written recorded. The next plan must then move the two together, or they would
    // rest on different commits.
    carryOut(plan(Mutation::primary(), "main"), std::nullopt);
    const Plan plan = this->plan(Mutation::keepConstant(), "other");
    const auto& restored = std::get<DoughState::RestoredPhysical>(plan.primaryDoughState.value);
    ASSERT_TRUE(restored.changesAsRestored);
    EXPECT_EQ(restored.changesAsRestored->baseCommit, commit("other"));
    EXPECT_EQ(restored.originalChanges.baseCommit, commit("other"));
    EXPECT_EQ(repository.readFile("g"), "user");
}

TEST_F(DoughPlanTest, KeepConstantWhileRestoredWithConflictingOriginalsAwaitsWhatIsThere)
{
    // The target changes "g" too, so the user's original change to "g" conflicts there.
    repository.git({"branch", "conflicting", "other"});
    // Builds a child of O without touching the files: mktree makes a tree with O's f and a g of
    // "theirs", commit-tree wraps it and update-ref points the branch at it. For g, the base "1",
    // the user's "user" and the target's "theirs" then all differ.
    repository.git({"update-ref", "refs/heads/conflicting", repository.git({"commit-tree", "-p", "other", "-m", "G",
        repository.git({"mktree"}, QStringLiteral("100644 blob %1\tf\n100644 blob %2\tg\n")
            .arg(repository.revParse("other:f"), repository.git({"hash-object", "-w", "--stdin"}, "theirs")).toUtf8())})});
    deliverChange(*model);
    carryOut(plan(Mutation::primary(), "conflicting"), QStringLiteral("conflicting"));
    const auto& before = std::get<DoughState::RestoredPhysical>(model->primaryDoughState().value);

    // HEAD moves on to "other" (committing, say): the original changes, moved there through HEAD, conflict.
    const Plan plan = this->plan(Mutation::keepConstant(), "other");
    ASSERT_TRUE(plan.primaryDoughState.awaitsRestoredChanges());
    const auto& restored = std::get<DoughState::RestoredPhysical>(plan.primaryDoughState.value);
    // What was written before becomes the original changes, and what is there now will be filled in.
    EXPECT_EQ(restored.originalChanges.workingDirectory, before.changesAsRestored->workingDirectory);
    model->adoptPhysicalDoughPlan(plan, model->readPhysicalChanges());
    EXPECT_FALSE(model->primaryDoughState().awaitsRestoredChanges());
}

// ---- The similar overlay ----

struct SimilarOverlayCase {
    const char* name;
    // Passed on as the second argument of Mutation::overlay(); when it is false, the files are
    // written afresh even if the same overlay is already there.
    bool preserves;
    bool overlayInstalled;
    const char* targetRevision;
    bool sameFiles;
    // The expected outcome: whether the plan keeps the files on disk, with the edit made on top,
    // or replaces them with the overlay asked for.
    bool similar;
};

class SimilarOverlayTest : public DoughPlanTest, public ::testing::WithParamInterface<SimilarOverlayCase> { };

TEST_P(SimilarOverlayTest, OnlyAnEqualOverlayOnTheSameTreeKeepsWhatTheUserDidOnTopOfIt)
{
    const SimilarOverlayCase& row = GetParam();
    const DoughChanges overlay = overlayChanges();
    if (row.overlayInstalled)
        carryOut(plan(Mutation::overlay(overlay, false), "main"), std::nullopt);
    repository.writeFile("e", "edited on top");
    deliverChange(*model);
    // A copy, because carrying out the plan below may replace the model's state.
    const DoughState before = model->primaryDoughState();

    DoughChanges asked = overlayChanges();
    if (!row.sameFiles)
        putFile(asked.workingDirectory, "e", "something else");
    const Plan plan = this->plan(Mutation::overlay(asked, row.preserves), row.targetRevision);
    EXPECT_EQ(plan.keepsPhysicalDough, row.similar);
    // Holds in both outcomes: even when the files stay, the overlay asked for is the one recorded
    // as the starting point, not the content the user has since edited.
    EXPECT_EQ(plan.overlayInitialChanges, asked);
    if (row.similar) {
        EXPECT_EQ(before.value.index(), plan.primaryDoughState.value.index());
        carryOut(plan, std::nullopt);
        EXPECT_EQ(repository.readFile("e"), "edited on top");
    } else {
        EXPECT_EQ(plan.physicalChanges, asked);
        EXPECT_TRUE(std::holds_alternative<DoughState::Saved>(plan.primaryDoughState.value));
    }
}

// The first two rows meet all the conditions, the second through a different commit with the same
// tree. The other four differ from the first in one condition each, so a failing row points at the
// check that went wrong.
INSTANTIATE_TEST_SUITE_P(Cases, SimilarOverlayTest, ::testing::Values(
    SimilarOverlayCase {"similar", true, true, "main", true, true},
    SimilarOverlayCase {"sameTreeDifferentCommit", true, true, "same", true, true},
    SimilarOverlayCase {"notPreserving", false, true, "main", true, false},
    SimilarOverlayCase {"noOverlayInstalled", true, false, "main", true, false},
    SimilarOverlayCase {"otherTreeAtTarget", true, true, "other", true, false},
    SimilarOverlayCase {"otherFiles", true, true, "main", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Target tip ----

TEST_F(DoughPlanTest, TargetTipComesFromTheFirstAssignmentNamingTheBranchElseFromTheRepository)
{
    const GCRepository& gc = model->liveRepository();
    const HeadRef onMain = HeadRef::branch(LocalBranch(gc, "main"));
    EXPECT_EQ(model->targetTipCommit(HeadRef::commit(commit("other")), BranchTipAssignments::none), commit("other"));
    EXPECT_EQ(model->targetTipCommit(onMain, BranchTipAssignments::none), commit("main"));
    EXPECT_FALSE(model->targetTipCommit(HeadRef::branch(LocalBranch(gc, "missing")), BranchTipAssignments::none));

    BranchTipAssignments assignments;
    assignments.foregroundAssignment = {LocalBranch(gc, "other"), commit("main")};
    // The foreground assignment names another branch, so the search goes on to main. Its first
    // entry there has no tip and ends the search; the second, which would give O, is not reached.
    assignments.backgroundAssignments = {{LocalBranch(gc, "main"), std::nullopt}, {LocalBranch(gc, "main"), commit("other")}};
    // A deleting assignment counts and gives no tip.
    EXPECT_FALSE(model->targetTipCommit(onMain, assignments));
    EXPECT_EQ(assignments.allAssignments().front(), *assignments.foregroundAssignment);
    EXPECT_EQ(assignments.allAssignments().size(), 3u);

}

TEST_F(DoughPlanTest, TheReverseAssignmentsGoBackToTheExpectedTipsFromTheAssignedOnes)
{
    const GCRepository& gc = model->liveRepository();
    BranchTipAssignments assignments;
    // The fields are the branch, its new tip and the tip expected before. Reversing swaps the two
    // tips: "other", assigned B and expected at O, becomes assigned O and expected at B. A null on
    // either side means that the branch does not exist there.
    assignments.foregroundAssignment = {LocalBranch(gc, "other"), commit("main"), commit("other")};
    assignments.backgroundAssignments = {{LocalBranch(gc, "main"), std::nullopt, commit("main")},
                                         {LocalBranch(gc, "new"), commit("main"), std::nullopt}};
    const BranchTipAssignments reverse = assignments.reversed();
    EXPECT_EQ(*reverse.foregroundAssignment, (BranchTipAssignments::Assignment {LocalBranch(gc, "other"), commit("other"), commit("main")}));
    // A deleted branch comes back; a created one goes again.
    EXPECT_EQ(reverse.backgroundAssignments[0].tipCommit, commit("main"));
    EXPECT_FALSE(reverse.backgroundAssignments[0].expectedTip);
    EXPECT_FALSE(reverse.backgroundAssignments[1].tipCommit);
    EXPECT_EQ(reverse.backgroundAssignments[1].expectedTip, commit("main"));
    EXPECT_EQ(reverse.reversed(), assignments);
}

TEST_F(DoughPlanTest, PrimaryOntoNoTipMovesTheChangesOntoNothing)
{
    // With no target tip there is no commit to base the changes on, yet the user's files must
    // still be in the plan, s among them.
    const Plan plan = model->planPhysicalDough(Mutation::primary(), std::nullopt);
    EXPECT_FALSE(plan.physicalChanges.baseCommit);
    EXPECT_TRUE(plan.physicalChanges.workingDirectory.fileAtPath("s"));
}

}
