/*
 * Checks that the detector names the way a user triggered an action: menu bar, context menu, other
 * menu, toolbar, keyboard or another pointer action. The fixture installs its detector as the
 * source behind currentEventAffordance, and probe records the value while a signal's slot runs,
 * since the answer depends on the event being dispatched. Tests send synthetic input to a real
 * window and compare the recorded value. The last test goes through startObservingMenuTracking
 * instead and reads the affordance from a delivered usage signal.
 */
#include "toolkit/EventAffordanceDetector.h"

#include "usage/RecordingTransport.h"
#include "usage/TrackedAction.h"
#include "usage/UsageSignals.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <optional>

namespace {

// Exposes the moment of wheel handling to a test, which must ask for the affordance while the
// event is still being delivered.
class Canvas : public QWidget {
public:
    std::function<void()> onWheel;

protected:
    void wheelEvent(QWheelEvent*) override
    {
        if (onWheel)
            onWheel();
    }
};

// A window with a menu bar, a toolbar and content: a button, a table, a pop-up button and a surface with a
// context menu.
class EventAffordanceDetectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The lambda captures this fixture, so TearDown has to put the earlier source back before
        // the fixture is destroyed.
        m_previousSource = setCurrentEventAffordanceSource([this] { return detector.currentEventAffordance(); });

        fileMenu = window.menuBar()->addMenu(QStringLiteral("File"));
        openAction = fileMenu->addAction(QStringLiteral("Open"));
        openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        toolbar = window.addToolBar(QStringLiteral("Tools"));
        fetchAction = toolbar->addAction(QStringLiteral("Fetch"));

        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        button = new QPushButton(QStringLiteral("Stage All"));
        table = new QTableWidget(3, 2);
        combo = new QComboBox;
        combo->addItems({QStringLiteral("main"), QStringLiteral("topic"), QStringLiteral("release")});
        canvas = new Canvas;
        canvas->setMinimumSize(200, 80);
        // With this policy the widget emits customContextMenuRequested, to which the menu is
        // connected below.
        canvas->setContextMenuPolicy(Qt::CustomContextMenu);
        for (QWidget* child : std::initializer_list<QWidget*>{button, table, combo, canvas})
            layout->addWidget(child);
        window.setCentralWidget(content);

        contextMenu = new QMenu(&window);
        discardAction = contextMenu->addAction(QStringLiteral("Discard"));
        // popup returns at once, whereas exec would block until the menu closed and the test could
        // never click an item.
        QObject::connect(canvas, &QWidget::customContextMenuRequested, contextMenu,
                         [this](QPoint position) { contextMenu->popup(canvas->mapToGlobal(position)); });

        window.resize(600, 500);
        window.show();
        window.activateWindow();
        // Shortcuts reach only an active window, so being merely visible is not enough for the
        // keyboard test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void TearDown() override { setCurrentEventAffordanceSource(m_previousSource); }

    /// Remembers the affordance the usage layer sees while the signal's slot runs.
    template <typename Sender, typename Signal>
    void probe(Sender* sender, Signal signal)
    {
        // Sender and receiver live in one thread, so the slot runs directly inside the emission,
        // before the dispatch of the event ends.
        QObject::connect(sender, signal, &window, [this] { seen = currentEventAffordance(); });
    }

    // The item's rectangle is in the menu's own coordinates, so the click goes to the menu itself.
    // A failed assertion here leaves only this helper, not the calling test.
    static void clickMenuItem(QMenu* menu, QAction* item)
    {
        ASSERT_TRUE(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    // Declared before the window, so it is destroyed after it and outlives the widgets whose
    // events it classifies.
    EventAffordanceDetector detector;
    QMainWindow window;
    QMenu* fileMenu = nullptr;
    QAction* openAction = nullptr;
    QToolBar* toolbar = nullptr;
    QAction* fetchAction = nullptr;
    QPushButton* button = nullptr;
    QTableWidget* table = nullptr;
    QComboBox* combo = nullptr;
    Canvas* canvas = nullptr;
    QMenu* contextMenu = nullptr;
    QAction* discardAction = nullptr;
    // Empty until a probe fires, which tells a slot that never ran from one that saw
    // EventAffordance::unknown.
    std::optional<EventAffordance> seen;

private:
    std::function<EventAffordance()> m_previousSource;
};

TEST_F(EventAffordanceDetectorTest, AMenuBarItemChosenWithThePointer)
{
    probe(openAction, &QAction::triggered);
    QMenuBar* menuBar = window.menuBar();
    const QPoint title = menuBar->actionGeometry(fileMenu->menuAction()).center();
    // Sent to the platform window rather than the menu bar, so the title's position is first
    // mapped into window coordinates.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, menuBar->mapTo(&window, title));
    EXPECT_EQ(detector.lastTrackedMenuKind(), EventAffordanceDetector::MenuKind::mainMenu);
    ASSERT_TRUE(fileMenu->isVisible());
    QTest::mouseClick(fileMenu->windowHandle(), Qt::LeftButton, {}, fileMenu->actionGeometry(openAction).center());
    EXPECT_EQ(seen, EventAffordance::mainMenuItem);
}

TEST_F(EventAffordanceDetectorTest, AShortcutOfAMenuItemIsTheKeyboard)
{
    probe(openAction, &QAction::triggered);
    // Matches the Ctrl+K set in SetUp. The action belongs to a menu, but no menu was opened, so
    // the key press decides the answer.
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(seen, EventAffordance::keyboard);
}

TEST_F(EventAffordanceDetectorTest, AContextMenuItem)
{
    probe(discardAction, &QAction::triggered);
    // Through the platform window, which asks for the context menu as the desktop does.
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, canvas->mapTo(&window, QPoint(20, 20)));
    EXPECT_EQ(detector.lastTrackedMenuKind(), EventAffordanceDetector::MenuKind::contextMenu);
    clickMenuItem(contextMenu, discardAction);
    EXPECT_EQ(seen, EventAffordance::contextMenuItem);
}

TEST_F(EventAffordanceDetectorTest, AMenuOpenedByAButtonIsAnotherMenu)
{
    QMenu menu(&window);
    QAction* item = menu.addAction(QStringLiteral("Fetch All"));
    probe(item, &QAction::triggered);
    // Uses pressed, so the menu opens in the middle of the click, before the release. It comes
    // neither from the menu bar nor from a context menu request, hence otherMenuItem.
    QObject::connect(button, &QPushButton::pressed, &menu,
                     [&] { menu.popup(button->mapToGlobal(button->rect().bottomLeft())); });
    QTest::mouseClick(button, Qt::LeftButton);
    clickMenuItem(&menu, item);
    EXPECT_EQ(seen, EventAffordance::otherMenuItem);
}

TEST_F(EventAffordanceDetectorTest, AToolbarButton)
{
    probe(fetchAction, &QAction::triggered);
    QTest::mouseClick(toolbar->widgetForAction(fetchAction), Qt::LeftButton);
    EXPECT_EQ(seen, EventAffordance::toolbarButton);
}

TEST_F(EventAffordanceDetectorTest, ClicksInTheContentAreOtherPointerActions)
{
    probe(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(seen, EventAffordance::pointerOther);

    // The button already left pointerOther here; without the reset the table's check would pass
    // even if its signal never came.
    seen.reset();
    probe(table, &QTableWidget::clicked);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 1)).center());
    EXPECT_EQ(seen, EventAffordance::pointerOther);
}

