/*
 * Turns a view commit into plain display values, then draws and hit-tests a row from them.
 * configure makes the choices that depend on the commit; painting and tool tips read only the
 * resulting fields plus the row rectangle, so they can be called repeatedly without going back to
 * the model. The status mark and the disclosure share one column, and the same rectangle code
 * serves drawing and hit-testing, which keeps the two in agreement. Both text lines are filled
 * from the right edge leftwards, leaving the title and the author whatever width remains.
 */
#include "timeline/CommitCellView.h"

#include "model/Commit.h"
#include "model/Overloaded.h"
#include "toolkit/ColorResource.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {

constexpr int tagSpacing = 4;
constexpr int tagPadding = 10;
// Room the summary keeps before tags give way.
constexpr int minimumTitleWidth = 80;
constexpr int statusSymbolSize = 15;
constexpr int conflictSymbolSize = 14;

const QColor systemBlue(0x1e, 0x7c, 0xf2);
const QColor systemGreen(0x34, 0xa8, 0x53);
const QColor conflictYellow(0xd9, 0x8c, 0x1a);

// Qt reports a point size of -1 for a font sized in pixels, hence the fixed fallback of 9. A 13
// point base gives 11.5.
QFont monospacedFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() - 1.5 : 9);
    return font;
}

struct Lines {
    QRect content;
    QRect firstLine;
    QRect secondLine;
};

// The text starts 28 pixels past the inset (mark column 22, gap 6), or 53 for an indented
// secondary commit. markRect adds the same leading space, so mark and text shift together.
Lines linesOf(const QRect& rowRect, int leadingSpace)
{
    const int left = rowRect.left() + QuilvoTableCellView::horizontalInset + leadingSpace + CommitCellView::markWidth + 6;
    const QRect content(left, rowRect.top() + 7, rowRect.right() - QuilvoTableCellView::horizontalInset - left,
                        rowRect.height() - 14);
    // Integer halving leaves an odd pixel to the second line: a row 45 high has 31 of content,
    // split into 15 and 16.
    const int half = content.height() / 2;
    return {content, QRect(content.left(), content.top(), content.width(), half),
            QRect(content.left(), content.top() + half, content.width(), content.height() - half)};
}

} // namespace

CommitCellView CommitCellView::configure(const TimelineRowModel::ViewCommit& viewCommit, const QString& defaultAuthorName)
{
    CommitCellView cell;
    const AnyCommit& commit = viewCommit.commit;
    const bool isMerge = !commit.gcSecondaryParents().empty();

    cell.title = messageSummary(commit);
    // The generic branch takes every alternative other than MessageOnlyCommit, so a new
    // alternative must offer authorSignature() and be accepted by shortSHA1 to compile.
    std::visit(overloaded{
                   [&](const MessageOnlyCommit&) {
                       cell.author = defaultAuthorName;
                       cell.showsSecondaryMetadata = false;
                   },
                   [&](const auto& withMetadata) {
                       const CommitSignature signature = withMetadata.authorSignature();
                       cell.author = signature.name;
                       cell.showsSecondaryMetadata = true;
                       // An invalid date becomes empty text while the metadata flag stays true, so
                       // the hash is still drawn.
                       cell.date = signature.date.isValid()
                           ? QLocale().toString(signature.date.toLocalTime(), QLocale::ShortFormat)
                           : QString();
                       cell.hash = shortSHA1(withMetadata);
                   },
               },
               commit.value());

    // Sorted ascending but walked backwards, so the stack is descending while the alphabetically
    // first tag has the highest priority: a, b, c are stored as c 898, b 899, a 900. The signed
    // index lets an empty list, starting at -1, skip the loop. From position 900 on, priorities
    // stay at 0.
    QStringList sorted = viewCommit.tags;
    std::sort(sorted.begin(), sorted.end());
    for (qsizetype position = sorted.size() - 1; position >= 0; --position)
        cell.tags.push_back({sorted[position], std::max(0, 900 - int(position))});

    cell.titleColor = viewCommit.isApplied ? TextColor::label : TextColor::tertiaryLabel;

    cell.statusAlpha = 1.0;
    cell.disclosure = Disclosure::hidden;
    // The order of these tests is the precedence: pausing beats marked for editing, which beats
    // edited. A merge with any of these marks gets no disclosure, because both would occupy the
    // same column.
    if (viewCommit.isPausing) {
        cell.statusMark = StatusMark::pausing;
        cell.statusSymbol = QStringLiteral("pause.circle.fill");
        cell.statusToolTip = QStringLiteral("Paused for editing");
    } else if (viewCommit.isMarkedForEditing) {
        cell.statusMark = StatusMark::markedForEditing;
        cell.statusSymbol = QStringLiteral("MicroBreakpoint");
        cell.statusToolTip = QStringLiteral("Will pause for editing");
    } else if (viewCommit.hasBeenEdited) {
        cell.statusMark = StatusMark::edited;
        cell.statusSymbol = QStringLiteral("checkmark.circle.fill");
        cell.statusToolTip = QStringLiteral("Was edited");
    } else {
        cell.statusAlpha = 0.0;
        if (isMerge) {
            if (viewCommit.isSecondaryCommit) {
                // Disabled still has a rectangle, unlike hidden, so the chevron is drawn dimmed
                // and its tool tip can explain why it won't open.
                cell.disclosure = Disclosure::disabled;
                cell.disclosureToolTip = QStringLiteral("Can't open nested merge commits");
            } else {
                cell.disclosure = Disclosure::enabled;
            }
        }
    }
    cell.showsConflict = viewCommit.isConflicting;
    cell.leadingSpace = viewCommit.isSecondaryCommit ? secondaryCommitIndentAmount : 0;
    return cell;
}

