#pragma once

#include <QString>

/// A commit message as the editor's message pane holds it: the title line and the body.
struct EditorViewCommitMessage {
    QString title;
    QString body;

    friend bool operator==(const EditorViewCommitMessage&, const EditorViewCommitMessage&) = default;
};

/// What stands when only part of a message was typed: nothing typed gives the fallback; a body typed under a blank
/// title keeps the fallback's title; anything else stays as typed.
EditorViewCommitMessage completedCommitMessage(const EditorViewCommitMessage& fallback,
                                               const EditorViewCommitMessage& edited);

/// The message as one text, title and body trimmed and joined by a blank line.
QString joinedCommitMessage(const EditorViewCommitMessage& message);

/// A commit's message cut into title and body; an absent body is the empty text.
EditorViewCommitMessage viewCommitMessage(const QString& message);
