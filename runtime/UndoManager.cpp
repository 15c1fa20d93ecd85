/*
 * Keeps undo and redo steps as groups of handlers on two stacks. Handlers added in one turn of the
 * event loop gather in an automatic group, which a scheduled callback closes into a step; explicit
 * groups nest inside it and merge outwards. Undoing runs a step's handlers with a fresh group
 * open, so whatever they register becomes the opposite step. The current state decides which stack
 * a closed group goes to.
 */
#include "runtime/UndoManager.h"

#include <algorithm>

UndoManager::UndoManager(std::shared_ptr<MainThreadScheduler> scheduler)
    : m_scheduler(std::move(scheduler))
{
    Q_ASSERT(m_scheduler);
}

UndoManager::~UndoManager() = default;

void UndoManager::openAutomaticGroupIfNeeded()
{
    if (!m_openGroups.empty() || !m_groupsByEvent)
        return;
    m_openGroups.push_back(Group{});
    m_automaticGroupOpen = true;
    m_turnEnded = false;
    // The number ties the callback to this one group. If undo closes group 5 early and a new edit
    // opens group 6 in the same turn, the callback for 5 must leave 6 alone.
    const quint64 turn = ++m_turn;
    m_scheduler->schedule(MainThreadScheduler::Duration(0), [this, turn, lifetime = std::weak_ptr<int>(m_lifetime)] {
        if (lifetime.expired() || !m_automaticGroupOpen || m_turn != turn)
            return;
        // An explicit group still open keeps the automatic group open until it ends.
        if (m_openGroups.size() > 1)
            m_turnEnded = true;
        else
            closeGroup();
    });
}

void UndoManager::addHandler(Handler handler)
{
    openAutomaticGroupIfNeeded();
    if (m_openGroups.empty()) {
        // Without automatic groups a handler outside any group is a step of its own.
        m_openGroups.push_back(Group{});
        m_openGroups.back().handlers.push_back(std::move(handler));
        closeGroup();
        return;
    }
    m_openGroups.back().handlers.push_back(std::move(handler));
}

void UndoManager::beginUndoGrouping()
{
    // The automatic group has to lie beneath the explicit one, so that several explicit groups in
    // one turn end up in a single step.
    openAutomaticGroupIfNeeded();
    m_openGroups.push_back(Group{});
}

void UndoManager::endUndoGrouping()
{
    Q_ASSERT(!m_openGroups.empty());
    if (m_openGroups.empty())
        return;
    closeGroup();
}

void UndoManager::closeGroup()
{
    Group group = std::move(m_openGroups.back());
    m_openGroups.pop_back();
    if (!m_openGroups.empty()) {
        auto& outer = m_openGroups.back().handlers;
        // Appended in order of registration, which running a step backwards relies on.
        outer.insert(outer.end(), std::make_move_iterator(group.handlers.begin()),
                     std::make_move_iterator(group.handlers.end()));
        // The turn's callback came while an explicit group was open and left the closing to this
        // point.
        if (m_openGroups.size() == 1 && m_automaticGroupOpen && m_turnEnded)
            closeGroup();
        return;
    }
    m_automaticGroupOpen = false;
    m_turnEnded = false;
    std::erase_if(group.handlers, [](const Handler& handler) { return handler.target.expired(); });
    // An empty group changes neither stack, so opening and closing one without edits keeps the
    // redo steps.
    if (group.handlers.empty())
        return;
    switch (m_state) {
    case State::undoing:
        m_redoStack.push_back(std::move(group));
        break;
    case State::redoing:
        m_undoStack.push_back(std::move(group));
        break;
    case State::idle:
        m_undoStack.push_back(std::move(group));
        // A new edit makes the undone steps unreachable, since they assume the state before it.
        m_redoStack.clear();
        break;
    }
}

void UndoManager::setActionName(const QString& name)
{
    if (!m_openGroups.empty()) {
        // The name belongs to the whole step, so it goes to the outermost group however deep the
        // nesting; with no group open, it renames the latest step.
        m_openGroups.front().actionName = name;
        return;
    }
    std::vector<Group>& stack = m_state == State::undoing ? m_redoStack : m_undoStack;
    if (!stack.empty())
        stack.back().actionName = name;
}

bool UndoManager::canUndo() const
{
    // The turn's group is not on the stack yet, but undo closes it first, so it already counts as
    // a step.
    const bool pendingAutomaticStep = m_automaticGroupOpen && m_openGroups.size() == 1
        && !m_openGroups.front().handlers.empty();
    return !m_undoStack.empty() || pendingAutomaticStep;
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

QString UndoManager::undoActionName() const
{
    if (m_automaticGroupOpen && m_openGroups.size() == 1 && !m_openGroups.front().handlers.empty())
        return m_openGroups.front().actionName;
    return m_undoStack.empty() ? QString() : m_undoStack.back().actionName;
}

QStringList UndoManager::undoActionNames() const
{
    QStringList names;
    for (const Group& step : m_undoStack)
        names.append(step.actionName);
    if (m_automaticGroupOpen && m_openGroups.size() == 1 && !m_openGroups.front().handlers.empty())
        names.append(m_openGroups.front().actionName);
    return names;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().actionName;
}

void UndoManager::undo()
{
    runStep(m_undoStack, State::undoing);
}

void UndoManager::redo()
{
    runStep(m_redoStack, State::redoing);
}

void UndoManager::runStep(std::vector<Group>& from, State state)
{
    // A handler that calls undo or redo while a step runs has no effect.
    if (m_state != State::idle)
        return;
    // This turn's automatic group becomes a step first, so that undo takes back what was just done.
    if (m_openGroups.size() == 1 && m_automaticGroupOpen)
        closeGroup();
    // With an explicit group still open, nothing is undone.
    if (!m_openGroups.empty() || from.empty())
        return;
    // Taken off the stack before it runs, so a handler that clears the stacks does not destroy the
    // handlers being run.
    Group step = std::move(from.back());
    from.pop_back();
    m_state = state;
    // The reverse step inherits the name. Being open already, this group also keeps handlers
    // registered now from starting an automatic one.
    m_openGroups.push_back(Group{step.actionName, {}});
    // The reverse step is kept even when a handler throws: what ran so far must stay reversible.
    struct Finish {
        UndoManager* manager;
        ~Finish()
        {
            // Closes groups that a handler left open too. The state returns to idle only
            // afterwards, because closeGroup reads it to choose the stack.
            while (!manager->m_openGroups.empty())
                manager->closeGroup();
            manager->m_state = State::idle;
        }
    } finish{this};
    // Last registered, first undone: a step holding A, B runs B, then A. Their reverses are
    // registered in that order, so redo runs A's first, then B's.
    for (auto handler = step.handlers.rbegin(); handler != step.handlers.rend(); ++handler) {
        // Checked just before each call, as an earlier handler may have let go of the target.
        if (!handler->target.expired())
            handler->body();
    }
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_openGroups.clear();
    m_automaticGroupOpen = false;
    m_turnEnded = false;
}

void UndoManager::removeAllActionsWithTarget(const void* target)
{
    const auto strip = [target](Group& group) {
        std::erase_if(group.handlers, [target](const Handler& handler) { return handler.targetAddress == target; });
    };
    // Open groups stay even when emptied, since their closing is still to come; closeGroup
    // discards them then.
    for (Group& group : m_openGroups)
        strip(group);
    for (std::vector<Group>* stack : {&m_undoStack, &m_redoStack}) {
        for (Group& group : *stack)
            strip(group);
        std::erase_if(*stack, [](const Group& group) { return group.handlers.empty(); });
    }
}
