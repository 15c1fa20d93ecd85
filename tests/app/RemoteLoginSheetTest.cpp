#include "app/RemoteLoginViewController.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Outcome = RemoteAuthenticationController::AuthenticationAttemptOutcome;

const QUrl remoteURL(QStringLiteral("https://example.com/team/project.git"));

QPushButton* buttonTitled(const QWidget& sheet, const QString& title)
{
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

class RemoteLoginSheetTest : public ::testing::Test {
protected:
    RemoteLoginSheetTest()
    {
        window.resize(600, 400);
        window.show();
    }

    /// Runs the sheet on the window through the presenter; `answer` acts once the sheet runs modally.
    std::optional<Outcome> present(const QString& username, bool previousAttemptFailed,
                                   std::function<void(RemoteLoginViewController&)> answer)
    {
        RemoteLoginSheetPresenter presenter([this] { return &window; });
        presenter.onSheetWillRun = [&](RemoteLoginViewController& sheet) {
            QTimer::singleShot(0, &sheet, [&sheet, answer] {
                if (QApplication::activeModalWidget() == &sheet)
                    answer(sheet);
            });
        };
        return presenter.presentLogin(remoteURL, username, previousAttemptFailed);
    }

    QMainWindow window;
};

TEST_F(RemoteLoginSheetTest, TheLabelsNameTheHostAndTheURLWithoutItsPassword)
{
    RemoteLoginViewController sheet;
    const QString loadedTitle = sheet.titleLabel()->text();
    sheet.updateLabels();
    EXPECT_EQ(sheet.titleLabel()->text(), loadedTitle);

    sheet.remoteURL = QUrl(QStringLiteral("file:///srv/project.git"));
    sheet.updateLabels();
    EXPECT_EQ(sheet.titleLabel()->text(), loadedTitle);
    EXPECT_EQ(sheet.remoteURLLabel()->text(), "");

    sheet.remoteURL = QUrl(QStringLiteral("https://alice:hunter2@example.com/team/project.git"));
    sheet.updateLabels();
    EXPECT_EQ(sheet.titleLabel()->text(), "Authenticate with \u201Cexample.com\u201D");
    EXPECT_EQ(sheet.remoteURLLabel()->text(), "https://alice@example.com/team/project.git");
    EXPECT_EQ(sheet.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet.errorRow()->isHidden());
}

TEST_F(RemoteLoginSheetTest, AKnownUserPutsTheFocusInThePasswordAndAFailedAttemptShowsTheErrorRow)
{
    bool errorRowShown = false;
    bool passwordFocused = false;
    const std::optional<Outcome> outcome = present(QStringLiteral("alice"), true, [&](RemoteLoginViewController& sheet) {
        errorRowShown = sheet.errorRow()->isVisible();
        passwordFocused = sheet.focusWidget() == sheet.passwordField();
        EXPECT_EQ(sheet.usernameField()->text(), "alice");
        EXPECT_EQ(sheet.parentWidget(), &window);
        EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
        QTest::keyClicks(sheet.passwordField(), QStringLiteral("hunter2"));
        buttonTitled(sheet, QStringLiteral("Log In"))->click();
    });
    EXPECT_TRUE(errorRowShown);
    ASSERT_TRUE(outcome && outcome->credentials());
    EXPECT_EQ(*outcome->credentials(), (RemoteAuthenticationController::Credentials{"alice", "hunter2"}));
    EXPECT_TRUE(passwordFocused);
}

TEST_F(RemoteLoginSheetTest, TheFocusStaysOnTheUserNameWhenItIsUnknownAndEmptyTextsAreAccepted)
{
    bool errorRowShown = true;
    bool passwordFocused = true;
    const std::optional<Outcome> outcome = present(QString(), false, [&](RemoteLoginViewController& sheet) {
        errorRowShown = sheet.errorRow()->isVisible();
        passwordFocused = sheet.focusWidget() == sheet.passwordField();
        sheet.submit();
    });
    EXPECT_FALSE(errorRowShown);
    EXPECT_FALSE(passwordFocused);
    ASSERT_TRUE(outcome && outcome->credentials());
    EXPECT_EQ(*outcome->credentials(), (RemoteAuthenticationController::Credentials{"", ""}));
}

// Typed as a user does: the user name, Tab, the password, Return (and Enter on the keypad) logs in.
TEST_F(RemoteLoginSheetTest, ReturnInTheFieldsLogsIn)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        const std::optional<Outcome> outcome = present(QString(), false, [key](RemoteLoginViewController& sheet) {
            sheet.usernameField()->setFocus();
            QTest::keyClicks(sheet.usernameField(), QStringLiteral("alice"));
            QTest::keyClick(sheet.usernameField(), Qt::Key_Tab);
            EXPECT_EQ(sheet.focusWidget(), sheet.passwordField());
            QTest::keyClicks(sheet.passwordField(), QStringLiteral("hunter2"));
            QTest::keyClick(sheet.passwordField(), key);
        });
        ASSERT_TRUE(outcome) << "key " << key;
        ASSERT_TRUE(outcome->credentials()) << "key " << key;
        EXPECT_EQ(*outcome->credentials(), (RemoteAuthenticationController::Credentials{"alice", "hunter2"}));
    }

    // With the user name known the focus starts in the password field.
    const std::optional<Outcome> known = present(QStringLiteral("bob"), true, [](RemoteLoginViewController& sheet) {
        ASSERT_EQ(sheet.focusWidget(), sheet.passwordField());
        QTest::keyClicks(sheet.passwordField(), QStringLiteral("s3cret"));
        QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
    });
    ASSERT_TRUE(known && known->credentials());
    EXPECT_EQ(*known->credentials(), (RemoteAuthenticationController::Credentials{"bob", "s3cret"}));
}