// Spans the full row height, so the status tool tip appears anywhere in the column and not just
// over the symbol.
QRect CommitCellView::markRect(const QRect& rowRect) const
{
    return QRect(rowRect.left() + horizontalInset + leadingSpace, rowRect.top(), markWidth, rowRect.height());
}

std::optional<QRect> CommitCellView::disclosureRect(const QRect& rowRect) const
{
    if (disclosure == Disclosure::hidden)
        return std::nullopt;
    // The button is a little larger than its chevron, so that a click need not be exact.
    const QRect mark = markRect(rowRect);
    // A square of side 22, centred vertically: in a row from y 0 with height 44 the centre is 21,
    // so the square starts at 10.
    return QRect(mark.left(), mark.center().y() - markWidth / 2, markWidth, markWidth);
}

QString CommitCellView::toolTipAt(const QPoint& point, const QRect& rowRect) const
{
    // Inside the button this returns even when the text is empty, as it is for an enabled
    // disclosure.
    if (const std::optional<QRect> button = disclosureRect(rowRect); button && button->contains(point))
        return disclosureToolTip;
    if (statusMark != StatusMark::none && markRect(rowRect).contains(point))
        return statusToolTip;
    return {};
}

// Chooses by priority but returns the tags in stack order, hence the second pass over the original
// list. A zero or negative width yields no tags.
std::vector<CommitCellView::Tag> CommitCellView::visibleTags(const QFont& font, int width) const
{
    const QFontMetrics metrics(font);
    std::vector<Tag> byPriority = tags;
    // The stable sort keeps stack order among equal priorities, so the choice stays the same from
    // one paint to the next.
    std::stable_sort(byPriority.begin(), byPriority.end(),
                     [](const Tag& a, const Tag& b) { return a.visibilityPriority > b.visibilityPriority; });
    int used = 0;
    std::vector<QString> kept;
    for (const Tag& tag : byPriority) {
        // A name 40 wide costs 54 with padding and spacing. A width of 120 then holds two such
        // tags (108), as a third would need 162.
        const int tagWidth = metrics.horizontalAdvance(tag.name) + tagPadding + tagSpacing;
        // An exact fit is kept. Stopping at the first tag that doesn't fit, instead of skipping
        // it, means a short low-priority tag never shows while a more important one is hidden.
        if (used + tagWidth > width)
            break;
        used += tagWidth;
        kept.push_back(tag.name);
    }
    std::vector<Tag> visible;
    for (const Tag& tag : tags) {
        // Kept tags are recognised by name alone, which relies on the names in one row being
        // distinct.
        if (std::find(kept.begin(), kept.end(), tag.name) != kept.end())
            visible.push_back(tag);
    }
    return visible;
}

