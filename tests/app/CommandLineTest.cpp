// The program started from a terminal that has no display: what it answers without one, and how it ends when it
// needs one.

#include "app/BuildInfo.h"

#include "tests/support/QtPrinters.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Ending {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString output;
    QString errors;
};

/// Runs the program in a home of its own with no display named and Qt left to choose its platform; `display` names
/// an X display.
Ending runWithoutADisplay(const QStringList& arguments, const std::optional<QString>& display = std::nullopt)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (display)
        environment.insert("DISPLAY", *display);
    environment.insert("HOME", home.path());
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_STATE_HOME", home.filePath("state"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    process.start(QStringLiteral(QUILVO_EXECUTABLE), arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << qPrintable(arguments.join(u' '));
    return {process.exitStatus(), process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}

TEST(CommandLineTest, UsageIsPrintedWithoutADisplay)
{
    for (const QStringList& arguments : {QStringList {"--help"}, QStringList {"-h"}, QStringList {"--example", "--help"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Ending ending = runWithoutADisplay(arguments);
        EXPECT_EQ(ending.status, QProcess::NormalExit);
        EXPECT_EQ(ending.code, 0);
        EXPECT_TRUE(ending.output.startsWith("Usage: ")) << qPrintable(ending.output);
        EXPECT_TRUE(ending.output.contains("--example")) << qPrintable(ending.output);
        EXPECT_TRUE(ending.output.contains("[FOLDER...]")) << qPrintable(ending.output);
        EXPECT_EQ(ending.errors, QString());
    }
}

TEST(CommandLineTest, VersionIsPrintedWithoutADisplay)
{
    const Ending ending = runWithoutADisplay({"--version"});
    EXPECT_EQ(ending.status, QProcess::NormalExit);
    EXPECT_EQ(ending.code, 0);
    EXPECT_EQ(ending.output, "Quilvo " + BuildInfo::current().shortVersion.value_or(QString()) + "\n");
    EXPECT_EQ(ending.errors, QString());
}

// Without a display the program says that it needs one and fails, as a program ends, not as one that crashed.
TEST(CommandLineTest, AStartWithoutADisplaySaysItNeedsOneAndFails)
{
    QTemporaryDir folder;
    for (const QStringList& arguments : {QStringList {}, QStringList {folder.path()}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Ending ending = runWithoutADisplay(arguments);
        EXPECT_EQ(ending.status, QProcess::NormalExit);
        EXPECT_NE(ending.code, 0);
        EXPECT_EQ(ending.errors,
                  "quilvo: Quilvo needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
        EXPECT_EQ(ending.output, QString());
    }

    // A display named that cannot be opened: what Qt found follows.
    const Ending named = runWithoutADisplay({}, QStringLiteral(":4093"));
    EXPECT_EQ(named.status, QProcess::NormalExit);
    EXPECT_NE(named.code, 0);
    EXPECT_TRUE(named.errors.startsWith("quilvo: Quilvo needs a graphical display, and none could be opened.\n"))
        << qPrintable(named.errors);
    EXPECT_TRUE(named.errors.contains(":4093")) << qPrintable(named.errors);
}
