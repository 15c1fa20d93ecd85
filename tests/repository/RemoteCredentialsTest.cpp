/*
 * Checks how credentials for a remote are found, asked for and saved. Unit tests call
 * provideRemoteCredentials against an in-memory store and a scripted login sheet; one progress
 * object stands for one operation and carries what was already tried from request to request.
 * Later fixtures run real fetches and a push against a local HTTP server, plain or behind TLS.
 * They open a new model for each operation but keep the same keyring and host, so a password saved
 * by one can be seen to serve the next. Recorded sheets, alerts and look-ups also show what did
 * not happen.
 */
#include "model/PlainError.h"
#include "model/QuilvoError.h"
#include "repository/CredentialStore.h"
#include "repository/RemoteAuthenticationController.h"
#include "repository/KeyringCredentialsProvider.h"
#include "repository/SecretServiceCredentialStore.h"
#include "tests/repository/AsyncTestSupport.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/repository/SmartHTTPServer.h"
#include "tests/support/TemporaryRemote.h"
#include "tests/support/TemporaryTLSFront.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Credentials = RemoteAuthenticationController::Credentials;
using Outcome = RemoteAuthenticationController::AuthenticationAttemptOutcome;

// The two URLs differ in scheme alone, so a different result for them comes from the protocol and
// not from host or path.
const QUrl httpsURL(QStringLiteral("https://example.com/team/project.git"));
const QUrl httpURL(QStringLiteral("http://example.com/team/project.git"));

/// A login sheet that answers from a script (cancel once it runs out) and records how it was shown.
class ScriptedLoginPresenter : public RemoteLoginPresenter {
public:
    // One entry per presentLogin call, in call order. The fields are copies because the tests read
    // them after the request has returned and its arguments are gone.
    struct Shown {
        QUrl url;
        QString username;
        bool previousAttemptFailed = false;
    };

    std::optional<Outcome> presentLogin(const QUrl& remoteURL, const QString& username,
                                        bool previousAttemptFailed) override
    {
        // Recorded before the script is consulted, so a sheet that is then cancelled or reported
        // as impossible to show still counts.
        shown.append({remoteURL, username, previousAttemptFailed});
        // takeFirst needs a non-empty list. Cancelling on an exhausted script also ends a retry
        // that asks more often than the test planned, which then shows up as an extra entry in
        // shown.
        if (answers.isEmpty())
            return Outcome::cancelledByUser();
        return answers.takeFirst();
    }

    QList<Shown> shown;
    // An entry of std::nullopt plays a sheet that could not be shown. That differs from an empty
    // list, which makes presentLogin answer cancelledByUser.
    QList<std::optional<Outcome>> answers;
};

class CredentialTestHost : public TestDocumentHost {
public:
    using TestDocumentHost::TestDocumentHost;

    // The pointer refers to a member, so it is valid as long as the host is. Null plays a document
    // without a window.
    RemoteLoginPresenter* remoteLoginPresenter() override { return hasWindow ? &presenter : nullptr; }
    // Records the alert instead of showing it. The user name stays optional, so that an absent
    // name is distinct from an empty one.
    void presentNoValidSSHKeyAlert(const QString& remoteURL, const std::optional<QString>& userName) override
    {
        sshAlerts.append({remoteURL, userName});
    }

    ScriptedLoginPresenter presenter;
    bool hasWindow = true;
    QList<std::pair<QString, std::optional<QString>>> sshAlerts;
};

// Builds an item for the host of httpsURL and httpURL, without a port. Passing std::nullopt as
// protocol makes an item that does not state one; the password is held as UTF-8 bytes, not as
// text.
CredentialStore::Item item(const QString& account, const QString& password,
                           std::optional<QString> protocol = QStringLiteral("https"))
{
    return {QStringLiteral("example.com"), std::nullopt, std::move(protocol), account, password.toUtf8()};
}

// GoogleTest builds a new fixture for each test, so host, store and progress start out empty.
// Repeated request() calls within a test share them and so act as retries within one operation.
class RemoteCredentialsTest : public ::testing::Test {
protected:
    /// One request for the URL within the operation whose progress for that URL is `progress`.
    std::optional<Credentials> request(const QUrl& url = httpsURL, const std::optional<QString>& user = std::nullopt)
    {
        // The call updates progress, which is how a second request() knows that the keyring was
        // already read.
        return provideRemoteCredentials(host, store, url, user, allowUserInteraction, progress);
    }

    // Must stay declared before host: members are initialised in declaration order, and host is
    // built from the scheduler.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    CredentialTestHost host{scheduler};
    InMemoryCredentialStore store;
    bool allowUserInteraction = true;
    RemoteCredentialProgress progress;
};

// The sequence for one URL within one operation ---------------------------------------------------------------------

TEST_F(RemoteCredentialsTest, AKeyringItemAnswersWithoutShowingAnything)
{
    store.items = {item(QStringLiteral("alice"), QStringLiteral("secret"))};
    EXPECT_EQ(request(), (Credentials{"alice", "secret"}));
    EXPECT_TRUE(host.presenter.shown.isEmpty());
    // A hit marks the keyring as read but leaves the typed credentials empty, since nobody typed
    // this pair.
    EXPECT_TRUE(progress.hasAttemptedReadingCredentialsFromKeychain);
    EXPECT_FALSE(progress.lastUserProvidedCredentials);
}

