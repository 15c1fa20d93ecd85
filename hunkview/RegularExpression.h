#pragma once

#include <QRegularExpression>
#include <QString>

/// A regular expression that matches over Unicode (word characters, digits and boundaries of every script),
/// or a thrown error naming the pattern's fault.
QRegularExpression makeRegularExpression(const QString& pattern,
                                         QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
