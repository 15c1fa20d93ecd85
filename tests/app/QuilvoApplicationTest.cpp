/*
 * Tests the application object and the windows around it: settings, welcome and debug windows, the
 * menus, the badge for a paused rewrite and the way the program ends. Most tests run on a fixture
 * with a fresh notification center, application and scripted alert host, and check which alerts
 * were recorded. Functions of the application that reach outside, such as opening web pages or
 * ending the event loop, are mostly replaced by lambdas that count or record calls. Tests that
 * need documents attach a document controller for the length of the test. Much of the behavior
 * arrives through the event loop, so tests wait for a condition where a result may come after the
 * call.
 */
#include "app/QuilvoApplication.h"

#include "app/ClosableKeyAbleWindow.h"
#include "app/DebugWindowController.h"
#include "app/GeneralSettingsViewController.h"
#include "app/PausedRewriteBadge.h"
#include "app/QuilvoDocumentController.h"
#include "app/SettingsWindowController.h"
#include "app/WelcomeWindowController.h"
#include "model/QuilvoError.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "runtime/UserDefaults.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/DesktopWithoutHandlers.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/FlatButton.h"
#include "toolkit/ScriptedAlertHost.h"
#include "toolkit/VisualEffectView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The badge changes only when the paused state changes, and asks for attention only when it appears while the
// program is inactive.
struct BadgeStep {
    // One call of the badge's update: this is the value passed to it, while active is what the
    // badge is told when it asks whether the program is active.
    bool paused;
    bool active;
};
struct BadgeCase {
    const char* name;
    std::vector<BadgeStep> steps;
    // Counts calls that set an icon, so taking the badge away adds one just as putting it on does.
    int expectedIconChanges;
    int expectedAttentionRequests;
    // The state after the last step, whatever came in between.
    bool expectedBadged;
};

// GoogleTest finds this overload by argument type and prints the case's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const BadgeCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class PausedRewriteBadgeTest : public testing::TestWithParam<BadgeCase> {};

TEST_P(PausedRewriteBadgeTest, ChangesOnlyOnAChangeOfState)
{
    const QIcon plain = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    int iconChanges = 0;
    int attentionRequests = 0;
    QIcon shown = plain;
    bool active = true;
    // The badge reaches its surroundings through three functions: one sets the icon, one tells
    // whether the program is active and one asks for attention. They capture by reference, so the
    // counters and the active flag are shared with the loop below.
    PausedRewriteBadge badge(plain, {[&](const QIcon& icon) {
                                         ++iconChanges;
                                         shown = icon;
                                     },
                                     [&] { return active; }, [&] { ++attentionRequests; }});
    for (const BadgeStep& step : GetParam().steps) {
        // Set before the update, because the badge may ask for it during that call.
        active = step.active;
        badge.update(step.paused);
    }
    EXPECT_EQ(iconChanges, GetParam().expectedIconChanges);
    EXPECT_EQ(attentionRequests, GetParam().expectedAttentionRequests);
    EXPECT_EQ(badge.lastCheckWasPaused(), GetParam().expectedBadged);
    // Copies of a QIcon share their cache key. An equal key therefore shows that the plain icon
    // itself was put back, and a different one that another icon is shown.
    EXPECT_EQ(shown.cacheKey() != plain.cacheKey(), GetParam().expectedBadged);
}

// In PausedAgainAfterEnding, the first pause sets the icon and asks for attention (1 and 1), its
// end restores the icon (2 and 1) and the second pause does both again (3 and 2). In
// RepeatedChangesWhilePausedInactive only the first step counts, as the state stays paused after
// it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PausedRewriteBadgeTest,
    testing::Values(BadgeCase{"NeverPaused", {{false, true}, {false, false}}, 0, 0, false},
                    BadgeCase{"PausedWhileActive", {{true, true}}, 1, 0, true},
                    BadgeCase{"RepeatedChangesWhilePausedInactive", {{true, false}, {true, false}, {true, true}}, 1, 1,
                              true},
                    BadgeCase{"PauseEndsWhileInactive", {{true, true}, {false, false}}, 2, 0, false},
                    BadgeCase{"PausedAgainAfterEnding", {{true, false}, {false, false}, {true, false}}, 3, 2, true}),
    [](const testing::TestParamInfo<BadgeCase>& info) { return info.param.name; });