TEST_F(RemoteCredentialsTest, TheUserNameOfTheURLPicksTheItemAndNamesTheAnswer)
{
    // bob comes second, so a look-up that ignored the user name and took the first item would
    // answer alice.
    store.items = {item(QStringLiteral("alice"), QStringLiteral("a")), item(QStringLiteral("bob"), QStringLiteral("b"))};
    EXPECT_EQ(request(httpsURL, QStringLiteral("bob")), (Credentials{"bob", "b"}));

    // A new progress is needed here: the fixture's one already records a keyring read, so reusing
    // it would skip the look-up under test.
    RemoteCredentialProgress other;
    host.presenter.answers = {Outcome::cancelledByUser()};
    // Both items match the host but neither is carol's, so the look-up misses and the sheet opens
    // with the URL's user name filled in.
    EXPECT_EQ(provideRemoteCredentials(host, store, httpsURL, QStringLiteral("carol"), true, other), std::nullopt);
    ASSERT_EQ(host.presenter.shown.size(), 1);
    EXPECT_EQ(host.presenter.shown[0].username, "carol");
}

TEST_F(RemoteCredentialsTest, AKeyringMissShowsTheSheetThenTheErrorRowWithTheLastTypedName)
{
    // One answer per request. The second sheet must offer alice, typed the first time, because
    // alicia is known only after that sheet has been answered.
    host.presenter.answers = {Outcome::succeeded({"alice", "wrong"}), Outcome::succeeded({"alicia", "right"})};

    EXPECT_EQ(request(), (Credentials{"alice", "wrong"}));
    // The password was refused: the next request shows the sheet again.
    EXPECT_EQ(request(), (Credentials{"alicia", "right"}));

    ASSERT_EQ(host.presenter.shown.size(), 2);
    EXPECT_EQ(host.presenter.shown[0].url, httpsURL);
    EXPECT_EQ(host.presenter.shown[0].username, "");
    EXPECT_FALSE(host.presenter.shown[0].previousAttemptFailed);
    EXPECT_EQ(host.presenter.shown[1].username, "alice");
    EXPECT_TRUE(host.presenter.shown[1].previousAttemptFailed);
    EXPECT_EQ(progress.lastUserProvidedCredentials, (Credentials{"alicia", "right"}));
    // A miss uses up the operation's single look-up just as a hit does; a second look-up would
    // make this 2.
    EXPECT_EQ(store.findCount, 1);
}

// A password changed on the server: the stored one is offered once, then the sheet names its account and says that
// the password was not accepted, as after a wrong typed one.
TEST_F(RemoteCredentialsTest, ARefusedKeyringPasswordLeadsToTheSheetWithItsAccountAndTheErrorRow)
{
    store.items = {item(QStringLiteral("alice"), QStringLiteral("stale"))};
    host.presenter.answers = {Outcome::succeeded({"alice", "fresh"})};
    EXPECT_EQ(request(), (Credentials{"alice", "stale"}));
    // Nothing in the call says that the password was refused. Asking again with the same progress
    // is the signal, so this request skips the keyring and goes to the sheet.
    EXPECT_EQ(request(), (Credentials{"alice", "fresh"}));
    ASSERT_EQ(host.presenter.shown.size(), 1);
    EXPECT_EQ(host.presenter.shown[0].username, "alice");
    EXPECT_TRUE(host.presenter.shown[0].previousAttemptFailed);
    EXPECT_EQ(store.findCount, 1);
    EXPECT_EQ(progress.lastUserProvidedCredentials, (Credentials{"alice", "fresh"}));
}

TEST_F(RemoteCredentialsTest, CancellingTheSheetRefusesWithoutAnAlert)
{
    host.presenter.answers = {Outcome::cancelledByUser()};
    // Cancelling is the user's own choice, so the result is std::nullopt with no error presented,
    // unlike a sheet that could not be shown.
    EXPECT_EQ(request(), std::nullopt);
    EXPECT_EQ(host.presenter.shown.size(), 1);
    EXPECT_TRUE(host.presentedErrors.isEmpty());
    EXPECT_FALSE(progress.lastUserProvidedCredentials);
}

TEST_F(RemoteCredentialsTest, WithoutInteractionTheKeyringIsAskedOnceAndThenTheAnswerIsNo)
{
    allowUserInteraction = false;
    store.items = {item(QStringLiteral("alice"), QStringLiteral("secret"))};
    EXPECT_EQ(request(), (Credentials{"alice", "secret"}));
    // The stored password was already offered in this operation and no sheet is allowed, so the
    // request ends with std::nullopt instead of offering it again.
    EXPECT_EQ(request(), std::nullopt);
    EXPECT_EQ(store.findCount, 1);
    EXPECT_TRUE(host.presenter.shown.isEmpty());
    EXPECT_TRUE(host.presentedErrors.isEmpty());

    // A separate operation: its new progress lets the keyring be read once more, this time with
    // nothing in it. A plain miss is as silent as a refusal.
    RemoteCredentialProgress empty;
    store.items.clear();
    EXPECT_EQ(provideRemoteCredentials(host, store, httpsURL, std::nullopt, false, empty), std::nullopt);
    EXPECT_TRUE(host.presenter.shown.isEmpty());
    EXPECT_TRUE(host.presentedErrors.isEmpty());
}

TEST_F(RemoteCredentialsTest, WithoutAWindowTheKeyringAloneAnswers)
{
    // allowUserInteraction stays true, so it is the null presenter alone that keeps the sheet
    // away.
    host.hasWindow = false;
    EXPECT_EQ(request(), std::nullopt);
    EXPECT_TRUE(host.presentedErrors.isEmpty());
    // The repeat must not read the keyring again, although no sheet took its place the first time;
    // findCount stays at 1.
    EXPECT_EQ(request(), std::nullopt);
    EXPECT_EQ(store.findCount, 1);
}

