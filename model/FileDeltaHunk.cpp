/*
 * Answers questions about a finished hunk: which number a line has in each version of the file,
 * how the hunk reads as text, and how flat line indices map to line groups. A flat index counts
 * the lines from 0 across the groups in order; the text, the line lookup and the range conversions
 * walk the groups in that same order, so they agree on what a row is. Line numbers depend on the
 * staged flag, which tells which of the two diffs a line came from. Equality and hashing take a
 * paired line by its content, not by its pointer.
 */
#include "model/FileDeltaHunk.h"

#include "model/QuilvoError.h"

#include <QStringBuilder>

#include <ostream>

namespace {

// Its line feed stands in for the missing one, so a following hunk line still starts on a row of
// its own.
const QString noNewlineMarker = QStringLiteral(" (⦸ no newline)\n");

// Two absent lines are equal; an absent and a present one are not. Copies of a hunk share the
// paired line, so the pointer test spares comparing its content.
bool optionalLinesEqual(const std::shared_ptr<const FileDeltaHunk::Line>& a,
                        const std::shared_ptr<const FileDeltaHunk::Line>& b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || *a == *b;
}

// One text line per hunk line: separators other than the final line feed would split it in the view. The runs
// between escapes go in whole, so a huge hunk's text is made in one pass.
void appendEscapingLineSeparators(QString& text, QStringView body)
{
    // Marks the first character not copied yet. For "a\rb" the loop appends "a" and the escape at
    // index 1 and sets this to 2; the append after the loop adds "b".
    qsizetype runStart = 0;
    for (qsizetype index = 0; index < body.size(); ++index) {
        QStringView escape;
        switch (body[index].unicode()) {
        case u'\r': escape = u"\\r"; break;
        case u'\f': escape = u"\\f"; break;
        case 0x0085: escape = u"\\u{0085}"; break;
        case 0x2028: escape = u"\\u{2028}"; break;
        case 0x2029: escape = u"\\u{2029}"; break;
        // Continues the loop, not the switch, so the appends below run only for a separator.
        default: continue;
        }
        text.append(body.mid(runStart, index - runStart));
        text.append(escape);
        runStart = index + 1;
    }
    text.append(body.mid(runStart));
}

QString paddedNumber(std::optional<int> number)
{
    return (number ? QString::number(*number) : QStringLiteral("·")).rightJustified(4, u' ');
}

}

std::optional<int> FileDeltaHunk::Line::stageLineNumber() const
{
    // The staged diff ends at the stage, so the stage is its new side; the unstaged diff starts
    // there, so the stage is its old side. A line deleted by the first or added by the second does
    // not exist on the stage.
    if (staged)
        return change == Change::deleted ? std::nullopt : newNumber;
    return change == Change::added ? std::nullopt : oldNumber;
}

std::optional<int> FileDeltaHunk::Line::workdirNumber() const
{
    if (!staged)
        return newNumber;
    if (matchingRevertingWorkdirLine)
        return matchingRevertingWorkdirLine->newNumber;
    // Filled in by mergeLines; a staged line that has not been merged yet has no number here.
    return projectedWorkdirNumber;
}

bool operator==(const FileDeltaHunk::Line& a, const FileDeltaHunk::Line& b)
{
    return a.text == b.text && a.oldNumber == b.oldNumber && a.newNumber == b.newNumber && a.staged == b.staged
        && a.change == b.change && a.projectedWorkdirNumber == b.projectedWorkdirNumber
        && optionalLinesEqual(a.matchingRevertingWorkdirLine, b.matchingRevertingWorkdirLine);
}

QString FileDeltaHunk::Line::debugDescription() const
{
    const QString stagingMark = !staged ? QStringLiteral(" ") : matchingRevertingWorkdirLine ? QStringLiteral("⧗") : QStringLiteral("✓");
    const QString changeMark = change == Change::added ? QStringLiteral("+") : change == Change::deleted ? QStringLiteral("-") : QStringLiteral("·");
    QString escapedText = text;
    escapedText.replace(u'\n', QStringLiteral("\\n"));
    return stagingMark % u' ' % changeMark % u' ' % paddedNumber(oldNumber) % u' ' % paddedNumber(newNumber) % u' '
        % paddedNumber(workdirNumber()) % QStringLiteral(": ") % escapedText;
}

