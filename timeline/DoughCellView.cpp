/*
 * Chooses the texts, colours and badge of the working-directory row, then paints them. configure
 * settles every choice in advance, so paint only measures and places. The first line is consumed
 * from both ends: the badge and the conflict mark move its right edge inwards, then the title runs
 * advance from the left into what remains. The second line holds just the state text.
 */
#include "timeline/DoughCellView.h"

#include "model/CommitMessage.h"
#include "toolkit/ColorResource.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace {

constexpr int stateSymbolSize = 14;
constexpr int conflictSymbolSize = 14;

} // namespace

DoughCellView DoughCellView::configure(const TimelineRowModel::DoughInfo& doughInfo)
{
    DoughCellView cell;
    cell.stateSymbol = doughInfo.isSwappedOut ? QStringLiteral("ellipsis.rectangle") : QStringLiteral("folder");
    cell.stateText = doughInfo.isSwappedOut ? QStringLiteral("Swapped out") : QStringLiteral("Working directory");
    cell.titleColor = doughInfo.isSwappedOut ? TextColor::tertiaryLabel : TextColor::label;
    // Built with joinCommitMessage so that the comparison is made against the joined form of a
    // message without a body, not the bare words.
    const QString untitled = joinCommitMessage(QStringLiteral("Untitled commit"), std::nullopt);
    // All three conditions are needed. A count of 0 that isn't known yet proves nothing, and a
    // message already written is worth showing even without changes; both cases fall through to
    // the draft title.
    if (doughInfo.title == untitled && doughInfo.changeCount < 1 && doughInfo.changesAreKnown)
        cell.title = {{QStringLiteral("No uncommitted change"), true}};
    else
        cell.title = {{QStringLiteral("Draft: "), true}, {doughInfo.title, false}};
    // Conflicts take over the badge, so the number of changed files isn't shown while they last.
    if (doughInfo.hasConflicts) {
        cell.showsConflict = true;
        cell.showsBadge = true;
        cell.badgeTint = BadgeTint::strongYellowGlyph;
        cell.badgeTitle = QStringLiteral("conflicting");
    } else {
        // With no changes the badge is hidden, although its title is still filled in as "0
        // changed".
        cell.showsBadge = doughInfo.changeCount != 0;
        cell.badgeTint = BadgeTint::controlAccent;
        cell.badgeTitle = QString::number(doughInfo.changeCount) + QStringLiteral(" changed");
    }
    return cell;
}

QString DoughCellView::titleText() const
{
    QString text;
    for (const TitleRun& run : title)
        text += run.text;
    return text;
}

void DoughCellView::paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font,
                          bool selected) const
{
    // Equals CommitCellView::markWidth, and the gap of 6 matches too, so the text lines up with
    // that of unindented commit rows.
    const int markWidth = 22;
    const QRect content = rect.adjusted(horizontalInset + markWidth + 6, 7, -horizontalInset, -7);
    const int half = content.height() / 2;
    const QRect firstLine(content.left(), content.top(), content.width(), half);
    const QRect secondLine(content.left(), content.top() + half, content.width(), content.height() - half);

    paintSymbol(painter, stateSymbol, QRect(rect.left() + horizontalInset, rect.top(), markWidth, rect.height()),
                stateSymbolSize, secondaryTextColor(palette, selected));

    const QFont small = smallFont(font);
    painter.setFont(small);
    painter.setPen(secondaryTextColor(palette, selected));
    painter.drawText(secondLine, Qt::AlignLeft | Qt::AlignVCenter, stateText);

    int right = firstLine.right();
    if (showsBadge) {
        const QColor tint = badgeTint == BadgeTint::strongYellowGlyph ? ColorResource::strongYellowGlyphColor().color(palette)
                                                                     : ColorResource::accentColor().color(palette);
        // The chip's returned edge, less a gap of 6, becomes the right limit for whatever is drawn
        // next, so the badge must be painted before the conflict mark and the title.
        right = paintChip(painter, badgeTitle, right, firstLine.center().y(), tint, Qt::white) - 6;
    }
    if (showsConflict) {
        paintSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"),
                    QRect(right - conflictSymbolSize, firstLine.top(), conflictSymbolSize, firstLine.height()),
                    conflictSymbolSize, ColorResource::strongYellowGlyphColor().color(palette));
        right -= conflictSymbolSize + 6;
    }

    painter.setPen(textColor(titleColor, palette, selected));
    int left = firstLine.left();
    // Each run is elided and measured in its own weight, and the next starts where the shown text
    // ends. With 200 pixels free, a prefix 45 wide leaves 155 for the message. Once the room is
    // used up, the width passed to elision stays at 0.
    for (const TitleRun& run : title) {
        const QFont runFont = run.isSemibold ? weighted(font, QFont::DemiBold) : font;
        painter.setFont(runFont);
        const QFontMetrics metrics(runFont);
        const QString shown = metrics.elidedText(run.text, Qt::ElideRight, std::max(right - left, 0));
        painter.drawText(QRect(left, firstLine.top(), right - left, firstLine.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
        left += metrics.horizontalAdvance(shown);
    }
    paintSeparator(painter, rect, palette);
}
