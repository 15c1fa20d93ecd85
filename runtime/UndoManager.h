#pragma once

#include "runtime/MainThreadScheduler.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// Records what the user did as groups of undo handlers, as a desktop undo manager does.
///
/// The first registration (or `beginUndoGrouping`) in a turn of the event loop opens an automatic group that the
/// next turn closes, so everything one event does becomes one step. Explicit groups nest inside it; a nested group's
/// handlers join the group around it, so only the outermost group becomes a step. Undoing runs a step's handlers in
/// reverse registration order; what they register becomes the redo step (and while redoing, the undo step). Any
/// other new step clears the redo stack. Main thread only.
class UndoManager {
public:
    /// Closes the automatic group through the scheduler; it must outlive the undo manager's pending timers, which
    /// the undo manager makes harmless when it goes first.
    explicit UndoManager(std::shared_ptr<MainThreadScheduler> scheduler);
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    /// Registers a handler that runs on undo (or redo) with its target, unless the target is gone by then.
    template <typename Target>
    void registerUndo(const std::weak_ptr<Target>& target, std::function<void(Target&)> handler)
    {
        registerHandler(target, [target, handler = std::move(handler)] {
            if (const std::shared_ptr<Target> locked = target.lock())
                handler(*locked);
        });
    }
    template <typename Target>
    void registerUndo(const std::shared_ptr<Target>& target, std::function<void(Target&)> handler)
    {
        registerUndo(std::weak_ptr<Target>(target), std::move(handler));
    }

    /// Opens an explicit group (inside the automatic group of this turn, opened first when none is).
    void beginUndoGrouping();
    /// Closes the innermost group; closing the outermost one makes its handlers a step (none: no step).
    void endUndoGrouping();
    /// The number of open groups, the automatic one included.
    int groupingLevel() const { return int(m_openGroups.size()); }
    /// Whether each turn of the event loop gets its own automatic group (the default).
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent) { m_groupsByEvent = groupsByEvent; }

    /// Names the step being built (the outermost open group); without an open group, the step last made.
    void setActionName(const QString& name);

    bool canUndo() const;
    bool canRedo() const;
    /// The names of the steps that undo and redo would run; empty when unnamed or none.
    QString undoActionName() const;
    QString redoActionName() const;
    /// The names of the undo steps, oldest first (this turn's pending step last), for tests and menus.
    QStringList undoActionNames() const;
    /// Step counts, for tests and menus.
    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }

    /// Runs the newest undo step (closing this turn's automatic group first). Ignored while an explicit group is
    /// open or while undoing or redoing. A handler's exception ends the step; what was registered so far is kept.
    void undo();
    void redo();
    bool isUndoing() const { return m_state == State::undoing; }
    bool isRedoing() const { return m_state == State::redoing; }

    /// Forgets every step and every open group.
    void removeAllActions();
    /// Forgets every handler registered for the target; steps left empty disappear.
    void removeAllActionsWithTarget(const void* target);

private:
    enum class State { idle, undoing, redoing };

    struct Handler {
        std::weak_ptr<const void> target;
        const void* targetAddress = nullptr;
        std::function<void()> body;
    };
    struct Group {
        QString actionName;
        std::vector<Handler> handlers;
    };

    template <typename Target>
    void registerHandler(const std::weak_ptr<Target>& target, std::function<void()> body)
    {
        const std::shared_ptr<Target> locked = target.lock();
        if (!locked)
            return;
        addHandler(Handler{std::weak_ptr<const void>(std::shared_ptr<const void>(locked)),
                           static_cast<const void*>(locked.get()), std::move(body)});
    }
    void addHandler(Handler handler);
    void openAutomaticGroupIfNeeded();
    void closeGroup();
    void runStep(std::vector<Group>& from, State state);

    std::shared_ptr<MainThreadScheduler> m_scheduler;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    std::vector<Group> m_openGroups;
    // Whether the outermost open group is this turn's automatic one, and which turn opened it.
    bool m_automaticGroupOpen = false;
    bool m_turnEnded = false;
    quint64 m_turn = 0;
    bool m_groupsByEvent = true;
    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    State m_state = State::idle;
};
