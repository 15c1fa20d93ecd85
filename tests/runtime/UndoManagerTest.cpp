/*
 * Tests grouping, naming, undoing and redoing of registered handlers. Most cases are short scripts
 * that a Sequencer runs word by word against one undo manager, logging which handlers ran and the
 * state asked for; the joined log is compared with the expected text. The manual scheduler stands
 * in for the event loop, and advancing it by nothing closes the group a registration opened by
 * itself. The tests at the end use the manager directly, for exceptions, destruction and working
 * without such groups.
 */
#include "runtime/UndoManager.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

namespace {

using namespace std::chrono_literals;

// A call sequence is a line of words run against one undo manager:
//   reg:X     register handler X on target X; when it runs it logs "X" and registers itself again
//   once:X    register handler X that logs "X!" and registers nothing
//   begin     beginUndoGrouping          end       endUndoGrouping
//   name:N    setActionName("N")         turn      let the event loop turn
//   undo      undo                       redo      redo
//   drop:X    destroy target X           clear     removeAllActions
//   strip:X   removeAllActionsWithTarget(X)
//   ?         log the state: level, undo names, redo names, e.g. "L0 u[A,B] r[]"
//   flags     log "undoing"/"redoing"/"idle" from inside the next handler that runs
struct CallSequence {
    // Also the suffix of the test's name, so letters and digits only.
    const char* name;
    const char* script;
    const char* expected;
};

// Found by GoogleTest when it prints a parameter, which would otherwise come out as the raw bytes
// of three pointers.
void PrintTo(const CallSequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class Sequencer {
public:
    Sequencer()
        : scheduler(std::make_shared<ManualScheduler>())
        , undoManager(scheduler)
    {
    }

    QString run(const QString& script)
    {
        for (const QString& word : script.split(' ', Qt::SkipEmptyParts))
            step(word);
        return log.join(' ');
    }

    // Must stay declared before the undo manager: members are initialized in this order, and the
    // manager is built from the scheduler.
    std::shared_ptr<ManualScheduler> scheduler;
    UndoManager undoManager;
    // Owns the targets for the script. The undo manager is expected not to keep them alive, so
    // removing an entry is how a script makes a target disappear.
    QMap<QString, std::shared_ptr<QString>> targets;
    QStringList log;
    bool logFlags = false;

private:
    std::shared_ptr<QString> target(const QString& name)
    {
        // Made on first use. A name used again after drop: gets a new object, and handlers
        // registered on the old one stay without a target.
        auto& slot = targets[name];
        if (!slot)
            slot = std::make_shared<QString>(name);
        return slot;
    }

    void registerToggling(const QString& name)
    {
        // Registering again from within the handler is what fills the opposite stack: during undo
        // it makes a redo step, during redo an undo step. The name comes from the target itself,
        // so the log also shows that the right object was handed over.
        undoManager.registerUndo<QString>(target(name), [this](QString& self) {
            logRun(self);
            registerToggling(self);
        });
    }

    void logRun(const QString& text)
    {
        if (logFlags) {
            log << (undoManager.isUndoing() ? "undoing" : undoManager.isRedoing() ? "redoing" : "idle");
            // Cleared at once, so each flags word reports on one handler only.
            logFlags = false;
        }
        log << text;
    }

    QString state() const
    {
        // The figures after u and r are numbers of steps. Action names follow as U= and R=, and
        // only when they are not empty, so "[L0 u1 r0 U=Move]" is one undoable step called Move.
        return QStringLiteral("L%1 u%2 r%3")
            .arg(undoManager.groupingLevel())
            .arg(undoManager.undoCount())
            .arg(undoManager.redoCount())
            + (undoManager.undoActionName().isEmpty() ? QString() : QStringLiteral(" U=") + undoManager.undoActionName())
            + (undoManager.redoActionName().isEmpty() ? QString() : QStringLiteral(" R=") + undoManager.redoActionName());
    }

    void step(const QString& word)
    {
        // Everything after the first colon, and empty for words that have none.
        const QString argument = word.section(':', 1);
        if (word.startsWith("reg:"))
            registerToggling(argument);
        else if (word.startsWith("once:"))
            undoManager.registerUndo<QString>(target(argument), [this](QString& self) { logRun(self + "!"); });
        else if (word == "begin")
            undoManager.beginUndoGrouping();
        else if (word == "end")
            undoManager.endUndoGrouping();
        else if (word.startsWith("name:"))
            undoManager.setActionName(argument);
        else if (word == "turn")
            scheduler->advance(0ms);
        else if (word == "undo")
            undoManager.undo();
        else if (word == "redo")
            undoManager.redo();
        else if (word.startsWith("drop:"))
            targets.remove(argument);
        else if (word == "clear")
            undoManager.removeAllActions();
        else if (word.startsWith("strip:"))
            undoManager.removeAllActionsWithTarget(target(argument).get());
        else if (word == "?")
            log << "[" + state() + "]";
        else if (word == "flags")
            logFlags = true;
        else
            ADD_FAILURE() << "unknown word " << word.toStdString();
    }
};

class UndoManagerSequenceTest : public ::testing::TestWithParam<CallSequence> { };

TEST_P(UndoManagerSequenceTest, RunsAsExpected)
{
    Sequencer sequencer;
    // Compared as std::string, so the expected text is matched by content and not by pointer.
    EXPECT_EQ(sequencer.run(QString::fromUtf8(GetParam().script)).toStdString(), GetParam().expected)
        << GetParam().script;
}

// Within a step, handlers run last registered first. In RedoDoesNotClearRedo, two undos run B and
// then A, leaving both on the redo stack; redo takes A, the latest, which registers itself for
// undo again: "B A A" with u1 r1. In AutomaticGroupOutlivesUnbalancedTurn, begin opens two levels,
// and the turn cannot close the automatic one while the explicit one is open, so L2 stays until
// end and another turn.
const CallSequence sequences[] = {
    // Automatic groups: one per turn of the event loop.
    {"RegistrationOpensAutomaticGroup", "reg:A ? turn ?", "[L1 u0 r0] [L0 u1 r0]"},
    {"OneTurnIsOneStep", "reg:A reg:B turn undo ?", "B A [L0 u0 r1]"},
    {"TwoTurnsAreTwoSteps", "reg:A turn reg:B turn undo ? undo ?", "B [L0 u1 r1] A [L0 u0 r2]"},
    {"UndoClosesTheOpenAutomaticGroup", "reg:A reg:B undo ?", "B A [L0 u0 r1]"},
    {"EmptyTurnMakesNoStep", "begin end turn ?", "[L0 u0 r0]"},
    // Explicit groups nest inside the automatic group.
    {"BeginOpensAutomaticAndExplicit", "begin ? end ? turn ?", "[L2 u0 r0] [L1 u0 r0] [L0 u0 r0]"},
    {"NestedGroupsJoinTheOutermost", "begin reg:A begin reg:B end reg:C end turn ? undo", "[L0 u1 r0] C B A"},
    {"EmptyNestedGroupsAreDropped", "begin begin end end turn ?", "[L0 u0 r0]"},
    {"UndoRefusedInsideExplicitGroup", "reg:A turn begin undo ? end", "[L2 u1 r0]"},
    {"AutomaticGroupOutlivesUnbalancedTurn", "begin reg:A turn ? end turn ?", "[L2 u0 r0] [L0 u1 r0]"},
    // Action names.
    {"NameNamesTheOpenGroup", "begin reg:A name:Move end turn ?", "[L0 u1 r0 U=Move]"},
    {"InnerNameNamesTheOutermost", "begin begin name:Inner reg:A end end turn ?", "[L0 u1 r0 U=Inner]"},
    {"NameWithoutGroupNamesLastStep", "reg:A turn name:Late ?", "[L0 u1 r0 U=Late]"},
    {"NameTravelsToRedoAndBack", "reg:A name:Edit turn undo ? redo ?", "A [L0 u0 r1 R=Edit] A [L0 u1 r0 U=Edit]"},
    // Undo and redo stacks.
    {"UndoRegistrationsGoToRedo", "reg:A turn undo redo undo ?", "A A A [L0 u0 r1]"},
    {"NewStepClearsRedo", "reg:A turn undo ? reg:B turn ?", "A [L0 u0 r1] [L0 u1 r0]"},
    {"RedoDoesNotClearRedo", "reg:A turn reg:B turn undo undo redo ?", "B A A [L0 u1 r1]"},
    {"HandlerWithoutReRegistrationLeavesNoRedo", "once:A turn undo ?", "A! [L0 u0 r0]"},
    {"UndoWithNothingDoesNothing", "undo redo ?", "[L0 u0 r0]"},
    {"FlagsWhileUndoingAndRedoing", "reg:A turn flags undo flags redo", "undoing A redoing A"},
    // Targets that are gone.
    {"HandlerOfGoneTargetSkipped", "reg:A reg:B turn drop:A undo ?", "B [L0 u0 r1]"},
    {"GoneTargetNotRegistered", "reg:A drop:A turn ?", "[L0 u0 r0]"},
    {"StripRemovesTargetsHandlers", "reg:A turn reg:B turn strip:B ? undo", "[L0 u1 r0] A"},
    // Forgetting.
    {"RemoveAllActionsForgetsEverything", "reg:A turn reg:B undo clear ? turn ?", "B [L0 u0 r0] [L0 u0 r0]"},
    {"RemoveAllActionsClosesOpenGroups", "begin reg:A clear ? reg:B turn undo ?", "[L0 u0 r0] B [L0 u0 r1]"},
};

INSTANTIATE_TEST_SUITE_P(CallSequences, UndoManagerSequenceTest, ::testing::ValuesIn(sequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UndoManagerTest, HandlerThatThrowsKeepsWhatItRegistered)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    UndoManager undoManager(scheduler);
    auto target = std::make_shared<int>(0);
    // Registered first and therefore run last: the failure comes after the other handler has
    // changed the value and registered its reversal.
    undoManager.registerUndo<int>(target, [](int&) { throw std::runtime_error("failed"); });
    undoManager.registerUndo<int>(target, [&](int& value) {
        ++value;
        undoManager.registerUndo<int>(target, [](int& value) { --value; });
    });
    scheduler->advance(0ms);
    // The exception reaches the caller, but the group being filled for redo must still be closed
    // and the undoing state left, as the next checks show.
    EXPECT_THROW(undoManager.undo(), std::runtime_error);
    EXPECT_EQ(*target, 1);
    EXPECT_FALSE(undoManager.isUndoing());
    EXPECT_EQ(undoManager.groupingLevel(), 0);
    ASSERT_TRUE(undoManager.canRedo());
    undoManager.redo();
    // The redo step holds the one handler registered before the throw, which takes the value from
    // 1 back to 0.
    EXPECT_EQ(*target, 0);
}

TEST(UndoManagerTest, PendingCloseIsHarmlessAfterDestruction)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    auto target = std::make_shared<int>(0);
    {
        UndoManager undoManager(scheduler);
        // Opens an automatic group whose closing is left scheduled when the manager is destroyed
        // at the end of the block.
        undoManager.registerUndo<int>(target, [](int&) { });
    }
    // Runs that closing, which must notice that its manager is gone.
    scheduler->advance(0ms);
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST(UndoManagerTest, WithoutEventGroupsEachLooseRegistrationIsAStep)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    UndoManager undoManager(scheduler);
    undoManager.setGroupsByEvent(false);
    auto target = std::make_shared<int>(0);
    undoManager.registerUndo<int>(target, [](int& value) { value += 1; });
    undoManager.registerUndo<int>(target, [](int& value) { value += 10; });
    // Two steps without any turn of the scheduler: each registration was closed into a group of
    // its own.
    EXPECT_EQ(undoManager.undoCount(), 2);
    undoManager.undo();
    // Only the later step is undone, 0 + 10; the one adding 1 is still on the stack.
    EXPECT_EQ(*target, 10);
}

} // namespace