TEST(PausedRewriteBadgeTest, BadgedIconDrawsTheOverlayOverThePlainIcon)
{
    QPixmap white(64, 64);
    white.fill(Qt::white);
    const QImage badged = PausedRewriteBadge::badgedIcon(QIcon(white)).pixmap(256, 256).toImage();
    QPixmap plainPixmap = QIcon(white).pixmap(256, 256);
    // Images of different pixel formats compare as unequal whatever they show. Converting to the
    // badged image's format keeps that from satisfying the check by itself.
    EXPECT_NE(badged, plainPixmap.toImage().convertToFormat(badged.format()));
}

/// A document controller that the application uses for as long as this lives.
class ApplicationDocuments {
public:
    ApplicationDocuments(QuilvoApplication& application, std::shared_ptr<NotificationCenter> notificationCenter)
        : m_application(application)
    {
        // The services are filled in before the controller is made from them, and the application
        // hears of the controller only once it is complete.
        services.notificationCenter = std::move(notificationCenter);
        services.scheduler = std::make_shared<ManualScheduler>();
        controller = std::make_unique<QuilvoDocumentController>(services, defaults.settings);
        application.setDocumentController(controller.get());
    }
    // Runs before the members are destroyed, so the application lets go of the controller while it
    // still exists.
    ~ApplicationDocuments() { m_application.setDocumentController(nullptr); }

    TemporaryDefaults defaults;
    DocumentServices services;
    // Declared after the defaults and services it is made from. Members are destroyed in reverse
    // order, so the controller goes first.
    std::unique_ptr<QuilvoDocumentController> controller;

private:
    // A reference, so the application has to outlive this object.
    QuilvoApplication& m_application;
};

class QuilvoApplicationTest : public testing::Test {
protected:
    // Some tests look at the top-level windows of the whole process or depend on which window is
    // active. Hiding what is left over keeps one test's windows out of the next one's way.
    ~QuilvoApplicationTest() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
    }

    std::shared_ptr<NotificationCenter> notificationCenter = std::make_shared<NotificationCenter>();
    // Declared after the notification center because it is built with it. The empty first field of
    // the build info goes with the "Version ?" that the welcome window's test expects.
    QuilvoApplication application{notificationCenter, BuildInfo{std::nullopt, "7", "Quilvo"}};
    ScriptedAlertHost alerts;
    // Takes the alert host by reference, so it is declared after it and is gone before it.
    AlertHost::Replacement alertReplacement{alerts};
};

// The settings window is made on first use, not with the application. Hiding it and showing the
// settings again has to bring back the same object.
TEST_F(QuilvoApplicationTest, SettingsShownTwiceIsOneWindow)
{
    EXPECT_FALSE(application.hasMadeSettingsWindow());
    application.showSettingsWindow();
    QDialog* first = application.settings().window();
    first->hide();
    application.showSettingsWindow();
    EXPECT_EQ(application.settings().window(), first);
    EXPECT_TRUE(first->isVisible());
    int settingsWindows = 0;
    // The list of top-level widgets includes hidden ones, so a second settings window would be
    // counted even if it were not on screen.
    for (QWidget* window : QApplication::topLevelWidgets())
        settingsWindows += window->objectName() == "SettingsWindow" ? 1 : 0;
    EXPECT_EQ(settingsWindows, 1);
}

// Without an identifier the window opens on the general pane at first and later on whichever pane
// was shown last. An identifier that matches no pane leaves the selection as it is.
TEST_F(QuilvoApplicationTest, SettingsKeepThePaneShownLast)
{
    application.showSettingsPane();
    SettingsWindowController& settings = application.settings();
    EXPECT_EQ(settings.selectedPaneIdentifier(), "general");
    // Asks whether the toolbar would be visible along with its window, which does not depend on
    // the window being on screen at this moment.
    EXPECT_TRUE(settings.toolbar()->isVisibleTo(settings.window()));
    application.showSettingsPane(QStringLiteral("git"));
    EXPECT_EQ(settings.selectedPaneIdentifier(), "git");
    EXPECT_EQ(settings.window()->windowTitle(), "Git");
    application.showSettingsPane();
    EXPECT_EQ(settings.selectedPaneIdentifier(), "git");
    application.showSettingsPane(QStringLiteral("no such pane"));
    EXPECT_EQ(settings.selectedPaneIdentifier(), "git");
}

