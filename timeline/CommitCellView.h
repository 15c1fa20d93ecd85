#pragma once

#include "timeline/QuilvoTableCellView.h"
#include "timeline/TimelineRowModel.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;
class QPalette;

/// One commit row of the timeline: the status mark (paused here, will pause, was edited), the summary, the tags,
/// author, date and short hash, the conflict mark, and for a merge the disclosure that opens and closes its
/// merged-in commits. Shows the branch's commits and the merged-in commits of an opened merge, indented.
class CommitCellView : public QuilvoTableCellView {
public:
    enum class StatusMark { none, pausing, markedForEditing, edited };
    enum class Disclosure { hidden, enabled, disabled };
    struct Tag {
        QString name;
        /// Tags with a lower priority are hidden first when the row runs out of room.
        int visibilityPriority = 0;
        friend bool operator==(const Tag&, const Tag&) = default;
    };

    static constexpr int secondaryCommitIndentAmount = 25;
    static constexpr int markWidth = 22;
    static constexpr int disclosureSize = 12;

    QString title;
    TextColor titleColor = TextColor::label;
    QString author;
    /// Date and hash show only for commits with metadata.
    bool showsSecondaryMetadata = false;
    QString date;
    QString hash;
    /// In the order they are added to the stack: descending.
    std::vector<Tag> tags;
    StatusMark statusMark = StatusMark::none;
    /// The symbol of the status mark ("pause.circle.fill", "MicroBreakpoint", "checkmark.circle.fill") or empty.
    QString statusSymbol;
    QString statusToolTip;
    qreal statusAlpha = 0.0;
    Disclosure disclosure = Disclosure::hidden;
    QString disclosureToolTip;
    /// Set by the table side after configuring: the merge's commits are listed.
    bool isDisclosureOpen = false;
    bool showsConflict = false;
    int leadingSpace = 0;

    /// The configure step: everything the row shows of the view commit. `defaultAuthorName` stands for the author
    /// of a commit without metadata.
    static CommitCellView configure(const TimelineRowModel::ViewCommit& viewCommit, const QString& defaultAuthorName);

    /// Where the status mark and the disclosure stand in a row of that rectangle.
    QRect markRect(const QRect& rowRect) const;
    /// The disclosure's rectangle, when it shows.
    std::optional<QRect> disclosureRect(const QRect& rowRect) const;
    /// The tool tip at a point of the row: the disclosure's, else the status mark's; empty elsewhere.
    QString toolTipAt(const QPoint& point, const QRect& rowRect) const;
    /// The tags that fit beside a title in `width` points, by their priority; in stack order.
    std::vector<Tag> visibleTags(const QFont& font, int width) const;

    /// Draws the cell; `editedMarkOpacity` fades the "Was edited" mark.
    void paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font, bool selected,
               qreal editedMarkOpacity) const;
};