TEST_F(RemoteCredentialsTest, ASheetThatCannotBeShownIsReportedWithTheRemote)
{
    // Unlike cancelledByUser, this answer means that the user never saw a sheet, so an error has
    // to be presented. It carries no cause, hence the generic description below.
    host.presenter.answers = {std::nullopt};
    EXPECT_EQ(request(), std::nullopt);
    ASSERT_EQ(host.presentedErrors.size(), 1);
    EXPECT_EQ(host.presentedErrors[0].summary, "Couldn't get credentials for remote \u201Cexample.com\u201D.");
    EXPECT_EQ(host.presentedErrors[0].description, QuilvoError::generic().localizedDescription());
}

// Keyring failures -------------------------------------------------------------------------------------------------

struct KeyringFailureCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // The CredentialStore status that the look-up is made to end with.
    qint32 status;
    bool allowUserInteraction;
    /// The sheet is shown in the keyring's place.
    bool showsSheet;
    /// The text of the alert shown, none when nothing is shown.
    std::optional<QString> alert;
};

// Inherits the fixture along with the parameter, so each row runs with its own empty store, host
// and progress.
class KeyringFailureTest : public RemoteCredentialsTest, public ::testing::WithParamInterface<KeyringFailureCase> { };

TEST_P(KeyringFailureTest, FailuresGoToTheSheetWithInteractionAndToAnAlertWithout)
{
    const KeyringFailureCase& failure = GetParam();
    allowUserInteraction = failure.allowUserInteraction;
    // Forces the status of the look-up whatever the store holds.
    store.findStatusOverride = failure.status;
    // With the sheet cancelled, all five rows end in std::nullopt, and they differ just in whether
    // a sheet or an alert appeared. Rows without a sheet leave this answer unused.
    host.presenter.answers = {Outcome::cancelledByUser()};

    EXPECT_EQ(request(), std::nullopt);
    EXPECT_EQ(host.presenter.shown.size(), failure.showsSheet ? 1 : 0);
    if (failure.alert) {
        ASSERT_EQ(host.presentedErrors.size(), 1);
        EXPECT_EQ(host.presentedErrors[0].summary, "Couldn't get credentials for remote \u201Cexample.com\u201D.");
        EXPECT_EQ(host.presentedErrors[0].description, *failure.alert);
    } else {
        EXPECT_TRUE(host.presentedErrors.isEmpty());
    }
}

