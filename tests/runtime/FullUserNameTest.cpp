#include "runtime/FullUserName.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <unistd.h>

namespace {

// getent reads the same account database: the name is the first comma-separated field of GECOS, else the login.
TEST(FullUserName, IsTheAccountsGecosNameOrTheLoginName)
{
    QProcess getent;
    getent.start(QStringLiteral("getent"), {QStringLiteral("passwd"), QString::number(getuid())});
    ASSERT_TRUE(getent.waitForFinished());
    const QStringList fields = QString::fromUtf8(getent.readAllStandardOutput()).trimmed().split(':');
    ASSERT_GE(fields.size(), 5);
    const QString gecosName = fields[4].section(',', 0, 0).trimmed();
    EXPECT_EQ(fullUserName(), gecosName.isEmpty() ? fields[0] : gecosName);
}

} // namespace