void CommitCellView::paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font,
                           bool selected, qreal editedMarkOpacity) const
{
    const QRect mark = markRect(rect);
    switch (statusMark) {
    case StatusMark::pausing:
        paintSymbol(painter, statusSymbol, mark, statusSymbolSize,
                    selected ? palette.color(QPalette::HighlightedText) : ColorResource::accentColor().color(palette),
                    statusAlpha);
        break;
    case StatusMark::markedForEditing:
        paintSymbol(painter, statusSymbol, mark, statusSymbolSize, selected ? palette.color(QPalette::HighlightedText) : systemBlue,
                    statusAlpha);
        break;
    // The caller's opacity multiplies the configured alpha here only; the other two marks ignore
    // it.
    case StatusMark::edited:
        paintSymbol(painter, statusSymbol, mark, statusSymbolSize, selected ? palette.color(QPalette::HighlightedText) : systemGreen,
                    statusAlpha * editedMarkOpacity);
        break;
    case StatusMark::none:
        break;
    }
    if (const std::optional<QRect> button = disclosureRect(rect)) {
        QColor tint = secondaryTextColor(palette, selected);
        // Scales the tint's own alpha, so a colour that is already translucent gets fainter still:
        // 0.5 becomes 0.175.
        if (disclosure == Disclosure::disabled)
            tint.setAlphaF(tint.alphaF() * 0.35f);
        paintSymbol(painter, isDisclosureOpen ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), *button,
                    disclosureSize, tint);
    }

    const Lines lines = linesOf(rect, leadingSpace);

    // Second line: the author, then the date and short hash at the right.
    const QFont small = smallFont(font);
    painter.setPen(secondaryTextColor(palette, selected));
    // Without metadata the author may use the whole line; otherwise the block below pulls this
    // edge in.
    int authorRight = lines.secondLine.right();
    if (showsSecondaryMetadata) {
        const QFont hashFont = monospacedFont(font);
        const QFont& dateFont = small;
        painter.setFont(hashFont);
        // Measured in the font the hash is drawn with, since the date is placed from this width. A
        // hash 50 wide makes the date end 58 from the right edge, and the author stops 8 before
        // the date begins.
        const int hashWidth = QFontMetrics(hashFont).horizontalAdvance(hash);
        painter.drawText(lines.secondLine, Qt::AlignRight | Qt::AlignVCenter, hash);
        painter.setFont(dateFont);
        const QRect dateRect = lines.secondLine.adjusted(0, 0, -hashWidth - 8, 0);
        painter.drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, date);
        authorRight = dateRect.right() - QFontMetrics(dateFont).horizontalAdvance(date) - 8;
    }
    painter.setFont(small);
    // In a narrow row this width can turn negative, so the elision below is given at least 0.
    const QRect authorRect(lines.secondLine.left(), lines.secondLine.top(), authorRight - lines.secondLine.left(),
                           lines.secondLine.height());
    painter.drawText(authorRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(author, Qt::ElideRight, std::max(authorRect.width(), 0)));

    // First line: the conflict mark and the tags at the right, the summary before them.
    int right = lines.firstLine.right();
    if (showsConflict) {
        paintSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"),
                    QRect(right - conflictSymbolSize, lines.firstLine.top(), conflictSymbolSize, lines.firstLine.height()),
                    conflictSymbolSize, conflictYellow);
        // The mark takes 20 pixels in all, and this has to happen before the tags are measured
        // against the remaining width.
        right -= conflictSymbolSize + 6;
    }
    // paintChip is handed no font, so the painter is given the same one that visibleTags measures
    // with.
    painter.setFont(small);
    // With 300 pixels left on the line, tags may use 220 and the title keeps 80.
    const std::vector<Tag> shown = visibleTags(small, right - lines.firstLine.left() - minimumTitleWidth);
    // A selected row swaps the highlight pair, so the chips stand out against the selection
    // background.
    const QColor tagFill = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Mid);
    const QColor tagText = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Text);
    // The stack runs left to right in its order; drawn from its right end.
    for (auto tag = shown.crbegin(); tag != shown.crend(); ++tag)
        right = paintChip(painter, tag->name, right, lines.firstLine.center().y(), tagFill, tagText) - tagSpacing;

    // The title comes last because its width is known only once the tags are placed. Font and pen
    // are set again, as the painter still has the small font.
    painter.setFont(font);
    painter.setPen(textColor(titleColor, palette, selected));
    const QRect titleRect(lines.firstLine.left(), lines.firstLine.top(), right - lines.firstLine.left(),
                          lines.firstLine.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(title, Qt::ElideRight, std::max(titleRect.width(), 0)));
    paintSeparator(painter, rect, palette);
}
