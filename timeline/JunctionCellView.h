#pragma once

#include "history/Understanding.h"
#include "timeline/QuilvoTableCellView.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

/// The row where the branch meets its central branch: names the central branch, tells how many of its commits
/// the branch lacks, and opens the missing-commit list when its text is clicked.
class JunctionCellView : public QuilvoTableCellView {
public:
    /// "Shared with " and the central branch's name.
    QString description;
    bool showsMissingInfo = false;
    /// "(2 missing)", "(2+ missing)" or "(0+ missing)".
    QString missingCount;

    /// Where the row's text stands: clicks inside the content count; the missing information opens the list.
    struct Layout {
        QRect content;
        QRect descriptionField;
        /// The missing count with its disclosure; empty while it is hidden.
        QRect missingInfo;
    };

    /// The update step: the texts from the junction and the central branch's own missing count.
    static JunctionCellView update(const std::optional<Understanding::CentralBranchJunction>& junction,
                                   std::optional<int> parentBranchMissingCommitCount);

    Layout layout(const QRect& rowRect, const QFont& font) const;
    /// `pointerInside` shows the disclosure beside the count, which is transparent otherwise.
    void paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font, bool pointerInside) const;

private:
    static QFont textFont(const QFont& font);
};
