/*
 * Reads the desktop entry file into a map and checks the values by which file managers find the
 * program and hand it folders.
 */
#include "tests/support/QtPrinters.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

QMap<QString, QString> desktopEntry()
{
    QFile file(QStringLiteral(QUILVO_DESKTOP_FILE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Headings, blank lines and lines starting with "=" are skipped. The first "=" splits the
        // line, so a value may contain more of them.
        if (equals > 0)
            entries.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return entries;
}

TEST(DesktopEntryTest, FileManagersOpenFoldersWithQuilvo)
{
    const auto entry = desktopEntry();
    EXPECT_EQ(entry.value("Type"), "Application");
    EXPECT_EQ(entry.value("Exec"), "quilvo %F");
    EXPECT_TRUE(entry.value("MimeType").split(';').contains("inode/directory"));
    EXPECT_EQ(entry.value("Icon"), "quilvo");
}

} // namespace
