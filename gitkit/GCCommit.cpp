#include "gitkit/GCCommit.h"

#include "gitkit/GCHandles.h"

#include <QStringDecoder>

namespace {

// Commit texts are UTF-8 unless the commit declares another encoding; those Qt knows are honoured.
QString decode(const char* text, const char* encoding)
{
    if (!text)
        return {};
    if (encoding) {
        const std::optional<QStringConverter::Encoding> known = QStringConverter::encodingForName(encoding);
        if (known && *known != QStringConverter::Utf8) {
            QStringDecoder decoder(*known);
            return decoder.decode(QByteArrayView(text));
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
