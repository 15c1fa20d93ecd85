#include "gitkit/GCError.h"
#include "gitkit/GCFailureInjection.h"
#include "gitkit/GCLiveRepository.h"
#include "gitkit/GCReferenceTransform.h"
#include "gitkit/GCSnapshot.h"
#include "gitkit/GCTag.h"
#include "runtime/MainThreadScheduler.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QProcess>
#include <QThread>

#include <random>

#include <gtest/gtest.h>

namespace {

class FailureRecorder : public GCLiveRepositoryDelegate {
public:
    void repositoryDidChange(GCLiveRepository&) override { }
    void repositoryDidFailToRestoreReferences(GCLiveRepository&, const std::exception_ptr& error, bool redoing) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const GCError& gcError) {
            failures.append({gcError.code(), redoing});
        }
    }
    QList<QPair<int, bool>> failures;
};

// A - B  main, with a branch, a tag, a packed branch and one of the program's own references
class GCSnapshotTest : public ::testing::Test {
protected:
    GCSnapshotTest()
    {
        a = repository.commitAll("A");
        b = repository.commitAll("B");
        repository.git({"branch", "kept", a});
        repository.git({"branch", "packed", a});
        repository.git({"pack-refs", "--all"});
        repository.git({"tag", "v1", a});
        repository.git({"update-ref", "refs/quilvo/captures/x", a});
        // The notices of the watcher never arrive: the test runs no event loop.
        live = GCLiveRepository::openExisting(repository.path());
        live->setUndoManager(undoManager);
        live->setDelegate(&delegate);
    }

    /// Saves the references now, lets `git` change them, and turns the automatic snapshots off.
    bool registerAfter(const std::function<void()>& outsideChange)
    {
        live->saveSnapshot(live->takeSnapshot(), QStringLiteral("test"));
        live->setAutomaticSnapshotsEnabled(true);
        outsideChange();
        live->setUndoActionName(QStringLiteral("External Changes"));
        const bool registered = live->setAutomaticSnapshotsEnabled(false);
        scheduler->advance(std::chrono::milliseconds(1));
        return registered;
    }

    QString refs() const { return repository.git({"for-each-ref", "--format=%(refname) %(objectname)"}); }
    QString head() const { return repository.git({"symbolic-ref", "-q", "HEAD"}); }

    TemporaryRepository repository;
    QString a;
    QString b;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<UndoManager> undoManager = std::make_shared<UndoManager>(scheduler);
    FailureRecorder delegate;
    std::unique_ptr<GCLiveRepository> live;
};

TEST_F(GCSnapshotTest, DifferenceNamesEveryCreatedDeletedAndMovedReferenceButNotTheProgramsOwn)
{
    const GCSnapshot before = live->takeSnapshot();
    EXPECT_FALSE(before.references().contains(QStringLiteral("refs/quilvo/captures/x")));
    EXPECT_EQ(before.references().at(QStringLiteral("HEAD")).symbolicTarget, "refs/heads/main");
    repository.git({"branch", "-f", "kept", b});
    repository.git({"branch", "-D", "packed"});
    repository.git({"branch", "new", b});
    repository.git({"update-ref", "refs/quilvo/captures/y", b});
    repository.git({"checkout", "-q", "--detach", a});
    QStringList names;
    for (const GCSnapshot::Change& change : live->takeSnapshot().changesSince(before))
        names.append(change.fullName);
    EXPECT_EQ(names, QStringList({"HEAD", "refs/heads/kept", "refs/heads/new", "refs/heads/packed"}));
    EXPECT_TRUE(live->takeSnapshot().changesSince(live->takeSnapshot()).empty());
}

