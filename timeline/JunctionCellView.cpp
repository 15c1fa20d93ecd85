/*
 * Formats and paints the row that names the branch the commits are shared with, plus how many are
 * missing. update builds the strings, layout measures them as one centred group, and paint draws
 * into the rectangles layout returns. Measuring and drawing both go through textFont; a different
 * font in either would cut off or misplace the text.
 */
#include "timeline/JunctionCellView.h"

#include "toolkit/ColorResource.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace {

constexpr int fieldSpacing = 5;
constexpr int disclosureSize = 10;

} // namespace

JunctionCellView JunctionCellView::update(const std::optional<Understanding::CentralBranchJunction>& junction,
                                          std::optional<int> parentBranchMissingCommitCount)
{
    JunctionCellView cell;
    // A missing junction and a branch with an empty name both end up as "?".
    const QString name = junction ? junction->centralBranch.name() : QString();
    cell.description = QStringLiteral("Shared with ") + (name.isEmpty() ? QStringLiteral("?") : name);
    const std::size_t missing = junction ? junction->missingCommitCount : 0;
    const int parentMissing = parentBranchMissingCommitCount.value_or(0);
    // Either count alone is enough to show the info. 3 missing with no parent count gives "(3
    // missing)"; 0 missing with a parent count of 2 gives "(0+ missing)".
    cell.showsMissingInfo = std::int64_t(missing) + parentMissing >= 1;
    if (cell.showsMissingInfo) {
        cell.missingCount = QStringLiteral("(") + QString::number(missing)
            + (parentBranchMissingCommitCount && *parentBranchMissingCommitCount >= 1 ? QStringLiteral("+") : QString())
            + QStringLiteral(" missing)");
    }
    return cell;
}

QFont JunctionCellView::textFont(const QFont& font)
{
    return weighted(smallFont(font), QFont::DemiBold);
}

JunctionCellView::Layout JunctionCellView::layout(const QRect& rowRect, const QFont& font) const
{
    const QFontMetrics metrics(textFont(font));
    const int height = metrics.height() + 4;
    const int descriptionWidth = metrics.horizontalAdvance(description) + 2;
    // Text, 2 of slack, a gap of 2 and the chevron's 10: a count 60 wide takes 74. The chevron's
    // space is reserved even while it is invisible.
    const int missingWidth = showsMissingInfo ? metrics.horizontalAdvance(missingCount) + 2 + 2 + disclosureSize : 0;
    const int width = descriptionWidth + (showsMissingInfo ? fieldSpacing + missingWidth : 0);
    const int available = rowRect.width() - 2 * horizontalInset;
    // Centres the group, but never starts left of the inset: 300 wide in 400 available begins 50
    // in, and anything wider than the available space begins at the inset.
    const int left = rowRect.left() + horizontalInset + std::max(0, (available - width) / 2);
    const int top = rowRect.top() + (rowRect.height() - height) / 2;
    Layout layout;
    layout.content = QRect(left, top, std::min(width, available), height);
    layout.descriptionField = QRect(left, top, std::min(descriptionWidth, available), height);
    if (showsMissingInfo)
        layout.missingInfo = QRect(left + descriptionWidth + fieldSpacing, top, missingWidth, height);
    return layout;
}

void JunctionCellView::paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font,
                             bool pointerInside) const
{
    // A 5% tint of the text colour, so the band follows light and dark palettes alike.
    QColor band = palette.color(QPalette::Text);
    band.setAlphaF(0.05f);
    painter.fillRect(rect, band);
    const Layout at = layout(rect, font);
    const QFont text = textFont(font);
    painter.setFont(text);
    painter.setPen(secondaryTextColor(palette, false));
    painter.drawText(at.descriptionField, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(text).elidedText(description, Qt::ElideRight, at.descriptionField.width()));
    if (showsMissingInfo) {
        painter.setPen(ColorResource::accentColor().color(palette));
        painter.drawText(at.missingInfo, Qt::AlignLeft | Qt::AlignVCenter, missingCount);
        // Sits at the right end of the space layout reserved, so nothing shifts when the pointer
        // enters and the opacity goes from 0 to 1.
        const QRect disclosure(at.missingInfo.right() - disclosureSize, at.missingInfo.top(), disclosureSize,
                               at.missingInfo.height());
        paintSymbol(painter, QStringLiteral("chevron.right"), disclosure, disclosureSize,
                    secondaryTextColor(palette, false), pointerInside ? 1.0 : 0.0);
    }
    paintSeparator(painter, rect, palette);
}
