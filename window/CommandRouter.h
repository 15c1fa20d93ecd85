#pragma once

#include "window/CommandTarget.h"

#include <QByteArray>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QAction;

/// The commands of one window as actions for its menus and toolbar. Each command goes to the first target that
/// responds to it, in the order `targets` gives; the same target decides whether it is enabled and, where it
/// says so, its title and icon. Validation runs before a menu opens, whenever the window asks, and right before a
/// command runs, so a disabled command never reaches its target.
class CommandRouter : public QObject {
    Q_OBJECT
public:
    explicit CommandRouter(QObject* parent = nullptr);

    /// The targets in the order they are asked; read on every validation, so targets may come and go.
    std::function<std::vector<CommandTarget*>()> targets;

    /// Makes the action of a command with its title when no target names it otherwise.
    QAction* addCommand(const QByteArray& command, const QString& title, const QKeySequence& shortcut = {});
    /// The action of the command, or null.
    QAction* action(const QByteArray& command) const;
    /// Every command in the order they were added.
    const std::vector<QByteArray>& commands() const { return m_order; }

    /// What the command looks like now; a command no target answers is disabled.
    CommandValidation validate(const QByteArray& command) const;
    /// Validates every action.
    void validateAll();
    /// Runs the command when it is enabled now; answers whether it ran.
    bool perform(const QByteArray& command);

private:
    CommandTarget* targetFor(const QByteArray& command) const;
    void apply(const QByteArray& command, QAction* action);

    struct Entry {
        QAction* action = nullptr;
        QString defaultTitle;
    };
    std::map<QByteArray, Entry> m_entries;
    std::vector<QByteArray> m_order;
};
