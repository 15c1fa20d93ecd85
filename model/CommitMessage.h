#pragma once

#include <QString>

#include <optional>

/// A commit message cut into its first line and the rest.
struct SplitCommitMessage {
    QString summary;
    /// Absent when nothing but newlines follows the summary; never an empty text.
    std::optional<QString> body;

    friend bool operator==(const SplitCommitMessage&, const SplitCommitMessage&) = default;
};

/// The summary is the text before the first newline, unchanged; the body is what follows the run of newlines
/// after it, unchanged.
SplitCommitMessage splitCommitMessage(const QString& message);

/// Trims both parts and joins them with one blank line; a body that trims to nothing is left out.
QString joinCommitMessage(const QString& summary, const std::optional<QString>& body);

/// The seven characters that end a line: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isCommitMessageNewline(QChar character);
