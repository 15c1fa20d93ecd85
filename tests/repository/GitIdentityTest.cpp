/*
 * Checks how a missing user name or email is asked for and stored in the repository's own
 * configuration. A table drives the main test: presets are written with git, scripted answers are
 * placed on the host, the identity check runs, and the recorded prompts and the resulting config
 * file are compared with the row. The remaining tests cover a complete identity, a failing write,
 * a host that is gone, and a commit that waits for the identity.
 */
#include "RepositoryTestSupport.h"

#include "model/PlainError.h"
#include "runtime/FullUserName.h"
#include "tests/support/QtPrinters.h"

#include <QFile>

namespace {

using namespace std::chrono_literals;

const QString nameMessage = QStringLiteral("Username not set");
const QString nameInformative = QStringLiteral("To use Quilvo, please choose a user name for use in this repository.");
const QString emailInformative = QStringLiteral("To use Quilvo, please choose a user email for use in this repository.");

// The parts of a recorded prompt that differ between rows. The other texts follow from the message
// and are checked in the test body.
struct Alerted {
    QString message;
    QString defaultValue;
    friend bool operator==(const Alerted&, const Alerted&) = default;
};

void PrintTo(const Alerted& alerted, std::ostream* out)
{
    *out << "(" << alerted.message.toStdString() << ", \"" << alerted.defaultValue.toStdString() << "\")";
}

struct IdentityCase {
    const char* name;
    // No value leaves the variable unset, while an empty string writes an empty value; the check
    // must treat both as missing.
    std::optional<QString> presetName;
    std::optional<QString> presetEmail;
    // One answer per prompt, in order. No value cancels the prompt, and an empty string submits it
    // blank.
    QList<std::optional<QString>> answers;
    // "<full name>" stands for the account's full name.
    QList<Alerted> expectedAlerts;
    // The values in the repository's own configuration afterwards.
    std::optional<QString> expectedName;
    // No value means that the variable is absent from the file.
    std::optional<QString> expectedEmail;
};

void PrintTo(const IdentityCase& identityCase, std::ostream* out)
{
    *out << identityCase.name;
}

// Stands in for a name that differs from machine to machine, so the table can stay constant.
const QString fullName = QStringLiteral("<full name>");
const QString ann = QStringLiteral("Ann");
const QString annEmail = QStringLiteral("ann@example.com");
// The email prompt has this message when it follows the name prompt, as in MissingBoth, and
// emailMessage when only the email is missing.
const QString bothEmailMessage = QStringLiteral("Email not set  \u2709");
const QString emailMessage = QStringLiteral("Email not set ");

// In EmptySubmitAskedAgain the first prompt offers the account's name; after a blank submit the
// second offers nothing, and "Ann" ends it. In NameKeptWhenEmailCancelled the name is already
// written when the email is asked for, so cancelling does not take it back.
const IdentityCase identityCases[] = {
    {"MissingName", std::nullopt, annEmail, {ann}, {{nameMessage, fullName}}, ann, annEmail},
    {"MissingEmail", ann, std::nullopt, {annEmail}, {{emailMessage, ""}}, ann, annEmail},
    {"MissingBoth", std::nullopt, std::nullopt, {ann, annEmail}, {{nameMessage, fullName}, {bothEmailMessage, ""}}, ann, annEmail},
    {"EmptyNameCountsAsMissing", QString(), annEmail, {ann}, {{nameMessage, fullName}}, ann, annEmail},
    {"EmptyEmailCountsAsMissing", ann, QString(), {annEmail}, {{emailMessage, ""}}, ann, annEmail},
    {"CancelName", std::nullopt, std::nullopt, {std::nullopt}, {{nameMessage, fullName}}, std::nullopt, std::nullopt},
    {"NameKeptWhenEmailCancelled", std::nullopt, std::nullopt, {ann, std::nullopt},
     {{nameMessage, fullName}, {bothEmailMessage, ""}}, ann, std::nullopt},
    {"EmptySubmitAskedAgain", std::nullopt, annEmail, {QString(), ann},
     {{nameMessage, fullName}, {nameMessage, ""}}, ann, annEmail},
    {"EmptySubmitThenCancel", ann, std::nullopt, {QString(), std::nullopt},
     {{emailMessage, ""}, {emailMessage, ""}}, ann, std::nullopt},
};

class GitIdentityTest : public RepositoryModelTest, public ::testing::WithParamInterface<IdentityCase> {
protected:
    // Reads the repository's config file alone, so a value from another configuration level cannot
    // pass for one written here. Git exits with an error for an absent variable, which becomes no
    // value; a variable that is set but empty yields an empty string.
    std::optional<QString> localConfigValue(const QString& variable) const
    {
        int exitCode = 0;
        const QString value = runGit(repository.path(), {"config", "--file", repository.gitDirectory() + "/config", "--get", variable}, {}, &exitCode);
        return exitCode == 0 ? std::optional(value) : std::nullopt;
    }
};

TEST_P(GitIdentityTest, AsksForWhatIsMissingAndWritesItToThisRepository)
{
    const IdentityCase& identityCase = GetParam();
    if (identityCase.presetName)
        repository.git({"config", "user.name", *identityCase.presetName});
    if (identityCase.presetEmail)
        repository.git({"config", "user.email", *identityCase.presetEmail});
    const auto model = openModel();
    host->identityAnswers = identityCase.answers;

    // The prompts come at once; the check lets the write go on only once both values are set.
    bool passed = false;
    try {
        model->checkGitIdentity();
        passed = true;
    } catch (const PlainError& error) {
        // A cancelled prompt ends in an error whose description marks it as one not to be shown.
        EXPECT_EQ(error.localizedDescription(), silencedErrorDescription);
    }
    // The check must pass exactly when both values end up set: NameKeptWhenEmailCancelled has a
    // name but no email, so it must throw.
    EXPECT_EQ(passed, identityCase.expectedName && identityCase.expectedEmail);

    QList<Alerted> alerted;
    for (const auto& alert : host->identityAlerts) {
        // Swaps the account's real name for the placeholder used in the table. Without the
        // emptiness test, an account with no full name would turn the email prompts' empty default
        // into the placeholder too.
        alerted.append({alert.message, alert.defaultValue == fullUserName() && !alert.defaultValue.isEmpty() ? fullName : alert.defaultValue});
        const bool asksName = alert.message == nameMessage;
        EXPECT_EQ(alert.informativeText, asksName ? nameInformative : emailInformative);
        EXPECT_EQ(alert.buttonTitle, asksName ? "Set name" : "Set email");
    }
    EXPECT_EQ(alerted, identityCase.expectedAlerts);
    EXPECT_EQ(localConfigValue("user.name"), identityCase.expectedName);
    EXPECT_EQ(localConfigValue("user.email"), identityCase.expectedEmail);
    // Nothing reaches the user's own configuration.
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(qgetenv("HOME")) + "/.gitconfig"));
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Identities, GitIdentityTest, ::testing::ValuesIn(identityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepositoryModelTest, CompleteIdentityPassesWithoutPrompt)
{
    repository.git({"config", "user.name", "Ann"});
    repository.git({"config", "user.email", "ann@example.com"});
    const auto model = openModel();
    // The tags are read on the next turn of the main thread.
    scheduler->advance(0ms);
    EXPECT_NO_THROW(model->checkGitIdentity());
    // The advance above has run what was due from opening, so anything pending here would have
    // been scheduled by the check.
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(RepositoryModelTest, FailedIdentityWriteIsShownAndStopsThePrompt)
{
    const auto model = openModel();
    // Git takes config.lock before it changes the config file, so a lock file that already exists
    // makes the write fail. Closing the file leaves it in place.
    QFile lock(repository.gitDirectory() + "/config.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    host->identityAnswers = {QStringLiteral("Ann"), QStringLiteral("ann@example.com")};
    EXPECT_NO_THROW(model->promptForGitIdentity(false, false));
    // Two answers are ready, but the failed write of the name must stop the sequence before the
    // email is asked for.
    EXPECT_EQ(host->identityAlerts.size(), 1);
    ASSERT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(host->presentedErrors[0].summary, "Couldn't get access Git options.");
}

TEST_F(RepositoryModelTest, PromptWithoutDocumentAsksNothing)
{
    const auto model = openModel();
    // The model is already open, so only the prompt finds nobody to ask; the check then throws and
    // no name is stored.
    host.reset();
    EXPECT_THROW(model->checkGitIdentity(), PlainError);
    EXPECT_FALSE(model->liveRepository().readConfigOptionForVariable("user.name"));
}

// A user action that finds the identity missing asks for it first and then goes on: no second try is needed. A
// cancelled prompt refuses the action silently and changes nothing.
TEST_F(RepositoryModelTest, AnActionGoesOnOnceTheMissingIdentityIsGiven)
{
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.git({"add", "a.txt"});
    const auto model = openModel();
    const QString first = repository.revParse("HEAD");

    // The name is given and the email cancelled, so the commit must not run although half the
    // identity is now stored.
    host->identityAnswers = {QStringLiteral("Ann"), std::nullopt};
    EXPECT_THROW(model->performUserAction(QStringLiteral("Commit"), [&] { model->commitStage(QStringLiteral("Second")); }),
                 PlainError);
    EXPECT_EQ(repository.revParse("HEAD"), first);
    EXPECT_TRUE(host->presentedErrors.isEmpty());

    // One answer is enough, because "Ann" was kept from the first attempt.
    host->identityAnswers = {QStringLiteral("ann@example.com")};
    model->performUserAction(QStringLiteral("Commit"), [&] { model->commitStage(QStringLiteral("Second")); });
    // Name and email in the first attempt, then the email alone in the second.
    EXPECT_EQ(host->identityAlerts.size(), 3);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s|%an|%ae"}).trimmed(), "Second|Ann|ann@example.com");
}

} // namespace
