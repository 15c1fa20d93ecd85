#pragma once

#include "toolkit/EventAffordanceDetector.h"
#include "toolkit/ScriptedAlertHost.h"
#include "usage/EventAffordance.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

/// Makes the widget layer's classification of input events the usage layer's affordance while it lives.
class AffordanceDetection {
public:
    AffordanceDetection()
        : m_previous(setCurrentEventAffordanceSource([this] { return detector.currentEventAffordance(); }))
    {
    }
    ~AffordanceDetection() { setCurrentEventAffordanceSource(m_previous); }
    AffordanceDetection(const AffordanceDetection&) = delete;
    AffordanceDetection& operator=(const AffordanceDetection&) = delete;

    EventAffordanceDetector detector;

private:
    std::function<EventAffordance()> m_previous;
};

/// Opens the menu of the window's menu bar that holds the action and chooses the action, with the pointer.
inline void chooseFromMenuBar(QMainWindow& window, QAction* action)
{
    ASSERT_TRUE(action);
    QMenu* menu = nullptr;
    for (QAction* title : window.menuBar()->actions()) {
        if (title->menu() && title->menu()->actions().contains(action))
            menu = title->menu();
    }
    ASSERT_TRUE(menu) << action->text().toStdString();
    QMenuBar* menuBar = window.menuBar();
    const QPoint titlePlace = menuBar->actionGeometry(menu->menuAction()).center();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, menuBar->mapTo(&window, titlePlace));
    ASSERT_TRUE(menu->isVisible());
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

/// Answers the oldest open sheet with its first button from inside a pointer click on a button of the window, as
/// the user confirms a sheet; answers the affordance that click had.
inline EventAffordance confirmSheetWithAClick(ScriptedAlertHost& alerts, QWidget* window)
{
    EventAffordance affordanceOfTheClick = EventAffordance::unknown;
    QPushButton button(QStringLiteral("Confirm"), window);
    button.show();
    QObject::connect(&button, &QPushButton::clicked, &button, [&] {
        affordanceOfTheClick = currentEventAffordance();
        alerts.finishSheet(Alert::firstButtonResponse);
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    return affordanceOfTheClick;
}
