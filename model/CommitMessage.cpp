/*
 * Cuts a commit message into summary and body and puts the two together again. Splitting leaves
 * both parts as they are, while joining trims them, so a round trip normalizes the message:
 * "a\n\n\nb\n" splits into "a" and "b\n" and joins as "a\n\nb". Both directions rely on the same
 * newline test.
 */
#include "model/CommitMessage.h"

bool isCommitMessageNewline(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= 0x000A && code <= 0x000D) || code == 0x0085 || code == 0x2028 || code == 0x2029;
}

namespace {
bool isTrimmedWhiteSpace(QChar character)
{
    // A tab is a control character in Unicode, not a space separator, so the category test alone
    // would miss it.
    return character.unicode() == 0x0009 || character.category() == QChar::Separator_Space
        || isCommitMessageNewline(character);
}

QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedWhiteSpace(text[start]))
        ++start;
    while (end > start && isTrimmedWhiteSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}
}

SplitCommitMessage splitCommitMessage(const QString& message)
{
    // Every newline character starts a character of its own (a CR LF pair is one), so skipping newline code
    // units one by one skips exactly the newline characters.
    qsizetype summaryEnd = 0;
    while (summaryEnd < message.size() && !isCommitMessageNewline(message[summaryEnd]))
        ++summaryEnd;
    qsizetype bodyStart = summaryEnd;
    while (bodyStart < message.size() && isCommitMessageNewline(message[bodyStart]))
        ++bodyStart;

    SplitCommitMessage split{message.left(summaryEnd), std::nullopt};
    if (bodyStart < message.size())
        split.body = message.mid(bodyStart);
    return split;
}

QString joinCommitMessage(const QString& summary, const std::optional<QString>& body)
{
    const QString trimmedSummary = trimmed(summary);
    const QString trimmedBody = body ? trimmed(*body) : QString();
    // An absent body and one made only of white space both end here, so the result gets no
    // trailing blank line.
    if (trimmedBody.isEmpty())
        return trimmedSummary;
    return trimmedSummary + QStringLiteral("\n\n") + trimmedBody;
}
