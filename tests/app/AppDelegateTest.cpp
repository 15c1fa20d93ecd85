/*
 * Drives an AppDelegate through launch, opened URLs and posted notifications, then checks its
 * launch log, alerts, welcome window, badge and recorded build number. The fixture supplies a
 * scheduler moved by hand, temporary settings, a temporary crash folder and scripted alerts, so a
 * test decides how much time passes and what is already stored. A test calls `makeDelegate` before
 * it looks at `application`, because that call creates both objects. Windows are global to the
 * process, so they are hidden around each test. A parameterised suite repeats the launch with
 * different build numbers.
 */
#include "app/AppDelegate.h"

#include "app/ApplicationDefaults.h"
#include "app/ClosableKeyAbleWindow.h"
#include "app/QuilvoApplication.h"
#include "app/QuilvoDocumentController.h"
#include "app/WelcomeWindowController.h"
#include "repository/RepositoryUsageContext.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/NotificationCenter.h"
#include "runtime/PlatformNotifications.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/ScriptedAlertHost.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Hides the windows instead of deleting them, since they may belong to a test, a fixture or
// another widget. A window left visible by one test would change whether the next launch shows the
// welcome window.
void closeAllWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
}

class AppDelegateTest : public testing::Test {
protected:
    AppDelegateTest() { closeAllWindows(); }
    // This body runs before the members are destroyed, so windows owned by `application` are
    // hidden while they still exist.
    ~AppDelegateTest() override { closeAllWindows(); }

    /// A delegate for a build with this build number, its crash reports in the fixture's folder.
    std::unique_ptr<AppDelegate> makeDelegate(std::optional<QString> buildNumber = QStringLiteral("400"))
    {
        BuildInfo build{QStringLiteral("1.0"), buildNumber, QStringLiteral("Quilvo")};
        // The delegate keeps working with this object, so a second call in one test would destroy
        // the application under the first delegate. The delegate itself is a local of the test and
        // goes before the fixture's members.
        application = std::make_unique<QuilvoApplication>(notificationCenter, build);
        return std::make_unique<AppDelegate>(
            *application,
            testEnvironment(scheduler, notificationCenter, defaults.settings, build, crashFolder.path(), presenter));
    }

    // Runs both launch phases in the order the application would; a test that needs only the
    // observers can call the first phase alone.
    void launch(AppDelegate& delegate)
    {
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
    }

    std::shared_ptr<NotificationCenter> notificationCenter = std::make_shared<NotificationCenter>();
    ManualScheduler scheduler;
    TemporaryDefaults defaults;
    QTemporaryDir crashFolder;
    std::shared_ptr<RecordingCrashReportPresenter> presenter = std::make_shared<RecordingCrashReportPresenter>();
    std::unique_ptr<QuilvoApplication> application;
    ScriptedAlertHost alerts;
    // Declared after `alerts`, which it is given by reference, so it is destroyed first.
    AlertHost::Replacement alertReplacement{alerts};
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndChecksForCrashesLast)
{
    auto delegate = makeDelegate();
    launch(*delegate);
    // Ten seconds is well past the 4.5 seconds at which the crash check starts, so the log holds
    // the delayed last step too.
    scheduler.advance(10s);
    EXPECT_EQ(delegate->launchLog(),
              QStringList({"installToolbarItemViewerFix", "startAffordanceTracking", "startAnalytics",
                           "makeDocumentController", "installObservers", "acceptFoldersFromLaterStarts",
                           "showWelcomeWindow", "recordBuildNumber", "scheduleCrashLogCheck", "startCrashLogCheck"}));
    EXPECT_TRUE(application->welcome().window()->isVisible());
}

