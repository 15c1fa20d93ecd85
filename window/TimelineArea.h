#pragma once

#include "window/CommandTarget.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QWidget;
class VirtualizedRepository;

/// What the timeline's table selects: nothing, the working-directory row, or commits by lineage.
struct TimelineSelection {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Dough {
        friend bool operator==(const Dough&, const Dough&) = default;
    };
    struct Commits {
        std::vector<QUuid> lineageIDs;
        friend bool operator==(const Commits&, const Commits&) = default;
    };
    std::variant<None, Dough, Commits> value = None{};
    friend bool operator==(const TimelineSelection&, const TimelineSelection&) = default;
};

/// What the repository view asks of the timeline that fills the sidebar's upper area. The timeline layer
/// implements it; until then the view shows an empty placeholder. The area's widget belongs to the sidebar once
/// installed; the object implementing this is owned by the view controller.
class TimelineArea : public CommandTarget {
public:
    ~TimelineArea() override = default;

    /// The widget shown in the sidebar.
    virtual QWidget* view() = 0;
    /// Gives the timeline its repository (held weakly), then its one-time set-up.
    virtual void setRepository(std::weak_ptr<VirtualizedRepository> repository) = 0;
    virtual TimelineSelection selection() const = 0;
    /// Selects the working-directory row (row 0) alone.
    virtual void selectWorkingDirectoryRow() = 0;
    /// Replaces the selection; commits without a row are not selected.
    virtual void setSelection(const TimelineSelection& selection) = 0;
    /// Selects and scrolls to the commit where the paused rewrite stops, then asks for the editor's focus.
    virtual void revealPausingCommit() = 0;
    /// The widget that takes the keyboard focus when the timeline is focused.
    virtual QWidget* focusTarget() { return view(); }

    /// Set by the repository view: called with every change of the table's selection.
    std::function<void(const TimelineSelection&)> onSelectionDidChange;
    /// Set by the repository view: asks it to focus the editor (after revealing the pausing commit, say).
    std::function<void()> onFocusEditor;
};
