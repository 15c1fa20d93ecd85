#include "RepositoryTestSupport.h"

#include "model/Overloaded.h"
#include "tests/support/QtPrinters.h"

#include <functional>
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

    /// "insert <message> on <parent message>" or "replace <old message> by <new message>", one line each.
    static QStringList describe(const std::vector<Operation>& operations)
    {
        QStringList lines;
        for (const Operation& operation : operations) {
            std::visit(overloaded{
                [&](const Operation::InsertCommit& insert) {
                    lines.append(QStringLiteral("insert %1 on %2").arg(insert.commit.message().trimmed(),
                        insert.newParent ? insert.newParent->message().trimmed() : QStringLiteral("nothing")));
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

const RebaseCase rebaseCases[] = {
    // A - M1  main
    //  \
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
    //      \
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
    //      \
    //       T1 - T2  topic: nothing is missing
    {"TopicAhead", [](TemporaryRepository& repository) {
         repository.commitFiles("A", {{"base", "a\n"}});
         repository.commitFiles("B", {{"base", "b\n"}});
         repository.git({"checkout", "-q", "-b", "topic"});
         commits(repository, "T", 2, "t");
     }},
    // A - B - C - M1  main
    //  \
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
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "");
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LinearHistories, RebaseTest, ::testing::ValuesIn(rebaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The pull that rebases onto the freshly pulled parent ----

// A - U1 - U2  upstream (the parent's tracked branch, as pulled)
//  \
//   L1         main (the parent, with a commit of its own)
//  \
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
    repository.git({"branch", "oracle-main", "main"});
    repository.git({"rebase", "-q", "upstream", "oracle-main"});
    repository.git({"branch", "oracle-topic", "topic"});
    repository.git({"rebase", "-q", "oracle-main", "oracle-topic"});
    repository.git({"checkout", "-q", "topic"});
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

// A - U1  upstream: changes the line L1 changes
//  \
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
//      \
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
