#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// The text of bytes that are valid UTF-8 (a leading byte-order mark kept), or nothing.
std::optional<QString> decodedUTF8(const QByteArray& bytes);
