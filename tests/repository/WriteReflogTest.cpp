/*
 * Runs a table of writes against a small repository and compares the newest line of HEAD's reflog
 * with the text each row expects. The fixture builds the history from the row's settings and opens
 * the model; the test then runs the row's preparation, counts the reflog, runs the write and
 * checks what was added. The rows are built before a fixture exists, so their steps take it as an
 * argument. Rows apply to both an attached and a detached HEAD, except for the deletion of the
 * current branch.
 */
#include "HistoryEditsTestFixture.h"

#include "model/GitUpKitExtensions.h"

#include <ostream>
#include <string>

namespace {

// Every write that moves HEAD, or the branch HEAD is on, leaves exactly one entry in HEAD's reflog: it says what the
// write did, as the alert after a restore sends the user there, and records the commit HEAD names after it.
// "HEAD" in an expected entry stands for HEAD as the repository was opened ("main", or D's short SHA-1 when
// detached).
struct ReflogCase {
    using Step = std::function<void(class WriteReflogTest&)>;
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique among rows with the same `detached`.
    const char* name;
    bool detached;
    // Null when the write needs nothing beforehand.
    Step prepare;  // the writes before the one whose entry is looked at
    Step write;
    // UTF-8, because of the curly quotes, and without the SHA-1 that the test puts in front.
    const char* entry;
};

void PrintTo(const ReflogCase& reflogCase, std::ostream* out)
{
    *out << reflogCase.name;
}

// A - B - C - D  main (or a detached HEAD at D)
//      \
//       T        topic
class WriteReflogTest : public HistoryEditsTest, public ::testing::WithParamInterface<ReflogCase> {
public:
    using HistoryEditsTest::apply;
    using HistoryEditsTest::commit;
    using HistoryEditsTest::endTurn;
    using HistoryEditsTest::host;
    using HistoryEditsTest::model;

    WriteReflogTest()
    {
        repository.commitFiles("A", {{"notes", "notes\n"}, {"a", "a\n"}});
        repository.commitFiles("B", {{"b", "b\n"}});
        repository.git({"checkout", "-q", "-b", "topic"});
        repository.commitFiles("T", {{"t", "t\n"}});
        repository.git({"checkout", "-q", "main"});
        repository.commitFiles("C", {{"c", "c\n"}});
        repository.commitFiles("D", {{"d", "d\n"}});
        // Detaching comes last, so HEAD and main both name D.
        if (GetParam().detached)
            repository.git({"checkout", "-q", "--detach"});
        addUserChanges();
        model = openModel();
        // Taken before any write, since a rewrite or switch changes what HEAD is called, while the
        // expected entries use the name from the start.
        startingHead = headRef(model->liveRepository()).shortName();
    }

    void stage(const QString& path)
    {
        repository.writeFile(path, "new\n");
        repository.git({"add", path});
        // `git add` ran outside the model, so the change has to be delivered before a commit or
        // amend uses the stage.
        deliverChange(*model);
    }
    void moveDBelowB() { apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}}); }
    // Leaves the rewrite paused at C, the state that applying edits, aborting and restoring saved
    // changes start from.
    void pauseForEditingC() { apply({Operation::SetCommitMarkedForEditing {commit("C"), true}}); }
    LocalBranch branch(const QString& name) const { return LocalBranch(model->liveRepository(), name); }

    /// HEAD's reflog as "SHA-1 message", newest first.
    QStringList headEntries() const
    {
        const QString entries = repository.git({"reflog", "--format=%H %gs", "HEAD"});
        // Splitting an empty string gives one empty element, which would count as an entry.
        return entries.isEmpty() ? QStringList() : entries.split('\n');
    }

    QString startingHead;
};

TEST_P(WriteReflogTest, TheWriteLeavesOneHeadEntryThatNamesWhatItDidAndTheNewCommit)
{
    if (GetParam().prepare) {
        GetParam().prepare(*this);
        // Ends the preparation's turn before the count, so that its entries aren't taken for the
        // write's.
        endTurn();
    }
    const qsizetype before = headEntries().size();
    GetParam().write(*this);
    endTurn();

    const QStringList entries = headEntries();
    // Counted as a difference because building the history already filled the reflog. It must stop
    // here on failure, as front() needs a non-empty list.
    ASSERT_EQ(entries.size(), before + 1) << qPrintable(entries.join('\n'));
    // On a branch, "Quilvo: undoing: `rewriting HEAD`" becomes "Quilvo: undoing: `rewriting
    // main`".
    const QString expected = QString::fromUtf8(GetParam().entry).replace(QStringLiteral("HEAD"), startingHead);
    EXPECT_EQ(entries.front().toStdString(), (repository.revParse("HEAD") + ' ' + expected).toStdString());
}

