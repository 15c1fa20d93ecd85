/*
 * Tests moving a file to the trash, which consists of a directory for the files and one for a
 * description of each. The fixture points XDG_DATA_HOME at a temporary directory, so the trash is
 * built there and can be read back by relative path. Files to be trashed come from a second
 * temporary directory.
 */
#include "runtime/Trash.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class TrashTest : public testing::Test {
protected:
    // Members are constructed before this body runs, so the directory exists by the time its path
    // is used.
    TrashTest() { qputenv("XDG_DATA_HOME", dataHome.path().toUtf8()); }
    ~TrashTest() override { qunsetenv("XDG_DATA_HOME"); }

    QString make(const QString& name, const QByteArray& content)
    {
        const QString path = QDir(files.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The QFile is closed on return, which writes out its content before the caller moves the
        // file.
        return path;
    }
    QByteArray read(const QString& relativePath) const
    {
        QFile file(QDir(dataHome.path()).filePath(relativePath));
        // A missing file reads as empty, so the tests give their files some content to tell the
        // two apart.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dataHome;
    QTemporaryDir files;
};

TEST_F(TrashTest, TheFileAndItsOriginalPlaceGoToTheTrash)
{
    const QString path = make(QStringLiteral("recovery info.json"), "journal");
    EXPECT_EQ(moveFileToTrash(path), std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(read(QStringLiteral("Trash/files/recovery info.json")), "journal");
    const QByteArray info = read(QStringLiteral("Trash/info/recovery info.json.trashinfo"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") + "\nDeletionDate="));
    // Makes sure the name's space really needed encoding; otherwise the check above would also
    // pass for a path written as it is.
    EXPECT_TRUE(QUrl::toPercentEncoding(path, "/").contains("%20"));
}

// A second file of the same name never replaces the first in the trash.
TEST_F(TrashTest, SameNamesAreKeptApart)
{
    EXPECT_EQ(moveFileToTrash(make(QStringLiteral("a.json"), "first")), std::nullopt);
    // The same path can be written again because the first file has already left it.
    EXPECT_EQ(moveFileToTrash(make(QStringLiteral("a.json"), "second")), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("Trash/files/a.json")), "first");
    EXPECT_EQ(read(QStringLiteral("Trash/files/a.json-0001")), "second");
    EXPECT_FALSE(read(QStringLiteral("Trash/info/a.json-0001.trashinfo")).isEmpty());
}

TEST_F(TrashTest, AMissingFileIsAnErrorAndLeavesNoInformation)
{
    EXPECT_TRUE(moveFileToTrash(QDir(files.path()).filePath(QStringLiteral("none"))).has_value());
    EXPECT_TRUE(QDir(QDir(dataHome.path()).filePath(QStringLiteral("Trash/info")))
                    .entryList(QDir::Files)
                    .isEmpty());
}

} // namespace
