/*
 * Checks reading, comparing, finding and creating commits against real repositories. Each test
 * builds its own TemporaryRepository through the git command line, opens it with
 * GCRepository::open, and compares the answers with ids and text that git or the test itself
 * supplied. The history is in place before the repository is opened. Failing calls go through
 * expectGCError, whose result is compared with an error number or, where the exact number does not
 * matter, just with its sign.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Writes a commit object from its raw text, so that a test controls every byte (offsets, message).
QString writeRawCommit(const TemporaryRepository& fixture, const QByteArray& text)
{
    // hash-object checks the text as a commit before storing it, so the header lines a test passes
    // must be well formed.
    return fixture.git({"hash-object", "-t", "commit", "-w", "--stdin"}, text);
}

}

TEST(GCCommitReading, ReadsEveryFieldAsStored)
{
    TemporaryRepository fixture;
    const QString first = fixture.commitFiles("First", {{"a.txt", "a\n"}});
    const QString tree = fixture.revParse("HEAD^{tree}");
    // The first newline after +1345 ends the committer line and the second ends the header, so the
    // third is already the first byte of the message. The body has no final newline, which shows
    // that reading adds none.
    const QByteArray text = "tree " + tree.toLatin1() + "\nparent " + first.toLatin1()
        + "\nauthor Zoë Author <zoe@example.com> 1600000000 -0530\ncommitter Carl Committer <carl@example.com> 1600003600 +1345\n"
          "\n\nSubject line\ncontinued\n\nBody text.";
    const QString sha1 = writeRawCommit(fixture, text);

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commit = repository.findCommitWithSHA1(sha1);
    EXPECT_EQ(commit.SHA1(), sha1);
    EXPECT_EQ(commit.shortSHA1(), sha1.left(7));
    EXPECT_EQ(commit.treeSHA1(), tree);
    EXPECT_EQ(commit.message(), QString("\nSubject line\ncontinued\n\nBody text."));
    // The summary skips the leading blank line and joins the two lines of the first paragraph with
    // a space, while message() keeps the text byte for byte.
    EXPECT_EQ(commit.summary(), QString("Subject line continued"));
    EXPECT_EQ(commit.authorName(), QString("Zoë Author"));
    EXPECT_EQ(commit.authorEmail(), QString("zoe@example.com"));
    EXPECT_EQ(commit.authorDate().toSecsSinceEpoch(), 1600000000);
    // The sign covers the minutes as well as the hours: -0530 is -(18000 + 1800) = -19800 seconds,
    // not -18000 + 1800.
    EXPECT_EQ(commit.authorDate().offsetFromUtc(), -(5 * 3600 + 30 * 60));
    EXPECT_EQ(commit.committerName(), QString("Carl Committer"));
    EXPECT_EQ(commit.committerEmail(), QString("carl@example.com"));
    EXPECT_EQ(commit.committerDate().toSecsSinceEpoch(), 1600003600);
    EXPECT_EQ(commit.committerDate().offsetFromUtc(), 13 * 3600 + 45 * 60);
    EXPECT_EQ(commit.parentSHA1s(), QStringList{first});
}

TEST(GCCommitReading, ParentsComeFirstParentFirst)
{
    // A - B      main
    //  `   `
    //   C - M    side (M merges B into C)
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
    fixture.git({"checkout", "--quiet", "-b", "side", a});
    const QString c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
    // The merge runs while side is checked out, so side's tip C becomes the first parent and
    // main's tip B the second.
    fixture.git({"merge", "--quiet", "--no-ff", "-m", "M", "main"});
    const QString m = fixture.revParse("HEAD");

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit merge = repository.findCommitWithSHA1(m);
    EXPECT_EQ(merge.parentSHA1s(), (QStringList{c, b}));
    const std::vector<GCCommit> parents = repository.lookupParentsForCommit(merge);
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents[0].SHA1(), c);
    EXPECT_EQ(parents[1].SHA1(), b);
    // A is the root commit, and having no parents is an empty list rather than an error.
    EXPECT_TRUE(repository.lookupParentsForCommit(repository.findCommitWithSHA1(a)).empty());
}

TEST(GCCommitIdentity, EqualAndHashedByObjectID)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
    const GCRepository first = GCRepository::open(fixture.path());
    const GCRepository second = GCRepository::open(fixture.path());

    // The same commit read through two repository objects is one commit.
    const GCCommit one = first.findCommitWithSHA1(a);
    const GCCommit again = second.findCommitWithSHA1(a);
    EXPECT_EQ(one, again);
    // Equal commits must hash equally in both schemes, or Qt's and the standard library's hashed
    // containers could hold one commit twice.
    EXPECT_EQ(qHash(one), qHash(again));
    EXPECT_EQ(std::hash<GCCommit>{}(one), std::hash<GCCommit>{}(again));
    EXPECT_NE(one, first.findCommitWithSHA1(b));

    // Three commits go in, but again equals one, so two remain.
    std::unordered_set<GCCommit> set{one, again, first.findCommitWithSHA1(b)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(GCCommitIdentity, ACommitKeepsItsRepositoryOpen)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // Declared outside the block so that the commit outlives the GCRepository it was read from.
    std::optional<GCCommit> commit;
    GCRepository::Weak weak;
    {
        const GCRepository repository = GCRepository::open(fixture.path());
        weak = repository.weak();
        commit = repository.findCommitWithSHA1(a);
    }
    // The local repository is gone here, so the commit must be what still owns the underlying
    // handle.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(commit->message(), QString("A\n"));
    // The handle must also still work: the commit hands back its repository, and a lookup through
    // that succeeds with the root commit's empty parent list.
    EXPECT_EQ(commit->repository().lookupParentsForCommit(*commit).size(), 0u);
    // Dropping the commit releases the last owner. From then on the weak reference is expired and
    // lock() gives an empty optional, which callers have to check.
    commit.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock().has_value());
}

TEST(GCCommitLookup, FindsByUniquePrefix)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    EXPECT_EQ(repository.findCommitWithSHA1Prefix(a.left(7)).SHA1(), a);
    // Four digits is the shortest prefix accepted; three are refused in
    // MalformedTextIsNotTakenForAnObject.
    EXPECT_EQ(repository.findCommitWithSHA1Prefix(a.left(4)).SHA1(), a);
    EXPECT_EQ(repository.findCommitWithSHA1Prefix(a).SHA1(), a);
}

TEST(GCCommitLookup, AnAmbiguousPrefixIsReportedAsAmbiguous)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // Find a blob whose id begins with the same four digits as the commit, and store it.
    QByteArray content;
    // Four hex digits have 16^4 = 65536 values, so a match takes about that many tries on average.
    // The loop has no upper bound and ends only on a match.
    for (int counter = 0;; ++counter) {
        content = QByteArray::number(counter);
        // Git's blob id is the SHA-1 of a header and the content, not of the content alone: for
        // counter 10 the hashed bytes are "blob 2", a zero byte and "10".
        const QByteArray object = "blob " + QByteArray::number(content.size()) + '\0' + content;
        if (QCryptographicHash::hash(object, QCryptographicHash::Sha1).toHex().startsWith(a.left(4).toLatin1()))
            break;
    }
    const QString blob = fixture.git({"hash-object", "-w", "--stdin"}, content);
    // Confirms that git computed the id predicted above; without the clash the ambiguity check
    // below would prove nothing.
    ASSERT_EQ(blob.left(4), a.left(4));

    const GCRepository repository = GCRepository::open(fixture.path());
    EXPECT_EQ(expectGCError([&] { repository.findCommitWithSHA1Prefix(a.left(4)); }), -5);  // GIT_EAMBIGUOUS
    // Eight more digits tell the two objects apart, so the longer prefix finds the commit again.
    EXPECT_EQ(repository.findCommitWithSHA1Prefix(a.left(12)).SHA1(), a);
}

TEST(GCCommitLookup, MalformedTextIsNotTakenForAnObject)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    // A shorter text must not be padded into another object id.
    EXPECT_EQ(expectGCError([&] { repository.findCommitWithSHA1(a.left(39)); }), -21);  // GIT_EINVALID
    // One digit too many must be refused too, not cut down to the first 40, which would name an
    // existing commit.
    EXPECT_EQ(expectGCError([&] { repository.findCommitWithSHA1(a + "0"); }), -21);
    // A prefix below the minimum length gives the ambiguous code -5, not the invalid code -21 that
    // a full id of wrong length gives.
    EXPECT_EQ(expectGCError([&] { repository.findCommitWithSHA1Prefix(a.left(3)); }), -5);
    EXPECT_LT(expectGCError([&] { repository.findCommitWithSHA1Prefix("zzzz"); }), 0);
}

TEST(GCCommitLookup, FindsTreeEntriesOfACommit)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"folder/inner.txt", "inner\n"}, {"top.txt", "top\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commit = repository.findCommitWithSHA1(fixture.revParse("HEAD"));
    EXPECT_EQ(repository.lookupTreeEntrySHA1(commit, "folder/inner.txt"), fixture.revParse("HEAD:folder/inner.txt"));
    // The path may end at a folder, in which case the id is that of the folder's tree object.
    EXPECT_EQ(repository.lookupTreeEntrySHA1(commit, "folder"), fixture.revParse("HEAD:folder"));
    EXPECT_EQ(expectGCError([&] { repository.lookupTreeEntrySHA1(commit, "folder/missing.txt"); }), GCErrorCodeNotFound);
}

TEST(GCCommitCreation, WritesTheCommitAndMovesNoReference)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
    // Both reflogs are taken before the commit is created, so that the comparison at the end also
    // catches a reference that was moved and then put back.
    const QString reflogBefore = fixture.git({"reflog", "show", "--format=%H %gs", "main"});
    const QString headReflogBefore = fixture.git({"reflog", "show", "--format=%H %gs", "HEAD"});

    const GCRepository repository = GCRepository::open(fixture.path());
    // The offsets are in seconds and differ between the two signatures, one west and one east of
    // UTC, so swapped or dropped offsets would show.
    const GCSignature author{"Zoë", "zoe@example.com", QDateTime::fromSecsSinceEpoch(1500000000, Qt::OffsetFromUTC, -7 * 3600)};
    const GCSignature committer{"Carl", "carl@example.com", QDateTime::fromSecsSinceEpoch(1500000100, Qt::OffsetFromUTC, 5 * 3600 + 45 * 60)};
    // B comes before its own ancestor A, which shows that parents are stored in the order given,
    // neither sorted nor reduced.
    const std::vector<GCCommit> parents{repository.findCommitWithSHA1(b), repository.findCommitWithSHA1(a)};
    // The leading newline, the indentation, the repeated blank lines and the trailing spaces are
    // what a cleanup such as git commit's would strip.
    const QString message = "\n  Exactly this message\n\n\nwith trailing space   ";
    // The tree is A's although HEAD is at B, so it can only have come from the argument.
    const GCCommit created = repository.createCommitFromTree(fixture.revParse(a + "^{tree}"), parents, author, committer, message);

    EXPECT_EQ(created.treeSHA1(), fixture.revParse(a + "^{tree}"));
    EXPECT_EQ(created.parentSHA1s(), (QStringList{b, a}));
    EXPECT_EQ(created.author(), author);
    EXPECT_EQ(created.committer(), committer);
    EXPECT_EQ(created.message(), message);
    EXPECT_EQ(fixture.git({"cat-file", "-t", created.SHA1()}), QString("commit"));
    // 1500000000 is 2017-07-14 02:40:00 UTC, which is 19:40 the day before at -0700. The
    // committer's 02:41:40 UTC becomes 08:26:40 at +0545.
    EXPECT_EQ(fixture.git({"show", "-s", "--format=%ai|%ci", created.SHA1()}), QString("2017-07-13 19:40:00 -0700|2017-07-14 08:26:40 +0545"));

    EXPECT_EQ(fixture.revParse("main"), b);
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), QString("refs/heads/main"));
    EXPECT_EQ(fixture.git({"reflog", "show", "--format=%H %gs", "main"}), reflogBefore);
    EXPECT_EQ(fixture.git({"reflog", "show", "--format=%H %gs", "HEAD"}), headReflogBefore);
}

TEST(GCCommitCreation, RefusesAMissingTree)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCSignature someone{"A", "a@example.com", QDateTime::fromSecsSinceEpoch(1500000000, Qt::OffsetFromUTC, 0)};
    // Forty ones is a well-formed id that no object has, so the failure is about the missing tree
    // and not about the text.
    EXPECT_EQ(expectGCError([&] { repository.createCommitFromTree(QString(40, u'1'), {}, someone, someone, "x"); }), GCErrorCodeNotFound);
}

TEST(GCMergeBase, FindsTheCommonAncestorOrReportsNone)
{
    // A - B      main
    //  `
    //   C        side
    // D          lonely (unrelated)
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
    fixture.git({"checkout", "--quiet", "-b", "side", a});
    const QString c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
    // An orphan branch starts without a parent, so D shares no history with the other commits
    // whatever files its tree holds.
    fixture.git({"checkout", "--quiet", "--orphan", "lonely"});
    const QString d = fixture.commitFiles("D", {{"d.txt", "d\n"}});

    const GCRepository repository = GCRepository::open(fixture.path());
    const auto commit = [&](const QString& sha1) { return repository.findCommitWithSHA1(sha1); };
    EXPECT_EQ(repository.findMergeBase(commit(b), commit(c)).SHA1(), a);
    // When one commit is an ancestor of the other, the ancestor itself is the merge base.
    EXPECT_EQ(repository.findMergeBase(commit(b), commit(a)).SHA1(), a);
    EXPECT_EQ(repository.findMergeBaseForCommits({commit(b), commit(c)}).SHA1(), a);
    EXPECT_EQ(expectGCError([&] { repository.findMergeBase(commit(b), commit(d)); }), GCErrorCodeNotFound);
    EXPECT_EQ(expectGCError([&] { repository.findMergeBaseForCommits({commit(b), commit(d)}); }), GCErrorCodeNotFound);
}

TEST(GCDefaultSignature, AMissingIdentityIsNotReportedAsNotFound)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::open(fixture.path());
    const int code = expectGCError([&] { repository.defaultSignature(); });
    // GCLookup turns a not-found failure into an absent value, so a missing identity needs another
    // code to stay visible as an error.
    EXPECT_NE(code, GCErrorCodeNotFound);
    EXPECT_LT(code, 0);

    fixture.git({"config", "user.name", "Zoë"});
    fixture.git({"config", "user.email", "zoe@example.com"});
    // A fresh open reads the configuration just written, independent of anything the first handle
    // may have loaded.
    const GCSignature signature = GCRepository::open(fixture.path()).defaultSignature();
    EXPECT_EQ(signature.name, QString("Zoë"));
    EXPECT_EQ(signature.email, QString("zoe@example.com"));
    // The signature is stamped with the current time; 60 seconds of slack allow for a slow run.
    EXPECT_LE(qAbs(signature.time.secsTo(QDateTime::currentDateTime())), 60);
}