std::vector<ReflogCase> cases(bool detached)
{
    return {
        {"Commit", detached, [](WriteReflogTest& test) { test.stage("e"); },
         [](WriteReflogTest& test) { test.model->commitStage("E"); }, "Quilvo: committing “E”"},
        {"Amend", detached, [](WriteReflogTest& test) { test.stage("e"); },
         [](WriteReflogTest& test) { test.model->amendHeadWithStage("D amended"); }, "Quilvo: amending “D amended”"},
        {"Uncommit", detached, nullptr, [](WriteReflogTest& test) { test.model->uncommit(2); }, "Quilvo: uncommitting 2"},
        {"Rewrite", detached, nullptr, [](WriteReflogTest& test) { test.moveDBelowB(); }, "Quilvo: rewriting HEAD"},
        {"Undo", detached, [](WriteReflogTest& test) { test.moveDBelowB(); },
         [](WriteReflogTest& test) { test.host->undoManager()->undo(); }, "Quilvo: undoing: `rewriting HEAD`"},
        {"Redo", detached, [](WriteReflogTest& test) {
             test.moveDBelowB();
             test.endTurn();
             test.host->undoManager()->undo();
         }, [](WriteReflogTest& test) { test.host->undoManager()->redo(); }, "Quilvo: redoing: `rewriting HEAD`"},
        {"PauseForEditing", detached, nullptr, [](WriteReflogTest& test) { test.pauseForEditingC(); },
         "Quilvo: pausing for edits to “C”"},
        {"ApplyEdits", detached, [](WriteReflogTest& test) { test.pauseForEditingC(); },
         [](WriteReflogTest& test) { test.model->applyEdits("C edited"); }, "Quilvo: rewriting HEAD"},
        {"AbortRewrite", detached, [](WriteReflogTest& test) { test.pauseForEditingC(); },
         [](WriteReflogTest& test) { test.model->abortRewrite(); }, "Quilvo: aborting rewrite"},
        {"UndoPause", detached, [](WriteReflogTest& test) { test.pauseForEditingC(); },
         [](WriteReflogTest& test) { test.host->undoManager()->undo(); }, "Quilvo: undoing: `pausing for edits to “C”`"},
        // The one checkout, in git's own words.
        {"SwitchBranch", detached, nullptr,
         [](WriteReflogTest& test) { test.model->switchHead(HeadRef::branch(test.branch("topic"))); },
         "checkout: moving from HEAD to topic"},
        {"CreateBranch", detached, nullptr,
         [](WriteReflogTest& test) { test.model->createBranch(test.branch("fresh"), test.commit("B").gcCommit(), true); },
         "Quilvo: creating fresh"},
        {"RestoreSavedChanges", detached, [](WriteReflogTest& test) { test.pauseForEditingC(); },
         [](WriteReflogTest& test) { test.model->restoreSavedChanges(*test.model->readRecoveryInfo()); },
         "Quilvo: restoring saved changes"},
    };
}

// 13 rows on a branch, the deletion, and the same 13 detached: 27 tests.
std::vector<ReflogCase> allCases()
{
    std::vector<ReflogCase> all = cases(false);
    // Only the branch HEAD is on can be deleted.
    all.push_back({"DeleteBranch", false,
                   [](WriteReflogTest& test) { test.model->switchHead(HeadRef::branch(test.branch("topic"))); },
                   [](WriteReflogTest& test) { test.model->deleteBranch(test.branch("topic")); },
                   "Quilvo: deleting topic"});
    for (const ReflogCase& detachedCase : cases(true))
        all.push_back(detachedCase);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteReflogTest, ::testing::ValuesIn(allCases()), [](const auto& info) {
    // The prefix keeps the two runs of a row apart, as in OnABranchCommit and DetachedCommit;
    // GoogleTest rejects duplicate names.
    return std::string(info.param.detached ? "Detached" : "OnABranch") + info.param.name;
});

} // namespace
