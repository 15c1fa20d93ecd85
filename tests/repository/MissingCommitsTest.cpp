#include "RepositoryTestSupport.h"

#include "model/Overloaded.h"
#include "tests/support/QtPrinters.h"

#include <functional>
#include <map>
#include <ostream>

namespace {

using Operation = VirtualHistory::Operation;

class MissingCommitsTest : public RepositoryModelTest {
protected:
    MissingCommitsTest() { setGitIdentity(); }

    GCCommit commit(const QString& revision) const
    {
        return model->liveRepository().findCommitWithSHA1(repository.revParse(revision));
    }
    GCLocalBranch branch(const QString& name) const { return model->liveRepository().findLocalBranchWithName(name); }

    /// Each commit of the branch's first-parent chain, tip first, as its tree and its message.
    QString treesAndMessages(const QString& branchName) const
    {
        return repository.git({"log", "--first-parent", "--format=%T %B", branchName});
    }

    /// "insert <message> on <parent message>", "replace <old message> by <new message>" or "remove <message>", one
    /// line each.
    static QStringList describe(const std::vector<Operation>& operations)
    {
        QStringList lines;
        for (const Operation& operation : operations) {
            std::visit(overloaded{
                [&](const Operation::InsertCommit& insert) {
                    lines.append(QStringLiteral("insert %1 on %2").arg(insert.commit.message().trimmed(),
                        insert.newParent ? insert.newParent->message().trimmed() : QStringLiteral("nothing")));
                },
                [&](const Operation::RemoveCommit& remove) {
                    lines.append(QStringLiteral("remove %1").arg(remove.commit.message().trimmed()));
                },
                [&](const Operation::ReplaceCommit& replace) {
                    lines.append(QStringLiteral("replace %1 by %2").arg(replace.oldCommit.message().trimmed(),
                                                                      replace.newCommit.message().trimmed()));
                },
                [&](const auto&) { lines.append(QStringLiteral("other")); },
            }, operation.value);
        }
        return lines;
    }

    std::vector<AnyCommit> historyOf(const QString& revision)
    {
        std::vector<AnyCommit> commits;
        for (const PhysicalCommit& physical : model->physicalCommits(chain(revision)))
            commits.push_back(physical);
        return commits;
    }
    std::vector<GCCommit> chain(const QString& revision) const
    {
        std::vector<GCCommit> commits;
        for (const QString& sha1 : gitFirstParentChain(revision))
            commits.push_back(model->liveRepository().findCommitWithSHA1(sha1));
        return commits;
    }

    /// What `git rebase` makes of pulling main from upstream and then topic onto main: the branches oracle-main
    /// and oracle-topic. Leaves topic checked out.
    void rebaseOraclesOfAPull()
    {
        repository.git({"branch", "oracle-main", "main"});
        repository.git({"rebase", "-q", "upstream", "oracle-main"});
        repository.git({"branch", "oracle-topic", "topic"});
        repository.git({"rebase", "-q", "oracle-main", "oracle-topic"});
        repository.git({"checkout", "-q", "topic"});
    }

