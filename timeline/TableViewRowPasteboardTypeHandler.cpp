/*
 * Writes dragged row numbers as a compact JSON array under the table's own type and reads them
 * back. Both directions use pasteboardType, so data dragged from a table with another identifier
 * is not read.
 */
#include "timeline/TableViewRowPasteboardTypeHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMimeData>

#include <cmath>
#include <limits>

namespace {

// An item's value counts only when it is a whole number a row can be: a fraction or a text names no row.
std::optional<int> pasteboardInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, as converting a double that int cannot hold is
    // undefined: 3.0 gives 3, 3.5 gives none.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

} // namespace

QMimeData* TableViewRowPasteboardTypeHandler::makeMimeData(const std::vector<int>& rows) const
{
    QJsonArray items;
    for (const int row : rows)
        items.append(row);
    // Has no parent, so the caller owns it until a drag or the clipboard takes it.
    auto* mimeData = new QMimeData;
    mimeData->setData(pasteboardType(), QJsonDocument(items).toJson(QJsonDocument::Compact));
    return mimeData;
}

std::optional<std::vector<std::optional<int>>> TableViewRowPasteboardTypeHandler::pasteboardIntegers(const QMimeData& mimeData) const
{
    if (!mimeData.hasFormat(pasteboardType()))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(mimeData.data(pasteboardType()));
    if (!document.isArray())
        return std::nullopt;
    std::vector<std::optional<int>> items;
    // An unusable item keeps its place as an empty entry: [2,"x",5] reads as 2, none, 5.
    for (const QJsonValue item : document.array())
        items.push_back(pasteboardInteger(item));
    return items;
}
