/*
 * Converts between a commit's single text and the pane's title and body, and fills gaps in a typed
 * message from a fallback.
 */
#include "editor/EditorViewCommitMessage.h"

#include "model/CommitMessage.h"

EditorViewCommitMessage completedCommitMessage(const EditorViewCommitMessage& fallback,
                                               const EditorViewCommitMessage& edited)
{
    if (joinedCommitMessage(edited).isEmpty())
        return fallback;
    // Joining a title alone trims it.
    if (!joinCommitMessage(edited.title, std::nullopt).isEmpty())
        return edited;
    // With fallback "Fix" / "Old" and a blank title over "New", the result is "Fix" / "New".
    return {fallback.title, edited.body};
}

QString joinedCommitMessage(const EditorViewCommitMessage& message)
{
    return joinCommitMessage(message.title, message.body);
}

EditorViewCommitMessage viewCommitMessage(const QString& message)
{
    const SplitCommitMessage split = splitCommitMessage(message);
    return {split.summary, split.body.value_or(QString())};
}
