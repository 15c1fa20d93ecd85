/*
 * Checks branches, head references and their JSON forms against real git repositories created for
 * each test. The first tests cover look-ups by name, what happens once the repository object is
 * gone, and equality with hashing. The later ones encode values to JSON and decode them again,
 * with the repository passed in through the decoder's context rather than the JSON. A table of bad
 * inputs then fixes which error each decoder reports, and thereby the order in which it checks
 * things.
 */
#include "gitkit/GCError.h"
#include "model/Branch.h"
#include "model/CodableGCCommit.h"
#include "model/CodableGCLocalBranch.h"
#include "model/ErrorText.h"
#include "model/HeadRef.h"
#include "model/LocalBranch.h"
#include "model/QuilvoError.h"
#include "model/RemoteBranch.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

// A type that stops meeting the concept breaks the build here, before any test runs.
static_assert(Branch<LocalBranch>);
static_assert(Branch<RemoteBranch>);

namespace {

// QJsonDocument holds only an object or an array at its top, so any other value is written inside
// a one-element array and the brackets are cut off: ["topic"] loses its last character, then its
// first, leaving "topic" with its quotes.
QByteArray compact(const QJsonValue& value)
{
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
}

// The counterpart of compact: the brackets let a bare string, number or null be parsed as an array
// element. Text that isn't valid JSON yields an undefined value, not a failure, so the cases must
// be well formed.
QJsonValue parse(const QByteArray& text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

JSONDecoder decoderFor(const GCRepository& repository)
{
    return JSONDecoder{{{repositoryDecodingKey, repository}}};
}

// A - B   main, origin/feature/x
// A       topic
class Branches : public testing::Test {
protected:
    // The order matters: topic needs the SHA-1 of A, the remote branch that of B, and the
    // repository is opened last, when all refs are in place.
    void SetUp() override
    {
        a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
        fixture.git({"branch", "topic", a});
        // Adding a remote only records its configuration, so the path need not exist. The next
        // command writes the remote branch's ref directly, which saves a fetch.
        fixture.git({"remote", "add", "origin", "/nowhere/origin.git"});
        fixture.git({"update-ref", "refs/remotes/origin/feature/x", b});
        repository = GCRepository::open(fixture.path());
    }

    TemporaryRepository fixture;
    QString a, b;
    std::optional<GCRepository> repository;
};

TEST_F(Branches, LookUpTheirObjectsAndTips)
{
    const LocalBranch topic(*repository, "topic");
    // The optional is dereferenced below, so the test has to stop here when the branch isn't
    // found.
    ASSERT_TRUE(topic.gcBranch().has_value());
    EXPECT_EQ(topic.gcBranch()->name(), "topic");
    EXPECT_EQ(topic.tipCommit()->SHA1(), a);

    // The branch's name on the remote may itself hold slashes: it is looked up as remote, slash, name.
    const RemoteBranch remote(*repository, "feature/x", "origin");
    ASSERT_TRUE(remote.gcBranch().has_value());
    EXPECT_EQ(remote.gcBranch()->name(), "origin/feature/x");
    EXPECT_EQ(remote.tipCommit()->SHA1(), b);
    EXPECT_EQ(remote.gcRemote()->name(), "origin");
}

TEST_F(Branches, ThatDoNotExistGiveNothing)
{
    EXPECT_FALSE(LocalBranch(*repository, "gone").gcBranch().has_value());
    EXPECT_FALSE(LocalBranch(*repository, "gone").tipCommit().has_value());
    // Git forbids two consecutive dots in a ref name. Such a name is expected to give nothing,
    // just like a valid name that doesn't exist.
    EXPECT_FALSE(LocalBranch(*repository, "not..valid").gcBranch().has_value());
    EXPECT_FALSE(RemoteBranch(*repository, "gone", "origin").gcBranch().has_value());
    EXPECT_FALSE(RemoteBranch(*repository, "gone", "origin").tipCommit().has_value());
    EXPECT_FALSE(RemoteBranch(*repository, "x", "upstream").gcRemote().has_value());
}

TEST(BranchesOfAGoneRepository, FailEveryLookUp)
{
    // Declared outside the block so that the branches outlive the repository they were made with.
    // They don't keep it alive, which is what makes the look-ups below fail.
    std::optional<LocalBranch> local;
    std::optional<RemoteBranch> remote;
    {
        TemporaryRepository fixture;
        fixture.commitFiles("A", {{"a.txt", "a\n"}});
        const GCRepository repository = GCRepository::open(fixture.path());
        local.emplace(repository, "main");
        remote.emplace(repository, "main", "origin");
    }
    const QString localText = "Unexpected state: Accessing deallocated repository from LocalBranch.";
    const QString remoteText = "Unexpected state: Accessing deallocated repository from RemoteBranch.";
    // Each look-up is paired with its expected text, because the message names the type that was
    // asked.
    const std::vector<std::pair<std::function<void()>, QString>> lookUps{
        {[&] { local->gcBranch(); }, localText},
        {[&] { local->tipCommit(); }, localText},
        {[&] { remote->gcBranch(); }, remoteText},
        {[&] { remote->gcRemote(); }, remoteText},
        {[&] { remote->tipCommit(); }, remoteText},
    };
    for (const auto& [lookUp, text] : lookUps) {
        try {
            lookUp();
            // ADD_FAILURE, unlike FAIL, doesn't return, so the remaining look-ups are still tried.
            ADD_FAILURE() << "looked up a branch of a gone repository";
        } catch (const QuilvoError& error) {
            EXPECT_EQ(userFacingErrorText(error), text);
        }
    }
}

TEST(BranchEquality, FollowsTheRepositoryAndTheNames)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCRepository other = GCRepository::open(fixture.path());  // another object on the same folder
    std::optional<LocalBranch> gone;
    std::optional<LocalBranch> alsoGone;
    {
        TemporaryRepository goneFixture;
        // The opened repository is a temporary that ends with this statement. The two branches
        // thus come from different repository objects, both gone, and are still expected to be
        // equal when their names match.
        gone.emplace(GCRepository::open(goneFixture.path()), "main");
        alsoGone.emplace(GCRepository::open(goneFixture.path()), "main");
    }

    // The same word spelled in two ways: with the single character U+00E9, and with a plain e
    // followed by the combining accent U+0301. They must be equal and, as QHash requires of equal
    // keys, have the same hash.
    const LocalBranch composed(repository, QString::fromUtf8("caf\u00e9"));
    const LocalBranch decomposed(repository, QString::fromUtf8("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_NE(LocalBranch(repository, "main"), LocalBranch(repository, "Main"));
    // Equality goes by the repository object, not by its folder: both objects are open on the same
    // path.
    EXPECT_NE(LocalBranch(repository, "main"), LocalBranch(other, "main"));
    EXPECT_NE(LocalBranch(repository, "main"), *gone);
    EXPECT_EQ(*gone, *alsoGone);
    EXPECT_EQ(qHash(*gone), qHash(*alsoGone));

    EXPECT_EQ(RemoteBranch(repository, "x", "origin"), RemoteBranch(repository, "x", "origin"));
    EXPECT_EQ(qHash(RemoteBranch(repository, "x", "origin")), qHash(RemoteBranch(repository, "x", "origin")));
    EXPECT_NE(RemoteBranch(repository, "x", "origin"), RemoteBranch(repository, "x", "upstream"));
    EXPECT_NE(RemoteBranch(repository, "x", "origin"), RemoteBranch(repository, "y", "origin"));
}

TEST_F(Branches, HeadRefsNameTheirBranchOrCommit)
{
    const HeadRef onBranch = HeadRef::branch(LocalBranch(*repository, "topic"));
    // On a detached head both texts use the first seven characters of the commit's SHA-1.
    const HeadRef detached = HeadRef::commit(repository->findCommitWithSHA1(a));
    EXPECT_EQ(onBranch.description(), "branch “topic”");
    EXPECT_EQ(onBranch.shortName(), "topic");
    EXPECT_EQ(detached.description(), "detached head “" + a.left(7) + "”");
    EXPECT_EQ(detached.shortName(), a.left(7));
    EXPECT_EQ(HeadRef::optionalShortName(detached), a.left(7));
    EXPECT_EQ(HeadRef::optionalShortName(std::nullopt), "");
    EXPECT_TRUE(HeadRef::optionalShortName(std::nullopt).isEmpty());
    // A branch is never its tip.
    EXPECT_NE(onBranch, detached);
    EXPECT_EQ(onBranch, HeadRef::branch(LocalBranch(*repository, "topic")));
    EXPECT_EQ(detached, HeadRef::commit(repository->findCommitWithSHA1(a)));
}

// ---- JSON ----

TEST_F(Branches, RoundTripThroughJSON)
{
    // The decoder carries the very repository object the branches were made with. Decoding with
    // another object on the same folder would give branches that compare unequal.
    const JSONDecoder decoder = decoderFor(*repository);

    const HeadRef onBranch = HeadRef::branch(LocalBranch(*repository, "topic"));
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared
    // literally.
    EXPECT_EQ(compact(onBranch.toJSON()), R"({"type":"branch","value":"topic"})");
    EXPECT_EQ(HeadRef::fromJSON(onBranch.toJSON(), decoder), onBranch);

    const HeadRef detached = HeadRef::commit(repository->findCommitWithSHA1(b));
    EXPECT_EQ(compact(detached.toJSON()), R"({"type":"commit","value":")" + b.toUtf8() + R"("})");
    EXPECT_EQ(HeadRef::fromJSON(detached.toJSON(), decoder), detached);

    const LocalBranch local(*repository, "topic");
    EXPECT_EQ(compact(local.toJSON()), R"("topic")");
    EXPECT_EQ(LocalBranch::fromJSON(local.toJSON(), decoder), local);

    const RemoteBranch remote(*repository, "feature/x", "origin");
    EXPECT_EQ(compact(remote.toJSON()), R"({"name":"feature/x","remoteName":"origin"})");
    EXPECT_EQ(RemoteBranch::fromJSON(remote.toJSON(), decoder), remote);

    const CodableGCCommit commit{repository->findCommitWithSHA1(a)};
    EXPECT_EQ(compact(commit.toJSON()), '"' + a.toUtf8() + '"');
    EXPECT_EQ(CodableGCCommit::fromJSON(commit.toJSON(), decoder).value, commit.value);

    // Dereferenced without a check, relying on SetUp having created topic.
    const CodableGCLocalBranch gcBranch{*LocalBranch(*repository, "topic").gcBranch()};
    EXPECT_EQ(compact(gcBranch.toJSON()), R"("topic")");
    EXPECT_EQ(CodableGCLocalBranch::fromJSON(gcBranch.toJSON(), decoder).value, gcBranch.value);
}

// Decoding a branch takes over its name without looking it up, so a stored reference to a deleted
// branch can still be read and only its look-ups come back empty. Commits and CodableGCLocalBranch
// differ: the table below expects an error when their object is gone.
TEST_F(Branches, ThatWereDeletedStillDecode)
{
    const HeadRef decoded = HeadRef::fromJSON(parse(R"({"type":"branch","value":"deleted"})"), decoderFor(*repository));
    ASSERT_NE(decoded.localBranch(), nullptr);
    EXPECT_FALSE(decoded.localBranch()->gcBranch().has_value());
    EXPECT_FALSE(decoded.localBranch()->tipCommit().has_value());
}

// Selects the fromJSON that a case is run through.
enum class Decoded { headRef, localBranch, remoteBranch, commit, gcLocalBranch };

struct DecodeErrorCase {
    const char* name;
    Decoded kind;
    QByteArray json;
    // When false, the case is decoded with an empty context.
    bool withRepository;
    QString errorText;  // userFacingErrorText; "SHA-1" stands for the missing commit's SHA-1
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeErrorCase. It makes failures show the case's name.
void PrintTo(const DecodeErrorCase& decodeCase, std::ostream* out)
{
    *out << decodeCase.name;
}

// These constants must stay above the table: its entries copy them, and dynamic initialisation
// within a file follows the order of definition.
const QString noRepository = "Unexpected state: No repository provided for decoding.";
const QString missing = "The data couldn’t be read because it is missing.";
const QString wrongFormat = "The data couldn’t be read because it isn’t in the correct format.";
// Forty hexadecimal digits, so it is a well-formed SHA-1 and decoding gets as far as looking for
// the commit.
const QByteArray goneSHA1 = "0123456789012345678901234567890123456789";

// The rows also fix the order of checks. A HeadRef reads its type first, so an unknown type is
// reported even without a repository, whereas a LocalBranch asks for the repository first. Types
// are case-sensitive: "Branch" is unknown. An absent key counts as missing, but a key holding
// null, as in RemoteBranchNameNotAString, counts as wrong format.
const DecodeErrorCase decodeErrorCases[] = {
    {"HeadRefOfUnknownType", Decoded::headRef, R"({"type":"tag","value":"v1"})", true,
     "Unexpected state: Unknown HeadRef type “tag”."},
    {"HeadRefOfUnknownTypeWithoutRepository", Decoded::headRef, R"({"type":"Branch"})", false,
     "Unexpected state: Unknown HeadRef type “Branch”."},
    {"HeadRefOnBranchWithoutRepository", Decoded::headRef, R"({"type":"branch","value":"main"})", false, noRepository},
    {"HeadRefOnCommitWithoutRepository", Decoded::headRef, R"({"type":"commit","value":"abc"})", false, noRepository},
    {"HeadRefWithoutType", Decoded::headRef, R"({"value":"main"})", true, missing},
    {"HeadRefWithoutValue", Decoded::headRef, R"({"type":"branch"})", true, missing},
    {"HeadRefTypeNotAString", Decoded::headRef, R"({"type":1,"value":"main"})", true, wrongFormat},
    {"HeadRefNotAnObject", Decoded::headRef, R"("main")", true, wrongFormat},
    {"HeadRefOnGoneCommit", Decoded::headRef, R"({"type":"commit","value":")" + goneSHA1 + R"("})", true,
     "GCError -3"},
    {"LocalBranchWithoutRepository", Decoded::localBranch, R"("main")", false, noRepository},
    // The repository is checked before anything is read.
    {"LocalBranchNotAStringWithoutRepository", Decoded::localBranch, R"(12)", false, noRepository},
    {"LocalBranchNotAString", Decoded::localBranch, R"(12)", true, wrongFormat},
    {"RemoteBranchWithoutRepository", Decoded::remoteBranch, R"({"name":"x","remoteName":"origin"})", false,
     noRepository},
    {"RemoteBranchWithoutName", Decoded::remoteBranch, R"({"remoteName":"origin"})", true, missing},
    {"RemoteBranchWithoutRemoteName", Decoded::remoteBranch, R"({"name":"x"})", true, missing},
    {"RemoteBranchNameNotAString", Decoded::remoteBranch, R"({"name":null,"remoteName":"origin"})", true, wrongFormat},
    {"CommitWithoutRepository", Decoded::commit, '"' + goneSHA1 + '"', false, noRepository},
    {"GoneCommit", Decoded::commit, '"' + goneSHA1 + '"', true, "GCError -3"},
    {"CommitNotAString", Decoded::commit, "null", true, wrongFormat},
    {"GCLocalBranchWithoutRepository", Decoded::gcLocalBranch, R"("main")", false, noRepository},
    {"GoneGCLocalBranch", Decoded::gcLocalBranch, R"("gone")", true, "GCError -3"},
};

class DecodingErrors : public testing::TestWithParam<DecodeErrorCase> {};

TEST_P(DecodingErrors, TellWhatIsWrong)
{
    const DecodeErrorCase& decodeCase = GetParam();
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const JSONDecoder decoder = decodeCase.withRepository ? decoderFor(repository) : JSONDecoder{};
    const QJsonValue json = parse(decodeCase.json);
    try {
        // The decoded values are dropped, since only the exception matters. A decoder that returns
        // normally leads to the FAIL below.
        switch (decodeCase.kind) {
        case Decoded::headRef: HeadRef::fromJSON(json, decoder); break;
        case Decoded::localBranch: LocalBranch::fromJSON(json, decoder); break;
        case Decoded::remoteBranch: RemoteBranch::fromJSON(json, decoder); break;
        case Decoded::commit: CodableGCCommit::fromJSON(json, decoder); break;
        case Decoded::gcLocalBranch: CodableGCLocalBranch::fromJSON(json, decoder); break;
        }
        FAIL() << "decoded";
    } catch (const BaseError& error) {
        // Gitkit's errors are checked by their code, the others by their text.
        const QString text = error.domain() == GCErrorDomain ? errorLogText(error) : userFacingErrorText(error);
        EXPECT_EQ(text, decodeCase.errorText);
    }
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodingErrors, testing::ValuesIn(decodeErrorCases),
    [](const testing::TestParamInfo<DecodeErrorCase>& info) { return std::string(info.param.name); });

// The right key with a value of another type, here a path as a string, must give the same error as
// a context with no repository at all.
TEST(DecodingContext, ThatHoldsSomethingElseIsNoRepository)
{
    const JSONDecoder decoder{{{repositoryDecodingKey, QStringLiteral("/some/repository")}}};
    try {
        LocalBranch::fromJSON(QJsonValue("main"), decoder);
        FAIL() << "decoded";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(userFacingErrorText(error), noRepository);
    }
}

} // namespace
