#include "RepositoryTestSupport.h"

#include "gitkit/GCError.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace std::chrono_literals;
using Operation = VirtualHistory::Operation;

// A long chain opened with a first read of a few commits: what is read first, what follows in parts, and every
// answer that needs more of the chain.
class HeadChainReadingTest : public RepositoryModelTest {
protected:
    static constexpr std::size_t firstReadLength = 5;

    // C0 - C1 - ... - C9 - M10 - C11 - ... - M20 - ... - C29  main; M10 and M20 merge one-commit side branches
    HeadChainReadingTest()
    {
        setGitIdentity();
        for (int index = 0; index < 30; ++index) {
            if (index % 10 == 0 && index > 0) {
                repository.git({"checkout", "-q", "-b", QStringLiteral("side%1").arg(index)});
                repository.commitFiles(QStringLiteral("S%1").arg(index), {{QStringLiteral("side%1").arg(index), "side"}});
                repository.git({"checkout", "-q", "main"});
                repository.git({"merge", "-q", "--no-ff", "-m", QStringLiteral("M%1").arg(index),
                                QStringLiteral("side%1").arg(index)});
                continue;
            }
            // Each commit adds a file of its own, so that any commit can move anywhere.
            repository.commitFiles(QStringLiteral("C%1").arg(index), {{QStringLiteral("file%1").arg(index), "content"}});
        }
    }

    std::shared_ptr<VirtualizedRepository> openInParts(std::size_t readLength = firstReadLength)
    {
        VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
        services.firstHeadChainReadLength = readLength;
        auto model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), host, false, std::move(services));
        growthObservers.push_back(notificationCenter->addObserver(
            VirtualizedRepository::headChainDidGrowNotification, model.get(),
            [this](const Notification&) { ++growthCount; }));
        return model;
    }

    /// Lets the parts run, as the event loop does between the user's input.
    void readTheRest() { scheduler->advance(0ms); }

    /// The chain holds what a whole read gives: the same commits with their merge parents, each found by its
    /// lineage identifier, the history equal to one made from the list.
    void expectWholeRead(const VirtualizedRepository& model)
    {
        EXPECT_TRUE(model.isHeadChainComplete());
        const CommitChain& chain = model.cachedPhysicalHeadCommits();
        ASSERT_EQ(sha1s(chain), gitFirstParentChain());
        const auto whole = openInParts(1000);
        ASSERT_TRUE(whole->isHeadChainComplete());
        for (std::size_t index = 0; index < chain.size(); ++index) {
            EXPECT_EQ(chain[index].gcSecondaryParents(), whole->cachedPhysicalHeadCommits()[index].gcSecondaryParents());
            EXPECT_EQ(model.history().projectedIndex(chain[index].lineageID()), index);
        }
        const VirtualHistory listed(model.liveRepository(), chain.toVector());
        EXPECT_EQ(model.history(), listed);
        EXPECT_EQ(std::hash<VirtualHistory>()(model.history()), std::hash<VirtualHistory>()(listed));
    }

    /// Each commit of main's first-parent chain by its tree and message, tip first.
    QString treesAndSubjects() const
    {
        return repository.git({"log", "--first-parent", "--format=%T %s", "main"});
    }

    int growthCount = 0;
    std::vector<NotificationCenter::ObserverToken> growthObservers;
};

TEST_F(HeadChainReadingTest, OpeningReadsAFirstPartAndTheRestFollowsOnLaterTurns)
{
    const auto model = openInParts();
    const QStringList whole = gitFirstParentChain();
    ASSERT_EQ(whole.size(), 30);
    EXPECT_FALSE(model->isHeadChainComplete());
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), whole.mid(0, int(firstReadLength)));
    EXPECT_EQ(model->history().projectedCommitCount(), firstReadLength);
    EXPECT_EQ(model->reloadStatistics().chainCommitsRead, qint64(firstReadLength));
    EXPECT_EQ(growthCount, 0);
    EXPECT_EQ(gitDataChangeCount(*model), 0);

    readTheRest();
    EXPECT_GE(growthCount, 1);
    // Growing is not a change of the repository.
    EXPECT_EQ(gitDataChangeCount(*model), 0);
    EXPECT_EQ(model->reloadStatistics().chainCommitsRead, 30);
    EXPECT_EQ(scheduler->pendingCount(), 0);
    expectWholeRead(*model);
}

TEST_F(HeadChainReadingTest, FinishingReadsTheRestAtOnceAndOnlyOnce)
{
    const auto model = openInParts();
    const VirtualHistory firstPart = model->history();
    model->finishReadingHeadChain();
    EXPECT_EQ(growthCount, 1);
    expectWholeRead(*model);
    // A history taken before keeps the commits it had.
    EXPECT_EQ(firstPart.initialCommitList().size(), firstReadLength);

    model->finishReadingHeadChain();
    readTheRest();
    EXPECT_EQ(growthCount, 1);
    EXPECT_EQ(model->reloadStatistics().chainCommitsRead, 30);
}