// The settings window is as tall as its toolbar and pane together: the update choices stand one per line.
TEST_F(QuilvoApplicationTest, SettingsWindowShowsTheUpdateChoicesOnePerLine)
{
    application.showSettingsPane(GeneralSettingsViewController::paneIdentifier);
    SettingsWindowController& settings = application.settings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.window()));
    auto* pane = qobject_cast<GeneralSettingsViewController*>(settings.paneView(GeneralSettingsViewController::paneIdentifier));
    ASSERT_TRUE(pane);
    // A window lower than its minimum size hint would have to squeeze the toolbar or the pane.
    EXPECT_GE(settings.window()->height(), settings.window()->minimumSizeHint().height());
    const QList<QRadioButton*> radios{pane->automaticallyInstallUpdatesRadio(), pane->notifyOfUpdatesRadio(),
                                      pane->dontCheckForUpdatesRadio()};
    for (qsizetype index = 1; index < radios.size(); ++index) {
        const QRect above = radios[index - 1]->geometry();
        const QRect below = radios[index]->geometry();
        // QRect::bottom() is top + height - 1. A row at 0 with a height of 20 ends at 19, and the
        // next one may start at 20, so rows that touch pass while overlapping ones fail.
        EXPECT_GE(below.top(), above.bottom()) << index;
        EXPECT_EQ(below.left(), above.left()) << index;
        // Rows could also be kept apart by flattening them, so the height is held against the
        // button's own size hint.
        EXPECT_GE(above.height(), radios[index - 1]->sizeHint().height()) << index;
    }
}

// The two panes are told apart by their pictures, also where the desktop's icon theme has none.
TEST_F(QuilvoApplicationTest, SettingsPanesHaveDistinctPictures)
{
    const QList<SettingsPane> panes = standardSettingsPanes(notificationCenter, UserDefaults::makeTemporary());
    // Has to stop the test on failure, because the last line reads the panes at 0 and 1.
    ASSERT_EQ(panes.size(), 2);
    for (const SettingsPane& pane : panes)
        EXPECT_FALSE(pane.icon.isNull()) << pane.identifier.toStdString();
    // Compares what is drawn at the same size, since two separately made icons differ as objects
    // even when they look alike.
    EXPECT_NE(panes[0].icon.pixmap(32, 32).toImage(), panes[1].icon.pixmap(32, 32).toImage());
}

// With a single pane there is nothing to choose between, so the toolbar is hidden, while the pane
// itself is still made and can be looked up.
TEST(SettingsWindowControllerTest, ToolbarHiddenWithOnePane)
{
    SettingsWindowController settings({SettingsPane{"only", "Only", {}, [] { return new QWidget; }}},
                                      std::make_shared<NotificationCenter>());
    settings.showWindow();
    EXPECT_FALSE(settings.toolbar()->isVisibleTo(settings.window()));
    EXPECT_TRUE(settings.paneView("only"));
    settings.window()->hide();
}

// A window the user cannot resize gets no resize handle from the window manager under its panes.
TEST(SettingsWindowControllerTest, EachPaneFixesTheWindowsSize)
{
    // The panes differ only in their minimum height, 120 against 400, so a change in the window's
    // height comes from the change of pane.
    SettingsWindowController settings({SettingsPane{"small", "Small", {}, [] {
                                           auto* pane = new QWidget;
                                           pane->setMinimumSize(300, 120);
                                           return pane;
                                       }},
                                       SettingsPane{"tall", "Tall", {}, [] {
                                           auto* pane = new QWidget;
                                           pane->setMinimumSize(300, 400);
                                           return pane;
                                       }}},
                                      std::make_shared<NotificationCenter>());
    settings.showWindow(QStringLiteral("small"));
    // Equal minimum and maximum sizes are what make a window's size fixed.
    EXPECT_EQ(settings.window()->minimumSize(), settings.window()->maximumSize());
    const int smallHeight = settings.window()->height();
    settings.showWindow(QStringLiteral("tall"));
    // The pane change is not made immediate here, so the new size is polled for instead of being
    // expected as soon as showWindow returns.
    QTRY_COMPARE(settings.window()->minimumSize(), settings.window()->maximumSize());
    QTRY_VERIFY(settings.window()->height() > smallHeight);
    settings.window()->hide();
}

