/*
 * Lets a separate program die on purpose in a temporary folder, then checks which files its crash
 * log leaves there and what the reporter does with them at the next start. The crash needs a
 * process of its own, since a fatal signal would end the test run too. A test first fills the
 * folder and then builds reporters over it. Those reporters share the settings, which carry the
 * user's choices from one to the next, and the recording presenter and uploader, which keep what
 * was offered and what was sent.
 */
#include "app/AppDelegate.h"
#include "app/CrashLog.h"
#include "app/CrashReporter.h"
#include "app/ClosableKeyAbleWindow.h"
#include "app/QuilvoApplication.h"
#include "app/WelcomeWindowController.h"

#include "runtime/NotificationCenter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QStringList reportFiles(const QString& folder)
{
    // The suffix tells finished reports from the "running-*.log" files, which are not counted
    // here.
    return QDir(folder).entryList({"*.crash"}, QDir::Files);
}

/// Runs the crash child in the folder, dying the way it is told.
QProcess::ExitStatus runCrashChild(const QString& folder, const QString& how)
{
    QProcess child;
    child.start(QStringLiteral(QUILVO_CRASH_CHILD), {folder, how});
    // A child that hangs for 30 seconds or can't be started is reported here, but the caller goes
    // on. Callers therefore assert on the returned status, which Qt sets to CrashExit for a
    // process ended by a signal.
    EXPECT_TRUE(child.waitForFinished(30000));
    return child.exitStatus();
}

class CrashReportTest : public testing::Test {
protected:
    // Builds a new reporter over the same folder, settings, presenter and uploader, so a second
    // call stands for another start of the program. Without an address the reporter has nowhere to
    // send to.
    CrashReporter reporter(std::optional<QUrl> uploadURL = std::nullopt)
    {
        return CrashReporter(CrashReporter::Configuration{folder.path(), uploadURL, QUrl("https://quilvo.app/privacy")},
                             defaults.settings, presenter, uploader);
    }

    QTemporaryDir folder;
    TemporaryDefaults defaults;
    std::shared_ptr<RecordingCrashReportPresenter> presenter = std::make_shared<RecordingCrashReportPresenter>();
    std::shared_ptr<RecordingCrashReportUploader> uploader = std::make_shared<RecordingCrashReportUploader>();
};

class FatalSignalTest : public CrashReportTest, public testing::WithParamInterface<const char*> {};

