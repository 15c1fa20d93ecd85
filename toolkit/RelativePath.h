#pragma once

#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QUrl>

#include <optional>

/// Text with formats over parts of it, ready for a QTextLayout.
struct AttributedText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

/// A file's path relative to a base folder, its folder part ("src/", empty for a file right in the base) in the
/// given format followed by its unformatted name. The file lies under the base; without a base the whole path
/// is used.
AttributedText relativePathAttributedString(const QUrl& fileURL, const std::optional<QUrl>& baseURL,
                                            const QTextCharFormat& directoryFormat);
