/*
 * Applies sets of reference updates to a temporary repository and asks git itself what became of
 * the references. The tests fill a GCReferenceTransform with moves, deletions and creations, then
 * hand it to applyReferenceTransform. Most failing cases give expected tips that don't hold, or
 * move, delete or lock a reference before applying, and compare references() before and after to
 * show that the whole set was held back. The last test differs: part of the set is already written
 * when the failure comes, and the message has to say which part.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCReferenceTransform.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A - B - C   main
//     |
//     one, two (at B), three (at A)
struct TransformFixture : testing::Test {
    // The commits come first because the branches are placed by the SHA-1s that commitFiles
    // returns. Nothing else is checked out, so main ends at C.
    void SetUp() override
    {
        a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
        c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
        fixture.git({"branch", "one", b});
        fixture.git({"branch", "two", b});
        fixture.git({"branch", "three", a});
    }

    // One line for each reference with the object it points to. Equal results before and after a
    // call mean that no reference was created, moved or deleted in between; reflogs are not
    // covered.
    QString references() const { return fixture.git({"for-each-ref", "--format=%(refname) %(objectname)"}); }
    // The message of the newest reflog entry, which is the one the latest update of the branch
    // left.
    QString lastReflogMessage(const QString& branch) const
    {
        return fixture.git({"reflog", "show", "-n1", "--format=%gs", "refs/heads/" + branch});
    }

    TemporaryRepository fixture;
    QString a, b, c;
};

}

TEST_F(TransformFixture, AppliesEveryUpdateWithOneReflogMessage)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    GCReferenceTransform transform(repository, "Quilvo: moving things");
    // The new target comes first, then the branch. No expected tip is passed here: it comes with
    // the branch that was looked up, B in this case.
    transform.setDirectTarget(repository.findCommitWithSHA1(c), repository.findLocalBranchWithName("one"));
    transform.setDirectTarget(repository.findCommitWithSHA1(a), repository.findLocalBranchWithName("two"));
    transform.deleteReference(repository.findLocalBranchWithName("three"));
    transform.createReference(repository.findCommitWithSHA1(b), "refs/heads/four");
    repository.applyReferenceTransform(transform);

    EXPECT_EQ(fixture.revParse("refs/heads/one"), c);
    EXPECT_EQ(fixture.revParse("refs/heads/two"), a);
    // With --verify -q, rev-parse exits with 1 and prints nothing when the name doesn't resolve,
    // so 1 means the branch is gone.
    EXPECT_EQ(fixture.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/three"}), 1);
    EXPECT_EQ(fixture.revParse("refs/heads/four"), b);
    EXPECT_EQ(lastReflogMessage("one"), QString("Quilvo: moving things"));
    EXPECT_EQ(lastReflogMessage("two"), QString("Quilvo: moving things"));
    EXPECT_EQ(lastReflogMessage("four"), QString("Quilvo: moving things"));
    // The transform doesn't name main, so it stays at C although "one" now points there too.
    EXPECT_EQ(fixture.revParse("refs/heads/main"), c);
}

TEST_F(TransformFixture, ExpectedValuesCanBeGivenByTheCaller)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commitA = repository.findCommitWithSHA1(a);
    const GCCommit commitB = repository.findCommitWithSHA1(b);
    const GCCommit commitC = repository.findCommitWithSHA1(c);

    // These overloads take a reference name and the tip it must have now, in place of a branch
    // that was looked up.
    GCReferenceTransform restore(repository, "Quilvo: undoing: `Move`");
    restore.setDirectTarget(commitA, "refs/heads/one", commitB);
    // std::nullopt as the expected tip means that the reference must not exist yet, so this update
    // creates "five".
    restore.setDirectTarget(commitA, "refs/heads/five", std::nullopt);
    restore.deleteReference("refs/heads/two", commitB);
    repository.applyReferenceTransform(restore);
    EXPECT_EQ(fixture.revParse("refs/heads/one"), a);
    EXPECT_EQ(fixture.revParse("refs/heads/five"), a);
    EXPECT_EQ(fixture.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/two"}), 1);
    EXPECT_EQ(lastReflogMessage("one"), QString("Quilvo: undoing: `Move`"));

    // A tip that is no longer what the caller expects is left alone.
    const QString before = references();
    GCReferenceTransform stale(repository, "Quilvo: undoing: `Move`");
    // Stale because the restore above moved "one" from B to A. The deletion below is stale as
    // well: "three" has been at A since SetUp, not at C.
    stale.setDirectTarget(commitC, "refs/heads/one", commitB);
    stale.deleteReference("refs/heads/three", commitC);
    EXPECT_EQ(failureOf([&] { repository.applyReferenceTransform(stale); }).code, -15);
    EXPECT_EQ(references(), before);
}

TEST_F(TransformFixture, AnEmptyTransformChangesNothing)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const QString before = references();
    repository.applyReferenceTransform(GCReferenceTransform(repository, "Quilvo: nothing"));
    EXPECT_EQ(references(), before);
}

TEST_F(TransformFixture, AReferenceMovedByAnotherProgramStopsTheWholeTransform)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    GCReferenceTransform transform(repository, "Quilvo: moving things");
    transform.setDirectTarget(repository.findCommitWithSHA1(c), repository.findLocalBranchWithName("one"));
    transform.setDirectTarget(repository.findCommitWithSHA1(a), repository.findLocalBranchWithName("two"));
    // Moves "two" from B, the tip it had when the transform was filled, to C. The snapshot is
    // taken after this, so it includes the other program's move.
    fixture.git({"update-ref", "refs/heads/two", c});
    const QString before = references();

    const GCFailure failure = failureOf([&] { repository.applyReferenceTransform(transform); });
    EXPECT_EQ(failure.code, -15);  // GIT_EMODIFIED
    EXPECT_TRUE(failure.message.contains("refs/heads/two"));
    EXPECT_EQ(references(), before);
    // The update of "one" was valid by itself. Its reflog is checked as well because a move that
    // was written and then taken back would leave the tips equal.
    EXPECT_NE(lastReflogMessage("one"), QString("Quilvo: moving things"));
}

TEST_F(TransformFixture, ADeletedOrCreatedReferenceIsAlsoAChange)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    // Two transforms with one update each, so that each kind of conflict has to cause a failure by
    // itself.
    GCReferenceTransform moveDeleted(repository, "Quilvo: x");
    // "three" has to be looked up before it is deleted below; the transform then expects a tip at
    // A that no longer exists.
    moveDeleted.setDirectTarget(repository.findCommitWithSHA1(c), repository.findLocalBranchWithName("three"));
    GCReferenceTransform createExisting(repository, "Quilvo: x");
    // Naming an existing branch is no error yet; the conflict shows when the transform is applied.
    createExisting.createReference(repository.findCommitWithSHA1(c), "refs/heads/one");
    fixture.git({"branch", "-D", "three"});
    const QString before = references();

    EXPECT_EQ(failureOf([&] { repository.applyReferenceTransform(moveDeleted); }).code, -15);
    EXPECT_EQ(failureOf([&] { repository.applyReferenceTransform(createExisting); }).code, -15);
    EXPECT_EQ(references(), before);
}

TEST_F(TransformFixture, AReferenceLockedByAnotherProgramStopsTheWholeTransform)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    GCReferenceTransform transform(repository, "Quilvo: moving things");
    transform.setDirectTarget(repository.findCommitWithSHA1(c), repository.findLocalBranchWithName("one"));
    transform.setDirectTarget(repository.findCommitWithSHA1(a), repository.findLocalBranchWithName("two"));
    // Git locks a loose reference by creating a file of the same name with ".lock" added, so the
    // presence of this file is enough to hold "two".
    const QString lock = QDir(fixture.gitDirectory()).filePath("refs/heads/two.lock");
    fixture.writeFile(QDir(fixture.path()).relativeFilePath(lock), "held\n");
    const QString before = references();

    const GCFailure failure = failureOf([&] { repository.applyReferenceTransform(transform); });
    EXPECT_EQ(failure.code, -14);  // GIT_ELOCKED
    EXPECT_FALSE(failure.message.isEmpty());
    EXPECT_EQ(references(), before);
    // The other program's lock must survive the failure with its content unchanged.
    EXPECT_EQ(fixture.readFile(QDir(fixture.path()).relativeFilePath(lock)), QByteArray("held\n"));
    // Our own locks were released: the same transform applies once the other program lets go.
    QFile::remove(lock);
    // The expected tips still hold since nothing moved, so the same object can be applied a second
    // time.
    repository.applyReferenceTransform(transform);
    EXPECT_EQ(fixture.revParse("refs/heads/one"), c);
}

TEST_F(TransformFixture, AHeldPackedReferencesLockStopsDeletionsBeforeAnythingMoves)
{
    // Puts the branches into the packed-refs file. Deleting "three" then means rewriting that
    // file, which needs packed-refs.lock; the two moves alone could be written as loose
    // references.
    fixture.git({"pack-refs", "--all"});
    const GCRepository repository = GCRepository::open(fixture.path());
    GCReferenceTransform transform(repository, "Quilvo: moving things");
    transform.setDirectTarget(repository.findCommitWithSHA1(c), repository.findLocalBranchWithName("one"));
    transform.setDirectTarget(repository.findCommitWithSHA1(a), repository.findLocalBranchWithName("two"));
    transform.deleteReference(repository.findLocalBranchWithName("three"));
    fixture.writeFile(QDir(fixture.path()).relativeFilePath(QDir(fixture.gitDirectory()).filePath("packed-refs.lock")), "held\n");
    const QString before = references();

    const GCFailure failure = failureOf([&] { repository.applyReferenceTransform(transform); });
    EXPECT_EQ(failure.code, -14);
    // The lock belongs to no single reference, so the message has to name the file that is in the
    // way.
    EXPECT_TRUE(failure.message.contains("packed-refs.lock")) << failure.message.toStdString();
    EXPECT_EQ(references(), before);
}

TEST_F(TransformFixture, AFailureAfterSomeWritesIsAFailureThatSaysWhatChanged)
{
    // The deletion is written; then the moves fail because their reflogs cannot be written (a file stands
    // where the reflog folder belongs).
    fixture.git({"update-ref", "refs/remotes/origin/gone", a});
    const GCRepository repository = GCRepository::open(fixture.path());
    GCReferenceTransform transform(repository, "Quilvo: moving things");
    transform.setDirectTarget(repository.findCommitWithSHA1(c), repository.findLocalBranchWithName("one"));
    transform.setDirectTarget(repository.findCommitWithSHA1(a), repository.findLocalBranchWithName("two"));
    // Added last, yet written before the moves. Its reflog would lie under logs/refs/remotes, out
    // of reach of the obstacle set up below.
    transform.deleteReference(repository.findRemoteBranchWithName("origin/gone"));
    const QString logs = QDir(fixture.gitDirectory()).filePath("logs/refs/heads");
    // The folder has to go before a file can take its place.
    ASSERT_TRUE(QDir(logs).removeRecursively());
    fixture.writeFile(QDir(fixture.path()).relativeFilePath(logs), "in the way\n");

    const GCFailure failure = failureOf([&] { repository.applyReferenceTransform(transform); });
    // Any negative code will do here; what matters is that a partly written transform is still
    // reported as a failure.
    EXPECT_LT(failure.code, 0);
    EXPECT_EQ(fixture.gitExitCode({"rev-parse", "--verify", "-q", "refs/remotes/origin/gone"}), 1);
    // Both branches must still be at B: a move whose reflog can't be written must not happen
    // without it.
    EXPECT_EQ(fixture.revParse("refs/heads/one"), b);
    EXPECT_EQ(fixture.revParse("refs/heads/two"), b);
    // The caller can't assume that all or nothing was done, so the message lists both groups by
    // full reference name.
    EXPECT_TRUE(failure.message.contains("(references changed: refs/remotes/origin/gone; not changed: refs/heads/one, refs/heads/two)"))
        << failure.message.toStdString();
}