TEST_P(FatalSignalTest, LeavesAReportThatIsOfferedOnce)
{
    // If the child ended in any other way, there would be no report for the rest of the test to
    // look at.
    ASSERT_EQ(runCrashChild(folder.path(), GetParam()), QProcess::CrashExit);
    const QStringList reports = reportFiles(folder.path());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(QDir(folder.path()).entryList({"running-*"}).isEmpty());

    auto first = reporter();
    EXPECT_TRUE(first.checkForNewCrashLog("Quilvo", {}));
    ASSERT_EQ(presenter->offers.size(), 1);
    const QString text = QString::fromUtf8(presenter->offers[0].report.contents);
    EXPECT_TRUE(text.startsWith("Quilvo crash test\n")) << qPrintable(text);
    // The parameter is a plain C string. Wrapping "abort" in a QString makes this compare the text
    // and not the two pointers.
    EXPECT_TRUE(text.contains(GetParam() == QString("abort") ? "Signal: SIGABRT" : "Signal: SIGSEGV"));
    EXPECT_TRUE(text.contains("quilvo_crash_child(main+")) << qPrintable(text);
    EXPECT_FALSE(presenter->offers[0].canSend);

    // This is a new reporter, so what keeps the report from being offered again must outlive the
    // first one, in the settings or in the folder.
    EXPECT_FALSE(reporter().checkForNewCrashLog("Quilvo", {}));
    EXPECT_EQ(presenter->offers.size(), 1);
    EXPECT_TRUE(uploader->uploads.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest, testing::Values("segv", "abort"));

TEST_F(CrashReportTest, NormalEndLeavesNoFile)
{
    QProcess child;
    // The child is run directly because the exit code matters as well: 0 means it installed and
    // uninstalled the log, while 2 and 3 are its early failures.
    child.start(QStringLiteral(QUILVO_CRASH_CHILD), {folder.path(), "exit"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(CrashReportTest, AbandonedFilesOfEndedRunsAreTidied)
{
    // A process number that no process has: the largest a 32-bit number allows.
    const QString gone = "2147483646";
    const QDir dir(folder.path());
    QFile(dir.filePath("running-" + gone + ".log")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("running-" + QString::number(getpid()) + ".log")).open(QIODevice::WriteOnly);
    QFile partial(dir.filePath("running-2147483645.log"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("Signal: SIGSEGV\n");
    partial.close();

    // Three files are waiting: an empty one of an ended process, an empty one of this running
    // process, and one of an ended process that already holds a signal line. The first goes, the
    // second stays because its owner still runs, and the third becomes a report.
    CrashLog::removeAbandonedFiles(folder.path());
    EXPECT_EQ(dir.entryList({"running-*"}), QStringList{"running-" + QString::number(getpid()) + ".log"});
    EXPECT_EQ(reportFiles(folder.path()).size(), 1);
}

TEST_F(CrashReportTest, NothingIsSentWithoutAnUploadAddress)
{
    EXPECT_FALSE(configuredCrashReportUploadURL()) << "this build was given an upload address";
    ASSERT_EQ(runCrashChild(folder.path(), "segv"), QProcess::CrashExit);
    // Both the stored choice and the answer below agree to sending, so the missing address is what
    // holds the upload back. The report is still offered in the window.
    defaults.settings.setValue("CRR_sendCrashLogsAutomatically", true);
    presenter->answer = {true, "me@example.com", true};
    EXPECT_TRUE(reporter().checkForNewCrashLog("Quilvo", {}));
    EXPECT_EQ(presenter->offers.size(), 1);
    EXPECT_TRUE(uploader->uploads.isEmpty());
}

TEST_F(CrashReportTest, AnAddressThatIsNotHttpsIsNeverUsed)
{
    ASSERT_EQ(runCrashChild(folder.path(), "segv"), QProcess::CrashExit);
    presenter->answer = {true, "me@example.com", false};
    // The answer agrees to sending, but an address with the "http" scheme counts as none: the
    // offer says that it can't be sent.
    EXPECT_TRUE(reporter(QUrl("http://crash.example.com/quilvo/crash-report")).checkForNewCrashLog("Quilvo", {}));
    EXPECT_FALSE(presenter->offers[0].canSend);
    EXPECT_TRUE(uploader->uploads.isEmpty());
}

TEST_F(CrashReportTest, WithAnAddressTheAnswerDecides)
{
    const QUrl address("https://crash.example.com/quilvo/crash-report");
    ASSERT_EQ(runCrashChild(folder.path(), "segv"), QProcess::CrashExit);
    defaults.settings.setValue("CRR_emailAddress", "old@example.com");
    presenter->answer = {true, "me@example.com", true};
    EXPECT_TRUE(reporter(address).checkForNewCrashLog("Quilvo", {}));
    ASSERT_EQ(presenter->offers.size(), 1);
    EXPECT_TRUE(presenter->offers[0].canSend);
    // The window is filled with the stored email address. The upload and the settings then take
    // the one from the answer.
    EXPECT_EQ(presenter->offers[0].emailAddress, "old@example.com");
    ASSERT_EQ(uploader->uploads.size(), 1);
    EXPECT_EQ(uploader->uploads[0].address, address);
    EXPECT_EQ(uploader->uploads[0].emailAddress, "me@example.com");
    EXPECT_EQ(defaults.settings.value("CRR_emailAddress").toString(), "me@example.com");
    EXPECT_TRUE(defaults.settings.value("CRR_sendCrashLogsAutomatically").toBool());

    // Chosen once, later reports go out without the window.
    QThread::msleep(20);
    ASSERT_EQ(runCrashChild(folder.path(), "abort"), QProcess::CrashExit);
    EXPECT_TRUE(reporter(address).checkForNewCrashLog("Quilvo", {}));
    // The offers stay at one while the uploads go from one to two: the second reporter read the
    // automatic choice from the settings.
    EXPECT_EQ(presenter->offers.size(), 1);
    EXPECT_EQ(uploader->uploads.size(), 2);
}

TEST_F(CrashReportTest, TheNextStartOffersTheReportAfterTheLaunchChain)
{
    ASSERT_EQ(runCrashChild(folder.path(), "segv"), QProcess::CrashExit);
    auto notificationCenter = std::make_shared<NotificationCenter>();
    ManualScheduler scheduler;
    BuildInfo build{"1.0", "3", "Quilvo"};
    QuilvoApplication application(notificationCenter, build);
    AppDelegate::Environment environment =
        testEnvironment(scheduler, notificationCenter, defaults.settings, build, folder.path(), presenter);
    // The uploader has to be set before the environment is moved into the delegate.
    environment.crashReportUploader = uploader;
    AppDelegate delegate(application, std::move(environment));
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    // Launching alone offers nothing. The scheduler's time moves when the test advances it, and
    // the check for a report runs within the next five seconds of it.
    EXPECT_TRUE(presenter->offers.isEmpty());
    scheduler.advance(5s);
    ASSERT_EQ(presenter->offers.size(), 1);
    EXPECT_EQ(presenter->offers[0].applicationName, "Quilvo");
    EXPECT_TRUE(presenter->offers[0].options.asksForEmailAddress);
    EXPECT_FALSE(presenter->offers[0].options.showsWindowWhenSendingAutomatically);
    EXPECT_TRUE(presenter->offers[0].options.runsModally);
    EXPECT_TRUE(uploader->uploads.isEmpty());
    application.welcome().window()->hide();
}

} // namespace
