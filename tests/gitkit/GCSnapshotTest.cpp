#include "gitkit/GCError.h"
#include "gitkit/GCLiveRepository.h"
#include "gitkit/GCSnapshot.h"
#include "runtime/MainThreadScheduler.h"
#include "tests/support/TemporaryRepository.h"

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
