#include "app/QuilvoApplication.h"

#include "app/ClosableKeyAbleWindow.h"
#include "app/DebugWindowController.h"
#include "app/PausedRewriteBadge.h"
#include "app/QuilvoDocumentController.h"
#include "app/SettingsWindowController.h"
#include "app/WelcomeWindowController.h"
#include "model/QuilvoError.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/FlatButton.h"
#include "toolkit/ScriptedAlertHost.h"
#include "toolkit/VisualEffectView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The badge changes only when the paused state changes, and asks for attention only when it appears while the
// program is inactive.
struct BadgeStep {
    bool paused;
    bool active;
};
struct BadgeCase {
    const char* name;
    std::vector<BadgeStep> steps;
    int expectedIconChanges;
    int expectedAttentionRequests;
    bool expectedBadged;
};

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
    PausedRewriteBadge badge(plain, {[&](const QIcon& icon) {
                                         ++iconChanges;
                                         shown = icon;
                                     },
                                     [&] { return active; }, [&] { ++attentionRequests; }});
    for (const BadgeStep& step : GetParam().steps) {
        active = step.active;
        badge.update(step.paused);
    }
    EXPECT_EQ(iconChanges, GetParam().expectedIconChanges);
    EXPECT_EQ(attentionRequests, GetParam().expectedAttentionRequests);
    EXPECT_EQ(badge.lastCheckWasPaused(), GetParam().expectedBadged);
    EXPECT_EQ(shown.cacheKey() != plain.cacheKey(), GetParam().expectedBadged);
}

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
    EXPECT_NE(badged, plainPixmap.toImage().convertToFormat(badged.format()));
}

class QuilvoApplicationTest : public testing::Test {
protected:
    ~QuilvoApplicationTest() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
    }

    std::shared_ptr<NotificationCenter> notificationCenter = std::make_shared<NotificationCenter>();
    QuilvoApplication application{notificationCenter, BuildInfo{std::nullopt, "7", "Quilvo"}};
    ScriptedAlertHost alerts;
    AlertHost::Replacement alertReplacement{alerts};
};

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
    for (QWidget* window : QApplication::topLevelWidgets())
        settingsWindows += window->objectName() == "SettingsWindow" ? 1 : 0;
    EXPECT_EQ(settingsWindows, 1);
}

TEST_F(QuilvoApplicationTest, SettingsKeepThePaneShownLast)
{
    application.showSettingsPane();
    SettingsWindowController& settings = application.settings();
    EXPECT_EQ(settings.selectedPaneIdentifier(), "general");
    EXPECT_TRUE(settings.toolbar()->isVisibleTo(settings.window()));
    application.showSettingsPane(QStringLiteral("git"));
    EXPECT_EQ(settings.selectedPaneIdentifier(), "git");
    EXPECT_EQ(settings.window()->windowTitle(), "Git");
    application.showSettingsPane();
    EXPECT_EQ(settings.selectedPaneIdentifier(), "git");
    application.showSettingsPane(QStringLiteral("no such pane"));
    EXPECT_EQ(settings.selectedPaneIdentifier(), "git");
}

TEST(SettingsWindowControllerTest, ToolbarHiddenWithOnePane)
{
    SettingsWindowController settings({SettingsPane{"only", "Only", {}, [] { return new QWidget; }}},
                                      std::make_shared<NotificationCenter>());
    settings.showWindow();
    EXPECT_FALSE(settings.toolbar()->isVisibleTo(settings.window()));
    EXPECT_TRUE(settings.paneView("only"));
    settings.window()->hide();
}

TEST_F(QuilvoApplicationTest, ExampleRepositoryFailureShowsItsTitleAndOpensNothing)
{
    application.makeExampleRepository = []() -> QUrl {
        throw QuilvoError::failedOperation(QStringLiteral("extract the example repository"));
    };
    application.openSandboxRepository();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, QuilvoApplication::exampleRepositoryFailureSummary);
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("extract the example repository"));
}

