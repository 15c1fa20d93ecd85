#pragma once

#include "usage/RawValues.h"

namespace Usage {

/// The part of the application in which a user action was taken.
enum class AppArea {
    repository,  // repository-window commands bound to neither the timeline nor the editor
    timeline,
    editor,
    other,  // outside a repository window
};

} // namespace Usage

template <>
struct RawValueTable<Usage::AppArea> {
    static constexpr std::array entries{
        RawValueEntry{Usage::AppArea::repository, "repository"},
        RawValueEntry{Usage::AppArea::timeline, "repository.timeline"},
        RawValueEntry{Usage::AppArea::editor, "repository.editor"},
        RawValueEntry{Usage::AppArea::other, "other"},
    };
};
static_assert(listsCasesInDeclarationOrder<Usage::AppArea>());