TEST_F(AppDelegateTest, CrashCheckStartsNoEarlierThanFourAndAHalfSeconds)
{
    auto delegate = makeDelegate();
    launch(*delegate);
    // 4499 ms is one short of the limit and the next 1 ms reaches 4500, which pins the start to
    // the millisecond.
    scheduler.advance(4499ms);
    EXPECT_FALSE(delegate->launchLog().contains("startCrashLogCheck"));
    scheduler.advance(1ms);
    EXPECT_TRUE(delegate->launchLog().contains("startCrashLogCheck"));
    // Nothing is left waiting: the check neither repeats nor leaves its polling timer behind.
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(AppDelegateTest, CrashCheckWaitsWhileAModalDialogIsOpen)
{
    auto delegate = makeDelegate();
    launch(*delegate);
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // Without an active modal widget the rest would pass or fail for the wrong reason, so the test
    // stops here.
    ASSERT_TRUE(QApplication::activeModalWidget());

    // Far more than the usual 4.5 seconds, which shows that the dialog holds the check back for as
    // long as it is open.
    scheduler.advance(60s);
    EXPECT_FALSE(delegate->launchLog().contains("startCrashLogCheck"));

    dialog.hide();
    // The next half-second check finds no modal window; the three-second wait starts only then.
    scheduler.advance(500ms);
    // 500 + 2999 ms after the dialog closes is 1 ms short of the 3.5 seconds needed; the minute
    // spent behind the dialog earns no credit.
    scheduler.advance(2999ms);
    EXPECT_FALSE(delegate->launchLog().contains("startCrashLogCheck"));
    scheduler.advance(1ms);
    EXPECT_TRUE(delegate->launchLog().contains("startCrashLogCheck"));
}

// From the launch on, the usage signals' context tells how many documents are open and describes the repository of
// the key window, or of the window whose dialog is key.
TEST_F(AppDelegateTest, UsageContextDescribesTheKeyWindowsRepository)
{
    auto delegate = makeDelegate();
    launch(*delegate);
    EXPECT_EQ(Usage::repositoryContextParameters(nullptr).at("context.documentCount"), "0");
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    repository.commitFiles("Second", {{"b.txt", "b\n"}});
    delegate->openURLs({QUrl::fromLocalFile(repository.path())});
    ASSERT_EQ(delegate->documentController()->documents().size(), 1u);
    QWidget* window = delegate->documentController()->documents().front()->window();
    ASSERT_TRUE(window);
    window->show();
    QApplication::setActiveWindow(window);
    // Activation arrives through the event loop, and the context follows the key window, so the
    // test waits before asking.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    const SignalParameters context = Usage::repositoryContextParameters(nullptr);
    EXPECT_EQ(context.at("context.documentCount"), "1");
    // A value other than "nil" shows that a repository was found; the exact ballpark text is left
    // open.
    EXPECT_NE(context.at("context.repo.headCommitCountBallpark"), "nil");
    EXPECT_NE(context.at("context.repo.localBranchCountBallpark"), "nil");

    // The dialog has no repository of its own, so the context must reach one through the parent
    // window. The parent also owns and deletes the dialog.
    auto* sheet = new QDialog(window);
    sheet->show();
    QApplication::setActiveWindow(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_NE(Usage::repositoryContextParameters(nullptr).at("context.repo.headCommitCountBallpark"), "nil");
    sheet->hide();

    // Once the delegate is gone, the context must no longer count its documents or call into it.
    delegate.reset();
    EXPECT_EQ(Usage::repositoryContextParameters(nullptr).at("context.documentCount"), "0");
}

// What waits for the main thread by a weak reference to its scheduler (the memory given back after a window closes, say)
// reaches the scheduler the delegate gives its documents.
TEST_F(AppDelegateTest, TheDocumentsSchedulerIsReachedByAWeakReference)
{
    auto delegate = makeDelegate();
    launch(*delegate);
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    delegate->openURLs({QUrl::fromLocalFile(repository.path())});
    ASSERT_EQ(delegate->documentController()->documents().size(), 1u);
    // The environment passes the scheduler as a plain pointer to a fixture member. After this
    // statement the test holds no strong reference, so `lock()` gives the scheduler only if some
    // owner lives on with the delegate or its documents; an owner made just for this call would
    // already have expired.
    const std::weak_ptr<MainThreadScheduler> weak =
        delegate->documentController()->documents().front()->repository()->scheduler();
    EXPECT_EQ(weak.lock().get(), &scheduler);
}

TEST_F(AppDelegateTest, NoWelcomeWindowWhenAUserWindowIsVisible)
{
    QMainWindow repositoryWindow;
    repositoryWindow.setWindowTitle("repository");
    // Shown before the launch, because the launch looks at the windows visible at that moment.
    repositoryWindow.show();
    auto delegate = makeDelegate();
    launch(*delegate);
    EXPECT_FALSE(delegate->launchLog().contains("showWelcomeWindow"));
}

TEST_F(AppDelegateTest, WelcomeWindowWhenOnlyABorderlessPanelIsVisible)
{
    // Visible like the window in the test above, but a frameless tool window does not count as a
    // user window.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.show();
    auto delegate = makeDelegate();
    launch(*delegate);
    EXPECT_TRUE(delegate->launchLog().contains("showWelcomeWindow"));
}

TEST_F(AppDelegateTest, UntitledFileIsNeverOpened)
{
    auto delegate = makeDelegate();
    // No launch runs here, so the welcome window comes from this call. The second call finds it
    // already visible and must give the same answer.
    EXPECT_FALSE(delegate->applicationShouldOpenUntitledFile());
    EXPECT_TRUE(application->welcome().window()->isVisible());
    EXPECT_FALSE(delegate->applicationShouldOpenUntitledFile());
}

TEST_F(AppDelegateTest, OpensFileURLsInOrderAndIgnoresOthers)
{
    QTemporaryDir first;
    QTemporaryDir second;
    auto delegate = makeDelegate();
    // The two empty folders are not repositories, so each ends in an alert that names its path.
    // The web address between them adds none, which leaves two alerts in the order of the URLs.
    delegate->openURLs({QUrl::fromLocalFile(first.path()), QUrl("https://example.com/repo"),
                        QUrl::fromLocalFile(second.path())});
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains(first.path()));
    EXPECT_TRUE(alerts.shown()[1].alert.informativeText.contains(second.path()));
}

TEST_F(AppDelegateTest, WindowClosingUpdatesTheBadge)
{
    auto delegate = makeDelegate();
    // The first launch phase is enough for the badge to follow notifications.
    delegate->applicationWillFinishLaunching();
    bool paused = true;
    // Captures `paused` by reference, so changing the variable changes the answer at the next
    // check.
    application->hasPausedRewrite = [&paused] { return paused; };
    notificationCenter->post(NSWindowWillCloseNotification, ObjectIdentity());
    EXPECT_TRUE(application->badge().lastCheckWasPaused());
    paused = false;
    notificationCenter->post(QStringLiteral("virtualizedRepositoryGitDataDidChange"), ObjectIdentity());
    EXPECT_FALSE(application->badge().lastCheckWasPaused());
}

// The recorded build only rises; an unreadable build number leaves it alone and skips the crash check.
struct BuildMarkCase {
    const char* name;
    std::optional<qint64> recorded;
    std::optional<QString> running;
    // Never optional: when the running build is unreadable, this is the recorded mark unchanged.
    qint64 expectedMark;
    bool expectsCrashCheck;
};

// GoogleTest finds this by the argument's namespace and prints the case name in failure messages.
void PrintTo(const BuildMarkCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class BuildMarkTest : public AppDelegateTest, public testing::WithParamInterface<BuildMarkCase> {};

TEST_P(BuildMarkTest, RecordsTheHighestBuild)
{
    const BuildMarkCase& testCase = GetParam();
    // Stored before the launch, which compares it with the running build; `nullopt` stands for no
    // earlier run.
    setMostRecentRunBuild(defaults.settings, testCase.recorded);
    auto delegate = makeDelegate(testCase.running);
    launch(*delegate);
    scheduler.advance(10s);
    EXPECT_EQ(mostRecentRunBuild(defaults.settings), testCase.expectedMark);
    EXPECT_EQ(delegate->launchLog().contains("startCrashLogCheck"), testCase.expectsCrashCheck);
}

// The mark becomes the larger of the two builds: 300 and 400 give 400, 500 and 400 stay at 500.
// "1.2" leaves 10 in place and is not cut to 1. The OutOfRange text is one above the largest
// qint64, so it counts as unreadable and does not wrap or clamp.
INSTANTIATE_TEST_SUITE_P(Builds, BuildMarkTest,
                         testing::Values(BuildMarkCase{"FirstRun", std::nullopt, "400", 400, true},
                                         BuildMarkCase{"Newer", 300, "400", 400, true},
                                         BuildMarkCase{"OlderNeverLowers", 500, "400", 500, true},
                                         BuildMarkCase{"PlusSign", 10, "+42", 42, true},
                                         BuildMarkCase{"Decimal", 10, "1.2", 10, false},
                                         BuildMarkCase{"TrailingLetter", 10, "12a", 10, false},
                                         BuildMarkCase{"Empty", 10, "", 10, false},
                                         BuildMarkCase{"Missing", 10, std::nullopt, 10, false},
                                         BuildMarkCase{"OutOfRange", 10, "9223372036854775808", 10, false}),
                         [](const testing::TestParamInfo<BuildMarkCase>& info) { return info.param.name; });

} // namespace