TEST_F(QuilvoApplicationTest, ExampleRepositoryFailureShowsItsTitleAndOpensNothing)
{
    // Fails in place of making the example. The error has to end as an alert that carries the
    // failed operation in its informative text, not leave the call as an exception.
    application.makeExampleRepository = []() -> QUrl {
        throw QuilvoError::failedOperation(QStringLiteral("extract the example repository"));
    };
    application.openSandboxRepository();
    // Delivers what the call may have queued, so that an alert shown from the event loop is
    // counted too. Exactly one is expected: a second would mean that opening was still attempted
    // and failed.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, QuilvoApplication::exampleRepositoryFailureSummary);
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("extract the example repository"));
}

TEST_F(QuilvoApplicationTest, ExampleRepositoryIsOpenedAsAFolder)
{
    // The folder is empty and no repository, so opening it ends in an alert. That the alert names
    // the path shows that the folder was handed on to be opened.
    QTemporaryDir example;
    application.makeExampleRepository = [&example] { return QUrl::fromLocalFile(example.path()); };
    application.openExampleRepository();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains(example.path()));
}

TEST_F(QuilvoApplicationTest, PagesOpenAtTheProductsAddresses)
{
    QList<QUrl> opened;
    // Records the pages instead of starting a browser. The checks cover the paths and the scheme,
    // in the order of the calls.
    application.openWebPage = [&opened](const QUrl& page) { opened.append(page); };
    application.showHelp();
    application.showReleaseNotes();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].path(), "/help");
    EXPECT_EQ(opened[1].path(), "/releases");
    EXPECT_EQ(opened[0].scheme(), "https");
}

// Windows count as user windows when visible with a title bar or close button, or when they are the welcome
// window's kind.
TEST_F(QuilvoApplicationTest, VisibleUserWindows)
{
    QWidget titled;
    QWidget hidden;
    QWidget popup(nullptr, Qt::Popup);
    QWidget borderless(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // Qt::CustomizeWindowHint switches off the default window decorations, so this window has a
    // close button and no title bar, and the next one has neither.
    QWidget closeOnly(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    QWidget bare(nullptr, Qt::Window | Qt::CustomizeWindowHint);
    ClosableKeyAbleWindow welcome;
    // The cast gives the list a single element type, without which the loop over the braces would
    // not compile.
    for (QWidget* window : {&titled, &popup, &borderless, &closeOnly, &bare, static_cast<QWidget*>(&welcome)})
        window->show();
    const QList<QWidget*> all{&titled, &hidden, &popup, &borderless, &closeOnly, &bare, &welcome};
    // The result keeps the order of the input. The hidden window is left out although it has a
    // title bar, and the welcome window's kind is let in by its type.
    EXPECT_EQ(QuilvoApplication::visibleUserWindows(all), (QList<QWidget*>{&titled, &closeOnly, &welcome}));
}

TEST_F(QuilvoApplicationTest, WelcomeWindowWithoutRecentsEmphasisesTheExample)
{
    WelcomeWindowController& welcome = application.welcome();
    // Asking twice gives the same object, which other tests rely on when they change the window
    // and then act through the application.
    EXPECT_EQ(&application.welcome(), &welcome);
    EXPECT_EQ(welcome.versionLabel()->text(), "Version ?");
    EXPECT_EQ(welcome.window()->windowTitle(), "Welcome to Quilvo");
    EXPECT_TRUE(welcome.openSandboxRepositoryButton()->isEmphasized());
    // The window is not shown in this test, so its labels are not visible in any case. isHidden()
    // tells whether the label itself was hidden.
    EXPECT_FALSE(welcome.noRecentsLabel()->isHidden());
}

TEST_F(QuilvoApplicationTest, WelcomeWindowRereadsRecentsWhenItBecomesKey)
{
    WelcomeWindowController& welcome = application.welcome();
    QList<QUrl> recents;
    // Captured by reference, so the assignment below changes what the window gets the next time it
    // asks.
    welcome.recentDocumentURLs = [&recents] { return recents; };
    welcome.showWindow();
    recents = {QUrl::fromLocalFile("/a/one"), QUrl::fromLocalFile("/b/two"), QUrl::fromLocalFile("/c/three")};
    // The list changed while the window was up. Hiding and showing the window makes it active
    // again, which is when it should read the list anew.
    welcome.window()->hide();
    welcome.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(welcome.window()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return welcome.noRecentsLabel()->isHidden(); }));
    EXPECT_FALSE(welcome.openSandboxRepositoryButton()->isEmphasized());
}

