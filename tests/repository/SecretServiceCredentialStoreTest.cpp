#include "repository/RemoteAuthenticationController.h"
#include "repository/SecretServiceCredentialStore.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Runs only inside a throwaway keyring (tests/repository/with-test-keyring sets the variable), so that no test
// ever writes to the keyring of the person running the tests.
class SecretServiceCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QUILVO_TEST_KEYRING") != QStringLiteral("1"))
            GTEST_SKIP() << "needs the throwaway keyring of tests/repository/with-test-keyring";
    }

    // Each test uses a server of its own, so that runs never see each other's items.
    const QString server = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".example.com");
    SecretServiceCredentialStore store;
};

TEST_F(SecretServiceCredentialStoreTest, ASavedPasswordIsFoundByServerAndAccount)
{
    const QUrl url(QStringLiteral("https://%1/team/project.git").arg(server));
    RemoteAuthenticationController(url, std::nullopt, store).saveCredentials({"alice", "s\u00E9cret"}, false);

    const RemoteAuthenticationController anyone(url, std::nullopt, store);
    const auto found = anyone.readStoredCredentials(false);
    ASSERT_TRUE(found.credentials());
    EXPECT_EQ(*found.credentials(), (RemoteAuthenticationController::Credentials{"alice", "s\u00E9cret"}));

    const RemoteAuthenticationController bob(url, QStringLiteral("bob"), store);
    EXPECT_TRUE(std::holds_alternative<RemoteAuthenticationController::AuthenticationAttemptOutcome::NoResult>(
        bob.readStoredCredentials(false).value));
}

// A password that worked replaces the account's stored one, so that the next look-up reads the new one.
TEST_F(SecretServiceCredentialStoreTest, SavingReplacesThePasswordOfTheSameAccount)
{
    const QUrl url(QStringLiteral("https://%1/team/project.git").arg(server));
    ASSERT_EQ(store.addInternetPassword({server, std::nullopt, QStringLiteral("https"), QStringLiteral("alice"), "old"}, false),
              CredentialStore::success);
    ASSERT_EQ(store.addInternetPassword({server, std::nullopt, QStringLiteral("https"), QStringLiteral("bob"), "b"}, false),
              CredentialStore::success);
    RemoteAuthenticationController(url, std::nullopt, store).saveCredentials({"alice", "new"}, false);

    const auto alice = RemoteAuthenticationController(url, QStringLiteral("alice"), store).readStoredCredentials(false);
    ASSERT_TRUE(alice.credentials());
    EXPECT_EQ(alice.credentials()->password, "new");
    const auto bob = RemoteAuthenticationController(url, QStringLiteral("bob"), store).readStoredCredentials(false);
    ASSERT_TRUE(bob.credentials());
    EXPECT_EQ(bob.credentials()->password, "b");
    EXPECT_EQ(store.removeInternetPasswords({server, std::nullopt, QStringLiteral("alice"), false, false}), CredentialStore::success);
    EXPECT_EQ(store.findInternetPassword({server, std::nullopt, QStringLiteral("alice"), false, false}).status, CredentialStore::itemNotFound);
}

TEST_F(SecretServiceCredentialStoreTest, AddingNeverReplacesAndHTTPNeverReadsAnHTTPSItem)
{
    const CredentialStore::Item saved{server, std::nullopt, QStringLiteral("https"), QStringLiteral("alice"), "old"};
    ASSERT_EQ(store.addInternetPassword(saved, false), CredentialStore::success);
    EXPECT_EQ(store.addInternetPassword({server, std::nullopt, QStringLiteral("https"), QStringLiteral("alice"), "new"}, false),
              CredentialStore::duplicateItem);

    const CredentialStore::FindResult https = store.findInternetPassword({server, std::nullopt, QStringLiteral("alice"), false, false});
    ASSERT_EQ(https.status, CredentialStore::success);
    EXPECT_EQ(https.item, saved);
    EXPECT_EQ(store.findInternetPassword({server, std::nullopt, std::nullopt, true, false}).status, CredentialStore::itemNotFound);

    // The same account for plain HTTP is an item of its own, and HTTP reads it.
    ASSERT_EQ(store.addInternetPassword({server, std::nullopt, QStringLiteral("http"), QStringLiteral("alice"), "plain"}, false),
              CredentialStore::success);
    const CredentialStore::FindResult http = store.findInternetPassword({server, std::nullopt, std::nullopt, true, false});
    ASSERT_EQ(http.status, CredentialStore::success);
    EXPECT_EQ(http.item->password, "plain");
}

// Each service of a host has its own password; an item saved without a port, as earlier versions saved them all,
// answers only URLs that name no port (or their scheme's own).
TEST_F(SecretServiceCredentialStoreTest, AnItemIsFoundByItsPortAndOneWithoutAPortOnlyByURLsWithoutOne)
{
    ASSERT_EQ(store.addInternetPassword({server, std::nullopt, QStringLiteral("https"), QStringLiteral("alice"), "earlier"}, false),
              CredentialStore::success);
    const auto url = [&](const QString& port) { return QUrl(QStringLiteral("https://%1%2/project.git").arg(server, port)); };
    RemoteAuthenticationController(url(QStringLiteral(":8093")), std::nullopt, store).saveCredentials({"alice", "one"}, false);
    RemoteAuthenticationController(url(QStringLiteral(":8094")), std::nullopt, store).saveCredentials({"alice", "two"}, false);

    for (const auto& [port, password] : std::vector<std::pair<QString, std::optional<QString>>>{
             {QStringLiteral(":8093"), QStringLiteral("one")},
             {QStringLiteral(":8094"), QStringLiteral("two")},
             {QStringLiteral(":8095"), std::nullopt},
             {QString(), QStringLiteral("earlier")},
             {QStringLiteral(":443"), QStringLiteral("earlier")}}) {
        const auto found = RemoteAuthenticationController(url(port), std::nullopt, store).readStoredCredentials(false);
        EXPECT_EQ(found.credentials() ? std::optional(found.credentials()->password) : std::nullopt, password) << qPrintable(port);
    }
}

}  // namespace
