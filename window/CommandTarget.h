#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

#include <memory>
#include <optional>

/// How a command looks right now: whether it can run, and, where the target decides them, its title and icon.
struct CommandValidation {
    bool enabled = false;
    std::optional<QString> title;
    std::optional<QIcon> icon;
};

/// Something that answers commands by name ("stageAllChanges:"), in place of a responder in the desktop's chain:
/// the window's command router asks each target in turn and the first that responds gets the command.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual bool respondsToCommand(const QByteArray& command) const = 0;
    /// Asked only for commands the target responds to; never throws (a failed look-up disables).
    virtual CommandValidation validateCommand(const QByteArray& command) = 0;
    virtual void performCommand(const QByteArray& command) = 0;
    /// Held while the router validates every command, from the first to the last: what the target reads for several
    /// commands of one pass can be read once for them all, and afresh for the next pass. Nothing by default.
    virtual std::shared_ptr<void> validationPass() { return nullptr; }
};
