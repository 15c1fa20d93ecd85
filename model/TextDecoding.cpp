#include "model/TextDecoding.h"

#include <QStringDecoder>

std::optional<QString> decodedUTF8(const QByteArray& bytes)
{
    // A leading byte-order mark is text like any other: a first line staged without it would change the file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