TEST_F(QuilvoApplicationTest, ExampleRepositoryIsOpenedAsAFolder)
{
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
    QWidget closeOnly(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    QWidget bare(nullptr, Qt::Window | Qt::CustomizeWindowHint);
    ClosableKeyAbleWindow welcome;
    for (QWidget* window : {&titled, &popup, &borderless, &closeOnly, &bare, static_cast<QWidget*>(&welcome)})
        window->show();
    const QList<QWidget*> all{&titled, &hidden, &popup, &borderless, &closeOnly, &bare, &welcome};
    EXPECT_EQ(QuilvoApplication::visibleUserWindows(all), (QList<QWidget*>{&titled, &closeOnly, &welcome}));
}

TEST_F(QuilvoApplicationTest, WelcomeWindowWithoutRecentsEmphasisesTheExample)
{
    WelcomeWindowController& welcome = application.welcome();
    EXPECT_EQ(&application.welcome(), &welcome);
    EXPECT_EQ(welcome.versionLabel()->text(), "Version ?");
    EXPECT_EQ(welcome.window()->windowTitle(), "Welcome to Quilvo");
    EXPECT_TRUE(welcome.openSandboxRepositoryButton()->isEmphasized());
    EXPECT_FALSE(welcome.noRecentsLabel()->isHidden());
}

TEST_F(QuilvoApplicationTest, WelcomeWindowRereadsRecentsWhenItBecomesKey)
{
    WelcomeWindowController& welcome = application.welcome();
    QList<QUrl> recents;
    welcome.recentDocumentURLs = [&recents] { return recents; };
    welcome.showWindow();
    recents = {QUrl::fromLocalFile("/a/one"), QUrl::fromLocalFile("/b/two"), QUrl::fromLocalFile("/c/three")};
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(welcome.window()));
    QTest::keySequence(welcome.window(), QKeySequence::Close);
    EXPECT_FALSE(welcome.window()->isVisible());
}

TEST_F(QuilvoApplicationTest, WelcomeWindowClosesWhenARepositoryOpens)
{
    DocumentServices services;
    services.notificationCenter = notificationCenter;
    services.scheduler = std::make_shared<ManualScheduler>();
    TemporaryDefaults defaults;
    QuilvoDocumentController controller(services, defaults.settings);
    application.setDocumentController(&controller);
    WelcomeWindowController& welcome = application.welcome();
    welcome.showWindow();
    ASSERT_TRUE(welcome.window()->isVisible());

    TemporaryRepository repository;
    repository.commitFiles("First", {{"file.txt", "one\n"}});
    bool opened = false;
    controller.openRepository(QUrl::fromLocalFile(repository.path()), true, true,
                              [&](const std::shared_ptr<RepositoryDocument>& document, bool, std::exception_ptr) {
                                  opened = document != nullptr;
                              });
    ASSERT_TRUE(opened);
    EXPECT_FALSE(welcome.window()->isVisible());
    application.setDocumentController(nullptr);
}

// Only a compositor can show see-through corners; without one the window stays a plain opaque rectangle.
TEST_F(QuilvoApplicationTest, WelcomeWindowCornersAreRoundedOnlyWhereACompositorShowsThem)
{
    WelcomeWindowController& welcome = application.welcome();
    EXPECT_FALSE(welcome.hasRoundedCorners()) << "the offscreen platform has no compositor";
    EXPECT_FALSE(welcome.window()->testAttribute(Qt::WA_TranslucentBackground));

    welcome.setRoundedCorners(true);
    EXPECT_TRUE(welcome.window()->testAttribute(Qt::WA_TranslucentBackground));
    welcome.showWindow();
    QImage image(welcome.rootView()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    welcome.rootView()->render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the top-left corner is cut off";
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0) << "so is the recent list's corner";
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 2, image.height() / 2)), 255) << "the recent list is opaque";
}

TEST_F(QuilvoApplicationTest, WelcomeExampleButtonOpensTheExample)
{
    int made = 0;
    QTemporaryDir example;
    application.makeExampleRepository = [&] {
        ++made;
        return QUrl::fromLocalFile(example.path());
    };
    application.welcome().openSandboxRepositoryButton()->click();
    EXPECT_EQ(made, 1);
}

TEST(DebugWindowControllerTest, AppliesTheChosenSidebarMaterialToTheFrontWindow)
{
    QWidget repositoryWindow;
    auto* split = new QSplitter(&repositoryWindow);
    auto* sidebar = new VisualEffectView(split);
    DebugWindowController debug([&repositoryWindow] { return &repositoryWindow; });
    auto* popup = debug.window()->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->itemText(0), "titlebar");
    EXPECT_EQ(popup->count(), 14);
    EXPECT_EQ(sidebar->material(), VisualEffectMaterial::sidebar);
    popup->setCurrentIndex(13);
    emit popup->activated(13);
    EXPECT_EQ(sidebar->material(), VisualEffectMaterial::underPageBackground);
}

TEST(DebugWindowControllerTest, HarmlessWithoutARepositoryWindow)
{
    DebugWindowController debug([] { return nullptr; });
    auto* popup = debug.window()->findChild<QComboBox*>();
    emit popup->activated(3);
    QWidget windowWithoutSidebar;
    DebugWindowController other([&windowWithoutSidebar] { return &windowWithoutSidebar; });
    emit other.window()->findChild<QComboBox*>()->activated(3);
}

} // namespace
