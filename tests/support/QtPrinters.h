#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Failures show texts, not the bytes of a QString.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '[';
    for (qsizetype index = 0; index < texts.size(); ++index)
        *out << (index ? ", \"" : "\"") << texts[index].toStdString() << '"';
    *out << ']';
}
