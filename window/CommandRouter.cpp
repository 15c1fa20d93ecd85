/*
 * Keeps an action for each command and passes triggers and validation on to whichever target
 * answers at that moment. The choice of target is not stored but made again on each call. A
 * trigger goes through `perform`, while `validateAll` brings the look of the actions up to date.
 */
#include "window/CommandRouter.h"

#include <QAction>

CommandRouter::CommandRouter(QObject* parent)
    : QObject(parent)
{
}

QAction* CommandRouter::addCommand(const QByteArray& command, const QString& title, const QKeySequence& shortcut)
{
    auto* action = new QAction(title, this);
    action->setObjectName(QString::fromLatin1(command));
    action->setShortcut(shortcut);
    // Disabled until a validation finds a target that allows it.
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, command] { perform(command); });
    m_entries[command] = Entry{action, title};
    m_order.push_back(command);
    return action;
}

QAction* CommandRouter::action(const QByteArray& command) const
{
    const auto found = m_entries.find(command);
    return found == m_entries.end() ? nullptr : found->second.action;
}

CommandTarget* CommandRouter::targetFor(const QByteArray& command) const
{
    if (!targets)
        return nullptr;
    for (CommandTarget* target : targets()) {
        if (target && target->respondsToCommand(command))
            return target;
    }
    return nullptr;
}

CommandValidation CommandRouter::validate(const QByteArray& command) const
{
    CommandTarget* target = targetFor(command);
    return target ? target->validateCommand(command) : CommandValidation{};
}

void CommandRouter::apply(const QByteArray& command, QAction* action)
{
    const CommandValidation validation = validate(command);
    action->setEnabled(validation.enabled);
    // Falling back to the stored title undoes one that a target set in an earlier validation.
    action->setText(validation.title.value_or(m_entries.at(command).defaultTitle));
    if (validation.icon)
        action->setIcon(*validation.icon);
}

void CommandRouter::validateAll()
{
    // Must outlive the loop over the commands: the vector holds what the targets share during the
    // pass and releases it on return.
    std::vector<std::shared_ptr<void>> passes;
    if (targets) {
        for (CommandTarget* target : targets()) {
            if (target)
                passes.push_back(target->validationPass());
        }
    }
    for (const QByteArray& command : m_order)
        apply(command, m_entries.at(command).action);
}

bool CommandRouter::perform(const QByteArray& command)
{
    CommandTarget* target = targetFor(command);
    // The action may still show the result of an older validation, so the target is asked once
    // more before it runs.
    if (!target || !target->validateCommand(command).enabled)
        return false;
    target->performCommand(command);
    return true;
}
