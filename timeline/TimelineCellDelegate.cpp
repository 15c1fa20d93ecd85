#include "timeline/TimelineCellDelegate.h"

#include "model/Commit.h"
#include "model/Overloaded.h"
#include "timeline/TimelineTableModel.h"
#include "toolkit/ColorResource.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalInset = 12;
constexpr int markWidth = 22;

QColor secondaryTextColor(const QPalette& palette, bool selected)
{
    QColor color = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    color.setAlphaF(0.6f);
    return color;
}

QColor tertiaryTextColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.35f);
    return color;
}

QFont withWeight(QFont font, QFont::Weight weight, qreal pointSizeDelta = 0)
{
    font.setWeight(weight);
    if (pointSizeDelta != 0 && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + pointSizeDelta);
    return font;
}

// One small rounded label with the text, ending at `right`; answers its left edge.
int paintChip(QPainter* painter, const QString& text, int right, int centerY, const QColor& fill, const QColor& textColor)
{
    const QFontMetrics metrics(painter->font());
    const int width = metrics.horizontalAdvance(text) + 10;
    const QRect chip(right - width, centerY - metrics.height() / 2 - 1, width, metrics.height() + 2);
    QPainterPath path;
    path.addRoundedRect(chip, 4, 4);
    painter->fillPath(path, fill);
    painter->setPen(textColor);
    painter->drawText(chip, Qt::AlignCenter, text);
    return chip.left();
}

void paintStatusMark(QPainter* painter, const QRect& area, const QColor& color, const QString& glyph, qreal opacity)
{
    const int diameter = 14;
    const QRect circle(area.left() + (area.width() - diameter) / 2, area.center().y() - diameter / 2, diameter, diameter);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawEllipse(circle);
    painter->setPen(Qt::white);
    QFont font = withWeight(painter->font(), QFont::Bold, -2);
    painter->setFont(font);
    painter->drawText(circle, Qt::AlignCenter, glyph);
    painter->restore();
}

}

TimelineCellDelegate::TimelineCellDelegate(const TimelineTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QString TimelineCellDelegate::missingCountText(std::size_t missingCommitCount, std::optional<int> parentBranchMissingCommitCount)
{
    const int parentCount = parentBranchMissingCommitCount.value_or(0);
    if (missingCommitCount + std::size_t(std::max(parentCount, 0)) < 1)
        return {};
    return QStringLiteral("(") + QString::number(missingCommitCount) + (parentCount >= 1 ? QStringLiteral("+") : QString())
        + QStringLiteral(" missing)");
}

QSize TimelineCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return index.data(Qt::SizeHintRole).toSize();
}

void TimelineCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
    painter->setFont(option.font);

    const QString kind = index.data(TimelineTableModel::RowKindRole).toString();
    if (kind == QLatin1String("dough"))
        paintDough(painter, option.rect, palette, selected);
    else if (kind == QLatin1String("junction"))
        paintJunction(painter, option.rect, palette);
    else
        paintCommit(painter, option.rect, palette, selected, index.row());

    if (!index.data(TimelineTableModel::SeparatorHiddenRole).toBool()) {
        QColor separator = palette.color(QPalette::Text);
        separator.setAlphaF(0.1f);
        painter->setPen(separator);
        painter->drawLine(option.rect.left() + horizontalInset, option.rect.bottom(), option.rect.right() - horizontalInset,
                          option.rect.bottom());
    }
    painter->restore();
}

void TimelineCellDelegate::paintDough(QPainter* painter, const QRect& rect, const QPalette& palette, bool selected) const
{
    const TimelineRowModel::DoughInfo& info = m_model.doughInfo();
    const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QRect content = rect.adjusted(horizontalInset + markWidth + 6, 7, -horizontalInset, -7);

    // The state symbol: a folder, or dashes while the user's changes are swapped out.
    const QRect symbol(rect.left() + horizontalInset, rect.center().y() - 8, markWidth, 16);
    painter->setPen(QPen(secondaryTextColor(palette, selected), 1.5));
    painter->setBrush(Qt::NoBrush);
    if (info.isSwappedOut) {
        painter->drawRoundedRect(symbol.adjusted(2, 2, -2, -2), 3, 3);
        painter->drawText(symbol, Qt::AlignCenter, QStringLiteral("…"));
    } else {
        QPainterPath folder;
        folder.moveTo(symbol.left() + 2, symbol.top() + 3);
        folder.lineTo(symbol.left() + 8, symbol.top() + 3);
        folder.lineTo(symbol.left() + 10, symbol.top() + 5);
        folder.lineTo(symbol.right() - 2, symbol.top() + 5);
        folder.lineTo(symbol.right() - 2, symbol.bottom() - 2);
        folder.lineTo(symbol.left() + 2, symbol.bottom() - 2);
        folder.closeSubpath();
        painter->drawPath(folder);
    }

    QFont small = painter->font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() - 1.5);
    painter->setFont(small);
    painter->setPen(secondaryTextColor(palette, selected));
    const QString state = info.isSwappedOut ? QStringLiteral("Changes swapped out") : QStringLiteral("Working directory");
    painter->drawText(content, Qt::AlignLeft | Qt::AlignBottom, state);

    int right = content.right();
    if (info.hasConflicts || info.changeCount > 0) {
        const QString badge = info.hasConflicts ? QStringLiteral("conflicting") : QString::number(info.changeCount);
        const QColor fill = info.hasConflicts ? QColor(0xd9, 0x8c, 0x1a) : ColorResource::accentColor().color(palette);
        right = paintChip(painter, badge, right, content.top() + QFontMetrics(small).height() / 2 + 2, fill, Qt::white) - 6;
    }

    const QFont semibold = withWeight(QApplication::font(), QFont::DemiBold);
    painter->setFont(semibold);
    painter->setPen(info.isSwappedOut ? tertiaryTextColor(palette) : text);
    const QRect titleRect(content.left(), content.top(), right - content.left(), content.height());
    const bool untitled = info.title == QLatin1String("Untitled commit") && info.changeCount < 1;
    if (untitled) {
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("No uncommitted change"));
        return;
    }
    const QString draft = QStringLiteral("Draft: ");
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, draft);
    const int draftWidth = QFontMetrics(semibold).horizontalAdvance(draft);
    painter->setFont(QApplication::font());
    const QRect rest = titleRect.adjusted(draftWidth, 0, 0, 0);
    painter->drawText(rest, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(QApplication::font()).elidedText(info.title, Qt::ElideRight, rest.width()));
}

