/*
 * Checks which application counts as the default for a file name, going by the desktop's
 * configuration and data folders. The fixture points the XDG variables at a temporary folder,
 * fills it with three applications and a MIME cache, and restores the variables at the end. Tests
 * add or overwrite files there and ask again within the same process, so an answer has to follow
 * the files as they are now.
 */
#include "editor/DesktopApplication.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Creates the parent folders and replaces earlier contents. The file is closed on return, so the
// text is on disk before the next lookup.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

/// A desktop of its own: user and system configuration and data folders in a temporary folder.
class DesktopApplicationTest : public ::testing::Test {
protected:
    DesktopApplicationTest()
    {
        // The MIME database is found through the same variables; load it from the real system first.
        QMimeDatabase().mimeTypeForFile(QStringLiteral("notes.txt"));
        // The old values must be saved before the first qputenv below, or the destructor would
        // restore the test's own.
        for (const char* variable : variables)
            m_saved[variable] = qgetenv(variable);
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", path("etc").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("XDG_DATA_DIRS", path("share").toUtf8());
        // A list in order of preference. Its first name, in lower case, gives the desktop's own
        // file test-mimeapps.list.
        qputenv("XDG_CURRENT_DESKTOP", "Test:Other");
        writeText(path("share/applications/editor.desktop"), "[Desktop Entry]\nType=Application\nName=Text Editor\n");
        // Holds two decoys: a translated name and the name of an action in another group. Only the
        // plain Name of the main group is right.
        writeText(path("share/applications/viewer.desktop"),
                  "[Desktop Entry]\nName[de]=Betrachter\nName=Viewer\n[Desktop Action New]\nName=New Window\n");
        writeText(path("share/applications/nameless.desktop"), "[Desktop Entry]\nType=Application\n");
        // No file exists for gone.desktop, so a lookup has to pass over it to reach the editor.
        writeText(path("share/applications/mimeinfo.cache"), "[MIME Cache]\ntext/plain=gone.desktop;editor.desktop;\n");
    }

    ~DesktopApplicationTest() override
    {
        for (const auto& [variable, value] : m_saved) {
            // A null value means the variable was not set at all, which is not the same as being
            // set to an empty string.
            if (value.isNull())
                qunsetenv(variable);
            else
                qputenv(variable, value);
        }
    }

    QString path(const char* relativePath) const { return m_root.filePath(QString::fromUtf8(relativePath)); }

    // Puts the result into one string, such as "editor.desktop/Text Editor". A dash stands for an
    // application without a name, and nullopt for no application at all.
    static std::optional<QString> applicationOf(const char* fileName)
    {
        const std::optional<DesktopApplication> application = defaultApplicationForFile(QString::fromUtf8(fileName));
        if (!application)
            return std::nullopt;
        return application->identifier + QLatin1Char('/') + application->name.value_or(QStringLiteral("-"));
    }

    static constexpr std::array variables {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                           "XDG_CURRENT_DESKTOP"};

private:
    QTemporaryDir m_root;
    // Keyed by the pointer, not by the text. That works because all keys come from the variables
    // array.
    std::map<const char*, QByteArray> m_saved;
};

TEST_F(DesktopApplicationTest, RegisteredApplicationOpensTheTypeAndItsDescendants)
{
    EXPECT_EQ(applicationOf("notes.txt"), QStringLiteral("editor.desktop/Text Editor")) << "an uninstalled one is skipped";
    EXPECT_EQ(applicationOf("script.py"), QStringLiteral("editor.desktop/Text Editor")) << "a kind of text/plain";
    EXPECT_EQ(applicationOf("picture.png"), std::nullopt);
}

TEST_F(DesktopApplicationTest, DefaultsGoUserFirstThenSystemAndDesktopFirst)
{
    // Three files are added from the weakest to the strongest, and each must beat those before it.
    // This first one already beats the MIME cache, which names the editor.
    writeText(path("etc/mimeapps.list"), "[Default Applications]\ntext/plain=nameless.desktop\n");
    EXPECT_EQ(applicationOf("notes.txt"), QStringLiteral("nameless.desktop/-"));
    // The default list wins over the added association in the same file, and gone.desktop is
    // skipped, so the result is the viewer.
    writeText(path("config/mimeapps.list"),
              "[Added Associations]\ntext/plain=editor.desktop\n[Default Applications]\ntext/plain=gone.desktop;viewer.desktop;\n");
    EXPECT_EQ(applicationOf("notes.txt"), QStringLiteral("viewer.desktop/Viewer"));
    writeText(path("config/test-mimeapps.list"), "[Default Applications]\ntext/plain=editor.desktop\n");
    EXPECT_EQ(applicationOf("notes.txt"), QStringLiteral("editor.desktop/Text Editor"));
}

TEST_F(DesktopApplicationTest, HiddenUserEntryRemovesTheSystemsApplication)
{
    writeText(path("config/mimeapps.list"), "[Default Applications]\nimage/png=viewer.desktop\n");
    EXPECT_EQ(applicationOf("picture.png"), QStringLiteral("viewer.desktop/Viewer"));
    // The user's entry has the same identifier as the system's and masks it. Hidden=true then
    // counts as deleted, although the file in share is still there.
    writeText(path("data/applications/viewer.desktop"), "[Desktop Entry]\nName=Viewer\nHidden=true\n");
    EXPECT_EQ(applicationOf("picture.png"), std::nullopt);
}