// Branch and tag lists and snapshots come from the references as last read, read again where they changed: every
// change, by another program or through the repository itself, shows in the next list, however soon it follows.
TEST_F(GCSnapshotTest, EveryReferenceChangeShowsInTheNextListHoweverSoonItFollows)
{
    const auto branches = [&] {
        QStringList names;
        for (const GCLocalBranch& branch : live->listLocalBranches())
            names.append(branch.name() + u'@' + branch.tipSHA1().left(7));
        return names;
    };
    const auto tags = [&] {
        QStringList names;
        for (const GCTag& tag : live->listTags())
            names.append(tag.name() + u'@' + tag.targetSHA1().left(7));
        return names;
    };
    const QString atA = u'@' + a.left(7);
    const QString atB = u'@' + b.left(7);
    // Waits out the clock tick of the last change, so that the next read is one the cache keeps.
    const auto settle = [] { QThread::msleep(40); };
    EXPECT_EQ(branches(), QStringList({"kept" + atA, "main" + atB, "packed" + atA}));

    // Right after a read, by another program: a new folder, an existing one, a packed reference, a tag.
    repository.git({"branch", "feature/one", b});
    EXPECT_EQ(branches(), QStringList({"feature/one" + atB, "kept" + atA, "main" + atB, "packed" + atA}));
    repository.git({"branch", "feature/two", a});
    repository.git({"branch", "-D", "packed"});
    EXPECT_EQ(branches(), QStringList({"feature/one" + atB, "feature/two" + atA, "kept" + atA, "main" + atB}));
    repository.git({"tag", "-f", "v1", b});
    EXPECT_EQ(tags(), QStringList({"v1" + atB}));

    // After a settled read.
    settle();
    EXPECT_EQ(tags(), QStringList({"v1" + atB}));
    repository.git({"branch", "-f", "kept", b});
    repository.git({"tag", "v2", a});
    EXPECT_EQ(branches(), QStringList({"feature/one" + atB, "feature/two" + atA, "kept" + atB, "main" + atB}));
    EXPECT_EQ(tags(), QStringList({"v1" + atB, "v2" + atA}));

    // Through the repository itself, after settled reads: read again one by one.
    settle();
    branches();
    const GCCommit commitA = live->findCommitWithSHA1(a);
    live->createLocalBranchFromCommit(commitA, QStringLiteral("made"), false);
    EXPECT_EQ(branches(), QStringList({"feature/one" + atB, "feature/two" + atA, "kept" + atB, "made" + atA, "main" + atB}));
    live->deleteLocalBranch(live->findLocalBranchWithName(QStringLiteral("feature/two")));
    live->createLocalBranchFromCommit(commitA, QStringLiteral("other/made"), false);
    GCReferenceTransform transform(*live, QStringLiteral("test"));
    transform.setDirectTarget(commitA, QStringLiteral("refs/heads/kept"), live->findCommitWithSHA1(b));
    transform.apply();
    EXPECT_EQ(branches(), QStringList({"feature/one" + atB, "kept" + atA, "made" + atA, "main" + atB, "other/made" + atA}));
    EXPECT_EQ(live->takeSnapshot().references().at(QStringLiteral("refs/heads/kept")).object,
              std::optional(live->findLocalBranchWithName(QStringLiteral("kept")).tipID()));

    // Another program, once the program's own write is a tick old.
    settle();
    repository.git({"branch", "-D", "made"});
    EXPECT_EQ(branches(), QStringList({"feature/one" + atB, "kept" + atA, "main" + atB, "other/made" + atA}));
}

// Another program that writes while the program's own write holds its locks: the folders it wrote into changed by
// that write too, and whatever else changed is read again with it.
TEST_F(GCSnapshotTest, AnotherProgramsWriteDuringTheProgramsOwnShowsInTheNextList)
{
    const GCCommit commitA = live->findCommitWithSHA1(a);
    const GCCommit commitB = live->findCommitWithSHA1(b);
    repository.git({"branch", "other", a});
    struct Case {
        QStringList outsideWrite;  // git's arguments
        QString fullName;          // what it writes
        QString target;
    };
    const std::vector<Case> cases {
        {{"update-ref", "refs/heads/theirs", b}, "refs/heads/theirs", b},
        {{"update-ref", "refs/heads/other", b}, "refs/heads/other", b},
        {{"update-ref", "-d", "refs/heads/other"}, "refs/heads/other", QString()},
        {{"branch", "again", a}, "refs/heads/again", a},
        {{"tag", "-f", "v1", b}, "refs/tags/v1", b},
    };
    for (std::size_t round = 0; round < cases.size(); ++round) {
        const Case& testCase = cases[round];
        QThread::msleep(25);  // settled, so that the program's write is read again by itself
        live->listLocalBranches();
        GCFailureInjection::arm(QStringLiteral("referenceTransform.locked"), [&] { repository.git(testCase.outsideWrite); });
        GCReferenceTransform transform(*live, QStringLiteral("test"));
        const bool ourTargetIsA = round % 2 == 1;
        transform.setDirectTarget(ourTargetIsA ? commitA : commitB, live->findLocalBranchWithName(QStringLiteral("kept")));
        transform.apply();
        EXPECT_FALSE(GCFailureInjection::isArmed(QStringLiteral("referenceTransform.locked")));
        std::map<QString, QString> tips;
        for (const GCLocalBranch& branch : live->listLocalBranches())
            tips[branch.fullName()] = branch.tipSHA1();
        for (const GCTag& tag : live->listTags())
            tips[QStringLiteral("refs/tags/") + tag.name()] = tag.targetSHA1();
        EXPECT_EQ(tips[QStringLiteral("refs/heads/kept")], ourTargetIsA ? a : b);
        EXPECT_EQ(tips.count(testCase.fullName) ? tips[testCase.fullName] : QString(), testCase.target)
            << testCase.outsideWrite.join(u' ').toStdString();
    }
    GCFailureInjection::disarmAll();
}

