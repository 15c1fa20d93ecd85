/*
 * These tests run the write routine on a real repository while something else interferes: a branch
 * moved mid-write, a branch checked out in a linked worktree, an index.lock, or untracked files in
 * the way. Tests that expect a refusal take a snapshot with state(), attempt the write, then
 * require the named error, an unchanged snapshot and no leftover journal. Interference during a
 * write comes from a callback armed at a named point or from a second thread. The untracked-file
 * cases accept either outcome, a refusal or a finished write, provided the user's bytes survive.
 */
#include "WriteRoutineTestFixture.h"

#include "model/GitError.h"
#include "tests/support/QtPrinters.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <thread>

namespace {

// ---- Others at work ----

// Another program moves the branch at some moment of the write, after the edit was computed: the write refuses and
// writes nothing, and the other program's commit stays on the branch.
struct OutsideMoveCase {
    // Name of the injection point at which the outside move happens; it also forms part of the
    // test's name.
    const char* point;
    const char* branch;  // main: a commit lands on it; topic: the branch the write creates is made by someone else
};

// GoogleTest finds this by argument-dependent lookup and prints the case readably in failure
// messages.
void PrintTo(const OutsideMoveCase& move, std::ostream* out) { *out << move.point << " " << move.branch; }

class OutsideMoveDuringWriteTest : public WriteRoutineTest, public ::testing::WithParamInterface<OutsideMoveCase> { };

TEST_P(OutsideMoveDuringWriteTest, FailsTheWriteAndKeepsTheOtherProgramsCommit)
{
    const QString name = QString::fromLatin1(GetParam().branch);
    const QMap<QString, QByteArray> before = state();
    const BranchTipAssignments assignments = assigning(name, rewrittenSHA1);
    QString theirs;
    // The callback runs inside model->write below, so it captures by reference and leaves its
    // commit in theirs for the checks afterwards. For main it makes a new commit; for topic the
    // existing tip of main is enough, as the mere appearance of the branch is the conflict.
    GCFailureInjection::arm(QString::fromLatin1(GetParam().point), [&] {
        theirs = name == "main" ? commitBy("another program", "main") : repository.revParse("main");
        repository.git({"update-ref", "refs/heads/" + name, theirs});
    });

    try {
        model->write(onBranch(name), assignments, std::nullopt, Mutation::primary(), std::nullopt,
                     QStringLiteral("rewriting"), host->undoManager());
        FAIL() << "the write went over the other program's change";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(error.localizedDescription(), "Unexpected state: Branch \u201C" + name + "\u201D was changed outside Quilvo.");
    }
    // Only the callback sets theirs, so an empty value means the write never passed this point and
    // the checks below would prove nothing.
    ASSERT_FALSE(theirs.isEmpty()) << "the point was never reached";
    EXPECT_EQ(repository.revParse(name), theirs);
    // References are left out because the other program's move, made after the first snapshot, is
    // a legitimate difference.
    EXPECT_EQ(withoutReferences(state()), withoutReferences(before));
    // Matters most for the topic cases: the write was asked for on topic, yet HEAD must still name
    // main.
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/main"));
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());
}

INSTANTIATE_TEST_SUITE_P(
    EveryMoment, OutsideMoveDuringWriteTest,
    ::testing::Values(OutsideMoveCase {"write.targetTip", "main"}, OutsideMoveCase {"write.plan", "main"},
                      OutsideMoveCase {"write.checkWorkingDirectory", "main"}, OutsideMoveCase {"write.journal", "main"},
                      OutsideMoveCase {"write.referenceTransform", "main"}, OutsideMoveCase {"write.branch", "main"},
                      OutsideMoveCase {"write.applyTransform", "main"}, OutsideMoveCase {"write.journal", "topic"},
                      OutsideMoveCase {"write.applyTransform", "topic"}),
    [](const ::testing::TestParamInfo<OutsideMoveCase>& info) {
        // GoogleTest allows only letters, digits and underscores here, so "write.plan" with main
        // becomes "write_plan_main".
        return QString::fromLatin1(info.param.point).replace('.', '_').toStdString() + "_" + info.param.branch;
    });

TEST_F(WriteRoutineTest, ABranchCheckedOutInALinkedWorktreeIsNeverMoved)
{
    repository.git({"branch", "topic", "main"});
    QTemporaryDir worktrees;
    const QString worktree = QDir(worktrees.path()).filePath("topic");
    repository.git({"worktree", "add", "-q", worktree, "topic"});
    const QString topic = repository.revParse("topic");
    const QMap<QString, QByteArray> before = state();

    BranchTipAssignments assignments = assigning("main", rewrittenSHA1);
    // The write's own target is main; topic comes along as a background assignment from its
    // present tip to rewrittenSHA1.
    assignments.backgroundAssignments.push_back({branch("topic"), commit(rewrittenSHA1), commit(topic)});
    try {
        model->write(onBranch("main"), assignments, std::nullopt, Mutation::primary(), std::nullopt,
                     QStringLiteral("rewriting"), host->undoManager());
        FAIL() << "the write moved a branch of another worktree";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("Branch “topic” is checked out in the worktree at “%1”, so Quilvo can't move or delete it.")
                      .arg(QDir::cleanPath(worktree)));
    }
    EXPECT_EQ(repository.revParse("topic"), topic);
    // Main is included: its move alone would be allowed, but one refused branch must stop the
    // whole write.
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(journalExists());

    // An assignment of nullopt deletes the branch, which the linked worktree must prevent just as
    // it prevents a move.
    EXPECT_THROW(model->write(onBranch("main"), assigning("topic", std::nullopt), std::nullopt, Mutation::keepConstant(),
                              std::nullopt, QStringLiteral("deleting"), nullptr),
                 QuilvoError);
    EXPECT_EQ(repository.revParse("topic"), topic);
}

