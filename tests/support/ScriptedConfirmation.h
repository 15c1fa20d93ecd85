#pragma once

#include "toolkit/ScriptedAlertHost.h"
#include "usage/EventAffordance.h"

#include <QPushButton>
#include <QTest>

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
