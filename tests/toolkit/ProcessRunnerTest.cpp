/*
 * Runs real shell scripts through `runProcess` and checks what comes back: standard output as text
 * on success, an exception otherwise. A process that started but ended badly gives a `QuilvoError`
 * with its exit code and error output, while one that could not be launched gives a `PlainError`.
 * `failureOf` unpacks the first kind, and a lambda in the launch test catches the second. Tests
 * that change environment variables restore them through a scope guard, because the whole test
 * process shares them.
 */
#include "toolkit/ProcessRunner.h"

#include "model/PlainError.h"
#include "model/QuilvoError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QUrl shell = QUrl::fromLocalFile(QStringLiteral("/bin/sh"));

QString runScript(const QString& script, const std::optional<QUrl>& workingFolder = std::nullopt)
{
    return runProcess(shell, {QStringLiteral("-c"), script}, workingFolder);
}

// Runs the script expecting it to fail, and hands back the error.
QuilvoError::ExternalProcessExecutionFailed failureOf(const QStringList& arguments)
{
    // Only `QuilvoError` is caught, so a failed launch leaves this function as an exception and
    // fails the test by itself.
    try {
        runProcess(shell, arguments);
    } catch (const QuilvoError& error) {
        if (const auto* failure = std::get_if<QuilvoError::ExternalProcessExecutionFailed>(&error.errorCase()))
            return *failure;
        // Recording a failure does not stop the test. The empty value returned next lets the
        // caller's checks run on, so they may report further mismatches.
        ADD_FAILURE() << "another kind of QuilvoError: " << error.debugDescription().toStdString();
        return {};
    }
    ADD_FAILURE() << "the run succeeded";
    return {};
}

// Sets an environment variable for one test and puts the previous value back.
class EnvironmentOverride {
public:
    explicit EnvironmentOverride(const char* name)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name))
    {
    }
    ~EnvironmentOverride()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* m_name;
    // Kept apart from the value because `qgetenv` gives an empty array for an unset variable as
    // well as for an empty one, and the two must be restored differently.
    bool m_wasSet;
    QByteArray m_saved;
};

TEST(ProcessRunnerTest, ReturnsStandardOutputAndIgnoresStandardErrorOnSuccess)
{
    // The shell's printf turns the two octal escapes into the two UTF-8 bytes of é, so the
    // comparison also checks how the output is decoded.
    EXPECT_EQ(runScript("printf 'h\\303\\251llo\\n'; echo warning >&2"), QString::fromUtf8("héllo\n"));
}

TEST(ProcessRunnerTest, NonZeroExitCarriesCodeArgumentsAndStandardError)
{
    // After `sh -c`, the word following the script becomes `$0`. It does not affect the run and
    // only has to reappear among the reported arguments.
    const QStringList arguments = {"-c", "echo partial; echo 'fatal: bad revision' >&2; exit 1", "extra"};
    const auto failure = failureOf(arguments);
    EXPECT_EQ(failure.exitCode, 1);
    EXPECT_EQ(failure.arguments, arguments);
    EXPECT_EQ(failure.processURL, shell);
    EXPECT_EQ(failure.errorOutput, "fatal: bad revision\n");
}

TEST(ProcessRunnerTest, AMegabyteOnStandardErrorDoesNotStall)
{
    // Far more than a pipe holds: reading only standard output first would deadlock.
    const QString writeMegabyte = "head -c 1048576 /dev/zero | tr '\\000' x >&2";
    EXPECT_EQ(runScript(writeMegabyte + "; echo done"), "done\n");
    // Each zero byte becomes one x, so the error text must hold exactly 1048576 characters if
    // nothing was dropped.
    const auto failure = failureOf({"-c", writeMegabyte + "; exit 2"});
    EXPECT_EQ(failure.exitCode, 2);
    EXPECT_EQ(failure.errorOutput.size(), 1048576);
}

TEST(ProcessRunnerTest, AChildThatFailsAfterClosingItsOutputIsAFailure)
{
    // Both streams end about 0.2 seconds before the child does. The end of output is therefore not
    // the end of the process, and code 3 is known only after waiting for the exit.
    const auto failure = failureOf({"-c", "echo early; exec >&- 2>&-; sleep 0.2; exit 3"});
    EXPECT_EQ(failure.exitCode, 3);
}

TEST(ProcessRunnerTest, DeathBySignalIsAFailure)
{
    // The shell kills itself, and the signal's number is expected where an exit code would stand.
    EXPECT_EQ(failureOf({"-c", "kill -9 $$"}).exitCode, 9);
}

TEST(ProcessRunnerTest, RunsInTheGivenWorkingFolderOrInOurs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // `pwd -P` prints a path with its symbolic links resolved, so the expected path is resolved
    // too; a temporary folder reached through a link would differ otherwise.
    const QString canonical = QFileInfo(folder.path()).canonicalFilePath();
    EXPECT_EQ(runScript("pwd -P", QUrl::fromLocalFile(folder.path())).trimmed(), canonical);
    EXPECT_EQ(runScript("pwd -P").trimmed(), QFileInfo(QDir::currentPath()).canonicalFilePath());
}

TEST(ProcessRunnerTest, SearchPathGetsUsrLocalBinWithoutAnEmptyElement)
{
    EnvironmentOverride restore("PATH");
    qputenv("PATH", "/usr/bin:/bin");
    EXPECT_EQ(runScript("printf %s \"$PATH\""), "/usr/bin:/bin:/usr/local/bin/");
    // With no PATH there is nothing to join to, so the added folder must stand alone, without a
    // colon.
    qunsetenv("PATH");
    EXPECT_EQ(runScript("printf %s \"$PATH\""), "/usr/local/bin/") << "an empty element would search the current folder";
}

TEST(ProcessRunnerTest, OtherVariablesPassUnchangedAndStandardInputIsEmpty)
{
    EnvironmentOverride restore("QUILVO_PROBE");
    qputenv("QUILVO_PROBE", "a b");
    // `cat` reads until its input ends. On empty input it adds nothing and returns; with an
    // inherited terminal it would wait.
    EXPECT_EQ(runScript("printf %s \"$QUILVO_PROBE\"; cat"), "a b");
}

TEST(ProcessRunnerTest, LaunchFailuresThrowTheLauncherError)
{
    QTemporaryDir folder;
    // Any other exception becomes an empty result, so an error of the wrong type fails the checks
    // just as no error does.
    const auto launchError = [](auto&& run) -> std::optional<PlainError> {
        try {
            run();
        } catch (const PlainError& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    };
    const auto missing = launchError([&] { runProcess(QUrl::fromLocalFile(folder.filePath("missing")), {}); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->domain(), "QProcess");
    EXPECT_FALSE(missing->localizedDescription().isEmpty());
    // The shell itself exists here and only its working folder is missing, which must still count
    // as a failed launch.
    EXPECT_TRUE(launchError([&] { runScript("true", QUrl::fromLocalFile(folder.filePath("no-such-folder"))); }));
}

TEST(ProcessRunnerTest, GitIsTheSystemOne)
{
    EXPECT_EQ(gitExecutableURL().toLocalFile(), "/usr/bin/git");
    // Comparing addresses shows that repeated calls return a reference to the same object.
    EXPECT_EQ(&gitExecutableURL(), &gitExecutableURL());
}

} // namespace