    std::shared_ptr<VirtualizedRepository> model;
};

// ---- Rebasing onto another branch equals `git rebase` ----

struct RebaseCase {
    const char* name;
    /// Leaves the repository with the branches "main" and "topic", HEAD on "topic".
    std::function<void(TemporaryRepository&)> build;
};

void PrintTo(const RebaseCase& rebaseCase, std::ostream* out)
{
    *out << rebaseCase.name;
}

void commits(TemporaryRepository& repository, const QString& prefix, int count, const QString& file)
{
    for (int index = 1; index <= count; ++index) {
        const QString name = prefix + QString::number(index);
        repository.commitFiles(name, {{file, name.toUtf8() + "\n"}});
    }
}

// A file whose first and last lines two branches change without touching each other's lines.
QByteArray shared(const QByteArray& first, const QByteArray& last)
{
    return first + "\n2\n3\n4\n5\n6\n7\n8\n9\n" + last + "\n";
}

// T1 and T2 on topic, both writing the file "t" (replaying T1 onto a commit that holds T2's "t" conflicts), and M1
// on main.
void topicAndMain(TemporaryRepository& repository)
{
    repository.commitFiles("A", {{"base", "a\n"}});
    repository.git({"checkout", "-q", "-b", "topic"});
    commits(repository, "T", 2, "t");
    repository.git({"checkout", "-q", "main"});
    commits(repository, "M", 1, "m");
}

void mergeInto(TemporaryRepository& repository, const QString& target, const QString& branch)
{
    repository.git({"checkout", "-q", target});
    repository.git({"merge", "-q", "--no-ff", "-m", "Merge " + branch + " into " + target, branch});
}

// A file of six lines "l1" to "l6", with the given lines replaced.
QByteArray sixLines(const std::map<int, QByteArray>& replaced = {})
{
    QByteArray text;
    for (int line = 1; line <= 6; ++line)
        text += (replaced.contains(line) ? replaced.at(line) : "l" + QByteArray::number(line)) + "\n";
    return text;
}

// T1 and T3 on topic write their own files; T2 changes line 4 of "f" to "l4-B" (and T4, when asked, line 1 to
// "l1-D"). main takes nothing yet.
void topicChangingLinesOfF(TemporaryRepository& repository, bool withT4)
{
    repository.commitFiles("A", {{"f", sixLines()}});
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFiles("T1", {{"t1", "t1\n"}});
    repository.commitFiles("T2", {{"f", sixLines({{4, "l4-B"}})}});
    repository.commitFiles("T3", {{"t3", "t3\n"}});
    if (withT4)
        repository.commitFiles("T4", {{"f", sixLines({{1, "l1-D"}, {4, "l4-B"}})}});
    repository.git({"checkout", "-q", "main"});
}

const RebaseCase rebaseCases[] = {
    // A - M1  main
    //  \_
    //   T1    topic
    {"OneCommitEach", [](TemporaryRepository& repository) {
         repository.commitFiles("A", {{"base", "a\n"}});
         repository.git({"checkout", "-q", "-b", "topic"});
         commits(repository, "T", 1, "t");
         repository.git({"checkout", "-q", "main"});
         commits(repository, "M", 1, "m");
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - B - M1 - M2 - M3  main
    //      \_
    //       T1 - T2 - T3 - T4  topic
    {"ManyOnBothSides", [](TemporaryRepository& repository) {
         repository.commitFiles("A", {{"base", "a\n"}});
         repository.commitFiles("B", {{"shared", shared("1", "10")}});
         repository.git({"checkout", "-q", "-b", "topic"});
         commits(repository, "T", 3, "t");
         repository.commitFiles("T4", {{"shared", shared("1", "ten")}});
         repository.git({"checkout", "-q", "main"});
         commits(repository, "M", 2, "m");
         repository.commitFiles("M3", {{"shared", shared("one", "10")}});
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - M1 - M2  main, topic still at A
    {"TopicBehind", [](TemporaryRepository& repository) {
         repository.commitFiles("A", {{"base", "a\n"}});
         repository.git({"branch", "topic"});
         commits(repository, "M", 2, "m");
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - B  main
    //      \_
    //       T1 - T2  topic: nothing is missing
    {"TopicAhead", [](TemporaryRepository& repository) {
         repository.commitFiles("A", {{"base", "a\n"}});
         repository.commitFiles("B", {{"base", "b\n"}});
         repository.git({"checkout", "-q", "-b", "topic"});
         commits(repository, "T", 2, "t");
     }},
    // A - B - C - M1  main
    //  \_
    //   T1 - T2       topic, diverged at the root
    {"DivergedAtTheRoot", [](TemporaryRepository& repository) {
         repository.commitFiles("A", {{"base", "a\n"}});
         repository.git({"checkout", "-q", "-b", "topic"});
         commits(repository, "T", 2, "t");
         repository.git({"checkout", "-q", "main"});
         repository.commitFiles("B", {{"b", "b\n"}});
         repository.commitFiles("C", {{"base", "c\n"}});
         commits(repository, "M", 1, "m");
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - M1 - Merge  main
    //  \_       /
    //   T1 - T2       topic: everything merged
    {"EverythingMerged", [](TemporaryRepository& repository) {
         topicAndMain(repository);
         mergeInto(repository, "main", "topic");
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - M1 - Merge       main
    //  \_       /
    //   T1 - T2 - T3       topic: merged, then one more commit
    {"MergedThenOneMoreCommit", [](TemporaryRepository& repository) {
         topicAndMain(repository);
         mergeInto(repository, "main", "topic");
         repository.git({"checkout", "-q", "topic"});
         repository.commitFiles("T3", {{"t", "T2\nT3\n"}});
     }},
    // A - M1 - - - - Merge  main
    //  \_ S1 - Merge /      side
    //  \_       /
    //   T1 - T2              topic: merged into side, side merged into main
    {"MergedThroughAMergeOfAMerge", [](TemporaryRepository& repository) {
         topicAndMain(repository);
         repository.git({"checkout", "-q", "-b", "side", "main~1"});
         commits(repository, "S", 1, "s");
         mergeInto(repository, "side", "topic");
         mergeInto(repository, "main", "side");
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - M1 - - - M2             main
    //  \_    \_
    //   T1 - Merge - T2           topic: merged main at M1; made again on M2 the merge joins nothing
    {"AMergeOfTheTargetThatTheRebasePutsBelow", [](TemporaryRepository& repository) {
         repository.commitFiles("A", {{"base", "a\n"}});
         repository.git({"branch", "topic"});
         commits(repository, "M", 1, "m1");
         repository.git({"checkout", "-q", "topic"});
         commits(repository, "T", 1, "t1");
         repository.git({"merge", "-q", "--no-ff", "-m", "Merge branch 'main' into topic", "main"});
         repository.commitFiles("T2", {{"t2", "t2\n"}});
         repository.git({"checkout", "-q", "main"});
         repository.commitFiles("M2", {{"m2", "m2\n"}});
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - T2' - M1     main: T2 picked, then its line changed again ("l4-B" to "l4-M")
    //  \_
    //   T1 - T2 - T3   topic: git skips T2 as applied before, where replaying it conflicts
    {"ACherryPickChangedAgain", [](TemporaryRepository& repository) {
         topicChangingLinesOfF(repository, false);
         repository.git({"cherry-pick", "topic~1"});
         repository.commitFiles("M1", {{"f", sixLines({{4, "l4-M"}})}});
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - T2' - M1     main: T2 picked as it is
    //  \_
    //   T1 - T2 - T3   topic
    {"ACherryPickAsItIs", [](TemporaryRepository& repository) {
         topicChangingLinesOfF(repository, false);
         repository.git({"cherry-pick", "topic~1"});
         commits(repository, "M", 1, "m");
         repository.git({"checkout", "-q", "topic"});
     }},
    // A - M1 - - Merge - T4' - M2 - Merge   main: T2 picked on a side branch that main merged, T4 picked and both
    //  \_ S1 - T2' /             \_ S2 /       changed again, with another side merged on top
    //  \_
    //   T1 - T2 - T3 - T4                  topic
    {"TwoCherryPicksAmongMerges", [](TemporaryRepository& repository) {
         topicChangingLinesOfF(repository, true);
         commits(repository, "M", 1, "m");
         repository.git({"checkout", "-q", "-b", "side", "main~1"});
         commits(repository, "S", 1, "s");
         repository.git({"cherry-pick", "topic~2"});
         mergeInto(repository, "main", "side");
         repository.commitFiles("T4'", {{"f", sixLines({{1, "l1-D"}, {4, "l4-B"}})}});
         repository.commitFiles("M2", {{"f", sixLines({{1, "l1-M"}, {4, "l4-M"}})}});
         repository.git({"checkout", "-q", "-b", "other-side", "main~1"});
         commits(repository, "O", 1, "o");
         mergeInto(repository, "main", "other-side");
         repository.git({"checkout", "-q", "topic"});
     }},
};

class RebaseTest : public MissingCommitsTest, public ::testing::WithParamInterface<RebaseCase> { };

TEST_P(RebaseTest, ApplyingTheMissingCommitsOfTheTipEqualsGitRebase)
{
    GetParam().build(repository);
    repository.git({"branch", "oracle", "topic"});
    repository.git({"rebase", "-q", "main", "oracle"});
    repository.git({"checkout", "-q", "topic"});
    model = openModel();

    model->performUserAction(QStringLiteral("Rebase On main"),
                             [&] { model->applyOperations(model->missingCommitsFromHistory(commit("main"))); });

    EXPECT_EQ(treesAndMessages("topic"), treesAndMessages("oracle"));
    // Where git only moves the branch, the very commits are kept.
    if (repository.revParse("oracle") == repository.revParse("main")) {
        EXPECT_EQ(repository.revParse("topic"), repository.revParse("main"));
    }
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LinearHistories, RebaseTest, ::testing::ValuesIn(rebaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The pull that rebases onto the freshly pulled parent ----

// A - U1 - U2  upstream (the parent's tracked branch, as pulled)
//  \_
//   L1         main (the parent, with a commit of its own)
//  \_
//   T1         topic (checked out)
TEST_F(MissingCommitsTest, PullingTheParentRewritesItInTheBackgroundThenRebasesTheCurrentBranch)
{
    repository.commitFiles("A", {{"base", "a\n"}});
    repository.git({"branch", "upstream"});
    repository.git({"branch", "topic"});
    repository.commitFiles("L1", {{"local", "l\n"}});
    repository.git({"checkout", "-q", "upstream"});
    commits(repository, "U", 2, "u");
    repository.git({"checkout", "-q", "topic"});
    commits(repository, "T", 1, "t");
    rebaseOraclesOfAPull();
    model = openModel();

    model->performUserAction(QStringLiteral("Pull"), [&] {
        const std::vector<Operation> parentOperations = model->missingCommitsBetween(branch("main"), commit("upstream"));
        EXPECT_EQ(describe(parentOperations), QStringList({"insert U2 on A", "insert U1 on A"}));
        model->rewriteBackgroundBranch(parentOperations, branch("main"));
        model->applyOperations(model->missingCommitsFromHistory(commit("main")));
    });

    EXPECT_EQ(treesAndMessages("main"), treesAndMessages("oracle-main"));
    EXPECT_EQ(treesAndMessages("topic"), treesAndMessages("oracle-topic"));
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
}

// A - U1 - L1' - U2  upstream: picked L1, then changed its line again
//  \_
//   L1 - L2            main (the parent)
//         \_
//          T1          topic (checked out)
TEST_F(MissingCommitsTest, PullingAParentWhoseUpstreamPickedItsCommitSkipsItInBothRebasesAsGitDoes)
{
    repository.commitFiles("A", {{"f", sixLines()}});
    repository.git({"branch", "upstream"});
    repository.commitFiles("L1", {{"f", sixLines({{4, "l4-B"}})}});
    repository.commitFiles("L2", {{"local", "l\n"}});
    repository.git({"checkout", "-q", "-b", "topic"});
    commits(repository, "T", 1, "t");
    repository.git({"checkout", "-q", "upstream"});
    commits(repository, "U", 1, "u");
    repository.git({"cherry-pick", "main~1"});
    repository.commitFiles("U2", {{"f", sixLines({{4, "l4-M"}})}});
    repository.git({"checkout", "-q", "topic"});
    rebaseOraclesOfAPull();
    model = openModel();

    model->performUserAction(QStringLiteral("Pull"), [&] {
        const std::vector<Operation> parentOperations = model->missingCommitsBetween(branch("main"), commit("upstream"));
        EXPECT_EQ(describe(parentOperations), QStringList({"insert U2 on A", "insert L1 on A", "insert U1 on A", "remove L1"}));
        model->rewriteBackgroundBranch(parentOperations, branch("main"));
        model->applyOperations(model->missingCommitsFromHistory(commit("main")));
    });

    EXPECT_EQ(treesAndMessages("main"), treesAndMessages("oracle-main"));
    EXPECT_EQ(treesAndMessages("topic"), treesAndMessages("oracle-topic"));
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
    EXPECT_FALSE(model->pendingRewrite());
}

// A - U1 - Merge  upstream
//  \_      /
//   L1 - L2       main, both commits writing "local"
void mainMergedByUpstream(TemporaryRepository& repository)
{
    repository.commitFiles("A", {{"base", "a\n"}});
    repository.git({"branch", "upstream"});
    commits(repository, "L", 2, "local");
    repository.git({"checkout", "-q", "upstream"});
    commits(repository, "U", 1, "u");
    mergeInto(repository, "upstream", "main");
}

const QStringList upstreamsCommitsAndMainsLeftOut{"insert Merge main into upstream on A", "insert U1 on A", "remove L2",
                                                  "remove L1"};

// A - U1 - Merge  upstream: merged main's own commits
//  \_      /
//   L1 - L2       main (the parent)
//          \_
//           T1    topic (checked out)
TEST_F(MissingCommitsTest, PullingAParentWhoseUpstreamMergedItMovesItThereAndReplaysOnlyTheCurrentBranch)
{
    mainMergedByUpstream(repository);
    repository.git({"checkout", "-q", "-b", "topic", "main"});
    commits(repository, "T", 1, "t");
    rebaseOraclesOfAPull();
    model = openModel();

    const std::vector<Operation> parentOperations = model->missingCommitsBetween(branch("main"), commit("upstream"));
    EXPECT_EQ(describe(parentOperations), upstreamsCommitsAndMainsLeftOut);
    model->performUserAction(QStringLiteral("Pull"), [&] {
        model->rewriteBackgroundBranch(parentOperations, branch("main"));
        model->applyOperations(model->missingCommitsFromHistory(commit("main")));
    });

    EXPECT_EQ(repository.revParse("main"), repository.revParse("upstream"));
    EXPECT_EQ(repository.revParse("oracle-main"), repository.revParse("upstream"));
    EXPECT_EQ(treesAndMessages("topic"), treesAndMessages("oracle-topic"));
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

// A - U1 - Merge  upstream: merged what main has of its own
//  \_      /
//   L1 - L2       main (checked out), pulled
TEST_F(MissingCommitsTest, PullingAnUpstreamThatMergedTheBranchMovesTheBranchToIt)
{
    mainMergedByUpstream(repository);
    repository.git({"branch", "oracle", "main"});
    repository.git({"rebase", "-q", "upstream", "oracle"});
    repository.git({"checkout", "-q", "main"});
    model = openModel();

    const std::vector<Operation> operations = model->missingCommitsFromHistory(commit("upstream"));
    EXPECT_EQ(describe(operations), upstreamsCommitsAndMainsLeftOut);
    model->performUserAction(QStringLiteral("Pull"), [&] { model->applyOperations(operations); });

    EXPECT_EQ(repository.revParse("oracle"), repository.revParse("upstream"));
    EXPECT_EQ(repository.revParse("main"), repository.revParse("upstream"));
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

// A - U1  upstream: changes the line L1 changes
//  \_
//   L1    main
TEST_F(MissingCommitsTest, PullingAParentThatWouldConflictWritesNothing)
{
    repository.commitFiles("A", {{"base", "a\n"}});
    repository.git({"branch", "upstream"});
    repository.git({"branch", "topic"});
    repository.commitFiles("L1", {{"base", "local\n"}});
    repository.git({"checkout", "-q", "upstream"});
    repository.commitFiles("U1", {{"base", "upstream\n"}});
    repository.git({"checkout", "-q", "topic"});
    model = openModel();
    const RepositoryState before = repositoryState(repository);

    const std::vector<Operation> operations = model->missingCommitsBetween(branch("main"), commit("upstream"));
    EXPECT_THROW(model->performUserAction(QStringLiteral("Pull"),
                                          [&] { model->rewriteBackgroundBranch(operations, branch("main")); }),
                 VirtualizedRepository::RealizationImpossibleError);
    EXPECT_EQ(repositoryState(repository), before);
    EXPECT_EQ(model->isExpectingUndoRegistration(), 0);
}

// ---- The lists themselves ----

// A - B - C  main (HEAD)
TEST_F(MissingCommitsTest, NothingIsMissingFromAPrefixTheSameChainOrNoTip)
{
    repository.commitFiles("A", {{"file", "a\n"}});
    repository.commitFiles("B", {{"file", "b\n"}});
    repository.commitFiles("C", {{"file", "c\n"}});
    model = openModel();
    EXPECT_TRUE(model->missingCommitsFromHistory(commit("HEAD~1")).empty());
    EXPECT_TRUE(model->missingCommitsFromHistory(commit("HEAD")).empty());
    EXPECT_TRUE(model->missingCommitsFromHistory(std::nullopt).empty());
}

// A - B - C  other; HEAD on an unborn branch
TEST_F(MissingCommitsTest, AnUnbornHistoryGetsEveryCommitOnNothingInTheOtherOrder)
{
    repository.commitFiles("A", {{"file", "a\n"}});
    repository.commitFiles("B", {{"file", "b\n"}});
    repository.commitFiles("C", {{"file", "c\n"}});
    repository.git({"branch", "-m", "other"});
    repository.git({"symbolic-ref", "HEAD", "refs/heads/fresh"});
    model = openModel();
    EXPECT_EQ(describe(model->missingCommitsFromHistory(commit("other"))),
              QStringList({"insert C on nothing", "insert B on nothing", "insert A on nothing"}));
}

// A - B - C        main (HEAD)
//      \_
//       B' - D - E  other: B reworded, then two new commits
TEST_F(MissingCommitsTest, ARewordedSharedCommitIsReplacedAndTheRestInsertedAboveIt)
{
    repository.commitFiles("A", {{"file", "a\n"}});
    repository.commitFiles("B", {{"file", "b\n"}});
    repository.git({"checkout", "-q", "-b", "other"});
    repository.git({"commit", "-q", "--amend", "-m", "B reworded"});
    repository.commitFiles("D", {{"d", "d\n"}});
    repository.commitFiles("E", {{"e", "e\n"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("C", {{"c", "c\n"}});
    model = openModel();
    // The history's B and C pair with B' and D: only B makes the same change, so D and E go on B.
    EXPECT_EQ(describe(model->missingCommitsFromHistory(commit("other"))),
              QStringList({"insert E on B", "insert D on B", "replace B by B reworded"}));
}

// A - B  main (HEAD) with two more on top in other
TEST_F(MissingCommitsTest, TwoCommitsOnTopOfTheSharedPartNameTheNewestSharedCommit)
{
    repository.commitFiles("A", {{"file", "a\n"}});
    repository.commitFiles("B", {{"file", "b\n"}});
    repository.git({"branch", "other"});
    repository.git({"checkout", "-q", "other"});
    repository.commitFiles("C", {{"file", "c\n"}});
    repository.commitFiles("D", {{"file", "d\n"}});
    repository.git({"checkout", "-q", "main"});
    model = openModel();
    EXPECT_EQ(describe(model->missingCommitsFromHistory(commit("other"))), QStringList({"insert D on B", "insert C on B"}));
}

// A - B - C  main, with B reworded in the history being edited
TEST_F(MissingCommitsTest, ACommitRewordedInTheHistoryIsReplacedByTheOtherSidesMessage)
{
    repository.commitFiles("A", {{"file", "a\n"}});
    repository.commitFiles("B", {{"file", "b\n"}});
    repository.commitFiles("C", {{"file", "c\n"}});
    model = openModel();
    std::vector<AnyCommit> history = historyOf("HEAD");
    AnyCommit reworded = history[1].virtualCopy();
    reworded.setMessage(QStringLiteral("B by the user"));
    history[1] = reworded;
    EXPECT_EQ(describe(model->missingCommits(history, model->physicalCommits(chain("HEAD")))),
              QStringList({"replace B by the user by B"}));
}

// A - M - C  main, with M standing for a merge insertion in the history
TEST_F(MissingCommitsTest, AMergeInsertionEndsTheSharedPart)
{
    repository.commitFiles("A", {{"file", "a\n"}});
    repository.commitFiles("B", {{"file", "b\n"}});
    repository.commitFiles("C", {{"file", "c\n"}});
    model = openModel();
    std::vector<AnyCommit> history = historyOf("HEAD");
    history[1] = MessageOnlyCommit(QUuid::createUuid(), QStringLiteral("Merge"));
    EXPECT_EQ(describe(model->missingCommits(history, model->physicalCommits(chain("HEAD")))),
              QStringList({"insert C on A", "insert B on A"}));
}

} // namespace
