#pragma once

#include "timeline/QuilvoTableCellView.h"
#include "timeline/TimelineRowModel.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;
class QPalette;

/// The working-directory row on top of the timeline: whether the working directory holds the user's changes or a
/// paused rewrite, the message being written for them, and the number of changed files or a conflict badge.
class DoughCellView : public QuilvoTableCellView {
public:
    /// One run of the title: the "Draft: " prefix and "No uncommitted change" are semibold, the message is not.
    struct TitleRun {
        QString text;
        bool isSemibold = false;
        friend bool operator==(const TitleRun&, const TitleRun&) = default;
    };
    enum class BadgeTint { controlAccent, strongYellowGlyph };

    /// The state symbol: "folder", or "ellipsis.rectangle" while the changes are swapped out.
    QString stateSymbol;
    /// "Working directory", or "Swapped out" while a paused rewrite holds the working directory.
    QString stateText;
    TextColor titleColor = TextColor::label;
    std::vector<TitleRun> title;
    bool showsConflict = false;
    bool showsBadge = false;
    BadgeTint badgeTint = BadgeTint::controlAccent;
    QString badgeTitle;

    /// The configure step: everything the row shows of the working directory.
    static DoughCellView configure(const TimelineRowModel::DoughInfo& doughInfo);

    /// The title as one text.
    QString titleText() const;
    void paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font, bool selected) const;
};
