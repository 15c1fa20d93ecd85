/*
 * Checks how a folder is opened in a terminal program, with shell scripts in place of the real
 * terminals. A test puts stubs into a temporary bin folder, gives the controller that folder to
 * search, stores an identifier in the settings and opens a folder. The started stub writes its
 * name, working folder and arguments to a record file, and the test waits for that file and
 * compares it field by field. A stub has to be added before the open call, and the FakeTerminals
 * object has to live until the record is read.
 */
#include "app/ExternalToolController.h"

#include "tests/app/AppTestSupport.h"
#include "tests/support/QtPrinters.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

/// A folder standing in for PATH, holding stub terminals that record their working folder and arguments.
class FakeTerminals {
public:
    FakeTerminals() { QDir(root.path()).mkpath(QStringLiteral("bin")); }

    QString binFolder() const { return root.filePath(QStringLiteral("bin")); }
    QString recordFile() const { return root.filePath(QStringLiteral("record")); }
    ExternalToolController controller() const { return ExternalToolController(QStringList{binFolder()}); }

    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper but not the
    // test that called it.
    void addStub(const QString& program) const
    {
        // The script writes to a .part file and renames it at the end, so the record appears
        // complete in one step. waitForRecord relies on this: it takes the file's existence as the
        // sign that it can be read.
        QFile script(QDir(binFolder()).filePath(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // NUL-separated, so any character of a folder name comes back as it was.
        script.write("#!/bin/sh\n{ printf '%s\\0' \"" + program.toUtf8() + "\" \"$(pwd)\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" +
                     QFile::encodeName(recordFile()) + ".part' && mv '" + QFile::encodeName(recordFile()) +
                     ".part' '" + QFile::encodeName(recordFile()) + "'\n");
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    /// The program, its working folder and its arguments, once the detached stub has written them.
    QStringList waitForRecord() const
    {
        // The program runs detached, so there is no process to wait on and the file is polled.
        // After ten seconds the open below fails and the empty list makes the caller's comparison
        // fail instead of hanging.
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(recordFile()) && !deadline.hasExpired())
            QThread::msleep(10);
        QFile file(recordFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList fields = QString::fromUtf8(file.readAll()).split(QChar(0));
        // Each field ends with a NUL, so splitting leaves an empty string after the last one:
        // "kitty", folder, "".
        fields.removeLast();
        return fields;
    }

    QString makeFolder(const QString& name) const
    {
        QDir(root.path()).mkpath(name);
        // The stub reports its folder with pwd, so symbolic links in the temporary path are
        // resolved here to make the two comparable.
        return QDir(root.filePath(name)).canonicalPath();
    }

    QTemporaryDir root;
};

// The identifier kept in the settings, the executable to be found, and the arguments expected
// after it. An empty list means the folder arrives as the working folder alone.
struct TerminalCase {
    const char* identifier;
    const char* program;
    QStringList expected; // FOLDER stands for the folder's path
};

class TerminalOpenTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalOpenTest, StartsTheProgramInTheFolderWithItsArguments)
{
    const TerminalCase& example = GetParam();
    FakeTerminals terminals;
    terminals.addStub(QString::fromLatin1(example.program));
    // Spaces, both kinds of quotes, a variable and a second command: if a shell ever parsed this
    // name, it would arrive split or expanded.
    const QString folder = terminals.makeFolder(QStringLiteral("my repo 'it\"s' $HOME; rm -rf x"));
    TemporaryDefaults defaults;
    setTerminalApplicationIdentifier(defaults.settings, QString::fromLatin1(example.identifier));

    const ExternalToolController controller = terminals.controller();
    const TerminalApp app = controller.terminalApp(defaults.settings);
    // Stops here if the controller fell back to another terminal, since the record would then say
    // nothing about this case.
    ASSERT_EQ(app.identifier, example.identifier);
    ASSERT_TRUE(controller.open(app, folder));

    // For kitty the whole record is "kitty", folder, "--directory", folder.
    QStringList expected{QString::fromLatin1(example.program), folder};
    for (const QString& argument : example.expected)
        expected.append(QString(argument).replace(QStringLiteral("FOLDER"), folder));
    EXPECT_EQ(terminals.waitForRecord(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Known, TerminalOpenTest,
    testing::Values(TerminalCase{"org.gnome.Terminal", "gnome-terminal", {"--working-directory=FOLDER"}},
                    TerminalCase{"org.kde.konsole", "konsole", {"--workdir", "FOLDER"}},
                    TerminalCase{"xfce4-terminal", "xfce4-terminal", {"--working-directory=FOLDER"}},
                    TerminalCase{"kitty", "kitty", {"--directory", "FOLDER"}},
                    TerminalCase{"Alacritty", "alacritty", {"--working-directory", "FOLDER"}},
                    TerminalCase{"org.wezfurlong.wezterm", "wezterm", {"start", "--cwd", "FOLDER"}},
                    TerminalCase{"x-terminal-emulator", "x-terminal-emulator", {}},
                    TerminalCase{"tilix", "tilix", {}}),
    [](const testing::TestParamInfo<TerminalCase>& info) {
        // Test names may hold only letters, digits and underscores, so "gnome-terminal" becomes
        // "gnometerminal".
        return QString::fromLatin1(info.param.program).remove(QLatin1Char('-')).toStdString();
    });

TEST(TerminalAppsTest, NoChoiceOrAnEmptyOneIsTheSystemTerminal)
{
    TemporaryDefaults defaults;
    const ExternalToolController controller(QStringList{});
    EXPECT_EQ(controller.preferredTerminalApp(defaults.settings).identifier, "x-terminal-emulator");
    setTerminalApplicationIdentifier(defaults.settings, QString());
    EXPECT_EQ(controller.preferredTerminalApp(defaults.settings).identifier, "x-terminal-emulator");
    EXPECT_EQ(ExternalToolController::knownTerminalApps().constLast().identifier, "x-terminal-emulator");
}

TEST(TerminalAppsTest, AMissingPreferredTerminalFallsBackToTheSystemTerminal)
{
    FakeTerminals terminals;
    terminals.addStub(QStringLiteral("x-terminal-emulator"));
    const QString folder = terminals.makeFolder(QStringLiteral("repo"));
    TemporaryDefaults defaults;
    const ExternalToolController controller = terminals.controller();
    // One identifier belongs to a known terminal without a stub, the other to no known terminal.
    // preferredTerminalApp reports the choice as stored, while terminalApp turns it into one that
    // can be started.
    for (const char* identifier : {"org.kde.konsole", "not-installed-term"}) {
        setTerminalApplicationIdentifier(defaults.settings, QString::fromLatin1(identifier));
        EXPECT_EQ(controller.preferredTerminalApp(defaults.settings).identifier, identifier);
        EXPECT_EQ(controller.terminalApp(defaults.settings).identifier, "x-terminal-emulator");
    }
    // The settings still hold the loop's last identifier, which also serves as the name of an
    // unknown terminal.
    EXPECT_EQ(controller.preferredTerminalApp(defaults.settings).name, "not-installed-term");
    ASSERT_TRUE(controller.open(controller.terminalApp(defaults.settings), folder));
    EXPECT_EQ(terminals.waitForRecord(), QStringList({"x-terminal-emulator", folder}));
}

TEST(TerminalAppsTest, NothingInstalledOpensNothing)
{
    FakeTerminals terminals;
    TemporaryDefaults defaults;
    // Not even the system terminal has a stub here, so the fallback finds nothing to start either
    // and open has to return false.
    const ExternalToolController controller = terminals.controller();
    EXPECT_FALSE(controller.open(controller.terminalApp(defaults.settings), terminals.makeFolder("repo")));
}

} // namespace