QString FileDeltaHunk::text() const
{
    // Counting the marker for each line keeps the estimate high enough unless escapes lengthen the
    // text.
    qsizetype size = 0;
    for (const auto& group : lineGroups) {
        for (const Line& line : group)
            size += line.text.size() + noNewlineMarker.size();
    }
    QString result;
    result.reserve(size);
    for (const auto& group : lineGroups) {
        for (const Line& line : group) {
            const QStringView text(line.text);
            // Must be tested before the bare line feed, or the CR of a CRLF would be written out
            // as a visible escape.
            if (text.endsWith(QStringLiteral("\r\n"))) {
                appendEscapingLineSeparators(result, text.chopped(2));
                result += QStringLiteral("\r\n");
            } else if (text.endsWith(u'\n')) {
                appendEscapingLineSeparators(result, text.chopped(1));
                result += u'\n';
            } else {
                appendEscapingLineSeparators(result, text);
                result += noNewlineMarker;
            }
        }
    }
    // The final line break goes as a whole: a CR left behind would read as a line of its own.
    result.chop(result.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
    return result;
}

int FileDeltaHunk::lineCount() const
{
    int count = 0;
    for (const auto& group : lineGroups)
        count += int(group.size());
    return count;
}

std::optional<FileDeltaHunk::Line> FileDeltaHunk::line(int flatIndex) const
{
    if (flatIndex < 0)
        return std::nullopt;
    for (const auto& group : lineGroups) {
        if (flatIndex < int(group.size()))
            return group[size_t(flatIndex)];
        // Makes the index relative to the next group: with groups of 3, 2 and 4 lines, index 4
        // becomes 1, the second line of the second group.
        flatIndex -= int(group.size());
    }
    return std::nullopt;
}

FileDeltaHunk::IndexRange FileDeltaHunk::lineIndices(IndexRange groups) const
{
    if (groups.first < 0 || groups.last < groups.first || groups.last >= int(lineGroups.size()))
        throw QuilvoError::unexpectedState(QStringLiteral("line group range %1...%2 lies outside the hunk's %3 groups")
                                               .arg(groups.first).arg(groups.last).arg(lineGroups.size()));
    int start = 0;
    for (int group = 0; group < groups.first; ++group)
        start += int(lineGroups[size_t(group)].size());
    int count = 0;
    for (int group = groups.first; group <= groups.last; ++group)
        count += int(lineGroups[size_t(group)].size());
    // A closed range cannot express emptiness: the result would end before it starts.
    if (count == 0)
        throw QuilvoError::unexpectedState(QStringLiteral("line group range %1...%2 holds no lines").arg(groups.first).arg(groups.last));
    // With groups of 3, 2 and 4 lines, groups 1...2 give start 3 and count 6, so 3...8.
    return {start, start + count - 1};
}

std::optional<FileDeltaHunk::IndexRange> FileDeltaHunk::lineGroupRange(IndexRange lines) const
{
    auto groupOf = [this](int flatIndex) -> std::optional<int> {
        int linesSoFar = 0;
        for (int group = 0; group < int(lineGroups.size()); ++group) {
            linesSoFar += int(lineGroups[size_t(group)].size());
            // The strict comparison passes over empty groups. With groups of 3, 2 and 4 lines,
            // index 2 lies in group 0 and index 5 in group 2.
            if (linesSoFar > flatIndex)
                return group;
        }
        return std::nullopt;
    };
    const auto first = groupOf(lines.first);
    const auto last = groupOf(lines.last);
    if (!first || !last)
        return std::nullopt;
    return IndexRange{*first, *last};
}

QString FileDeltaHunk::debugDescription() const
{
    QString result = QStringLiteral("Hunk (%1 line group%2):").arg(lineGroups.size()).arg(lineGroups.size() > 1 ? QStringLiteral("s") : QString());
    QStringList groups;
    for (const auto& group : lineGroups) {
        QString written;
        for (const Line& line : group)
            written += QStringLiteral("\n\t\t") % line.debugDescription();
        groups << written;
    }
    return result % groups.join(u'\n') % u'\n';
}

size_t qHash(const FileDeltaHunk::Line& line, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, line.text);
    seed = combine(seed, line.oldNumber.value_or(-1));
    seed = combine(seed, line.newNumber.value_or(-1));
    seed = combine(seed, line.staged);
    seed = combine(seed, int(line.change));
    seed = combine(seed, line.projectedWorkdirNumber.value_or(-1));
    // Hashes the content, since equality compares content: two equal lines may hold different
    // pointers.
    if (line.matchingRevertingWorkdirLine)
        seed = combine(seed, qHash(*line.matchingRevertingWorkdirLine));
    return seed;
}

size_t qHash(const FileDeltaHunk& hunk, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    for (const auto& group : hunk.lineGroups) {
        // The size goes in too, so that the same lines divided into other groups tend to hash
        // differently, as they also compare unequal.
        seed = combine(seed, group.size());
        for (const auto& line : group)
            seed = combine(seed, qHash(line));
    }
    return combine(seed, hunk.endsWithEndOfFileLine);
}

void PrintTo(const FileDeltaHunk::Line& line, std::ostream* os)
{
    *os << line.debugDescription().toStdString();
}

void PrintTo(const FileDeltaHunk& hunk, std::ostream* os)
{
    *os << hunk.debugDescription().toStdString();
}
