/*
 * Tests the commit kinds against a small real history: PhysicalCommit, which reads from a
 * repository commit, the value kinds copied from it, and the wrappers that hold a kind chosen at
 * run time. The fixture builds the history with git and then opens it, and the tests fetch commits
 * by the SHA-1s it recorded. They cover what a copy keeps, which fields can be changed, and the
 * rules for equality and hashing, including that equal values hash alike.
 */
#include "model/AnyCommit.h"
#include "model/Commit.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A - B - C - M   main (M merges C, D and E: an octopus)
//       `- D, E   two side branches off B
class CommitTest : public testing::Test {
protected:
    // The order of commands shapes the graph: C is committed on main before the side branches
    // start, and both of those start from B. Each commit adds a file of its own, so the octopus
    // merge meets no conflict, which git would refuse to record.
    void SetUp() override
    {
        shaA = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        // The only message with a body, so that a summary can be told apart from the whole
        // message.
        shaB = fixture.commitFiles("B\n\nBody of B\n", {{"b.txt", "b\n"}});
        shaC = fixture.commitFiles("C", {{"c.txt", "c\n"}});
        fixture.git({"checkout", "-q", "-b", "d", shaB});
        shaD = fixture.commitFiles("D", {{"d.txt", "d\n"}});
        fixture.git({"checkout", "-q", "-b", "e", shaB});
        shaE = fixture.commitFiles("E", {{"e.txt", "e\n"}});
        fixture.git({"checkout", "-q", "main"});
        // Run from main, so the parents are C, then D and E in the order named on the command
        // line.
        fixture.git({"merge", "-q", "--no-edit", "-m", "Merge", "d", "e"});
        shaM = fixture.revParse("HEAD");
        repository = GCRepository::open(fixture.path());
    }

    GCCommit commit(const QString& sha1) const { return repository->findCommitWithSHA1(sha1); }
    // The default argument is evaluated at each call, so two calls without an ID give commits of
    // different lineages. A test that expects equality must pass the ID itself.
    PhysicalCommit physical(const QString& sha1, QUuid lineageID = QUuid::createUuid()) const
    {
        return PhysicalCommit(lineageID, commit(sha1), *repository);
    }

    // Declared before the repository and therefore destroyed after it, so the directory outlives
    // the open handle.
    TemporaryRepository fixture;
    QString shaA, shaB, shaC, shaD, shaE, shaM;
    // Optional because it can only be opened in SetUp, once the history exists; commit() and
    // physical() dereference it without a check.
    std::optional<GCRepository> repository;
};

TEST_F(CommitTest, SecondaryParentsAreTheParentsAfterTheFirst)
{
    EXPECT_TRUE(physical(shaA).gcSecondaryParents().empty());
    EXPECT_TRUE(physical(shaB).gcSecondaryParents().empty());
    const PhysicalCommit merge = physical(shaM);
    // An assertion that stops the test, because the next lines index into the list. C, the first
    // parent, is not in it.
    ASSERT_EQ(merge.gcSecondaryParents().size(), 2u);
    EXPECT_EQ(merge.gcSecondaryParents()[0].SHA1(), shaD);
    EXPECT_EQ(merge.gcSecondaryParents()[1].SHA1(), shaE);
}

TEST_F(CommitTest, PhysicalCommitReadsEverythingFromTheRepositoryCommit)
{
    PhysicalCommit commitB = physical(shaB);
    // Setting the message has no effect here: the text still comes from the repository commit, as
    // the next check shows.
    commitB.setMessage("Changed");
    EXPECT_EQ(commitB.message(), "B\n\nBody of B\n");
    EXPECT_EQ(messageSummary(commitB), "B");
    EXPECT_EQ(commitB.sha1(), shaB);
    EXPECT_EQ(commitB.changes(), commitB.gcCommit());
    EXPECT_EQ(commitB.authorSignature().name, commitB.gcCommit().authorName());
    EXPECT_EQ(commitB.committerSignature().email, commitB.gcCommit().committerEmail());

    // The lineage ID belongs to the PhysicalCommit itself, not to the repository commit, so this
    // setter does take effect.
    const QUuid other = QUuid::createUuid();
    commitB.setLineageID(other);
    EXPECT_EQ(commitB.lineageID(), other);
}

