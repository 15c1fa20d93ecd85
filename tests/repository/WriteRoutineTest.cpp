/*
 * Stops a rewrite of main at one named failure point after another and checks what the user is
 * left with: the error, the journal on disk, the undo step and the repository's bytes. A table of
 * cases drives one parameterized test, which arms the point, runs the fixture's rewriteMain and
 * follows the case to its outcome. Separate tests carry the journal through a new model, a restore
 * or a discard before the next write. The last test needs no model and checks how a list of
 * branches is put into words.
 */
#include "WriteRoutineTestFixture.h"

#include "gitkit/GCError.h"
#include "model/ErrorWithDetails.h"
#include "tests/support/QtPrinters.h"

namespace {

// ---- Failures at every step ----

enum class Way { early, branchPhase, ignoreRules, workingDirectory, internalState };
// unchanged: state() equals the snapshot at once. restorable: it may differ, and a restore from
// the journal must bring the snapshot back. written: the rewrite stands and there is no journal to
// go back to.
enum class Afterwards { unchanged, restorable, written };

struct FailureCase {
    const char* point;
    Way way;
    bool journalPresent;
    bool undoRegistered;
    Afterwards afterwards;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase; without it a failing case is printed as raw bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.point; }

// GoogleTest builds the fixture anew for each case, and the fixture's destructor disarms a point
// that was not reached, so it cannot fire in a later case.
class WriteFailureTest : public WriteRoutineTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(WriteFailureTest, LeavesAClearErrorAndLosesNothing)
{
    const FailureCase failure = GetParam();
    const QMap<QString, QByteArray> before = state();
    const QString beforeMain = repository.revParse("main");
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();

    GCFailureInjection::arm(QString::fromLatin1(failure.point));
    try {
        rewriteMain(undoManager);
        FAIL() << "the write succeeded";
    } catch (const ErrorWithDetails& error) {
        const QVariantMap info = error.userInfo();
        EXPECT_TRUE(info.value(useQuilvoRichPresentationKey).toBool());
        EXPECT_TRUE(info.value(didPresentKey).canConvert<DidPresentFunction>());
        EXPECT_EQ(error.wrappedError()->localizedDescription(),
                  QStringLiteral("Injected failure at %1.").arg(QString::fromLatin1(failure.point)));
        switch (failure.way) {
        case Way::branchPhase:
            EXPECT_EQ(error.details(), QStringLiteral("Branch “main” may have been rewritten before the error occurred, "
                                                      "and the stage has been emptied. The working directory is untouched."));
            break;
        case Way::workingDirectory:
            EXPECT_EQ(error.details(), QStringLiteral("Branch “main” has been rewritten, and the working directory may "
                                                      "have been partially modified before the error occurred."));
            break;
        case Way::internalState:
            EXPECT_EQ(error.details(), QStringLiteral("Quilvo couldn't properly update its internal state."));
            EXPECT_EQ(info.value(summaryKey).toString(),
                      QStringLiteral("The repository was rewritten successfully, but it must be reopened to avoid inconsistencies."));
            EXPECT_EQ(info.value(defaultButtonTitleKey).toString(), QStringLiteral("Close"));
            break;
        // early and ignoreRules land here: those failures must arrive as a plain GCError, in the
        // handler below.
        default:
            ADD_FAILURE() << "an error that should pass unchanged was wrapped";
        }
        if (failure.way == Way::branchPhase || failure.way == Way::workingDirectory) {
            EXPECT_EQ(info.value(summaryKey).toString(),
                      QStringLiteral("Quilvo must abort the current rewrite because of a Git error.\n\nThe repository "
                                     "will be restored to its last valid state, including any saved working directory changes."));
            EXPECT_EQ(info.value(defaultButtonTitleKey).toString(), QStringLiteral("Restore"));
        }
    } catch (const GCError& error) {
        // ignoreRules passes unwrapped like the early steps, yet its row expects a journal and a
        // restore, so a plain GCError does not mean that nothing was set aside.
        EXPECT_TRUE(failure.way == Way::early || failure.way == Way::ignoreRules);
        EXPECT_EQ(error.code(), -1);
    }
    // Reaching a point disarms it. One that is still armed means that the write failed elsewhere,
    // and the other checks would say nothing about this case.
    EXPECT_FALSE(GCFailureInjection::isArmed(QString::fromLatin1(failure.point))) << "the point was never reached";
    EXPECT_EQ(journalExists(), failure.journalPresent);
    // Skipped for write.restoredChanges alone, the row that is both internalState and written.
    // write.removeJournal is internalState too but restorable, so its model must already be back
    // on a physical state with no rewrite pending.
    if (failure.way != Way::internalState || failure.afterwards != Afterwards::written) {
        EXPECT_TRUE(model->primaryDoughState().isPhysical());
        EXPECT_FALSE(model->pendingRewrite());
    }
    // Advancing by zero closes the undo group before the steps are counted. endTurn would also
    // deliver the change to the model, which the restorable branch does itself.
    scheduler->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(undoManager->undoCount(), failure.undoRegistered ? 1 : 0);
    EXPECT_TRUE(fsckIsClean());