// An edit made while the chain is being read gives what it gives once the chain is whole: moving a commit of
// the first screen to the bottom of the history puts it below the root, not below the commits read so far.
TEST_F(HeadChainReadingTest, AnEditBeforeTheRestIsReadGivesWhatItGivesAfter)
{
    const QTemporaryDir cloneFolder;
    const QString clonePath = cloneFolder.path() + "/clone";
    repository.git({"clone", "-q", repository.path(), clonePath});
    repository.git({"-C", clonePath, "config", "user.name", "Ada Tester"});
    repository.git({"-C", clonePath, "config", "user.email", "ada@example.com"});
    const auto moveToBottom = [&](VirtualizedRepository& model) {
        const PhysicalCommit second = model.cachedPhysicalHeadCommits()[1];
        model.performUserAction(QStringLiteral("Move"), [&] {
            model.applyOperations({Operation::MoveCommit{AnyCommit(second), std::nullopt}});
        });
    };

    const auto model = openInParts();
    ASSERT_FALSE(model->isHeadChainComplete());
    moveToBottom(*model);

    VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
    const auto wholeModel = VirtualizedRepository::make(QUrl::fromLocalFile(clonePath), host, false, std::move(services));
    ASSERT_TRUE(wholeModel->isHeadChainComplete());
    moveToBottom(*wholeModel);

    const QString moved = treesAndSubjects();
    EXPECT_EQ(moved, repository.git({"-C", clonePath, "log", "--first-parent", "--format=%T %s", "main"}));
    EXPECT_EQ(moved.split(u'\n').size(), 30);
    EXPECT_TRUE(moved.endsWith(QStringLiteral(" C28")));
}

TEST_F(HeadChainReadingTest, AReloadWhileTheRestIsReadKeepsWhatItMeets)
{
    const auto model = openInParts();
    // A new commit on top meets the part read: the rest is still read below it.
    repository.commitFiles("new", {{"file", "new"}});
    deliverChange(*model);
    EXPECT_FALSE(model->isHeadChainComplete());
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain().mid(0, int(firstReadLength) + 1));
    readTheRest();
    expectWholeRead(*model);
}

TEST_F(HeadChainReadingTest, AReloadBelowWhatWasReadOrElsewhereReadsItsOwnChainWhole)
{
    const auto model = openInParts();
    repository.git({"reset", "-q", "--hard", "HEAD~20"});
    deliverChange(*model);
    expectWholeRead(*model);

    const auto other = openInParts();
    repository.git({"checkout", "-q", "--orphan", "fresh"});
    repository.commitFiles("root", {{"file", "root"}});
    deliverChange(*other);
    EXPECT_TRUE(other->isHeadChainComplete());
    EXPECT_EQ(sha1s(other->cachedPhysicalHeadCommits()), gitFirstParentChain());
    // Nothing of the chain left behind is read any more.
    const qint64 read = other->reloadStatistics().chainCommitsRead;
    readTheRest();
    EXPECT_EQ(other->reloadStatistics().chainCommitsRead, read);
    EXPECT_EQ(sha1s(other->cachedPhysicalHeadCommits()), gitFirstParentChain());
}

TEST_F(HeadChainReadingTest, ALookUpOfACommitBelowWhatWasReadReadsTheRest)
{
    const auto model = openInParts();
    const QString deep = gitFirstParentChain().at(25);
    const QUuid lineageID = model->lineageIDForSHA1(deep);
    const std::optional<AnyCommit> found = model->commitWithLineageID(lineageID);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->getIf<PhysicalCommit>()->sha1(), deep);
    expectWholeRead(*model);
    EXPECT_EQ(model->commitWithLineageID(QUuid::createUuid()), std::nullopt);
}

TEST_F(HeadChainReadingTest, AModelGoneWhileTheRestIsReadLeavesNothingBehind)
{
    auto model = openInParts();
    const std::weak_ptr<VirtualizedRepository> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired());
    readTheRest();
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

// A commit that cannot be read below the first part: the window hears of it once, and no edit works on the part
// read so far as if it were the whole branch.
TEST_F(HeadChainReadingTest, AnUnreadableCommitBelowTheFirstPartStopsEditsWithItsError)
{
    const QStringList chain = gitFirstParentChain();
    const QString unreadable = chain.at(20);
    const QString objectPath = repository.path() + "/.git/objects/" + unreadable.left(2) + "/" + unreadable.mid(2);
    const auto model = openInParts();
    ASSERT_TRUE(QFile::remove(objectPath));
    readTheRest();
    ASSERT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(host->presentedErrors.front().summary, QStringLiteral("Couldn't read repository."));
    EXPECT_FALSE(model->isHeadChainComplete());
    // The commit above it is read with its parents, so the chain ends above that one.
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), chain.mid(0, 19));

    const PhysicalCommit second = model->cachedPhysicalHeadCommits()[1];
    EXPECT_THROW(model->performUserAction(QStringLiteral("Move"), [&] {
        model->applyOperations({Operation::MoveCommit{AnyCommit(second), std::nullopt}});
    }), GCError);
    EXPECT_THROW(model->finishReadingHeadChain(), GCError);
    EXPECT_EQ(repository.revParse("main"), chain.front());
    EXPECT_EQ(host->presentedErrors.size(), 1);
}

} // namespace