TEST_F(CommitTest, VirtualCopyOfAPhysicalCommitTakesItsMessageAndMetadata)
{
    const PhysicalCommit merge = physical(shaM);
    CompleteVirtualCommit copy = merge.virtualCopy();
    EXPECT_EQ(copy.lineageID(), merge.lineageID());
    EXPECT_EQ(copy.message(), merge.message());
    EXPECT_EQ(copy.gcSecondaryParents(), merge.gcSecondaryParents());
    EXPECT_EQ(copy.changes(), merge.gcCommit());
    EXPECT_EQ(copy.sha1(), shaM);
    EXPECT_EQ(copy.authorSignature(), merge.authorSignature());
    EXPECT_EQ(copy.committerSignature(), merge.committerSignature());

    // Unlike the physical commit, the copy holds its own message; changing it leaves the source
    // alone. The source reads "Merge\n" because git ends a -m message with a newline.
    copy.setMessage("New text");
    EXPECT_EQ(copy.message(), "New text");
    EXPECT_EQ(merge.message(), "Merge\n");

    const QUuid lineageID = QUuid::createUuid();
    // Only the lineage ID is replaced; the SHA-1 is still that of the source.
    EXPECT_EQ(virtualCopyWithLineageID(merge, lineageID).lineageID(), lineageID);
    EXPECT_EQ(virtualCopyWithLineageID(merge, lineageID).sha1(), shaM);
}

TEST_F(CommitTest, CopiesOfEveryKindAreOfTheKindsGiven)
{
    const PhysicalCommit commitB = physical(shaB);
    const CompleteVirtualCommit complete = commitB.virtualCopy();
    const MetadataOnlyCommit metadata = commitB.forgettingChanges();
    const MessageOnlyCommit messageOnly(QUuid::createUuid(), "Only a message", {commit(shaD)});

    // The empty list stands for the secondary parents: B has a single parent. Everything else must
    // survive the loss of the changes.
    EXPECT_EQ(metadata, MetadataOnlyCommit(commitB.lineageID(), commitB.message(), {}, shaB,
                            commitB.authorSignature(), commitB.committerSignature()));
    EXPECT_EQ(complete.forgettingChanges(), metadata);
    // Copying to a kind the commit already has, or dropping changes it does not hold, gives back
    // an equal value, so callers need not check the kind first.
    EXPECT_EQ(complete.virtualCopy(), complete);
    EXPECT_EQ(metadata.virtualCopy(), metadata);
    EXPECT_EQ(metadata.forgettingChanges(), metadata);
    EXPECT_EQ(messageOnly.virtualCopy(), messageOnly);
    EXPECT_EQ(messageOnly.forgettingChanges(), messageOnly);

    // Through the run-time kinds, too.
    EXPECT_EQ(AnyCommit(commitB).virtualCopy(), AnyCommit(complete));
    EXPECT_EQ(AnyCommit(commitB).forgettingChanges(), AnyCommit(metadata));
    EXPECT_EQ(AnyCommit(messageOnly).forgettingChanges(), AnyCommit(messageOnly));
    // The result compares directly with a CompleteVirtualCommit, not with a wrapper.
    EXPECT_EQ(HashableAnyCommitWithChanges(commitB).virtualCopy(), complete);
}

TEST_F(CommitTest, EveryKindWithMetadataShowsTheFirstSevenDigitsOfItsSHA1)
{
    const PhysicalCommit commitB = physical(shaB);
    CompleteVirtualCommit complete = commitB.virtualCopy();
    MetadataOnlyCommit metadata = commitB.forgettingChanges();
    EXPECT_EQ(shortSHA1(commitB), shaB.left(7));
    EXPECT_EQ(shortSHA1(complete), shaB.left(7));
    EXPECT_EQ(shortSHA1(metadata), shaB.left(7));

    // A shorter text is shown whole; an empty one stays empty.
    complete.setSHA1(QStringLiteral("abc"));
    metadata.setSHA1(QString());
    EXPECT_EQ(shortSHA1(complete), QStringLiteral("abc"));
    EXPECT_EQ(shortSHA1(metadata), QString());
}

TEST_F(CommitTest, LineageComparison)
{
    const PhysicalCommit commitB = physical(shaB);
    const MessageOnlyCommit sameLineage(commitB.lineageID(), "Anything");
    EXPECT_TRUE(hasSameLineage(commitB, sameLineage));
    EXPECT_TRUE(hasSameLineage(commitB, std::optional<MessageOnlyCommit>(sameLineage)));
    EXPECT_FALSE(hasSameLineage(commitB, std::optional<MessageOnlyCommit>()));
    // Same SHA-1, but physical() draws a fresh lineage ID, so the commits are unrelated: lineage
    // is decided by the ID alone.
    EXPECT_FALSE(hasSameLineage(commitB, physical(shaB)));
}

// Checks the contract that hashed containers need: if equal values had different hashes, a lookup
// could miss an entry that is there.
template <typename T>
void expectEqualAndHashAlike(const T& a, const T& b)
{
    EXPECT_TRUE(a == b);
    EXPECT_EQ(std::hash<T>{}(a), std::hash<T>{}(b));
}

