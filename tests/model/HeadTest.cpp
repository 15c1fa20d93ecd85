/*
 * Checks how HEAD is read and set, and how typed text becomes a branch or a commit. Each test
 * brings a repository into a state with git commands or by overwriting files in the git directory,
 * opens it and compares HeadRef values. A HEAD file that names nothing gives the branch main,
 * while a damaged branch behind a good HEAD throws. A plain repository reads HEAD anew at each
 * call, whereas a live one keeps the answer of its snapshot. Typed text is tried as a branch name
 * before it is tried as the start of a SHA-1.
 */
#include "gitkit/GCError.h"
#include "gitkit/GCLiveRepository.h"
#include "model/ErrorText.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "model/HeadRef.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Writes the bytes directly, because git's own commands refuse to put invalid content into HEAD. A
// failed ASSERT_TRUE leaves only this function: the test is marked as failed but goes on in the
// caller. The file is closed on return, so the content is on disk before the caller opens the
// repository.
void writeHEADFile(const TemporaryRepository& fixture, const QByteArray& content)
{
    QFile head(fixture.gitDirectory() + "/HEAD");
    ASSERT_TRUE(head.open(QIODevice::WriteOnly | QIODevice::Truncate));
    head.write(content);
}

TEST(HeadRefOfARepository, IsItsBranchOrDetachedCommit)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    EXPECT_EQ(headRef(repository), HeadRef::branch(LocalBranch(repository, "main")));
    // main already has a commit here, so the function gives the name of the branch HEAD is
    // attached to whether or not that branch is unborn.
    EXPECT_EQ(unbornHEADBranchName(repository), "main");

    fixture.git({"checkout", "-q", "--detach"});
    // The repository object is the one opened before the checkout, so the new answer shows that
    // HEAD is read again at each call.
    EXPECT_EQ(headRef(repository), HeadRef::commit(repository.findCommitWithSHA1(a)));
    // A detached HEAD has no branch to name.
    EXPECT_EQ(unbornHEADBranchName(repository), std::nullopt);
}

struct UnbornCase {
    const char* name;
    // The exact bytes of the HEAD file, so a row decides for itself whether a final line feed is
    // there.
    QByteArray headFile;
    QString branchName;
};

void PrintTo(const UnbornCase& unbornCase, std::ostream* out)
{
    *out << unbornCase.name;
}

class UnbornHEAD : public testing::TestWithParam<UnbornCase> {};

// No commit is made, so whatever branch HEAD names is unborn. Only "refs/heads/" is cut from the
// name, which leaves "team/trunk" whole. Content that gives no valid name falls back to main: free
// text, an empty file, "ref: " with nothing after it, and "a..b", as git allows no two dots in a
// row in a name.
TEST_P(UnbornHEAD, NamesTheBranchOfTheSymbolicReference)
{
    TemporaryRepository fixture;
    writeHEADFile(fixture, GetParam().headFile);
    const GCRepository repository = GCRepository::open(fixture.path());
    EXPECT_EQ(headRef(repository), HeadRef::branch(LocalBranch(repository, GetParam().branchName)));
}

// A HEAD file without its final line feed still names its branch.
INSTANTIATE_TEST_SUITE_P(Cases, UnbornHEAD,
                         testing::Values(UnbornCase{"WithFinalLineFeed", "ref: refs/heads/trunk\n", "trunk"},
                                         UnbornCase{"WithoutFinalLineFeed", "ref: refs/heads/trunk", "trunk"},
                                         UnbornCase{"WithSlashes", "ref: refs/heads/team/trunk\n", "team/trunk"},
                                         UnbornCase{"Unparsable", "not a reference\n", "main"},
                                         UnbornCase{"Empty", "", "main"},
                                         UnbornCase{"SymbolicWithoutAName", "ref: \n", "main"},
                                         UnbornCase{"SymbolicToAnInvalidName", "ref: refs/heads/a..b\n", "main"}),
                         [](const testing::TestParamInfo<UnbornCase>& info) { return std::string(info.param.name); });

// An unparsable HEAD file names no branch, also when the repository has commits.
TEST(HeadRefOfARepository, IsTheDefaultBranchWhenTheHEADFileNamesNothing)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // "garbage" is neither a symbolic reference nor a SHA-1, so HEAD can be read neither as
    // attached nor as detached.
    writeHEADFile(fixture, "garbage\n");
    const GCRepository repository = GCRepository::open(fixture.path());
    EXPECT_EQ(headRef(repository), HeadRef::branch(LocalBranch(repository, "main")));
}