TEST_F(QuilvoApplicationTest, WelcomeWindowClosesOnTheCloseCommand)
{
    WelcomeWindowController& welcome = application.welcome();
    welcome.showWindow();
    // A key press reaches the window's shortcuts only while the window is active, so this comes
    // before the key sequence.
    ASSERT_TRUE(QTest::qWaitForWindowActive(welcome.window()));
    QTest::keySequence(welcome.window(), QKeySequence::Close);
    EXPECT_FALSE(welcome.window()->isVisible());
}

TEST_F(QuilvoApplicationTest, WelcomeWindowClosesWhenARepositoryOpens)
{
    // Made first, so that the application has a document controller when the repository opens.
    const ApplicationDocuments documents(application, notificationCenter);
    WelcomeWindowController& welcome = application.welcome();
    welcome.showWindow();
    ASSERT_TRUE(welcome.window()->isVisible());

    TemporaryRepository repository;
    repository.commitFiles("First", {{"file.txt", "one\n"}});
    // Checked straight after openRepository with no wait, so the completion has to run within that
    // call. A failure gives a null document and leaves this false, which keeps the test from
    // passing on a window that closed for another reason.
    bool opened = false;
    documents.controller->openRepository(QUrl::fromLocalFile(repository.path()), true, true,
                              [&](const std::shared_ptr<RepositoryDocument>& document, bool, std::exception_ptr) {
                                  opened = document != nullptr;
                              });
    ASSERT_TRUE(opened);
    EXPECT_FALSE(welcome.window()->isVisible());
}

// Only a compositor can show see-through corners; without one the window stays a plain opaque rectangle.
TEST_F(QuilvoApplicationTest, WelcomeWindowCornersAreRoundedOnlyWhereACompositorShowsThem)
{
    WelcomeWindowController& welcome = application.welcome();
    EXPECT_FALSE(welcome.hasRoundedCorners()) << "the offscreen platform has no compositor";
    EXPECT_FALSE(welcome.window()->testAttribute(Qt::WA_TranslucentBackground));

    // Turns the corners on by hand, as the platform of the tests would leave them square.
    welcome.setRoundedCorners(true);
    EXPECT_TRUE(welcome.window()->testAttribute(Qt::WA_TranslucentBackground));
    welcome.showWindow();
    QImage image(welcome.rootView()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Draws the children without the window's own background, onto an image that starts out
    // transparent. A pixel with alpha 0 is therefore one that nothing painted, while a background
    // would have filled the corners.
    welcome.rootView()->render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the top-left corner is cut off";
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0) << "so is the recent list's corner";
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    // Half way down the right edge, far from both corners, the list has to cover the window fully.
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 2, image.height() / 2)), 255) << "the recent list is opaque";
}

TEST_F(QuilvoApplicationTest, WelcomeExampleButtonOpensTheExample)
{
    int made = 0;
    QTemporaryDir example;
    // Counting here shows that the button reaches the application's own way of making the example,
    // and that one click makes it once.
    application.makeExampleRepository = [&] {
        ++made;
        return QUrl::fromLocalFile(example.path());
    };
    application.welcome().openSandboxRepositoryButton()->click();
    EXPECT_EQ(made, 1);
}

