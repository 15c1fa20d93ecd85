#include "gitkit/GCCommit.h"

#include "gitkit/GCHandles.h"

#include <QStringDecoder>
#include <QSysInfo>
#include <QtEndian>

namespace {

// Qt's UTF-16 decoder passes unpaired surrogates through, and they would be shown as one character and written
// back as UTF-8 as another ("?"): each becomes U+FFFD, as bytes that are not UTF-8 do in UTF-8 text.
QString withUnpairedSurrogatesReplaced(QString text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
            ++index;
        else if (text.at(index).isSurrogate())
            text[index] = QChar::ReplacementCharacter;
    }
    return text;
}

// UTF-32 read unit by unit: Qt's decoder turns a unit past U+10FFFF into a made-up surrogate pair and passes
// surrogates through. Such a unit, and a last unit cut short, becomes U+FFFD. A leading byte-order mark chooses the
// byte order of "UTF-32" and is dropped; without one the order is the machine's, as Qt reads it.
QString decodeUTF32(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    bool littleEndian = encoding == QStringConverter::Utf32LE
        || (encoding == QStringConverter::Utf32 && QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    if (encoding == QStringConverter::Utf32 && bytes.size() >= 4) {
        if (bytes.first(4) == QByteArrayView("\xff\xfe\0\0", 4)) {
            littleEndian = true;
            bytes = bytes.sliced(4);
        } else if (bytes.first(4) == QByteArrayView("\0\0\xfe\xff", 4)) {
            littleEndian = false;
            bytes = bytes.sliced(4);
        }
    }
    QString text;
    text.reserve(bytes.size() / 4 + 1);
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
        const char32_t unit = littleEndian ? qFromLittleEndian<quint32>(bytes.data() + at)
                                           : qFromBigEndian<quint32>(bytes.data() + at);
        if (unit > 0x10FFFF || QChar::isSurrogate(unit))
            text += QChar::ReplacementCharacter;
        else
            text += QString::fromUcs4(&unit, 1);
    }
    if (bytes.size() % 4 != 0)
        text += QChar::ReplacementCharacter;
    return text;
}

bool isUTF32(QStringConverter::Encoding encoding)
{
    return encoding == QStringConverter::Utf32 || encoding == QStringConverter::Utf32LE
        || encoding == QStringConverter::Utf32BE;
}

bool isUTF16(QStringConverter::Encoding encoding)
{
    return encoding == QStringConverter::Utf16 || encoding == QStringConverter::Utf16LE
        || encoding == QStringConverter::Utf16BE;
}

// Commit texts are UTF-8 unless the commit declares another encoding; those Qt knows are honoured. The text is
// always valid Unicode, so that what is shown is what a copy with that text writes.
QString decode(const char* text, const char* encoding)
{
    if (!text)
        return {};
    if (encoding) {
        const std::optional<QStringConverter::Encoding> known = QStringConverter::encodingForName(encoding);
        if (known && isUTF32(*known))
            return decodeUTF32(QByteArrayView(text), *known);
        if (known && *known != QStringConverter::Utf8) {
            QStringDecoder decoder(*known);
            const QByteArrayView bytes(text);
            QString decoded = decoder.decode(bytes);
            if (!isUTF16(*known))
                return decoded;
            if (bytes.size() % 2 != 0)
                decoded += QChar::ReplacementCharacter;
            return withUnpairedSurrogatesReplaced(std::move(decoded));
        }
    }
    // Unlike QString::fromUtf8, this keeps a leading byte-order mark: it is part of the message, and a copy
    // of the commit must write it back.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(text));
}

QDateTime dateOf(const git_signature* signature)
{
    return QDateTime::fromSecsSinceEpoch(signature->when.time, Qt::OffsetFromUTC, signature->when.offset * 60);
}

GCSignature signatureOf(const git_signature* signature, const char* encoding)
{
    return {decode(signature->name, encoding), decode(signature->email, encoding), dateOf(signature)};
}

}

GCCommit::GCCommit(std::shared_ptr<git_repository> repository, git_commit* commit)
    : m_repository(std::move(repository))
    // The deleter keeps the repository open for as long as any copy holds the commit.
    , m_commit(commit, [owner = m_repository](git_commit* object) { git_commit_free(object); })
{
    Q_ASSERT(commit && m_repository);
    m_id = GCOIDBytes(*git_commit_id(commit));
}

GCRepository GCCommit::repository() const
{
    return GCRepository::fromHandle(m_repository);
}

QString GCCommit::SHA1() const
{
    return GCOIDToString(*git_commit_id(handle()));
}

QString GCCommit::shortSHA1() const
{
    return SHA1().left(7);
}

QString GCCommit::treeSHA1() const
{
    return GCOIDToString(*git_commit_tree_id(handle()));
}

QString GCCommit::message() const
{
    return decode(git_commit_message_raw(handle()), git_commit_message_encoding(handle()));
}

QString GCCommit::summary() const
{
    return decode(git_commit_summary(handle()), git_commit_message_encoding(handle()));
}

QString GCCommit::authorName() const
{
    return author().name;
}

QString GCCommit::authorEmail() const
{
    return author().email;
}

QDateTime GCCommit::authorDate() const
{
    return dateOf(git_commit_author(handle()));
}

QString GCCommit::committerName() const
{
    return committer().name;
}

QString GCCommit::committerEmail() const
{
    return committer().email;
}

QDateTime GCCommit::committerDate() const
{
    return dateOf(git_commit_committer(handle()));
}

GCSignature GCCommit::author() const
{
    return signatureOf(git_commit_author(handle()), git_commit_message_encoding(handle()));
}

GCSignature GCCommit::committer() const
{
    return signatureOf(git_commit_committer(handle()), git_commit_message_encoding(handle()));
}

QStringList GCCommit::parentSHA1s() const
{
    QStringList parents;
    const unsigned count = git_commit_parentcount(handle());
    for (unsigned index = 0; index < count; ++index)
        parents.append(GCOIDToString(*git_commit_parent_id(handle(), index)));
    return parents;
}

int GCCommit::parentCount() const
{
    return static_cast<int>(git_commit_parentcount(handle()));
}

size_t qHash(const GCCommit& commit, size_t seed) noexcept
{
    return GCOIDBytesHash(commit.id()) ^ seed;
}