// HEAD itself is fine; the branch it names is damaged. That is an error, not an unborn branch.
TEST(HeadRefOfARepository, ThrowsWhenTheBranchHEADNamesIsDamaged)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // The file that holds main's SHA-1. HEAD still says "ref: refs/heads/main", so the failure
    // comes only when that name is followed.
    QFile branch(fixture.gitDirectory() + "/refs/heads/main");
    ASSERT_TRUE(branch.open(QIODevice::WriteOnly | QIODevice::Truncate));
    branch.write("garbage\n");
    // Closed before the repository is opened, so that the damaged bytes are on disk and not in the
    // file's buffer.
    branch.close();
    const GCRepository repository = GCRepository::open(fixture.path());
    // Falling back to main here, as for an unreadable HEAD, would present a branch with lost
    // commits as a new, empty one.
    EXPECT_THROW(headRef(repository), GCError);
}

// The live repository answers as its history snapshot last saw the repository, not as the files are now.
TEST(HeadRefOfALiveRepository, AnswersFromTheHistorySnapshot)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"a.txt", "b\n"}});
    // M has B as its first parent and A as its second, and no reference leads to it.
    const QString merged = fixture.git({"commit-tree", fixture.revParse("HEAD^{tree}"), "-p", b, "-p", a, "-m", "M"});
    const auto repository = GCLiveRepository::openExisting(fixture.path());
    const LocalBranch main(*repository, "main");
    EXPECT_EQ(headRef(*repository), HeadRef::branch(main));

    // git moves HEAD behind the live repository's back, and nothing here asks for a new snapshot.
    // The answer therefore stays main.
    fixture.git({"checkout", "-q", "--detach", a});
    EXPECT_EQ(headRef(*repository), HeadRef::branch(main));
    // The cast chooses the overload for a plain repository by the static type. The same object
    // then gives the HEAD of the moment, detached at A.
    EXPECT_EQ(headRef(static_cast<const GCRepository&>(*repository)), HeadRef::commit(repository->findCommitWithSHA1(a)));
    writeHEADFile(fixture, "garbage\n");
    EXPECT_EQ(headRef(*repository), HeadRef::branch(main));

    // Parents must also be found for a commit no branch leads to, and in stored order: B before A,
    // although A is the older one.
    const GCCommit merge = repository->findCommitWithSHA1(merged);
    QStringList parentSHA1s;
    for (const GCCommit& parent : parents(*repository, merge))
        parentSHA1s << parent.SHA1();
    EXPECT_EQ(parentSHA1s, (QStringList{b, a}));
}

TEST(SetHEAD, AttachesToABranchOrDetachesAtACommit)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"a.txt", "b\n"}});
    fixture.git({"branch", "topic", a});
    const GCRepository repository = GCRepository::open(fixture.path());

    // topic stands at A while the files are B's, so attaching must work although the two differ.
    setHEAD(repository, HeadRef::branch(LocalBranch(repository, "topic")), "to topic");
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), "refs/heads/topic");
    setHEAD(repository, HeadRef::commit(repository.findCommitWithSHA1(b)), "to B");
    EXPECT_EQ(fixture.revParse("HEAD"), b);
    // symbolic-ref fails when HEAD is detached. This is needed beside the SHA-1, because main
    // stands at B as well and an attached HEAD would give the same hash.
    EXPECT_NE(fixture.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 0);
    // Only HEAD moves: the working directory keeps B's file.
    EXPECT_EQ(fixture.readFile("a.txt"), "b\n");

    // A try block in place of EXPECT_THROW, so that the text shown to the user can be checked too.
    // FAIL catches the case in which nothing is thrown.
    try {
        setHEAD(repository, HeadRef::branch(LocalBranch(repository, "gone")), "to gone");
        FAIL() << "attached HEAD to a branch that does not exist";
    } catch (const GitError& error) {
        EXPECT_EQ(userFacingErrorText(error), "Git error: couldn't find branch gone.");
    }
    // The failed call has left HEAD where it was.
    EXPECT_EQ(fixture.revParse("HEAD"), b);
}

// ---- headRefForUserInput ----

