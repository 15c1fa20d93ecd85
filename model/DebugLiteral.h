#pragma once

#include <QString>
#include <QStringList>

/// A text written as a double-quoted literal, with backslash escapes for quotation marks, backslashes and
/// control characters, as debug descriptions and command lists show it.
QString debugLiteral(const QString& text);

/// A list of texts written as ["a", "b"], each element as a debug literal.
QString debugLiteral(const QStringList& texts);
