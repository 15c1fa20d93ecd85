/*
 * Tests the typed settings store: what is written reads back in its type, absent or unsuitable
 * values read as no or as none, and each change is announced with its key. The first two tests use
 * temporary stores of their own. The last switches the process-wide store to test mode, which
 * replaces it.
 */
#include "runtime/UserDefaults.h"

#include "tests/support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(UserDefaultsTest, ValuesKeepTheirTypesAndEveryChangeIsAnnounced)
{
    const auto defaults = UserDefaults::makeTemporary();
    QStringList changedKeys;
    QObject::connect(defaults.get(), &UserDefaults::valueChanged, [&](const QString& key) { changedKeys.append(key); });

    EXPECT_FALSE(defaults->sendProfileInfo());  // absent means no
    defaults->setSendProfileInfo(true);
    EXPECT_TRUE(defaults->sendProfileInfo());
    // Fixed in UTC, so the comparison does not depend on the time zone of the machine.
    const QDateTime date(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    defaults->setValue(UserDefaults::firstRunDateKey, date);
    EXPECT_EQ(defaults->dateValue(UserDefaults::firstRunDateKey), date);
    defaults->setValue(UserDefaults::installationIDKey, QString());
    EXPECT_FALSE(defaults->stringValue(UserDefaults::installationIDKey));  // an empty text counts as none
    defaults->removeValue(UserDefaults::sendProfileInfoKey);
    EXPECT_FALSE(defaults->sendProfileInfo());

    // Four entries for four changes, in order: storing an empty text and removing a value are
    // announced like the others, and reading announces nothing.
    EXPECT_EQ(changedKeys, (QStringList{UserDefaults::sendProfileInfoKey, UserDefaults::firstRunDateKey,
                                        UserDefaults::installationIDKey, UserDefaults::sendProfileInfoKey}));
}

TEST(UserDefaultsTest, FlagsStoredAsTextReadAsFlags)
{
    const auto defaults = UserDefaults::makeTemporary();
    defaults->setValue(UserDefaults::sendProfileInfoKey, QStringLiteral("true"));
    EXPECT_TRUE(defaults->sendProfileInfo());
    // A text that is no flag reads as no, even if a value is present.
    defaults->setValue(UserDefaults::sendProfileInfoKey, QStringLiteral("yes please"));
    EXPECT_FALSE(defaults->sendProfileInfo());
}

TEST(UserDefaultsTest, TheTestModeGivesFreshDefaultsInsteadOfTheUsersOwn)
{
    UserDefaults::enterTestMode();
    const auto standard = UserDefaults::standard();
    EXPECT_EQ(UserDefaults::standard(), standard);
    EXPECT_FALSE(standard->contains(UserDefaults::installationIDKey));
    standard->setValue(UserDefaults::installationIDKey, QStringLiteral("written by a test"));
    // Entering the mode again discards the store in use, so what one test wrote does not reach the
    // next.
    UserDefaults::enterTestMode();
    EXPECT_NE(UserDefaults::standard(), standard);
    EXPECT_FALSE(UserDefaults::standard()->contains(UserDefaults::installationIDKey));
}

} // namespace