// Commits from a fast-import stream: enough objects that some of them share their first four hexadecimal digits.
QStringList importChain(const TemporaryRepository& fixture, int count)
{
    // The names, times and contents are all fixed, so the chain gets the same SHA-1s in each run,
    // and with them the same shared prefixes.
    QByteArray stream;
    for (int number = 1; number <= count; ++number) {
        // Each data command needs the byte count of what follows: "Commit 1" and its line feed
        // make 9.
        const QByteArray message = "Commit " + QByteArray::number(number) + "\n";
        const QByteArray content = QByteArray::number(number) + "\n";
        stream += "commit refs/heads/chain\nmark :" + QByteArray::number(number) + "\n";
        stream += "committer Ada Tester <ada@example.com> " + QByteArray::number(1700000000 + number) + " +0000\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message;
        // The first commit has no parent and starts the branch. The others name the one before
        // them by its mark.
        if (number > 1)
            stream += "from :" + QByteArray::number(number - 1) + "\n";
        stream += "M 644 inline file.txt\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    fixture.git({"fast-import", "--quiet"}, stream);
    // rev-list gives the newest commit first, so commit 400 heads the list.
    return fixture.git({"rev-list", "chain"}).split('\n');
}

class HeadRefForUserInput : public testing::Test {
protected:
    void SetUp() override
    {
        a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        // Each of the 400 commits has its own tree and file, which makes 1200 objects over 65536
        // possible four-digit starts. About eleven pairs with a common start are to be expected.
        const QStringList chain = importChain(fixture, 400);
        // A commit whose first four digits some other object shares, and one whose first four no other has.
        QHash<QString, int> prefixCounts;
        // Blobs and trees are counted along with commits, since any object with the same start
        // makes a prefix ambiguous.
        for (const QString& line : fixture.git({"cat-file", "--batch-all-objects", "--batch-check=%(objectname)"}).split('\n'))
            ++prefixCounts[line.left(4)];
        // Keeps the first match of each sort. The commit is itself in the counts, so 1 means that
        // no other object shares its start and more than 1 that some do.
        for (const QString& sha1 : chain) {
            if (prefixCounts.value(sha1.left(4)) > 1 && ambiguous.isEmpty())
                ambiguous = sha1;
            if (prefixCounts.value(sha1.left(4)) == 1 && unique.isEmpty())
                unique = sha1;
        }
        // Without this stop an empty string would go on into the table, where its first four
        // digits are empty text and the ambiguous case would pass for the wrong reason.
        ASSERT_FALSE(ambiguous.isEmpty());
        ASSERT_FALSE(unique.isEmpty());
        // A branch named like the start of a commit's SHA-1 wins over the commit.
        fixture.git({"branch", unique.left(6), a});
        repository = GCRepository::open(fixture.path());
    }

    // These three helpers dereference the optional and so work only after SetUp.
    std::optional<HeadRef> resolve(const QString& text) const { return headRefForUserInput(*repository, text); }
    HeadRef branch(const QString& name) const { return HeadRef::branch(LocalBranch(*repository, name)); }
    HeadRef commit(const QString& sha1) const { return HeadRef::commit(repository->findCommitWithSHA1(sha1)); }

    TemporaryRepository fixture;
    QString a, ambiguous, unique;
    std::optional<GCRepository> repository;
};

TEST_F(HeadRefForUserInput, PrefersABranchThenAUniqueSHA1Prefix)
{
    // White space around the text is ignored. Six digits of unique are also the name of a branch
    // at A, so they give that branch, while four and five digits match no branch and give the
    // commit. Three digits are below the shortest accepted prefix of four. An ambiguous start, an
    // unknown one, an invalid name and blank text all give nothing and do not throw.
    const std::vector<std::pair<QString, std::optional<HeadRef>>> cases{
        {"main", branch("main")},
        {"  main \n", branch("main")},
        {"chain", branch("chain")},
        {unique.left(6), branch(unique.left(6))},
        {unique.left(4), commit(unique)},
        {" " + unique.left(5) + "\t", commit(unique)},
        {unique, commit(unique)},
        {unique.left(3), std::nullopt},  // too short, though a valid prefix
        {ambiguous.left(4), std::nullopt},
        {"ffffffffff", std::nullopt},
        {"not..valid", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(resolve(text), expected) << text.toStdString();
}

} // namespace