void TimelineCellDelegate::paintCommit(QPainter* painter, const QRect& rect, const QPalette& palette, bool selected, int row) const
{
    const std::optional<TimelineRowModel::ViewCommit> viewCommit = m_model.viewCommitForRow(row);
    if (!viewCommit)
        return;
    const int indent = viewCommit->isSecondaryCommit ? secondaryCommitIndentAmount : 0;
    const QRect markArea(rect.left() + horizontalInset + indent, rect.top(), markWidth, rect.height());
    const QRect content = rect.adjusted(horizontalInset + indent + markWidth + 6, 7, -horizontalInset, -7);
    const QColor text = selected ? palette.color(QPalette::HighlightedText)
                                 : (viewCommit->isApplied ? palette.color(QPalette::Text) : tertiaryTextColor(palette));

    if (viewCommit->isPausing)
        paintStatusMark(painter, markArea, ColorResource::accentColor().color(palette), QStringLiteral("❚❚"), 1.0);
    else if (viewCommit->isMarkedForEditing)
        paintStatusMark(painter, markArea, QColor(0x1e, 0x7c, 0xf2), QStringLiteral("▸"), 1.0);
    else if (viewCommit->hasBeenEdited)
        paintStatusMark(painter, markArea, QColor(0x34, 0xa8, 0x53), QStringLiteral("✓"), m_model.editedMarkOpacity());
    else if (!viewCommit->commit.gcSecondaryParents().empty())
        paintStatusMark(painter, markArea, secondaryTextColor(palette, selected), QStringLiteral("+"),
                        viewCommit->isSecondaryCommit ? 0.4 : 1.0);

    // Second line: author, then date and short hash at the right.
    QFont small = painter->font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() - 1.5);
    painter->setFont(small);
    painter->setPen(secondaryTextColor(palette, selected));
    const auto [author, metadata] = std::visit(
        overloaded{
            [&](const MessageOnlyCommit&) { return std::pair(m_defaultAuthorName, QString()); },
            [&](const auto& withMetadata) {
                const CommitSignature signature = withMetadata.authorSignature();
                const QString date = QLocale().toString(signature.date.toLocalTime(), QLocale::ShortFormat);
                return std::pair(signature.name, date + QStringLiteral("   ") + shortSHA1(withMetadata));
            },
        },
        viewCommit->commit.value());
    const int metadataWidth = QFontMetrics(small).horizontalAdvance(metadata);
    painter->drawText(content, Qt::AlignRight | Qt::AlignBottom, metadata);
    painter->drawText(content.adjusted(0, 0, -metadataWidth - 8, 0), Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(small).elidedText(author, Qt::ElideRight, content.width() - metadataWidth - 8));

    // First line: tags at the right (the last in order first to go), the conflict mark, the summary.
    int right = content.right();
    const int titleCenter = content.top() + QFontMetrics(QApplication::font()).height() / 2;
    const QColor tagFill = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Mid);
    for (auto tag = viewCommit->tags.crbegin(); tag != viewCommit->tags.crend(); ++tag) {
        if (right - content.left() < 120)
            break;
        right = paintChip(painter, *tag, right, titleCenter, tagFill,
                          selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Text)) - 4;
    }
    if (viewCommit->isConflicting) {
        painter->setPen(QColor(0xd9, 0x8c, 0x1a));
        painter->drawText(QRect(right - 16, content.top(), 16, content.height()), Qt::AlignRight | Qt::AlignTop,
                          QStringLiteral("⚠"));
        right -= 20;
    }
    painter->setFont(QApplication::font());
    painter->setPen(text);
    const QRect titleRect(content.left(), content.top(), right - content.left(), content.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(QApplication::font()).elidedText(messageSummary(viewCommit->commit), Qt::ElideRight,
                                                                    titleRect.width()));
}

void TimelineCellDelegate::paintJunction(QPainter* painter, const QRect& rect, const QPalette& palette) const
{
    const std::optional<Understanding::CentralBranchJunction>& junction = m_model.rows().junction();
    const QString name = junction ? junction->centralBranch.name() : QString();
    const QString description = QStringLiteral("Shared with ") + (name.isEmpty() ? QStringLiteral("?") : name);
    const QString missing = missingCountText(junction ? junction->missingCommitCount : 0, m_parentBranchMissingCommitCount);

    QColor band = palette.color(QPalette::Text);
    band.setAlphaF(0.05f);
    painter->fillRect(rect, band);
    const QRect content = rect.adjusted(horizontalInset, 0, -horizontalInset, 0);
    QFont font = withWeight(QApplication::font(), QFont::DemiBold, -1);
    painter->setFont(font);
    painter->setPen(secondaryTextColor(palette, false));
    painter->drawText(content, Qt::AlignHCenter | Qt::AlignVCenter,
                      missing.isEmpty() ? description : description + QStringLiteral(" ") + missing);
}
