/*
 * Rewrites commits through GCRepository and reads the results back, to check which parts of a
 * commit change and which keep their bytes. RewriteFixture lays out three commits, the middle one
 * written by hand in Latin-1, and sets the identity that new committer lines carry. The tests
 * copy, squash, cherry-pick or create a commit and compare it with its source. Several take a
 * snapshot of references and reflogs before and after, since rewriting makes objects and moves no
 * reference. The last test reads and exports blobs.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Every reference, HEAD and every reflog, so a test can tell that nothing of them changed.
QString referencesAndReflogs(const TemporaryRepository& fixture)
{
    // The symbolic HEAD is recorded besides the references' ids, so a switch to another branch at
    // the same commit shows too.
    QString state = fixture.git({"for-each-ref", "--format=%(refname) %(objectname)"}) + "\n"
        + fixture.git({"symbolic-ref", "-q", "HEAD"}) + "\n";
    QDirIterator logs(fixture.gitDirectory() + "/logs", QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile log(logs.next());
        if (log.open(QIODevice::ReadOnly))
            state += log.fileName() + "\n" + QString::fromUtf8(log.readAll());
    }
    return state;
}

QString messagePart(const QString& catFileOutput)
{
    // The first blank line ends the header; what follows is kept with its later blank lines, so
    // "tree ...\n\nSubject\n\nBody" gives "Subject\n\nBody".
    return catFileOutput.section("\n\n", 1);
}

// A - B - C   main, with B written by hand: Latin-1 message, author at -0530.
struct RewriteFixture : testing::Test {
    void SetUp() override
    {
        a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        fixture.writeFile("b.txt", "b\n");
        fixture.git({"add", "b.txt"});
        const QString tree = fixture.git({"write-tree"});
        // Put together as bytes, since \xeb and \xe9 are ë and é in ISO-8859-1 but not valid UTF-8
        // where they stand. The encoding header tells readers how to decode them.
        const QByteArray text = "tree " + tree.toLatin1() + "\nparent " + a.toLatin1()
            + "\nauthor Zo\xeb Author <zoe@example.com> 1600000000 -0530\ncommitter Carl <carl@example.com> 1600000100 +0200"
              "\nencoding ISO-8859-1\n\nCaf\xe9 subject\n\nBody\n";
        b = fixture.git({"hash-object", "-t", "commit", "-w", "--stdin"}, text);
        // hash-object stores the commit without moving a branch. main has to point at B before C
        // is committed, or C would get A as its parent.
        fixture.git({"update-ref", "refs/heads/main", b});
        c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
        // Set after the three commits exist, so a committer named Rewriter marks a commit made
        // later.
        fixture.git({"config", "user.name", "Rewriter"});
        fixture.git({"config", "user.email", "rewriter@example.com"});
    }

    TemporaryRepository fixture;
    QString a, b, c;
};

}

TEST_F(RewriteFixture, CopyKeepsAuthorOffsetAndMessageBytes)
{
    // Bytes that are not valid UTF-8 in a commit that declares no encoding are kept as they are.
    const QByteArray text = "tree " + fixture.revParse(a + "^{tree}").toLatin1()
        + "\nauthor Odd \xff Name <odd@example.com> 1600000000 -0530\ncommitter Carl <carl@example.com> 1600000100 +0200"
          "\n\n  Leading spaces \xfe kept  \n\n\n";
    const QString odd = fixture.git({"hash-object", "-t", "commit", "-w", "--stdin"}, text);
    const GCRepository repository = GCRepository::open(fixture.path());
    const QString before = referencesAndReflogs(fixture);
    const GCCommit original = repository.findCommitWithSHA1(odd);
    // A std::nullopt keeps the original's part, here the message and the tree, and the final false
    // keeps the committer. The original has no parent, so giving it A is what makes the copy
    // another commit.
    const GCCommit copy = repository.copyCommit(original, std::nullopt, std::vector<GCCommit>{repository.findCommitWithSHA1(a)}, std::nullopt, false);

    EXPECT_NE(copy, original);
    EXPECT_EQ(copy.parentSHA1s(), QStringList{a});
    EXPECT_EQ(copy.treeSHA1(), original.treeSHA1());
    EXPECT_EQ(copy.author(), original.author());
    // -0530 is five and a half hours behind UTC: -(18000 + 1800) = -19800 seconds.
    EXPECT_EQ(copy.authorDate().offsetFromUtc(), -(5 * 3600 + 30 * 60));
    EXPECT_EQ(copy.committer(), original.committer());
    // Same bytes, so the same text once git decodes them (with the same replacement characters).
    const QString copyText = fixture.git({"cat-file", "commit", copy.SHA1()});
    const QString originalText = fixture.git({"cat-file", "commit", odd});
    EXPECT_EQ(messagePart(copyText), messagePart(originalText));
    EXPECT_EQ(copyText.section('\n', 2, 3), originalText.section('\n', 1, 2));
    EXPECT_EQ(referencesAndReflogs(fixture), before);
}

TEST_F(RewriteFixture, CopyOfACommitInAnotherEncodingIsWrittenAsUTF8)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit original = repository.findCommitWithSHA1(b);
    EXPECT_EQ(original.message(), QString("Café subject\n\nBody\n"));
    EXPECT_EQ(original.authorName(), QString("Zoë Author"));

    const GCCommit copy = repository.copyCommit(original, std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_EQ(copy.message(), original.message());
    EXPECT_EQ(copy.summary(), QString("Café subject"));
    EXPECT_EQ(copy.author(), original.author());
    EXPECT_EQ(copy.parentSHA1s(), QStringList{a});
    const QString copyText = fixture.git({"cat-file", "commit", copy.SHA1()});
    // The copy's text is UTF-8, which git assumes when no encoding is declared; the old header
    // would have it decoded as Latin-1.
    EXPECT_FALSE(copyText.contains("\nencoding "));
    EXPECT_TRUE(copyText.contains("author Zoë Author <zoe@example.com> 1600000000 -0530\n"));
}

TEST_F(RewriteFixture, CopyReplacesMessageParentsTreeAndCommitter)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const QString before = referencesAndReflogs(fixture);
    const GCCommit original = repository.findCommitWithSHA1(c);
    // C gets a new message, A instead of B as its parent, and A's tree, while the author still
    // comes from C. The final true asks for a new committer.
    const GCCommit copy = repository.copyCommit(original, QString("New message\n"),
        std::vector<GCCommit>{repository.findCommitWithSHA1(a)}, fixture.revParse(a + "^{tree}"), true);

    EXPECT_EQ(copy.message(), QString("New message\n"));
    EXPECT_EQ(copy.parentSHA1s(), QStringList{a});
    EXPECT_EQ(copy.treeSHA1(), fixture.revParse(a + "^{tree}"));
    EXPECT_EQ(copy.author(), original.author());
    EXPECT_EQ(copy.committerName(), QString("Rewriter"));
    EXPECT_EQ(copy.committerEmail(), QString("rewriter@example.com"));
    EXPECT_LE(qAbs(copy.committerDate().secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(referencesAndReflogs(fixture), before);
}

TEST_F(RewriteFixture, SquashTakesTheParentsPlace)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const QString before = referencesAndReflogs(fixture);
    // C is folded into its parent B: the result has C's tree, B's message and author, and B's
    // parent A, so A - B - C becomes A - squashed.
    const GCCommit squashed = repository.squashCommitOntoParent(repository.findCommitWithSHA1(c), std::nullopt);

    EXPECT_EQ(squashed.treeSHA1(), fixture.revParse(c + "^{tree}"));
    EXPECT_EQ(squashed.parentSHA1s(), QStringList{a});
    // Without a new message or author the parent's stay.
    EXPECT_EQ(squashed.message(), repository.findCommitWithSHA1(b).message());
    EXPECT_EQ(squashed.author(), repository.findCommitWithSHA1(b).author());
    EXPECT_EQ(squashed.committerName(), QString("Rewriter"));
    EXPECT_EQ(referencesAndReflogs(fixture), before);

    const GCSignature author{"Other", "other@example.com", QDateTime::fromSecsSinceEpoch(1400000000, Qt::OffsetFromUTC, 9 * 3600)};
    const GCCommit given = repository.squashCommitOntoParent(repository.findCommitWithSHA1(c), QString("Both\n"), author);
    EXPECT_EQ(given.message(), QString("Both\n"));
    EXPECT_EQ(given.author(), author);
    EXPECT_EQ(given.treeSHA1(), squashed.treeSHA1());
    EXPECT_EQ(referencesAndReflogs(fixture), before);
}

TEST_F(RewriteFixture, SquashNeedsExactlyOneParent)
{
    fixture.git({"checkout", "--quiet", "-b", "side", a});
    fixture.commitFiles("S", {{"s.txt", "s\n"}});
    // M gets two parents, S and C. Together with the root A this covers both too many parents and
    // none, and both give the same code.
    fixture.git({"merge", "--quiet", "--no-ff", "-m", "M", "main"});
    const GCRepository repository = GCRepository::open(fixture.path());
    const QString before = referencesAndReflogs(fixture);
    EXPECT_EQ(errorCode([&] { repository.squashCommitOntoParent(repository.findCommitWithSHA1(a), std::nullopt); }), -21);
    EXPECT_EQ(errorCode([&] { repository.squashCommitOntoParent(repository.findCommitWithSHA1(fixture.revParse("HEAD")), std::nullopt); }), -21);
    EXPECT_EQ(referencesAndReflogs(fixture), before);
}

TEST_F(RewriteFixture, RewritesNeedAnIdentityThatIsNotReportedAsNotFound)
{
    fixture.git({"config", "--unset", "user.name"});
    const GCRepository repository = GCRepository::open(fixture.path());
    // libgit2 gives its not-found code for an unset user.name, as it does for an object that does
    // not exist. Passed on unchanged, it would make a lacking identity look like a lacking commit.
    const int code = errorCode([&] { repository.squashCommitOntoParent(repository.findCommitWithSHA1(c), std::nullopt); });
    EXPECT_LT(code, 0);
    EXPECT_NE(code, GCErrorCodeNotFound);
}

// ---- Identities kept byte for byte ----

namespace {

// The header line of a commit that starts with `field`, as bytes.
QByteArray headerLine(const TemporaryRepository& fixture, const QString& sha1, const QByteArray& field)
{
    // Read as bytes, because decoding would turn invalid sequences into replacement characters and
    // different names could then compare equal.
    const QByteArray text = fixture.gitBytes({"cat-file", "commit", sha1});
    // The search ends at the first blank line, so a message line starting with "author " is not
    // taken for a header.
    for (const QByteArray& line : text.first(text.indexOf("\n\n")).split('\n')) {
        if (line.startsWith(field + ' '))
            return line;
    }
    return {};
}

// Whatever libgit2 would make of it, an identity a commit carries is written back as the commit has it: a date
// before 1970 (libgit2 writes dates unsigned), a name that is not UTF-8 (a lone surrogate in UTF-8 form and a
// stray byte), an odd offset.
struct KeptIdentityCase {
    // Also becomes the suffix of the test's name, so it must be unique and without spaces.
    const char* name;
    // Makes a commit from `odd` (A - Odd - Child, Odd with the odd identities) and says whether its committer is
    // Odd's too.
    std::function<GCCommit(const GCRepository&, const GCCommit& odd, const GCCommit& child)> make;
    bool keepsCommitter;
};

// GoogleTest finds this function by its name and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const KeptIdentityCase& identityCase, std::ostream* out)
{
    *out << identityCase.name;
}

// RewriteFixture already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in that base a second time.
class KeptIdentityTest : public RewriteFixture, public testing::WithParamInterface<KeptIdentityCase> { };

}

TEST_P(KeptIdentityTest, AuthorLineKeepsItsBytes)
{
    const QByteArray header = "tree " + fixture.revParse(b + "^{tree}").toLatin1() + "\nparent " + a.toLatin1()
        + "\nauthor Odd \xed\xa0\x80 \xff Name <odd@example.com> -100 +0000"
          "\ncommitter Old \xfe Committer <old@example.com> -200 -0130\n\nOdd\n";
    // Git checks what it stores and would refuse these header lines; --literally writes them as
    // given.
    const QString odd = fixture.git({"hash-object", "-t", "commit", "-w", "--stdin", "--literally"}, header);
    const QString child = fixture.git({"commit-tree", fixture.revParse(c + "^{tree}"), "-p", odd, "-m", "Child"});
    const GCRepository repository = GCRepository::open(fixture.path());

    const GCCommit made = GetParam().make(repository, repository.findCommitWithSHA1(odd), repository.findCommitWithSHA1(child));
    EXPECT_NE(made.SHA1(), odd);
    EXPECT_EQ(headerLine(fixture, made.SHA1(), "author"), headerLine(fixture, odd, "author"));
    if (GetParam().keepsCommitter)
        EXPECT_EQ(headerLine(fixture, made.SHA1(), "committer"), headerLine(fixture, odd, "committer"));
    else
        EXPECT_TRUE(headerLine(fixture, made.SHA1(), "committer").startsWith("committer Rewriter <rewriter@example.com> "));
    EXPECT_EQ(made.authorDate().toSecsSinceEpoch(), -100);
    // git reports any date before 1970 as an overflow, in Odd as in its copy; nothing else may be wrong.
    fixture.git({"update-ref", "refs/heads/made", made.SHA1()});
    // --strict raises warnings to errors, so exit code 0 also rules out lesser complaints about
    // the commit.
    EXPECT_EQ(fixture.gitExitCode({"-c", "fsck.badDateOverflow=ignore", "fsck", "--strict", "--no-dangling"}), 0);
}

INSTANTIATE_TEST_SUITE_P(Rewrites, KeptIdentityTest,
    testing::Values(
        KeptIdentityCase{"CopyWithAnotherMessage",
            [](const GCRepository& repository, const GCCommit& odd, const GCCommit&) {
                return repository.copyCommit(odd, QString("Reworded\n"), std::nullopt, std::nullopt, true);
            },
            false},
        KeptIdentityCase{"CopyKeepingTheCommitter",
            [](const GCRepository& repository, const GCCommit& odd, const GCCommit&) {
                // An empty list is not std::nullopt: it asks for a copy without parents. Dropping
                // A is what gives the copy an id of its own, since the rest stays as in Odd.
                return repository.copyCommit(odd, std::nullopt, std::vector<GCCommit>{}, std::nullopt, false);
            },
            true},
        KeptIdentityCase{"CherryPick",
            [](const GCRepository& repository, const GCCommit& odd, const GCCommit& child) {
                // Odd's parent A serves as the base of the pick, so what is carried over to Child
                // is Odd's change since A.
                return repository.cherryPickCommit(odd, child, repository.lookupParentsForCommit(odd).front(), odd.message(), {});
            },
            false},
        KeptIdentityCase{"CherryPickWithAnotherMessage",
            [](const GCRepository& repository, const GCCommit& odd, const GCCommit& child) {
                return repository.cherryPickCommit(odd, child, repository.lookupParentsForCommit(odd).front(), "Picked\n", {});
            },
            false},
        KeptIdentityCase{"SquashIntoIt",
            [](const GCRepository& repository, const GCCommit&, const GCCommit& child) {
                // Odd takes part as Child's parent, and its author stays because none is given.
                return repository.squashCommitOntoParent(child, std::nullopt);
            },
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// A signature made now but dated before 1970 is written with its sign.
TEST_F(RewriteFixture, NewCommitDatedBefore1970KeepsItsSign)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    // The offset of -90 * 60 seconds is an hour and a half behind UTC, which the header writes as
    // -0130.
    const GCSignature author{"Early", "early@example.com", QDateTime::fromSecsSinceEpoch(-100, Qt::OffsetFromUTC, -90 * 60)};
    const GCCommit made = repository.createCommitFromTree(fixture.revParse(a + "^{tree}"), {}, author, author, "Early\n");
    EXPECT_EQ(headerLine(fixture, made.SHA1(), "author"), "author Early <early@example.com> -100 -0130");
    EXPECT_EQ(made.author(), author);
}

TEST(GCBlobs, ReadAndExportContent)
{
    TemporaryRepository fixture;
    // The length is given because a null byte inside would end the text early. 16 covers the 15
    // characters written and the literal's closing null.
    const QByteArray binary("line\r\n\0\xff binary", 16);
    fixture.commitFiles("A", {{"folder/data.bin", binary}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit commit = repository.findCommitWithSHA1(fixture.revParse("HEAD"));
    const QString blob = fixture.revParse("HEAD:folder/data.bin");

    EXPECT_EQ(repository.exportBlobWithSHA1(blob), binary);
    EXPECT_EQ(repository.readContentsOfFileAtPath(commit, "folder/data.bin"), binary);
    EXPECT_EQ(errorCode([&] { repository.readContentsOfFileAtPath(commit, "folder/missing"); }), GCErrorCodeNotFound);
    // A folder's path leads to a tree and not to a blob, which counts as not found, like a path
    // without an entry.
    EXPECT_EQ(errorCode([&] { repository.readContentsOfFileAtPath(commit, "folder"); }), GCErrorCodeNotFound);
    // Forty digits form a well-shaped id that belongs to no object here.
    EXPECT_EQ(errorCode([&] { repository.exportBlobWithSHA1(QString(40, u'2')); }), GCErrorCodeNotFound);
    EXPECT_EQ(repository.sizeOfBlobWithSHA1(blob), binary.size());
    EXPECT_EQ(errorCode([&] { repository.sizeOfBlobWithSHA1(QString(40, u'2')); }), GCErrorCodeNotFound);
    EXPECT_EQ(errorCode([&] { repository.sizeOfBlobWithSHA1(commit.treeSHA1()); }), GCErrorCodeNotFound);

    QTemporaryDir folder;
    const QString target = folder.filePath("exported.bin");
    repository.exportBlobWithSHA1(blob, target);
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), binary);

    // Exporting into a folder that does not exist fails, and the folder is not created on the way.
    EXPECT_LT(errorCode([&] { repository.exportBlobWithSHA1(blob, folder.filePath("missing/folder/file")); }), 0);
    EXPECT_FALSE(QFile::exists(folder.filePath("missing")));
}