// notAvailable leads to the sheet when asking is allowed and to an alert when it is not.
// userCanceled stays silent both ways and brings up no sheet, since the user has just declined a
// prompt. itemNotFound is an ordinary miss and not worth an alert.
INSTANTIATE_TEST_SUITE_P(
    Statuses, KeyringFailureTest,
    ::testing::Values(
        KeyringFailureCase{"UnavailableWithInteraction", CredentialStore::notAvailable, true, true, std::nullopt},
        KeyringFailureCase{"UnavailableWithoutInteraction", CredentialStore::notAvailable, false, false,
                           QStringLiteral("Couldn't read remote credentials because of keychain error: keychain error -25291")},
        KeyringFailureCase{"CancelledPromptWithInteraction", CredentialStore::userCanceled, true, false, std::nullopt},
        KeyringFailureCase{"CancelledPromptWithoutInteraction", CredentialStore::userCanceled, false, false, std::nullopt},
        KeyringFailureCase{"NotFoundWithoutInteraction", CredentialStore::itemNotFound, false, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteCredentialsTest, AnItemWithoutAccountOrWithBytesThatAreNotUTF8IsInAnUnknownFormat)
{
    // Without interaction the failure ends in an alert, whose text tells this case from a plain
    // miss.
    allowUserInteraction = false;
    // The first item has no account to answer with. In the second, 0xC3 opens a two-byte UTF-8
    // sequence but 0x28 is not a continuation byte, so the password cannot be decoded.
    for (const CredentialStore::Item& broken :
         {CredentialStore::Item{QStringLiteral("example.com"), std::nullopt, QStringLiteral("https"), std::nullopt, "secret"},
          CredentialStore::Item{QStringLiteral("example.com"), std::nullopt, QStringLiteral("https"), QStringLiteral("alice"),
                                QByteArray("\xC3\x28", 2)}}) {
        store.items = {broken};
        // Without this reset the second round would skip the keyring and present nothing. The
        // errors are cleared as well, so that a count of 1 holds for each item.
        progress = {};
        host.presentedErrors.clear();
        EXPECT_EQ(request(), std::nullopt);
        ASSERT_EQ(host.presentedErrors.size(), 1);
        EXPECT_EQ(host.presentedErrors[0].description, "Unexpected state: Stored credentials are in unknown format.");
    }
}

TEST_F(RemoteCredentialsTest, AURLWithoutHostCannotBeLookedUpOrSaved)
{
    allowUserInteraction = false;
    // Three slashes leave the authority part empty, so the URL is valid but has no host to look up
    // by.
    const QUrl withoutHost(QStringLiteral("file:///srv/project.git"));
    EXPECT_EQ(request(withoutHost), std::nullopt);
    ASSERT_EQ(host.presentedErrors.size(), 1);
    // There is no host to quote, so the summary ends after the word remote.
    EXPECT_EQ(host.presentedErrors[0].summary, "Couldn't get credentials for remote.");
    EXPECT_EQ(host.presentedErrors[0].description, "Unexpected state: Remote URL has no host.");

    const RemoteAuthenticationController controller(withoutHost, std::nullopt, store);
    EXPECT_THROW(controller.saveCredentials({"alice", "secret"}, false), QuilvoError);
    // The exception comes before the store is touched, so no item without a server is written.
    EXPECT_EQ(store.addCount, 0);
}

TEST_F(RemoteCredentialsTest, ARequestOutsideAnyOperationIsReported)
{
    // Takes neither a store nor a progress: this is the case where no operation state exists that
    // could supply them.
    presentMissingOperationState(host, httpsURL);
    ASSERT_EQ(host.presentedErrors.size(), 1);
    EXPECT_EQ(host.presentedErrors[0].summary, "Couldn't get credentials for remote \u201Cexample.com\u201D.");
    EXPECT_EQ(host.presentedErrors[0].description, "Unexpected state: No async operation state.");
}

// Plain HTTP never receives a password saved for HTTPS ---------------------------------------------------------------

struct ProtocolCase {
    const char* name;
    // std::nullopt stands for an item that does not say which protocol it was saved for.
    std::optional<QString> savedProtocol;
    QUrl requestedURL;
    bool answered;
};

// Gives each row its own store and progress, so that a keyring read in one row does not suppress
// the look-up in the next.
class ProtocolTest : public RemoteCredentialsTest, public ::testing::WithParamInterface<ProtocolCase> { };

TEST_P(ProtocolTest, OnlyAnHTTPSRequestReadsAnItemSavedForHTTPS)
{
    allowUserInteraction = false;
    store.items = {item(QStringLiteral("alice"), QStringLiteral("secret"), GetParam().savedProtocol)};
    // With interaction off, an item that does not fit ends in std::nullopt, so has_value tells
    // whether the item was read.
    EXPECT_EQ(request(GetParam().requestedURL).has_value(), GetParam().answered);
}

// The rule is one-sided. An https item is withheld from an http request, which would send the
// password unencrypted, while an http item may answer an https request. An item without a protocol
// still answers over http.
INSTANTIATE_TEST_SUITE_P(Items, ProtocolTest,
                         ::testing::Values(ProtocolCase{"HTTPSItemForHTTPS", QStringLiteral("https"), httpsURL, true},
                                           ProtocolCase{"HTTPSItemForHTTP", QStringLiteral("https"), httpURL, false},
                                           ProtocolCase{"HTTPItemForHTTP", QStringLiteral("http"), httpURL, true},
                                           ProtocolCase{"HTTPItemForHTTPS", QStringLiteral("http"), httpsURL, true},
                                           ProtocolCase{"ItemWithoutProtocolForHTTP", std::nullopt, httpURL, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A password is kept per service: by port as well as server ------------------------------------------------------

struct PortCase {
    const char* name;
    // std::nullopt stands for an item saved without a port.
    std::optional<int> savedPort;
    const char* requestedURL;
    bool answered;
};

class PortTest : public RemoteCredentialsTest, public ::testing::WithParamInterface<PortCase> { };

TEST_P(PortTest, AnItemAnswersOnlyTheURLsOfItsPort)
{
    allowUserInteraction = false;
    const QUrl url(QString::fromUtf8(GetParam().requestedURL));
    // The protocol comes from the requested URL itself, so the port alone can make the item miss.
    CredentialStore::Item saved = item(QStringLiteral("alice"), QStringLiteral("secret"), RemoteAuthenticationController::itemProtocol(url));
    // item() leaves the port unset, so the row's value is put in here, std::nullopt included.
    saved.port = GetParam().savedPort;
    store.items = {saved};
    EXPECT_EQ(request(url).has_value(), GetParam().answered);
}

// A URL that names its scheme's own port counts as having none: 443 for https and 80 for http both
// find the item without a port. Otherwise the ports must be equal, so an item for 8093 answers
// neither 8094 nor a URL without a port.
INSTANTIATE_TEST_SUITE_P(
    Items, PortTest,
    ::testing::Values(PortCase{"SamePort", 8093, "https://example.com:8093/project.git", true},
                      PortCase{"AnotherPortOfTheSameHost", 8093, "https://example.com:8094/project.git", false},
                      PortCase{"PortForAURLWithoutOne", 8093, "https://example.com/project.git", false},
                      // Items saved by earlier versions have no port.
                      PortCase{"NoPortForAURLWithOne", std::nullopt, "https://example.com:8093/project.git", false},
                      PortCase{"NoPortForAURLWithoutOne", std::nullopt, "https://example.com/project.git", true},
                      PortCase{"NoPortForTheSchemesOwnPort", std::nullopt, "https://example.com:443/project.git", true},
                      PortCase{"NoPortForPlainHTTPsOwnPort", std::nullopt, "http://example.com:80/project.git", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Saving -------------------------------------------------------------------------------------------------------------

TEST_F(RemoteCredentialsTest, SavingAddsAnItemWithTheSchemesProtocol)
{
    // An ssh URL gets an item without a protocol; just http and https are recorded by name.
    for (const auto& [url, protocol] : std::vector<std::pair<QUrl, std::optional<QString>>>{
             {httpsURL, QStringLiteral("https")},
             {httpURL, QStringLiteral("http")},
             {QUrl(QStringLiteral("ssh://git@example.com/team/project.git")), std::nullopt}}) {
        // Emptied each round, so that items[0] is the item saved for this URL.
        store.items.clear();
        // The accented letter makes the password 6 characters but 7 bytes in UTF-8, so saving it
        // in a one-byte encoding would fail the comparison below.
        RemoteAuthenticationController(url, std::nullopt, store).saveCredentials({"alice", "s\u00E9cret"}, false);
        ASSERT_EQ(store.items.size(), 1);
        EXPECT_EQ(store.items[0], (CredentialStore::Item{"example.com", std::nullopt, protocol, "alice", QStringLiteral("s\u00E9cret").toUtf8()}));
    }
}

TEST_F(RemoteCredentialsTest, SavingRecordsThePortOfTheURLUnlessItIsTheSchemesOwn)
{
    // The own port depends on the scheme: 443 is dropped for https but recorded for http, whose
    // own port is 80.
    for (const auto& [url, port] : std::vector<std::pair<QString, std::optional<int>>>{
             {QStringLiteral("https://example.com:8093/project.git"), 8093},
             {QStringLiteral("http://example.com:8094/project.git"), 8094},
             {QStringLiteral("https://example.com:443/project.git"), std::nullopt},
             {QStringLiteral("http://example.com:80/project.git"), std::nullopt},
             {QStringLiteral("http://example.com:443/project.git"), 443}}) {
        store.items.clear();
        RemoteAuthenticationController(QUrl(url), std::nullopt, store).saveCredentials({"alice", "secret"}, false);
        ASSERT_EQ(store.items.size(), 1);
        EXPECT_EQ(store.items[0].port, port) << qPrintable(url);
    }

    // Saving for one port replaces that port's item only.
    store.items.clear();
    const QUrl first(QStringLiteral("https://example.com:8093/project.git"));
    const QUrl second(QStringLiteral("https://example.com:8094/project.git"));
    RemoteAuthenticationController(first, std::nullopt, store).saveCredentials({"alice", "one"}, false);
    RemoteAuthenticationController(second, std::nullopt, store).saveCredentials({"alice", "two"}, false);
    // The third save meets one item for 8093 and one for 8094. It replaces the first and leaves
    // the second, so 2 items remain and not 3.
    RemoteAuthenticationController(first, std::nullopt, store).saveCredentials({"alice", "three"}, false);
    ASSERT_EQ(store.items.size(), 2);
    // Reading back through a controller, and not from store.items, checks that the look-up tells
    // the ports apart as the save does.
    EXPECT_EQ(RemoteAuthenticationController(first, std::nullopt, store).readStoredCredentials(false).credentials()->password,
              "three");
    EXPECT_EQ(RemoteAuthenticationController(second, std::nullopt, store).readStoredCredentials(false).credentials()->password,
              "two");
}

// The password that just worked takes the place of every item of the account that the URL's look-up would read, so
// that no older one is found first; other accounts, and https items an http save could not read, stay.
TEST_F(RemoteCredentialsTest, SavingReplacesTheItemsOfTheSameAccount)
{
    const CredentialStore::Item bob = item(QStringLiteral("bob"), QStringLiteral("b"));
    // Two items of alice's, one per protocol, with bob's between them, so the comparison also
    // shows that what stays keeps its order.
    store.items = {item(QStringLiteral("alice"), QStringLiteral("old")), bob,
                   item(QStringLiteral("alice"), QStringLiteral("older"), QStringLiteral("http"))};
    // An https look-up reads http items too, so both of alice's go, old and older, and the new one
    // is added at the end after bob's.
    RemoteAuthenticationController(httpsURL, std::nullopt, store).saveCredentials({"alice", "new"}, false);
    EXPECT_EQ(store.items, (QList{bob, item(QStringLiteral("alice"), QStringLiteral("new"))}));

    // An http look-up cannot read the https item, so that one stays and a third item is added
    // beside it.
    RemoteAuthenticationController(httpURL, std::nullopt, store).saveCredentials({"alice", "plain"}, false);
    EXPECT_EQ(store.items, (QList{bob, item(QStringLiteral("alice"), QStringLiteral("new")),
                                  item(QStringLiteral("alice"), QStringLiteral("plain"), QStringLiteral("http"))}));

    // A store that cannot write must reach the caller as an exception, so that a save which failed
    // is not taken for one that worked.
    store.addStatusOverride = CredentialStore::notAvailable;
    EXPECT_THROW(RemoteAuthenticationController(httpsURL, std::nullopt, store).saveCredentials({"alice", "x"}, false),
                 QuilvoError);
}

// SSH ----------------------------------------------------------------------------------------------------------------

TEST_F(RemoteCredentialsTest, AnSSHRemoteWithoutKeysAlertsOnlyWhenTheOperationMayAsk)
{
    // The second argument tells whether the operation may ask the user. The forbidden call comes
    // first, so the single alert counted below belongs to the second call.
    presentSSHAuthenticationFailure(host, false, QStringLiteral("git@example.com:team/project.git"), QStringLiteral("git"));
    EXPECT_TRUE(host.sshAlerts.isEmpty());
    presentSSHAuthenticationFailure(host, true, QStringLiteral("git@example.com:team/project.git"), QStringLiteral("git"));
    ASSERT_EQ(host.sshAlerts.size(), 1);
    EXPECT_EQ(host.sshAlerts[0].first, "git@example.com:team/project.git");
    EXPECT_EQ(host.sshAlerts[0].second, "git");
}

// End to end: fetching over smart HTTP with basic authentication --------------------------------------------------

// A bare remote served at http://127.0.0.1:port/<name> to "alice" with the password "right", and a clone of it
// whose "origin" points there, with the model on the clone.
//
//   remote:  First - Second   main
//   clone:   First            main, origin/main
class CredentialsEndToEndTest : public RepositoryModelTest {
protected:
    CredentialsEndToEndTest()
    {
        server.requireCredentials(QStringLiteral("alice"), QStringLiteral("right"));
        // The order matters: cloning before Second is pushed leaves the clone one commit behind,
        // which gives the fetch something to bring.
        remote.cloneInto(repository);
        second = remote.pushNewCommit(QStringLiteral("Second"));
        // Points origin at the HTTP server, so that a fetch has to go through authentication.
        repository.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remoteURL()});
    }

    // The server is rooted at the folder that holds the remote, so the remote's own folder name is
    // enough as the path.
    QString remoteURL() const { return server.url(QFileInfo(remote.path()).fileName()); }
    // The keyring member is read at the time of the call, so a derived fixture may replace it in
    // SetUp. The host is shared between models, and its record of sheets grows across a test.
    std::shared_ptr<VirtualizedRepository> openModelWithKeyring()
    {
        VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment(),
                                                 std::make_shared<KeyringCredentialsProvider>(keyring)};
        return VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), credentialHost, false,
                                           std::move(services));
    }
    /// Fetches "origin" as the window's fetch (with interaction) or the automatic fetch (without) does.
    std::optional<QString> fetch(bool allowUserInteraction)
    {
        // Each fetch gets a new model, so a password that serves a second fetch must have come
        // from the keyring and not from a model's memory.
        const auto model = openModelWithKeyring();
        const GCRemote origin = model->liveRepository().lookupRemoteWithName(QStringLiteral("origin"));
        // The tests take std::nullopt from failureOf as success.
        return failureOf(model->performRemoteOperation(std::nullopt, allowUserInteraction,
                                                       VirtualizedRepository::fetchFromRemote(origin)));
    }
    // Compares with the tip pushed by the constructor. A test that pushes more commits has to
    // compare with its own.
    bool fetched() const { return repository.revParse(QStringLiteral("origin/main")) == second; }
    // The server's port belongs to the item, as it does when a save records it; an item without it
    // would not answer this URL.
    CredentialStore::Item loopbackItem(const QString& password, const QString& protocol) const
    {
        return {QStringLiteral("127.0.0.1"), server.port(), protocol, QStringLiteral("alice"), password.toUtf8()};
    }

    // Must precede server, which is built from its path. Members are destroyed in reverse order,
    // so the server goes before the folder it serves.
    TemporaryRemote remote;
    QString second;
    SmartHTTPServer server{QFileInfo(remote.path()).absolutePath()};
    std::shared_ptr<CredentialTestHost> credentialHost = std::make_shared<CredentialTestHost>(scheduler);
    std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
    /// What the model's credentials come from.
    std::shared_ptr<CredentialStore> keyring = store;
};

TEST_F(CredentialsEndToEndTest, TheSheetsAnswerFetchesAndIsSavedOnceAfterwards)
{
    credentialHost->presenter.answers = {Outcome::succeeded({"alice", "right"})};
    EXPECT_EQ(fetch(true), std::nullopt);
    EXPECT_TRUE(fetched());
    ASSERT_EQ(credentialHost->presenter.shown.size(), 1);
    EXPECT_EQ(credentialHost->presenter.shown[0].url, QUrl(remoteURL()));
    // Comparing the whole list shows that exactly one item was saved, under http and with the
    // server's port.
    EXPECT_EQ(store->items, QList{loopbackItem(QStringLiteral("right"), QStringLiteral("http"))});
}

TEST_F(CredentialsEndToEndTest, AWrongPasswordBringsTheSheetBackWithTheErrorRow)
{
    credentialHost->presenter.answers = {Outcome::succeeded({"alice", "wrong"}), Outcome::succeeded({"alice", "right"})};
    EXPECT_EQ(fetch(true), std::nullopt);
    EXPECT_TRUE(fetched());
    ASSERT_EQ(credentialHost->presenter.shown.size(), 2);
    EXPECT_FALSE(credentialHost->presenter.shown[0].previousAttemptFailed);
    EXPECT_TRUE(credentialHost->presenter.shown[1].previousAttemptFailed);
    EXPECT_EQ(credentialHost->presenter.shown[1].username, "alice");
    // The wrong password did reach the server, so it was the server's refusal that brought the
    // sheet back.
    EXPECT_TRUE(server.receivedCredentials().contains("alice:wrong"));
    // Only what worked is kept.
    EXPECT_EQ(store->items, QList{loopbackItem(QStringLiteral("right"), QStringLiteral("http"))});
}

TEST_F(CredentialsEndToEndTest, ACancelledSheetEndsTheFetchSilentlyAndSavesNothing)
{
    credentialHost->presenter.answers = {Outcome::cancelledByUser()};
    // The fetch does fail, but with the silenced description, which keeps a cancel apart from a
    // failure worth showing.
    EXPECT_EQ(fetch(true), silencedErrorDescription);
    EXPECT_FALSE(fetched());
    EXPECT_TRUE(credentialHost->presentedErrors.isEmpty());
    EXPECT_TRUE(store->items.isEmpty());
}

TEST_F(CredentialsEndToEndTest, TheKeyringAnswersTheAutomaticFetchAndNothingElseDoes)
{
    // With an empty keyring and no permission to ask, the fetch has to fail. This also shows that
    // the later success comes from the stored item.
    EXPECT_EQ(fetch(false), silencedErrorDescription);
    EXPECT_FALSE(fetched());
    EXPECT_TRUE(credentialHost->presenter.shown.isEmpty());

    store->items = {loopbackItem(QStringLiteral("right"), QStringLiteral("http"))};
    EXPECT_EQ(fetch(false), std::nullopt);
    EXPECT_TRUE(fetched());
    EXPECT_TRUE(credentialHost->presenter.shown.isEmpty());
    // A password that came from the keyring is not written back to it. The item above was put into
    // the list directly and so is not counted.
    EXPECT_EQ(store->addCount, 0);
}

// The server's password changed: the stored one is refused, the sheet asks for the account's new one, and once it
// worked it replaces the stored one, so that the automatic fetch works again.
TEST_F(CredentialsEndToEndTest, AChangedPasswordReplacesTheStoredOneOnceItWorked)
{
    store->items = {loopbackItem(QStringLiteral("old"), QStringLiteral("http"))};
    credentialHost->presenter.answers = {Outcome::succeeded({"alice", "right"})};
    EXPECT_EQ(fetch(true), std::nullopt);
    EXPECT_TRUE(fetched());
    ASSERT_EQ(credentialHost->presenter.shown.size(), 1);
    EXPECT_EQ(credentialHost->presenter.shown[0].username, "alice");
    EXPECT_TRUE(credentialHost->presenter.shown[0].previousAttemptFailed);
    // Being first shows the order: the stored password was tried before the sheet was asked.
    EXPECT_EQ(server.receivedCredentials().first(), "alice:old");
    EXPECT_EQ(store->items, QList{loopbackItem(QStringLiteral("right"), QStringLiteral("http"))});

    // The sheet's answers are used up by now, so this automatic fetch can bring Third just with
    // the password that was saved.
    const QString third = remote.pushNewCommit(QStringLiteral("Third"));
    EXPECT_EQ(fetch(false), std::nullopt);
    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), third);
    EXPECT_EQ(credentialHost->presenter.shown.size(), 1);
}

TEST_F(CredentialsEndToEndTest, AnHTTPRemoteNeverReceivesThePasswordStoredForHTTPS)
{
    // Account, password, host and port are all right and the protocol alone differs, so nothing
    // else can explain why the item is withheld.
    store->items = {loopbackItem(QStringLiteral("right"), QStringLiteral("https"))};
    credentialHost->presenter.answers = {Outcome::cancelledByUser()};
    EXPECT_EQ(fetch(true), silencedErrorDescription);
    EXPECT_EQ(fetch(false), silencedErrorDescription);
    EXPECT_FALSE(fetched());
    EXPECT_TRUE(server.receivedCredentials().isEmpty());
    // Without this, the check above would also pass if no fetch had reached the server.
    EXPECT_GE(server.requestCount(), 2);
}

// Another service on the same host, on another port, that also asks for a password: it never receives the one
// saved for the first, neither from the automatic fetch nor from the user's, who is asked instead.
TEST_F(CredentialsEndToEndTest, APasswordSavedForOnePortIsNeverSentToAnotherPortOfTheSameHost)
{
    credentialHost->presenter.answers = {Outcome::succeeded({"alice", "right"})};
    // An assertion that stops the test, since the rest proves nothing unless a password was really
    // saved for the first port.
    ASSERT_EQ(fetch(true), std::nullopt);
    ASSERT_EQ(store->items, QList{loopbackItem(QStringLiteral("right"), QStringLiteral("http"))});

    // Serves the same folder from the same host, so the port is what sets the two remotes apart.
    SmartHTTPServer other{QFileInfo(remote.path()).absolutePath()};
    other.requireCredentials(QStringLiteral("bob"), QStringLiteral("other"));
    repository.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                    other.url(QFileInfo(remote.path()).fileName())});
    // The automatic fetch finds no item for this port and may not ask, so it ends without sending
    // a password.
    EXPECT_EQ(fetch(false), silencedErrorDescription);
    credentialHost->presenter.answers = {Outcome::cancelledByUser()};
    EXPECT_EQ(fetch(true), silencedErrorDescription);
    EXPECT_TRUE(other.receivedCredentials().isEmpty()) << qPrintable(other.receivedCredentials().join(QLatin1Char(' ')));
    EXPECT_GE(other.requestCount(), 2);
    // The list still holds the first fetch's sheet. The automatic fetch added none and the user's
    // fetch one, which makes 2.
    ASSERT_EQ(credentialHost->presenter.shown.size(), 2);
    EXPECT_EQ(credentialHost->presenter.shown[1].url, QUrl(other.url(QFileInfo(remote.path()).fileName())));
}

