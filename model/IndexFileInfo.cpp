#include "model/IndexFileInfo.h"

#include "model/Hashing.h"

#include <ostream>

QString IndexFileInfo::description() const
{
    // One substitution pass: a path holding "%1" must not be taken for a place holder.
    return QStringLiteral("\"%1\": %2(%3)").arg(QString::fromUtf8(path), sha1.left(7), QString::number(static_cast<int>(mode)));
}

size_t qHash(const IndexFileInfo& info, size_t seed) noexcept
{
    return Hasher().combine(seed).combine(qHash(info.path)).combine(static_cast<size_t>(info.mode)).combine(qHash(info.sha1)).finish();
}

void PrintTo(const IndexFileInfo& info, std::ostream* stream)
{
    *stream << info.description().toStdString();
}
