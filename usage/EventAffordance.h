#pragma once

#include "usage/RawValues.h"

#include <functional>

/// How the current user action was triggered.
enum class EventAffordance {
    mainMenuItem,
    contextMenuItem,
    otherMenuItem,
    toolbarButton,
    pointerOther,
    keyboard,
    unknown,
};

template <>
struct RawValueTable<EventAffordance> {
    static constexpr std::array entries{
        RawValueEntry{EventAffordance::mainMenuItem, "mainMenuItem"},
        RawValueEntry{EventAffordance::contextMenuItem, "contextMenuItem"},
        RawValueEntry{EventAffordance::otherMenuItem, "otherMenuItem"},
        RawValueEntry{EventAffordance::toolbarButton, "toolbarButton"},
        RawValueEntry{EventAffordance::pointerOther, "pointerOther"},
        RawValueEntry{EventAffordance::keyboard, "keyboard"},
        RawValueEntry{EventAffordance::unknown, "unknown"},
    };
};
static_assert(listsCasesInDeclarationOrder<EventAffordance>());

/// The affordance of the input event the application is handling now; `unknown` while no source is installed.
/// Main thread only. A command that asks for confirmation reads it before its alert, so that the click confirming
/// the alert is not taken for the trigger.
EventAffordance currentEventAffordance();

/// Installs where `currentEventAffordance` comes from (the widget layer's event classification); an empty source
/// makes it `unknown` again. Returns the source it replaced.
std::function<EventAffordance()> setCurrentEventAffordanceSource(std::function<EventAffordance()> source);