// The same remote behind TLS, signed by a throwaway authority that the clones trust through http.sslCAInfo, beside
// `git` with the same configuration. Inside the throwaway desktop keyring (tests/repository/with-test-keyring) the
// password goes to the Secret Service, else to memory.
//
//   remote:  First - Second   main
//   clone:   First            main, origin/main
class HTTPSCredentialsTest : public CredentialsEndToEndTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, and GoogleTest then does not run the test body, so front
        // may stay null here.
        if (const std::optional<QString> missing = TemporaryTLSFront::missingTool())
            GTEST_SKIP() << qPrintable(*missing) << " is not installed";
        // Built on the plain server's port, so requests that come in over TLS still show up in
        // server.receivedCredentials().
        front = std::make_unique<TemporaryTLSFront>(server.port());
        remote.cloneInto(oracle);
        // Both clones get the same authority and the same origin, so a difference between the
        // model and git cannot come from their configuration. Pointers keep the list from copying
        // the repositories.
        for (const TemporaryRepository* clone : {&repository, &oracle}) {
            clone->git({QStringLiteral("config"), QStringLiteral("http.sslCAInfo"), front->authorityFile()});
            clone->git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), httpsURL()});
        }
        // Replaced before the first fetch, because openModelWithKeyring hands over whichever
        // keyring is set when it runs.
        if (qEnvironmentVariable("QUILVO_TEST_KEYRING") == QStringLiteral("1")) {
            keyring = std::make_shared<SecretServiceCredentialStore>();
            // The desktop keyring outlives a single test, so a password left there for this port
            // would answer before the sheet could.
            keyring->removeInternetPasswords({QStringLiteral("localhost"), front->port(), QStringLiteral("alice"), false, false});
        }
    }

    // Inside this fixture the name hides the namespace's httpsURL constant, so it has to be called
    // with parentheses.
    QString httpsURL() const { return front->url(QFileInfo(remote.path()).fileName()); }
    // Reads through a controller, because the keyring may be the Secret Service, which has no item
    // list to inspect. The result is std::nullopt when the read gives no credentials.
    std::optional<QString> storedPassword() const
    {
        const auto stored = RemoteAuthenticationController(QUrl(httpsURL()), std::nullopt, *keyring).readStoredCredentials(false);
        return stored.credentials() ? std::optional(stored.credentials()->password) : std::nullopt;
    }
    /// Runs `git` in the oracle clone, which answers the password prompt with alice's password.
    int oracleGit(const QStringList& arguments)
    {
        const QString askPass = askPassFolder.filePath(QStringLiteral("ask-pass"));
        QFile script(askPass);
        // Written on the first call and reused by later ones of the same test.
        if (!script.exists()) {
            script.open(QIODevice::WriteOnly);
            // git runs this program with the prompt as its first argument. A prompt that begins
            // with Username gets alice, and the password prompt falls through to right.
            script.write("#!/bin/sh\ncase \"$1\" in Username*) echo alice ;; *) echo right ;; esac\n");
            // Closed before git runs it: closing flushes the text, and Linux refuses to execute a
            // file that is still open for writing.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The -c option must stand before the subcommand for git to read it as configuration.
        return oracle.gitExitCode(QStringList{QStringLiteral("-c"), QStringLiteral("core.askPass=") + askPass} + arguments);
    }

    // Held by pointer because it can be made just after SetUp has checked that the needed tool is
    // installed.
    std::unique_ptr<TemporaryTLSFront> front;
    TemporaryRepository oracle;
    QTemporaryDir askPassFolder;
};

