/*
 * Checks that failures reach the caller with libgit2's code and message, and that failed calls
 * leave the repository as it was. The lookup cases share one repository, built once by Shapes and
 * opened anew for each case. The later tests build their own, since they damage an object or place
 * lock files. A not-found code matters most, because GCLookup turns it into an absent value while
 * other errors go on as exceptions.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A - B   main, origin/main
//  `
//   C     side
// D       lonely (unrelated history)
struct Shapes {
    TemporaryRepository fixture;
    QString a, b, c, d;

    // The commits are made by checking out branches in turn, so the order of the steps decides
    // which parent each commit gets.
    Shapes()
    {
        a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
        fixture.git({"checkout", "--quiet", "-b", "side", a});
        c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
        fixture.git({"checkout", "--quiet", "--orphan", "lonely"});
        d = fixture.commitFiles("D", {{"d.txt", "d\n"}});
        // Goes back to main, so that HEAD is on a branch with normal history and not on the
        // unrelated one.
        fixture.git({"checkout", "--quiet", "main"});
        fixture.git({"remote", "add", "origin", "https://example.com/origin.git"});
        // The tracking branch is written directly, so nothing is fetched and the remote's URL is
        // never contacted.
        fixture.git({"update-ref", "refs/remotes/origin/main", b});
    }
};

struct ErrorCase {
    const char* name;
    // Gets a fresh repository object and the shared commit ids. It must not change the repository,
    // because the other cases use the same one.
    std::function<void(const GCRepository&, const Shapes&)> call;
    int code;
    // A text that libgit2's message must contain, showing that the message came through unchanged.
    const char* messagePart;
};

void PrintTo(const ErrorCase& errorCase, std::ostream* stream)
{
    *stream << errorCase.name;
}

// Building Shapes runs git many times, so it is done once for the suite and not before each case.
class GCErrorCodes : public testing::TestWithParam<ErrorCase> {
protected:
    static void SetUpTestSuite() { shapes = new Shapes; }
    static void TearDownTestSuite()
    {
        delete shapes;
        shapes = nullptr;
    }
    static Shapes* shapes;
};
// A static data member needs this definition outside the class; SetUpTestSuite fills it before the
// first case runs.
Shapes* GCErrorCodes::shapes = nullptr;

}

TEST_P(GCErrorCodes, ReportLibgit2sCodeAndMessage)
{
    const GCRepository repository = GCRepository::open(shapes->fixture.path());
    // The failure is caught here with both its code and its message, so a case only has to make
    // the call.
    const GCFailure failure = failureOf([&] { GetParam().call(repository, *shapes); });
    EXPECT_EQ(failure.code, GetParam().code);
    EXPECT_TRUE(failure.message.contains(QString::fromUtf8(GetParam().messagePart))) << failure.message.toStdString();
}

// Names that break the reference rules, such as "bad..name" or the empty one, give the same -3 as
// names that are merely missing, so a caller needs no separate check before looking one up. The
// message still quotes the name as it was given.
INSTANTIATE_TEST_SUITE_P(Lookups, GCErrorCodes,
    testing::Values(
        ErrorCase{"MissingLocalBranch", [](auto& r, auto&) { r.findLocalBranchWithName("nope"); }, -3, "nope"},
        ErrorCase{"MissingRemoteBranch", [](auto& r, auto&) { r.findRemoteBranchWithName("origin/nope"); }, -3, "origin/nope"},
        ErrorCase{"MissingRemote", [](auto& r, auto&) { r.lookupRemoteWithName("upstream"); }, -3, "upstream"},
        ErrorCase{"MissingCommit", [](auto& r, auto&) { r.findCommitWithSHA1(QString(40, u'1')); }, -3, "1111111"},
        ErrorCase{"MissingCommitPrefix", [](auto& r, auto&) { r.findCommitWithSHA1Prefix("00000000"); }, -3, "00000000"},
        ErrorCase{"NoMergeBase",
            [](auto& r, auto& s) { r.findMergeBase(r.findCommitWithSHA1(s.b), r.findCommitWithSHA1(s.d)); }, -3, "merge base"},
        ErrorCase{"InvalidLocalBranchName", [](auto& r, auto&) { r.findLocalBranchWithName("bad..name"); }, -3, "bad..name"},
        ErrorCase{"LocalBranchNameWithSpace", [](auto& r, auto&) { r.findLocalBranchWithName("a name"); }, -3, "a name"},
        ErrorCase{"EmptyLocalBranchName", [](auto& r, auto&) { r.findLocalBranchWithName(""); }, -3, "''"},
        ErrorCase{"InvalidRemoteBranchName", [](auto& r, auto&) { r.findRemoteBranchWithName("origin/x~1"); }, -3, "origin/x~1"},
        ErrorCase{"InvalidRemoteName", [](auto& r, auto&) { r.lookupRemoteWithName("bad..remote"); }, -3, "bad..remote"},
        ErrorCase{"TipOfADeletedBranch",
            [](auto& r, auto&) {
                // The branch object is made by hand for a reference that does not exist, like one
                // kept by a caller after its branch was deleted.
                r.lookupTipCommitForBranch(GCLocalBranch(r.sharedHandle(), "refs/heads/gone", {}));
            },
            -3, "gone"},
        ErrorCase{"NoUpstream", [](auto& r, auto&) { r.lookupUpstreamForLocalBranch(r.findLocalBranchWithName("side")); }, -3, "side"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(GCErrorCodesLookup, NotFoundBecomesAnAbsentValueAndNothingElseDoes)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    // A malformed name reports not found, so it also becomes an absent value.
    EXPECT_FALSE(GCLookup([&] { return repository.findLocalBranchWithName("bad..name"); }).has_value());
    EXPECT_TRUE(GCLookup([&] { return repository.findLocalBranchWithName("main"); }).has_value());
    // Two digits are too short for a prefix, which is a different error from not found and must
    // not be hidden as an absent value.
    EXPECT_THROW(GCLookup([&] { return repository.findCommitWithSHA1Prefix("ab"); }), GCError);
}

TEST(GCReferenceNames, AreCheckedByLibgit2sRules)
{
    EXPECT_TRUE(GCRepository::isValidReferenceName("refs/heads/main"));
    EXPECT_TRUE(GCRepository::isValidReferenceName("refs/heads/feature/ünïcode"));
    // A name without a slash is accepted when it is in capitals, as HEAD is.
    EXPECT_TRUE(GCRepository::isValidReferenceName("HEAD"));
    EXPECT_FALSE(GCRepository::isValidReferenceName("refs/heads/bad..name"));
    EXPECT_FALSE(GCRepository::isValidReferenceName("refs/heads/a name"));
    // The ending .lock is reserved for git's lock files, so a branch of that name could collide
    // with the lock of another.
    EXPECT_FALSE(GCRepository::isValidReferenceName("refs/heads/x.lock"));
    EXPECT_FALSE(GCRepository::isValidReferenceName("refs/heads/"));
    EXPECT_FALSE(GCRepository::isValidReferenceName(""));
}

TEST(GCBadInput, ACorruptObjectIsAnErrorAndChangesNothing)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    // A loose object is stored under its id, with the first two digits as the folder and the other
    // 38 as the file name.
    const QString objectPath = fixture.gitDirectory() + "/objects/" + a.left(2) + "/" + a.mid(2);
    QFile object(objectPath);
    // Git stores objects read-only, so the file could not be opened for writing without this.
    ASSERT_TRUE(object.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(object.open(QIODevice::WriteOnly | QIODevice::Truncate));
    object.write("not a zlib stream");
    object.close();

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCFailure failure = failureOf([&] { repository.findCommitWithSHA1(a); });
    EXPECT_LT(failure.code, 0);
    // The object exists but cannot be read; reported as not found, it would pass for a commit that
    // was never there.
    EXPECT_NE(failure.code, GCErrorCodeNotFound);
    EXPECT_FALSE(failure.message.isEmpty());
    // HEAD leads through main to the same damaged commit, so resolving it has to fail as well.
    const GCFailure head = failureOf([&] { repository.lookupHEAD(); });
    EXPECT_LT(head.code, 0);
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), QString("refs/heads/main"));
    // The text written above is 17 bytes long, so this size shows that the failed reads neither
    // replaced nor removed the file.
    EXPECT_EQ(QFile(objectPath).size(), qint64(17));
}

TEST(GCBadInput, LockedReferencesAndConfigurationAreLeftAlone)
{
    TemporaryRepository fixture;
    const QString a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const QString b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
    // topic stays at A while the call below tries to move it to B, so a move that went through
    // would be visible.
    fixture.git({"branch", "topic", a});
    // Git guards a file by creating a .lock file beside it, so these make the references and the
    // configuration look busy. mid() turns the git directory into a path relative to the fixture:
    // with "/tmp/r" and "/tmp/r/.git" it drops 7 characters and leaves ".git".
    for (const char* lock : {"/refs/heads/topic.lock", "/HEAD.lock", "/config.lock"})
        fixture.writeFile(fixture.gitDirectory().mid(fixture.path().size() + 1) + lock, "held by another program\n");

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit tip = repository.findCommitWithSHA1(b);
    const GCFailure branch = failureOf([&] { repository.createLocalBranchFromCommit(tip, "topic", true); });
    EXPECT_EQ(branch.code, -14);  // GIT_ELOCKED
    EXPECT_FALSE(branch.message.isEmpty());
    const GCFailure head = failureOf([&] { repository.setDetachedHEADToCommit(tip, "detaching"); });
    // Detaching HEAD has to rewrite the HEAD file, so its lock blocks the call although the commit
    // itself is readable.
    EXPECT_EQ(head.code, -14);
    const GCFailure config = failureOf([&] { repository.writeConfigOptionForLevel(GCConfigLevel::local, "user.name", "X"); });
    EXPECT_EQ(config.code, -14);

    EXPECT_EQ(fixture.revParse("refs/heads/topic"), a);
    EXPECT_EQ(fixture.git({"symbolic-ref", "HEAD"}), QString("refs/heads/main"));
    // git config exits with 1 when the key is not set, so the refused write left nothing behind.
    EXPECT_EQ(fixture.gitExitCode({"config", "--local", "user.name"}), 1);
    // The lock belongs to someone else, so a failed call must neither remove it nor write into it.
    EXPECT_EQ(fixture.readFile(fixture.gitDirectory().mid(fixture.path().size() + 1) + "/HEAD.lock"),
        QByteArray("held by another program\n"));
}