    switch (failure.afterwards) {
    case Afterwards::unchanged:
        EXPECT_EQ(state(), before);
        break;
    // The model hears of the half-done write and must refuse a new one before the journal is
    // restored. The restore must give the old state and remove the journal file.
    case Afterwards::restorable: {
        deliverChange(*model);
        expectWritesRefusedKeepingTheJournal();
        const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
        ASSERT_TRUE(journal);
        model->restoreSavedChanges(*journal);
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(journalExists());
        EXPECT_TRUE(fsckIsClean());
        break;
    }
    // With no journal left, main must be at the new commit and the user's files must have kept
    // their bytes. The check on beforeMain shows that main really moved.
    case Afterwards::written:
        EXPECT_EQ(repository.revParse("main"), rewrittenSHA1);
        EXPECT_NE(beforeMain, rewrittenSHA1);
        for (const char* path : {"a", "b", "u", "build.log"})
            EXPECT_EQ(repository.readFile(path), before.value(path)) << path;
        break;
    }
}

// What a stop leaves changes down the rows. At write.journal the undo step is registered, but
// there is no journal and nothing has changed. From write.referenceTransform on the journal is on
// disk and a restore is needed. At write.removeJournal it is still there, so even a finished
// rewrite can be taken back. At write.restoredChanges it is gone, so the rewrite stands.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, WriteFailureTest,
    ::testing::Values(
        FailureCase {"write.targetTip", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.plan", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.undoHead", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.reverseAssignments", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.reverseMutation", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.checkWorkingDirectory", Way::early, false, false, Afterwards::unchanged},
        FailureCase {"write.journal", Way::early, false, true, Afterwards::unchanged},
        FailureCase {"write.referenceTransform", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.branch", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.applyTransform", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"referenceTransform.locked", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.HEAD", Way::branchPhase, true, true, Afterwards::restorable},
        FailureCase {"write.ignoreRules", Way::ignoreRules, true, true, Afterwards::restorable},
        FailureCase {"write.workingDirectory", Way::workingDirectory, true, true, Afterwards::restorable},
        FailureCase {"workingDirectory.indexLocked", Way::workingDirectory, true, true, Afterwards::restorable},
        FailureCase {"workingDirectory.afterDeletions", Way::workingDirectory, true, true, Afterwards::restorable},
        FailureCase {"write.removeJournal", Way::internalState, true, true, Afterwards::restorable},
        FailureCase {"write.restoredChanges", Way::internalState, false, true, Afterwards::written}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // GoogleTest does not accept a dot in a parameter name, so write.HEAD becomes write_HEAD.
        // The resulting names must stay unique.
        return QString::fromLatin1(info.param.point).replace('.', '_').toStdString();
    });

// This write assigns no branch and registers no undo. Its failure must leave no journal behind,
// because a leftover one would make the next write refuse.
TEST_F(WriteRoutineTest, AFailedOverlayWriteReadsTheIgnoredPathsFirstAndTakesBackItsJournal)
{
    const QMap<QString, QByteArray> before = state();
    GCFailureInjection::arm(QStringLiteral("write.ignoredPaths"));
    const DoughChanges overlay = model->doughChanges().rebased(commit(rewrittenSHA1));
    EXPECT_THROW(model->write(onBranch("main"), BranchTipAssignments::none, std::nullopt,
                              Mutation::overlay(overlay, false), std::nullopt, QStringLiteral("pausing"), nullptr),
                 GCError);
    EXPECT_FALSE(journalExists());
    EXPECT_EQ(state(), before);
}

// ---- A crash ----

TEST_F(WriteRoutineTest, ANewModelRestoresTheStateFromBeforeAWriteThatStoppedAfterItsJournal)
{
    const QMap<QString, QByteArray> before = state();
    GCFailureInjection::arm(QStringLiteral("workingDirectory.afterDeletions"));
    EXPECT_ANY_THROW(rewriteMain(nullptr));
    // The throw and the dropped model play the crash, so the restore has to work from the journal
    // that a new model reads. state() needs just the repository, while journalExists() would
    // dereference the null model here.
    model.reset();
    ASSERT_NE(state(), before);

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> journal = model->readRecoveryInfo();
    ASSERT_TRUE(journal);
    model->restoreSavedChanges(*journal);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(fsckIsClean());
}

TEST_F(WriteRoutineTest, AWriteAfterOneThatStoppedHalfWayWaitsForTheRestore)
{
    const QMap<QString, QByteArray> before = state();
    GCFailureInjection::arm(QStringLiteral("write.workingDirectory"));
    EXPECT_ANY_THROW(rewriteMain(nullptr));
    deliverChange(*model);
    expectWritesRefusedKeepingTheJournal();
    // A new model on the folder, before the user answered the recovery question, refuses as well.
    model = openModel();
    expectWritesRefusedKeepingTheJournal();

    model->restoreSavedChanges(*model->readRecoveryInfo());
    EXPECT_EQ(state(), before);
    deliverChange(*model);
    // The armed failure was used up by the first write, so this one runs through.
    rewriteMain(nullptr);
    EXPECT_EQ(repository.revParse("main"), rewrittenSHA1);
    EXPECT_FALSE(journalExists());
}

TEST_F(WriteRoutineTest, DiscardingTheJournalLetsTheNextWriteGoOn)
{
    GCFailureInjection::arm(QStringLiteral("write.HEAD"));
    EXPECT_ANY_THROW(rewriteMain(nullptr));
    // Nothing is restored here: the repository stays as the stopped write left it, and removing
    // the journal is enough for the next write to be accepted.
    model->removeRecoveryInfo(false);
    deliverChange(*model);
    EXPECT_NO_THROW(model->write(onBranch("main"), BranchTipAssignments::none, std::nullopt, Mutation::keepConstant(),
                                 std::nullopt, QStringLiteral("staying"), nullptr));
}

// ---- Texts ----

TEST(BranchListTextTest, NamesUpToTenBranchesThenCountsTheRest)
{
    TemporaryRepository repository;
    const GCRepository gcRepository = GCRepository::open(repository.path());
    const auto assignments = [&](int count) {
        BranchTipAssignments result;
        for (int index = 0; index < count; ++index) {
            const BranchTipAssignments::Assignment assignment {LocalBranch(gcRepository, QStringLiteral("b%1").arg(index)),
                                                               std::nullopt};
            // The first branch goes to the foreground and the rest to the background, so the
            // expected texts also check that the foreground branch is named first.
            if (index == 0)
                result.foregroundAssignment = assignment;
            else
                result.backgroundAssignments.push_back(assignment);
        }
        return result;
    };
    EXPECT_EQ(assignments(0).branchListText(), QStringLiteral("No branch"));
    EXPECT_EQ(assignments(1).branchListText(), QStringLiteral("Branch “b0”"));
    EXPECT_EQ(assignments(2).branchListText(), QStringLiteral("Branches “b0” and “b1”"));
    EXPECT_EQ(assignments(3).branchListText(), QStringLiteral("Branches “b0”, “b1”, and “b2”"));
    // Of eleven branches, b0 to b9 are the ten that get names, and b10 is counted as “1 more”.
    EXPECT_EQ(assignments(11).branchListText(),
              QStringLiteral("Branches “b0”, “b1”, “b2”, “b3”, “b4”, “b5”, “b6”, “b7”, “b8”, “b9”, and 1 more"));
}

} // namespace