TEST_F(EventAffordanceDetectorTest, AScrollIsUnknown)
{
    canvas->onWheel = [this] { seen = currentEventAffordance(); };
    const QPointF place(30, 30);
    // An angle delta of 120 is one notch of an ordinary wheel. Although it comes from a pointing
    // device, scrolling must not be reported as a pointer action.
    QWheelEvent wheel(place, canvas->mapToGlobal(place), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_EQ(seen, EventAffordance::unknown);
}

TEST_F(EventAffordanceDetectorTest, WithoutAnEventBeingDispatchedItIsUnknown)
{
    EXPECT_EQ(currentEventAffordance(), EventAffordance::unknown);

    QTest::mouseClick(button, Qt::LeftButton);
    // The synthetic click has returned, but no event loop has turned since, so the click still
    // counts as current. The zero timer then runs from a real loop pass, where the answer must
    // fall back to unknown.
    EXPECT_EQ(currentEventAffordance(), EventAffordance::pointerOther) << "still handling the click";
    QEventLoop loop;
    QTimer::singleShot(0, &window, [&] {
        seen = currentEventAffordance();
        loop.quit();
    });
    loop.exec();
    EXPECT_EQ(seen, EventAffordance::unknown) << "a timer after the click was handled";
    EXPECT_EQ(currentEventAffordance(), EventAffordance::unknown);
}

TEST_F(EventAffordanceDetectorTest, AnItemOfAPopUpButtonsListIsAnotherMenuItem)
{
    probe(combo, &QComboBox::activated);
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    // Waits 50 ms beyond the double-click interval, so that the release of the click below is
    // surely taken.
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // the list ignores a release right after it opens
    const QPoint place = list->visualRect(combo->model()->index(2, 0)).center();
    QTest::mouseMove(list->viewport(), place);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place);
    EXPECT_EQ(seen, EventAffordance::otherMenuItem);
}

TEST(StartObservingMenuTrackingTest, InstallsOneDetectorThatTheTrackedActionsRead)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    EventAffordanceDetector* detector = startObservingMenuTracking(*application);
    // A second call must return the detector already installed, not add another that would observe
    // the same events.
    EXPECT_EQ(startObservingMenuTracking(*application), detector);
    EXPECT_EQ(detector->parent(), application);

    auto transport = std::make_unique<RecordingTransport>();
    // Taken before the transport is moved into the client. The pointer stays usable because this
    // test keeps its own shared pointer to the client until the end.
    RecordingTransport* recorder = transport.get();
    auto client = std::make_shared<AnalyticsClient>(std::move(transport));
    // Without the session signal, the tracked click is the only one delivered, which the size
    // check of 1 relies on.
    client->initialize(AnalyticsConfiguration{.sendNewSessionBeganSignal = false});
    const auto previousClient = Usage::setAnalyticsClient(client);

    QMainWindow window;
    QAction* fetch = window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Fetch"));
    QObject::connect(fetch, &QAction::triggered, &window, [] {
        Usage::trackUserAction({.type = Usage::UserAction::Type::fetchAll, .area = Usage::AppArea::repository}, [] {});
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QToolBar*>()->widgetForAction(fetch), Qt::LeftButton);
    // Puts the earlier client back before the final assertions, as a failing ASSERT leaves the
    // test at once.
    Usage::setAnalyticsClient(previousClient);

    ASSERT_EQ(recorder->deliveredSignals().size(), 1u);
    EXPECT_EQ(recorder->deliveredSignals()[0].parameters.at(QStringLiteral("userAction.affordance")),
              QStringLiteral("toolbarButton"));
}

} // namespace