TEST_F(CommitTest, EqualValuesOfEveryKindHashAlike)
{
    const QUuid lineageID = QUuid::createUuid();
    const PhysicalCommit one = physical(shaM, lineageID);
    // Built from a second lookup of the same commit, so equality cannot depend on both sides
    // sharing one GCCommit object.
    const PhysicalCommit two(lineageID, repository->findCommitWithSHA1(shaM), *repository);
    expectEqualAndHashAlike(one, two);
    expectEqualAndHashAlike(one.virtualCopy(), two.virtualCopy());
    expectEqualAndHashAlike(one.forgettingChanges(), two.forgettingChanges());
    expectEqualAndHashAlike(MessageOnlyCommit(lineageID, "M"), MessageOnlyCommit(lineageID, "M"));
    expectEqualAndHashAlike(AnyCommit(one), AnyCommit(two));
    expectEqualAndHashAlike(HashableAnyCommitWithChanges(one), HashableAnyCommitWithChanges(two));
    expectEqualAndHashAlike(CommitSignature::authorOf(one.gcCommit()), one.authorSignature());
}

TEST_F(CommitTest, CanonicallyEquivalentTextsAreEqualAndHashAlike)
{
    const QUuid lineageID = QUuid::createUuid();
    // The two spellings look the same but have four and five UTF-16 units: U+00E9 against "e"
    // followed by U+0301. A plain QString comparison would call them different.
    const QString composed = QString::fromUtf16(u"Caf\u00E9");
    const QString decomposed = QString::fromUtf16(u"Cafe\u0301");
    expectEqualAndHashAlike(MessageOnlyCommit(lineageID, composed), MessageOnlyCommit(lineageID, decomposed));

    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // The second date is the same instant written one hour ahead of UTC, so the offset must not
    // affect equality or the hash.
    expectEqualAndHashAlike(CommitSignature{composed, "a@example.com", date},
        CommitSignature{decomposed, "a@example.com", date.toOffsetFromUtc(3600)});
    EXPECT_FALSE((CommitSignature{composed, "a@example.com", date} == CommitSignature{"Cafe", "a@example.com", date}));
}

TEST_F(CommitTest, EachFieldTakesPartInEquality)
{
    // The merge is used because it has secondary parents; on a commit without them, clearing the
    // list would change nothing.
    const PhysicalCommit base = physical(shaM);
    const CompleteVirtualCommit complete = base.virtualCopy();
    // Starts from a fresh copy each time, so a difference comes from the one change made and not
    // from an earlier one.
    const auto differs = [&](const std::function<void(CompleteVirtualCommit&)>& change) {
        CompleteVirtualCommit changed = complete;
        change(changed);
        EXPECT_FALSE(changed == complete);
    };
    differs([](auto& c) { c.setLineageID(QUuid::createUuid()); });
    differs([](auto& c) { c.setMessage("Other"); });
    differs([](auto& c) { c.setGCSecondaryParents({}); });
    differs([&](auto& c) { c.setChanges(commit(shaA)); });
    differs([](auto& c) { c.setSHA1(QString(40, u'0')); });
    differs([](auto& c) { c.setAuthorSignature({"Someone", "s@example.com", QDateTime::fromSecsSinceEpoch(0)}); });
    differs([](auto& c) { c.setCommitterSignature({"Someone", "s@example.com", QDateTime::fromSecsSinceEpoch(0)}); });

    // Each of these three pairs differs in one constructor argument: the third one, then the
    // lineage ID, then the repository commit.
    EXPECT_FALSE(physical(shaM, base.lineageID()) == PhysicalCommit(base.lineageID(), base.gcCommit(), {}));
    EXPECT_FALSE(physical(shaM, base.lineageID()) == physical(shaM));
    EXPECT_FALSE(physical(shaM, base.lineageID()) == physical(shaC, base.lineageID()));
}

TEST_F(CommitTest, KindsAreNeverEqualAcross)
{
    const PhysicalCommit commitB = physical(shaB);
    const CompleteVirtualCommit complete = commitB.virtualCopy();
    const MetadataOnlyCommit metadata = commitB.forgettingChanges();
    const MessageOnlyCommit messageOnly(commitB.lineageID(), commitB.message());
    // All four share lineage ID and message, so nothing but the kind and what it carries can
    // separate them.
    const std::vector<AnyCommit> kinds{commitB, complete, metadata, messageOnly};
    // Compares each kind with each, in both orders: 16 pairs, of which only the 4 on the diagonal
    // are equal.
    for (size_t i = 0; i < kinds.size(); ++i)
        for (size_t j = 0; j < kinds.size(); ++j)
            EXPECT_EQ(kinds[i] == kinds[j], i == j) << i << " against " << j;

    EXPECT_FALSE(HashableAnyCommitWithChanges(commitB) == HashableAnyCommitWithChanges(complete));
    expectEqualAndHashAlike(HashableAnyCommitWithChanges(commitB), HashableAnyCommitWithChanges(physical(shaB, commitB.lineageID())));
}

}
