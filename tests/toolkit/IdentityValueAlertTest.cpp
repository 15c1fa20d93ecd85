/*
 * Drives a blocking alert from the inside: each test hands a callback to a helper, which schedules
 * it, starts the alert and returns what the alert gave. The callback has to end by pressing a
 * button, or the call would not return. The result is an optional text, with no value for cancel.
 */
#include "toolkit/AlertDialog.h"
#include "toolkit/IdentityValueAlert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the alert, and once it is on screen lets `act` read and answer it.
std::optional<QString> runAnswering(const QString& defaultValue, const std::function<void(AlertDialog&)>& act)
{
    // Queued before the blocking call below, so it runs inside the alert's own event loop. The
    // captured references are still alive then, because this function has not returned.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
    return runIdentityValueAlert(QStringLiteral("Username not set"), QStringLiteral("Choose a name."),
                                 QStringLiteral("Set name"), defaultValue);
}

TEST(IdentityValueAlert, ShowsTheFieldWithTheDefaultAndTheTwoButtons)
{
    QString shownDefault;
    QSize fieldSize;
    QStringList titles;
    QString message;
    const std::optional<QString> value = runAnswering(QStringLiteral("Ada Tester"), [&](AlertDialog& dialog) {
        QLineEdit* field = identityValueField(dialog);
        ASSERT_NE(field, nullptr);
        shownDefault = field->text();
        fieldSize = field->size();
        message = dialog.alert().messageText;
        for (QAbstractButton* button : dialog.buttons())
            titles.append(button->text());
        field->setText(QStringLiteral("Ann"));
        dialog.buttons().front()->click();
    });
    EXPECT_EQ(shownDefault, QStringLiteral("Ada Tester"));
    EXPECT_EQ(fieldSize, QSize(200, 24));
    EXPECT_EQ(titles, QStringList({"Set name", "Cancel"}));
    EXPECT_EQ(message, QStringLiteral("Username not set"));
    EXPECT_EQ(value, QStringLiteral("Ann"));
}

TEST(IdentityValueAlert, TypingReplacesTheProposedValue)
{
    const std::optional<QString> value = runAnswering(QStringLiteral("root"), [](AlertDialog& dialog) {
        QLineEdit* field = identityValueField(dialog);
        // The field takes the focus once the alert is on screen.
        for (int wait = 0; wait < 100 && !field->hasFocus(); ++wait)
            QTest::qWait(10);
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(field->selectedText(), "root");
        // The proposed text is still selected here, so the first key replaces it and the rest are
        // appended.
        QTest::keyClicks(field, "Ada Tester");
        dialog.buttons().front()->click();
    });
    EXPECT_EQ(value, QStringLiteral("Ada Tester"));
}

TEST(IdentityValueAlert, EmptySubmitGivesTheEmptyTextAndCancelGivesNothing)
{
    // A null and an empty QString compare equal, but neither equals std::nullopt, so an empty
    // answer and a cancel stay apart.
    EXPECT_EQ(runAnswering(QString(), [](AlertDialog& dialog) { dialog.buttons().front()->click(); }), QString());
    EXPECT_EQ(runAnswering(QStringLiteral("x"), [](AlertDialog& dialog) { dialog.buttons()[1]->click(); }), std::nullopt);
}

} // namespace