TEST_F(RemoteLoginSheetTest, CancelAndEscapeFinishAsCancelledByTheUser)
{
    const std::optional<Outcome> cancelled = present(QStringLiteral("alice"), false, [](RemoteLoginViewController& sheet) {
        buttonTitled(sheet, QStringLiteral("Cancel"))->click();
    });
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancelledByUser());

    const std::optional<Outcome> escaped = present(QStringLiteral("alice"), false, [](RemoteLoginViewController& sheet) {
        QTest::keyClick(&sheet, Qt::Key_Escape);
    });
    ASSERT_TRUE(escaped);
    EXPECT_TRUE(escaped->isCancelledByUser());
}

TEST_F(RemoteLoginSheetTest, NoSheetIsShownWhileAnotherModalWindowIsUpOrWithoutAWindow)
{
    QDialog other(&window);
    std::optional<Outcome> outcome = Outcome::noResult();
    QTimer::singleShot(0, &other, [&] {
        RemoteLoginSheetPresenter presenter([this] { return &window; });
        outcome = presenter.presentLogin(remoteURL, QStringLiteral("alice"), false);
        other.reject();
    });
    other.exec();
    EXPECT_EQ(outcome.has_value(), false);

    RemoteLoginSheetPresenter withoutWindow([] { return nullptr; });
    EXPECT_FALSE(withoutWindow.presentLogin(remoteURL, QStringLiteral("alice"), false));
}

TEST_F(RemoteLoginSheetTest, ASheetThatIsNotTheModalWindowIgnoresFinishing)
{
    RemoteLoginViewController sheet;
    QDialog other(&window);
    QTimer::singleShot(0, &other, [&] {
        sheet.submit();
        other.reject();
    });
    other.exec();
    EXPECT_FALSE(sheet.presentationResult);

    // Not shown and no modal window: the outcome is kept.
    sheet.close(nullptr);
    ASSERT_TRUE(sheet.presentationResult);
    EXPECT_TRUE(sheet.presentationResult->isCancelledByUser());
}

}  // namespace
