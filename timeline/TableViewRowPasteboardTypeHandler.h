#pragma once

#include <QString>

#include <optional>
#include <vector>

class QMimeData;

/// Dragged table rows on the pasteboard: one item per row, each the row number, under a type of the program's own
/// that names the table. Nothing but rows of that table's kind reads as such.
struct TableViewRowPasteboardTypeHandler {
    /// Names the table whose rows are dragged.
    QString tableViewIdentifier;

    static inline const QString pasteboardTypePrefix = QStringLiteral("thulen.vesko.Quilvo.tableViewRow.");

    QString pasteboardType() const { return pasteboardTypePrefix + tableViewIdentifier; }

    /// The drag's content: the rows' items, in order, under the handler's type alone.
    QMimeData* makeMimeData(const std::vector<int>& rows) const;

    /// The pasteboard's items under the handler's type: each item's value, kept when it is an integer. None when
    /// the data does not decode as a list of items.
    std::optional<std::vector<std::optional<int>>> pasteboardIntegers(const QMimeData& mimeData) const;
};