TEST_F(HTTPSCredentialsTest, AWrongPasswordThenTheRightOneIsKeptAndAnswersTheNextFetchAndPushWithoutTheSheet)
{
    credentialHost->presenter.answers = {Outcome::succeeded({"alice", "wrong"}), Outcome::succeeded({"alice", "right"})};
    EXPECT_EQ(fetch(true), std::nullopt);
    EXPECT_TRUE(fetched());
    ASSERT_EQ(credentialHost->presenter.shown.size(), 2);
    EXPECT_EQ(credentialHost->presenter.shown[0].url, QUrl(httpsURL()));
    EXPECT_TRUE(credentialHost->presenter.shown[1].previousAttemptFailed);
    EXPECT_TRUE(server.receivedCredentials().contains("alice:wrong"));
    // The wrong password was typed first, so finding the right one shows that the save waited
    // until the server had accepted it.
    EXPECT_EQ(storedPassword(), QStringLiteral("right"));

    const QString third = remote.pushNewCommit(QStringLiteral("Third"));
    // Asking is allowed here, so that it is the keyring and not a ban on sheets that keeps the
    // count at 2 further down.
    EXPECT_EQ(fetch(true), std::nullopt);
    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), third);

    // Moves the clone to the remote's tip, so that the commit made next is a fast-forward of main
    // there.
    repository.git({QStringLiteral("reset"), QStringLiteral("--quiet"), QStringLiteral("--hard"), third});
    const QString ours = repository.commitFiles(QStringLiteral("Ours"), {{QStringLiteral("b.txt"), "b\n"}});
    // Opened after the commit, so that headCommit() is the one to push.
    const auto model = openModelWithKeyring();
    const GCRemote origin = model->liveRepository().lookupRemoteWithName(QStringLiteral("origin"));
    EXPECT_EQ(failureOf(model->performRemoteOperation(std::nullopt, true,
                  VirtualizedRepository::pushTipCommit(model->headCommit(), QStringLiteral("main"), origin, false))),
              std::nullopt);
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), ours);
    EXPECT_EQ(credentialHost->presenter.shown.size(), 2);

    // `git` with the same configuration reaches the same remote and sees the push.
    ASSERT_EQ(oracleGit({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")}), 0);
    EXPECT_EQ(oracle.revParse(QStringLiteral("origin/main")), ours);
    // The oracle takes over the pushed commit before adding its own, which makes its push to main
    // a fast-forward too.
    oracle.git({QStringLiteral("reset"), QStringLiteral("--quiet"), QStringLiteral("--hard"), ours});
    const QString theirs = oracle.commitFiles(QStringLiteral("Theirs"), {{QStringLiteral("c.txt"), "c\n"}});
    ASSERT_EQ(oracleGit({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("HEAD:main")}), 0);
    // Brings a commit that git pushed, with the kept password and without permission to ask.
    EXPECT_EQ(fetch(false), std::nullopt);
    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), theirs);
}

// Without the authority in the configuration, the server is refused as libgit2 and `git` refuse it, and nothing is
// asked or sent.
TEST_F(HTTPSCredentialsTest, WithoutTheAuthorityTheServerIsRefusedBeforeAnyPasswordIsAsked)
{
    for (const TemporaryRepository* clone : {&repository, &oracle})
        clone->git({QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("http.sslCAInfo")});
    // Asking is allowed, so the empty list of sheets below shows that the certificate was refused
    // first, not that a sheet was forbidden.
    const std::optional<QString> failure = fetch(true);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(QStringLiteral("certificate"))) << qPrintable(*failure);
    EXPECT_TRUE(credentialHost->presenter.shown.isEmpty());
    EXPECT_TRUE(server.receivedCredentials().isEmpty());
    // git has an ask-pass program with the right password at hand, so its failure comes from the
    // certificate and not from the login.
    EXPECT_NE(oracleGit({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")}), 0);
}

}  // namespace