// ---- index.lock ----

TEST_F(WriteRoutineTest, AnIndexLockRemovedAfterOneSecondLetsTheWriteProceed)
{
    const QString lock = QDir(repository.gitDirectory()).filePath("index.lock");
    // The temporary QFile closes at the end of the statement, but the empty file stays on disk,
    // and its existence is what makes the lock.
    QFile(lock).open(QIODevice::WriteOnly);
    std::thread remover([lock] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        QFile::remove(lock);
    });
    // The lock is still there when this starts, so it succeeds only by waiting for the remover
    // thread.
    rewriteMain(nullptr);
    remover.join();
    EXPECT_EQ(repository.revParse("main"), rewrittenSHA1);
}

TEST_F(WriteRoutineTest, AnIndexLockThatStaysFailsTheWriteWithNothingChanged)
{
    const QMap<QString, QByteArray> before = state();
    const QString lock = QDir(repository.gitDirectory()).filePath("index.lock");
    QFile(lock).open(QIODevice::WriteOnly);
    try {
        rewriteMain(host->undoManager());
        FAIL() << "the write went on under a lock";
    } catch (const GitError& error) {
        EXPECT_TRUE(std::holds_alternative<GitError::IndexLocked>(error.errorCase()));
    }
    // The snapshot was taken before the lock existed, so the lock goes before the two are
    // compared.
    QFile::remove(lock);
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(journalExists());
    // Lets work already due on the scheduler run first, so that a count of 0 can't just mean an
    // undo action still pending.
    scheduler->advance(std::chrono::milliseconds(0));
    EXPECT_EQ(host->undoManager()->undoCount(), 0);
}

// ---- The user's untracked files ----

struct UntrackedCase {
    // Used unchanged as the test name's suffix, so it may hold only letters, digits and
    // underscores.
    const char* name;
    QList<QPair<QString, QByteArray>> userFiles;  // untracked, before the write
    QList<QPair<QString, QByteArray>> addedByRewrite;
};

void PrintTo(const UntrackedCase& untracked, std::ostream* out) { *out << untracked.name; }

class UntrackedFileTest : public WriteRoutineTest, public ::testing::WithParamInterface<UntrackedCase> { };

TEST_P(UntrackedFileTest, SurvivesTheWriteOrTheWriteIsRefused)
{
    const UntrackedCase untracked = GetParam();
    for (const auto& [path, content] : untracked.userFiles)
        repository.writeFile(path, content);
    const QString target = commitOutside("adds", untracked.addedByRewrite);
    deliverChange(*model);
    // Taken after the user's files and the target commit exist, so any difference later comes from
    // the write itself.
    const QMap<QString, QByteArray> before = state();

    bool written = true;
    try {
        model->write(onBranch("main"), assigning("main", target), std::nullopt, Mutation::primary(), std::nullopt,
                     QStringLiteral("rewriting"), nullptr);
    } catch (const std::exception&) {
        // Any standard exception counts as a refusal; what matters is the state left behind, not
        // the error's type.
        written = false;
    }
    if (!written) {
        // Refused before anything was written.
        EXPECT_FALSE(journalExists());
        EXPECT_EQ(state(), before);
        return;
    }
    // The user's bytes are in the working directory, maybe beside the rewrite's in a conflict.
    for (const auto& [path, content] : untracked.userFiles) {
        // Searches by content, not path, because the file may have had to move: once "folder" is a
        // file, "folder/one" can't exist under its old name.
        QString found;
        QDirIterator iterator(repository.path(), QDir::Files, QDirIterator::Subdirectories);
        while (iterator.hasNext()) {
            const QString file = iterator.next();
            if (!file.contains("/.git/") && QFile(file).open(QIODevice::ReadOnly)) {
                QFile reader(file);
                reader.open(QIODevice::ReadOnly);
                // A substring is enough, since a conflicted file holds the user's bytes among
                // other text.
                if (reader.readAll().contains(content))
                    found = file;
            }
        }
        EXPECT_FALSE(found.isEmpty()) << path.toStdString() << " lost";
    }
    EXPECT_TRUE(fsckIsClean());
}

// The two shapes are a clash on the same path, and a clash where a file needs the name of a folder
// holding two untracked files.
INSTANTIATE_TEST_SUITE_P(
    Shapes, UntrackedFileTest,
    ::testing::Values(
        UntrackedCase {"AtAPathTheRewriteAdds", {{"new", "the user's own bytes"}}, {{"new", "the rewrite's bytes"}}},
        UntrackedCase {"InAFolderTheRewriteTurnsIntoAFile",
                       {{"folder/one", "the user's first file"}, {"folder/two", "the user's second file"}},
                       {{"folder", "now a file"}}}),
    [](const ::testing::TestParamInfo<UntrackedCase>& info) { return std::string(info.param.name); });

} // namespace