// Another program that writes into the folder the program writes into, at the same moment, is seen by the next list:
// its write lands just before, during or right after the program's own, often within the same clock tick. It is one
// `git update-ref` that stays running, so that each of its writes follows the request at once.
TEST_F(GCSnapshotTest, AnotherProgramsWriteAtTheMomentOfTheProgramsOwnShowsInTheNextList)
{
    QProcess other;
    other.setWorkingDirectory(repository.path());
    other.start(QStringLiteral("git"), {QStringLiteral("update-ref"), QStringLiteral("--stdin")});
    ASSERT_TRUE(other.waitForStarted());
    QByteArray answers;
    const auto requestTheirWrite = [&](const QString& name, const QString& target) {
        other.write(("start\nupdate refs/heads/" + name + " " + target + "\ncommit\n").toUtf8());
    };
    const auto awaitTheirWrite = [&] {
        while (!answers.contains("commit: ok\n")) {
            if (!other.waitForReadyRead(10'000))
                return false;
            answers += other.readAllStandardOutput();
        }
        answers.clear();
        return true;
    };
    const auto tipsOf = [&](const QStringList& names) {
        std::map<QString, QString> tips;
        for (const GCLocalBranch& branch : live->listLocalBranches()) {
            if (names.contains(branch.name()))
                tips[branch.name()] = branch.tipSHA1();
        }
        return tips;
    };
    const GCCommit commitA = live->findCommitWithSHA1(a);
    const GCCommit commitB = live->findCommitWithSHA1(b);
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // Settled and read, so that the program's write is read again by itself rather than with everything.
        QThread::msleep(25);
        live->listLocalBranches();
        const bool ourTargetIsA = round % 2 == 0;
        // A new branch, or one that exists already and moves.
        const QString theirs = round % 3 == 0 ? QStringLiteral("theirs") : QStringLiteral("theirs%1").arg(round);
        const QString theirTarget = round % 4 < 2 ? b : a;
        const bool theyStartFirst = round % 5 < 2;
        if (theyStartFirst) {
            requestTheirWrite(theirs, theirTarget);
            QThread::usleep(std::uniform_int_distribution<unsigned long>(0, 1500)(random));
        }
        GCReferenceTransform transform(*live, QStringLiteral("test"));
        transform.setDirectTarget(ourTargetIsA ? commitA : commitB, live->findLocalBranchWithName(QStringLiteral("kept")));
        transform.apply();
        if (!theyStartFirst)
            requestTheirWrite(theirs, theirTarget);
        ASSERT_TRUE(awaitTheirWrite()) << other.readAllStandardError().constData();
        const std::map<QString, QString> expected {{"kept", ourTargetIsA ? a : b}, {theirs, theirTarget}};
        ASSERT_EQ(tipsOf({"kept", theirs}), expected) << "round " << round;
    }
    other.closeWriteChannel();
    EXPECT_TRUE(other.waitForFinished());
}

// What is read from the names of the branches alone (the branch pop-up) is kept while references only move.
TEST_F(GCSnapshotTest, NamesVersionChangesWhenAReferenceIsMadeOrDeletedNotWhenOneMoves)
{
    const auto version = [&] { return live->referenceNamesVersion(); };
    const std::optional<quint64> opened = version();
    ASSERT_TRUE(opened);
    EXPECT_EQ(version(), opened);

    repository.git({"branch", "-f", "kept", b});
    repository.git({"update-ref", "refs/quilvo/captures/y", b});
    EXPECT_EQ(version(), opened);
    GCReferenceTransform transform(*live, QStringLiteral("test"));
    transform.setDirectTarget(live->findCommitWithSHA1(a), QStringLiteral("refs/heads/kept"), live->findCommitWithSHA1(b));
    transform.apply();
    EXPECT_EQ(version(), opened);

    live->createLocalBranchFromCommit(live->findCommitWithSHA1(a), QStringLiteral("made"), false);
    const std::optional<quint64> made = version();
    EXPECT_NE(made, opened);
    repository.git({"branch", "-D", "made"});
    const std::optional<quint64> deleted = version();
    EXPECT_NE(deleted, made);
    EXPECT_NE(deleted, opened);
    repository.git({"tag", "v2", b});
    EXPECT_NE(version(), deleted);

    // Another handle has a cache of its own, whose numbers no other cache gives.
    EXPECT_NE(GCRepository::open(repository.path()).referenceNamesVersion(), version());
}

TEST_F(GCSnapshotTest, ConfigurationStampChangesWithTheConfiguration)
{
    // Waits out the clock tick of the last change, so that the configuration's time tells it from the next.
    const auto settle = [] { QThread::msleep(40); };
    settle();
    const QByteArray before = live->configurationStamp();
    EXPECT_EQ(live->configurationStamp(), before);
    repository.git({"config", "branch.kept.remote", "."});
    EXPECT_NE(live->configurationStamp(), before);
    settle();
    const QByteArray settled = live->configurationStamp();
    EXPECT_NE(settled, before);
    EXPECT_EQ(live->configurationStamp(), settled);
}

TEST_F(GCSnapshotTest, TurningSnapshotsOffRegistersOneNamedStepThatUndoesAndRedoes)
{
    const QString before = refs();
    ASSERT_TRUE(registerAfter([&] {
        repository.git({"branch", "-f", "kept", b});
        repository.git({"branch", "-D", "packed"});
        repository.git({"tag", "-d", "v1"});
        repository.git({"checkout", "-q", "-b", "made"});
    }));
    const QString after = refs();
    EXPECT_EQ(undoManager->undoActionNames(), QStringList({"External Changes"}));

    undoManager->undo();
    EXPECT_EQ(refs(), before);
    EXPECT_EQ(head(), "refs/heads/main");
    EXPECT_EQ(undoManager->redoActionName(), "External Changes");
    undoManager->redo();
    EXPECT_EQ(refs(), after);
    EXPECT_EQ(head(), "refs/heads/made");
    EXPECT_EQ(repository.git({"reflog", "-1", "--format=%gs", "kept"}), "Quilvo: External Changes");
    EXPECT_TRUE(delegate.failures.isEmpty());
}

TEST_F(GCSnapshotTest, NothingIsRegisteredWithoutChangesWithoutASavedSnapshotOrASecondTime)
{
    EXPECT_FALSE(registerAfter([] { }));
    live->saveSnapshot(std::nullopt, QStringLiteral("test"));
    live->setAutomaticSnapshotsEnabled(true);
    repository.git({"branch", "-f", "kept", b});
    EXPECT_FALSE(live->setAutomaticSnapshotsEnabled(false));
    EXPECT_EQ(undoManager->undoCount(), 0);

    ASSERT_TRUE(registerAfter([&] { repository.git({"branch", "-f", "kept", a}); }));
    // What was registered is the new starting point: turning the snapshots on and off again registers nothing.
    live->setAutomaticSnapshotsEnabled(true);
    EXPECT_FALSE(live->setAutomaticSnapshotsEnabled(false));
}

TEST_F(GCSnapshotTest, UndoRefusesWhenAReferenceMovedAgainAndChangesNothing)
{
    ASSERT_TRUE(registerAfter([&] {
        repository.git({"branch", "-f", "kept", b});
        repository.git({"branch", "-D", "packed"});
    }));
    repository.git({"branch", "-f", "kept", a});
    repository.git({"branch", "-f", "kept", repository.git({"commit-tree", "-p", b, "-m", "C", b + "^{tree}"})});
    const QString moved = refs();
    undoManager->undo();
    EXPECT_EQ(refs(), moved);
    ASSERT_EQ(delegate.failures.size(), 1);
    EXPECT_EQ(delegate.failures.front(), qMakePair(-15, false));
}

// Discarding the changes of the working directory, as undoing a stage leaves them to the user.
TEST_F(GCSnapshotTest, SyncingTheWorkingDirectoryWithTheStageKeepsWhatGitDoesNotTrack)
{
    repository.writeFile("staged", "staged\n");
    repository.git({"add", "staged"});
    repository.writeFile("staged", "changed after staging\n");
    repository.writeFile("untracked", "mine\n");
    live->syncWorkingDirectoryWithIndex();
    EXPECT_EQ(repository.readFile("staged"), "staged\n");
    EXPECT_EQ(repository.readFile("untracked"), "mine\n");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "A  staged\n?? untracked");
    EXPECT_EQ(live->absolutePathForFile("a/b"), repository.path() + "/a/b");
}

} // namespace