// The welcome window has no menu bar: its "Open…" button asks for a folder as File > Open does.
TEST_F(QuilvoApplicationTest, WelcomeOpenButtonAsksForAFolder)
{
    WelcomeWindowController& welcome = application.welcome();
    int asked = 0;
    // Replaces the question for a folder, so that no dialog opens and the click can be counted.
    welcome.onOpenFolder = [&asked] { ++asked; };
    ASSERT_TRUE(welcome.openFolderButton());
    // The label ends in the single ellipsis character, not in three dots.
    EXPECT_EQ(welcome.openFolderButton()->text(), "Open\u2026");
    welcome.openFolderButton()->click();
    EXPECT_EQ(asked, 1);
}

// A long path loses its middle in the recent list, never its ends, and its row's tool tip gives the whole path.
TEST_F(QuilvoApplicationTest, WelcomeRecentPathsAreElidedWithTheWholePathAsToolTip)
{
    WelcomeWindowController& welcome = application.welcome();
    // The repeated part has 22 characters, so the path is 5 + 12 × 22 + 7 = 276 characters long,
    // too long for the row. Its last folder is "project".
    const QString deep = QStringLiteral("/srv/") + QStringLiteral("very-long-folder-name/").repeated(12) + "project";
    welcome.recentDocumentURLs = [&deep] { return QList<QUrl>{QUrl::fromLocalFile(deep)}; };
    welcome.reloadRecentRepositories();
    welcome.showWindow();
    QListWidget* list = welcome.recentRepositoriesTableView();
    ASSERT_EQ(list->count(), 1);
    QWidget* cell = list->itemWidget(list->item(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->toolTip(), deep);
    auto* path = cell->findChild<QLabel*>("pathLabel");
    ASSERT_TRUE(path);
    ASSERT_TRUE(QTest::qWaitFor([path] { return path->width() > 0; })) << "the row was never laid out";
    EXPECT_LE(cell->width(), list->viewport()->width()) << "the row keeps to the list's width";
    // Works out the shortened text from the label's own font and width. It ends in "-folder-name"
    // and not in "project", because the label holds the path of the containing folder, while the
    // tool tip has the whole path.
    const QString shown = path->fontMetrics().elidedText(path->text(), Qt::ElideMiddle, path->contentsRect().width());
    EXPECT_TRUE(shown.startsWith("/srv/") && shown.endsWith("-folder-name")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

/// Linux has no menu bar of the application's own: every window with a menu bar gets the File menu first and the
/// Help menu last, around its own menus.
class ApplicationMenusTest : public QuilvoApplicationTest {
protected:
    // The window gets a menu of its own before the application adds its menus, so File has to be
    // put in front of an existing menu and not just appended.
    ApplicationMenusTest()
    {
        window.menuBar()->addMenu(QStringLiteral("Repository"));
        application.installMenus(window);
    }
    // Looks for an exact title in the menu bar and gives null when there is none.
    QMenu* menu(const QString& title) const
    {
        for (QAction* action : window.menuBar()->actions()) {
            if (action->text() == title)
                return action->menu();
        }
        return nullptr;
    }
    // Gives null for a missing text, as menu() does.
    static QAction* item(const QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // The menu's items in order, with "-" for a separator, so that the grouping can be compared
    // along with the texts.
    static QStringList texts(const QMenu& menu)
    {
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Built on the fixture's application, which belongs to the base class and so outlives it.
    ApplicationDocuments documents {application, notificationCenter};
    QMainWindow window;
};

TEST_F(ApplicationMenusTest, FileAndHelpStandAroundTheWindowsOwnMenus)
{
    QStringList titles;
    for (const QAction* action : window.menuBar()->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, QStringList({"File", "Repository", "Help"}));
    ASSERT_TRUE(menu("File") && menu("Help"));
    // Compares the complete list, so an added, missing or moved item fails here and the expected
    // texts have to be changed with the menu.
    EXPECT_EQ(texts(*menu("File")),
              QStringList({"New\u2026", "Open\u2026", "Open Recent", "Open Example Repository", "Welcome to Quilvo", "-",
                           "Close Window", "-", "Settings\u2026", "-", "Quit Quilvo"}));
    EXPECT_EQ(texts(*menu("Help")),
              QStringList({"Quilvo Help", "Release Notes", "-", "Send Feedback\u2026", "Quilvo on Mastodon"}));
}

TEST_F(ApplicationMenusTest, TheItemsCarryTheLinuxShortcuts)
{
    // A missing menu or item gives an empty list, so the expectation fails without a null pointer
    // being followed. The checks ask whether a shortcut is among the item's shortcuts, which
    // leaves room for further ones.
    const auto shortcuts = [this](const QString& title, const QString& text) {
        QMenu* parent = menu(title);
        QAction* action = parent ? item(*parent, text) : nullptr;
        return action ? action->shortcuts() : QList<QKeySequence>();
    };
    EXPECT_TRUE(shortcuts("File", "Open\u2026").contains(QKeySequence("Ctrl+O")));
    EXPECT_TRUE(shortcuts("File", "Close Window").contains(QKeySequence("Ctrl+W")));
    EXPECT_TRUE(shortcuts("File", "Settings\u2026").contains(QKeySequence("Ctrl+,")));
    EXPECT_TRUE(shortcuts("File", "Quit Quilvo").contains(QKeySequence("Ctrl+Q")));
    EXPECT_TRUE(shortcuts("Help", "Quilvo Help").contains(QKeySequence("F1")));
    // The shortcuts work while the menus are closed.
    EXPECT_TRUE(window.actions().contains(item(*menu("File"), "Quit Quilvo")));
    EXPECT_TRUE(window.actions().contains(item(*menu("File"), "Close Window")));
}

TEST_F(ApplicationMenusTest, CloseWindowClosesTheWindowItIsIn)
{
    // Both windows get their menus from the same application. The item in the first window has to
    // close that window and leave the second open, so it must be tied to its window and not to the
    // application as a whole.
    QMainWindow other;
    application.installMenus(other);
    window.show();
    other.show();
    item(*menu("File"), "Close Window")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(other.isVisible());
    other.hide();
}

TEST_F(ApplicationMenusTest, OpenRecentListsTheRecentFoldersAsTheyAreNow)
{
    QMenu* recent = item(*menu("File"), "Open Recent")->menu();
    ASSERT_TRUE(recent);
    EXPECT_FALSE(recent->isEnabled()) << "nothing to open yet";
    // Writes the setting directly, past the controller, so nothing tells the menu of the change.
    // It has to read the list itself when it is about to open.
    documents.defaults.settings.setValue(QuilvoDocumentController::recentDocumentsKey,
                               QStringList{QDir::home().filePath("Code/quilvo"), "/srv/git/website"});
    // Sends the signal that Qt gives before a menu opens. Afterwards a path in the home folder is
    // shortened, as from the home folder's Code/quilvo to ~/Code/quilvo, and one outside it stays
    // whole.
    emit recent->aboutToShow();
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(texts(*recent), QStringList({"~/Code/quilvo", "/srv/git/website"}));
}

TEST(DebugWindowControllerTest, AppliesTheChosenSidebarMaterialToTheFrontWindow)
{
    QWidget repositoryWindow;
    auto* split = new QSplitter(&repositoryWindow);
    auto* sidebar = new VisualEffectView(split);
    // The controller gets the window through a function, so it can ask for the front window at the
    // time of a choice.
    DebugWindowController debug([&repositoryWindow] { return &repositoryWindow; });
    auto* popup = debug.window()->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->itemText(0), "titlebar");
    // With 14 entries the last index is 13, the one chosen below.
    EXPECT_EQ(popup->count(), 14);
    EXPECT_EQ(sidebar->material(), VisualEffectMaterial::sidebar);
    popup->setCurrentIndex(13);
    // QComboBox sends activated() only when a user chooses an entry. Setting the index in code
    // does not, so the signal is sent by hand.
    emit popup->activated(13);
    EXPECT_EQ(sidebar->material(), VisualEffectMaterial::underPageBackground);
}

// Choosing a material with no repository window, or one without a sidebar, changes nothing and adds nothing.
TEST(DebugWindowControllerTest, HarmlessWithoutARepositoryWindow)
{
    DebugWindowController debug([] { return nullptr; });
    auto* popup = debug.window()->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    // There is no window to look for a sidebar in, and the choice has to pass over that.
    emit popup->activated(3);
    EXPECT_EQ(popup->count(), 14);
    QWidget windowWithoutSidebar;
    // The splitter holds a plain widget where a sidebar could be. Its count and its one child are
    // checked afterwards, so a replacement is noticed as well as an addition.
    auto* split = new QSplitter(&windowWithoutSidebar);
    auto* plain = new QWidget(split);
    DebugWindowController other([&windowWithoutSidebar] { return &windowWithoutSidebar; });
    auto* otherPopup = other.window()->findChild<QComboBox*>();
    ASSERT_TRUE(otherPopup);
    emit otherPopup->activated(3);
    EXPECT_FALSE(windowWithoutSidebar.findChild<VisualEffectView*>()) << "no sidebar is made up";
    EXPECT_EQ(split->count(), 1);
    EXPECT_EQ(split->widget(0), plain);
}

// Help > Quilvo Help on a desktop that cannot open web pages says so, with what to do instead.
TEST_F(QuilvoApplicationTest, HelpThatTheDesktopCannotOpenIsShownAsAnError)
{
    // Set up before the call. The test leaves openWebPage as the application has it, so the way
    // from the menu's action to the error text is tried as a whole.
    DesktopWithoutHandlers desktop;
    application.showHelp();
    // The failure is not known when showHelp returns, so the alert is waited for, up to 10
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !alerts.shown().isEmpty(); }, 10000)) << "nothing was shown";
    EXPECT_TRUE(desktop.asked().contains("/help")) << desktop.asked().constData();
    const Alert& shown = alerts.shown().first().alert;
    EXPECT_EQ(shown.messageText, "Couldn't open the web page.");
    EXPECT_TRUE(shown.informativeText.contains("no method available")) << shown.informativeText.toStdString();
    EXPECT_TRUE(shown.informativeText.contains("Set a default web browser")) << shown.informativeText.toStdString();
    EXPECT_TRUE(shown.informativeText.contains("/help")) << shown.informativeText.toStdString();
}

// The program never stays without a window: the last window of any kind going brings the welcome window, and only
// closing the welcome window with nothing else open ends the program.
TEST_F(QuilvoApplicationTest, ClosingTheLastWindowOfAnyKindBringsTheWelcomeWindow)
{
    const ApplicationDocuments documents(application, notificationCenter);
    int ends = 0;
    // Counts the ends of the program instead of ending the event loop that the test itself waits
    // on.
    application.endEventLoop = [&ends] { ++ends; };
    // Has to be called before the first window closes, as the test expects the closing to be
    // noticed from here on.
    application.keepAWindowShown();

    application.showSettingsWindow();
    QWidget* settings = application.settings().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    settings->close();
    // The welcome window comes up some time after close() returns, so the test runs the event loop
    // until it is there.
    ASSERT_TRUE(QTest::qWaitFor([this] { return application.welcome().window()->isVisible(); }))
        << "closing the settings left no window";
    EXPECT_EQ(ends, 0);

    // With another window still open, closing the welcome window ends nothing; once it is the last, it does.
    application.showSettingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    application.welcome().window()->close();
    // That nothing happens cannot be waited for. The short pause gives an end that was only queued
    // the time to arrive and be counted.
    QTest::qWait(50);
    EXPECT_EQ(ends, 0);
    settings->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return application.welcome().window()->isVisible(); }));
    application.welcome().window()->close();
    EXPECT_TRUE(QTest::qWaitFor([&ends] { return ends == 1; })) << "closing the welcome window did not end the program";
    // The rule that brings the welcome window back must not apply to the welcome window itself, or
    // the program could not be ended this way.
    EXPECT_FALSE(application.welcome().window()->isVisible());
}

// A later start's request taken while the program decided to end keeps it going, so that the request is carried
// out; without one it ends.
TEST_F(QuilvoApplicationTest, QuitGoesOnWhenALaterStartsRequestIsStillToBeCarriedOut)
{
    int ends = 0;
    application.endEventLoop = [&ends] { ++ends; };
    bool requestsLeft = true;
    // True means that no request is left and the program may end. The first quit gets false and
    // has to leave the event loop running, and the second gets true and ends it once.
    application.stopTakingRequests = [&requestsLeft] { return !requestsLeft; };
    application.quit();
    EXPECT_EQ(ends, 0);
    requestsLeft = false;
    application.quit();
    EXPECT_EQ(ends, 1);
}

} // namespace
