// Writing commits as Git writes them, so that the parts a rewrite keeps keep their bytes.

#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <QDateTime>
#include <QSaveFile>
#include <QStringConverter>

#include <git2.h>

#include <cstdlib>

namespace {

// Qt gives the offset from UTC in seconds and libgit2 takes minutes: +05:30 is 19800 seconds,
// passed as 330.
GCSignatureHandle makeSignature(const GCSignature& signature)
{
    git_signature* raw = nullptr;
    const QDateTime& time = signature.time;
    GCCheck(git_signature_new(&raw, signature.name.toUtf8().constData(), signature.email.toUtf8().constData(),
        time.toSecsSinceEpoch(), time.offsetFromUtc() / 60));
    return GCSignatureHandle(raw);
}

// "Name <email> seconds +hhmm" as Git writes it. libgit2 writes the seconds unsigned, which turns a date before
// 1970 into one in 2106 that `git fsck` rejects.
QByteArray identityLine(const git_signature* signature)
{
    const int offset = signature->when.offset;
    // An offset of zero can still carry a minus sign: Git tells -0000 from +0000, and the sign
    // field is the only place that survives.
    const char sign = offset < 0 || (offset == 0 && signature->when.sign == '-') ? '-' : '+';
    // The sign is already taken, so hours and minutes are split from a positive number: -210 gives
    // 3 and 30, written as -0330.
    const int minutes = std::abs(offset);
    QByteArray line(signature->name);
    line += " <";
    line += signature->email;
    line += "> ";
    line += QByteArray::number(static_cast<qint64>(signature->when.time));
    line += ' ';
    line += sign;
    line += QByteArray::number(minutes / 60).rightJustified(2, '0');
    line += QByteArray::number(minutes % 60).rightJustified(2, '0');
    return line;
}

// The value of the first header line with this field name, exactly as stored.
std::optional<QByteArray> rawHeaderField(const git_commit* commit, const QByteArray& field)
{
    const QByteArray header(git_commit_raw_header(commit));
    // The space keeps a field from matching a longer name that begins with it. Continuation lines,
    // as in a signature, start with a space themselves and so never match a field name.
    const QByteArray prefix = field + ' ';
    qsizetype start = 0;
    while (start < header.size()) {
        qsizetype end = header.indexOf('\n', start);
        // A last line without a newline runs to the end of the header.
        if (end < 0)
            end = header.size();
        if (header.sliced(start, end - start).startsWith(prefix))
            return header.sliced(start + prefix.size(), end - start - prefix.size());
        start = end + 1;
    }
    return std::nullopt;
}

// Throws where the line is missing, so that a rewrite never writes a commit without its author or
// committer.
QByteArray requiredRawHeaderField(const GCCommit& commit, const QByteArray& field)
{
    std::optional<QByteArray> value = rawHeaderField(commit.handle(), field);
    if (!value) {
        throw GCError(GIT_EINVALID, QStringLiteral("Commit %1 has no %2 line, so it cannot be copied.")
                                        .arg(commit.shortSHA1(), QString::fromLatin1(field)));
    }
    return *value;
}

// A stored identity line in a commit's own 8-bit encoding, as UTF-8; the date after the address keeps its bytes.
QByteArray transcodedIdentityLine(const GCCommit& commit, const QByteArray& field, QStringConverter::Encoding encoding)
{
    const QByteArray line = requiredRawHeaderField(commit, field);
    const qsizetype addressEnd = line.lastIndexOf('>');
    // Without a '>' the whole line counts as text, and the part appended after it is empty.
    const qsizetype textEnd = addressEnd < 0 ? line.size() : addressEnd + 1;
    QStringDecoder decoder(encoding);
    // Converting to QString is what runs the decoder; hasError() means nothing before that.
    const QString text = decoder.decode(QByteArrayView(line).first(textEnd));
    if (decoder.hasError()) {
        throw GCError(GIT_EINVALID, QStringLiteral("The %1 of commit %2 is not valid text in the commit’s encoding, so it cannot be copied unchanged.")
                                        .arg(QString::fromLatin1(field), commit.shortSHA1()));
    }
    // The name and address change bytes, for example a Latin-1 é from E9 to C3 A9, while " seconds
    // +hhmm" is appended as stored.
    return text.toUtf8() + line.sliced(textEnd);
}

}

GCCommit GCRepository::createCommitFromTree(const QString& treeSHA1, const std::vector<GCCommit>& parents,
    const GCSignature& author, const GCSignature& committer, const QString& message) const
{
    return createCommitFromTree(GCOIDFromString(treeSHA1), parents, author, committer, message);
}

GCCommit GCRepository::createCommitFromTree(const git_oid& treeID, const std::vector<GCCommit>& parents,
    const GCSignature& author, const GCSignature& committer, const QString& message) const
{
    // The null encoding leaves out the encoding header, which Git reads as UTF-8, matching the
    // toUtf8() text passed here.
    return writeCommit(treeID, parents, identityLine(makeSignature(author).get()), identityLine(makeSignature(committer).get()),
        message.toUtf8(), nullptr);
}

// Takes the identity lines without their field names and puts them in unchanged, so callers must
// pass them complete and free of newlines. It adds the object to the database and moves no
// reference.
GCCommit GCRepository::writeCommit(const git_oid& treeID, const std::vector<GCCommit>& parents, const QByteArray& author,
    const QByteArray& committer, const QByteArray& message, const char* encoding) const
{
    git_odb* rawDatabase = nullptr;
    GCCheck(git_repository_odb(&rawDatabase, handle()));
    const std::unique_ptr<git_odb, GCFree<git_odb, git_odb_free>> database(rawDatabase);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    // The database stores whatever bytes it is given, so the tree is checked here: a missing
    // object throws from GCCheck, one of another type just below. Reading the header gives the
    // type without handing over the content.
    GCCheck(git_odb_read_header(&size, &type, database.get(), &treeID));
    if (type != GIT_OBJECT_TREE)
        throw GCError(GIT_EINVALID, QStringLiteral("Object %1 is not a tree.").arg(GCOIDToString(treeID)));

    // The object is written as Git writes a commit, so that kept parts keep their bytes.
    QByteArray buffer;
    // A parent line takes 48 bytes: "parent ", 40 hex digits and a newline. The 128 covers the
    // tree line (46), the other field names and newlines (20) and leaves 62 for an encoding line.
    // It is only an estimate; the buffer grows if need be.
    buffer.reserve(128 + 48 * qsizetype(parents.size()) + author.size() + committer.size() + message.size());
    buffer += "tree ";
    buffer += GCOIDToString(treeID).toLatin1();
    buffer += '\n';
    // The order matters: the first parent is the one that first-parent walks follow.
    for (const GCCommit& parent : parents) {
        buffer += "parent ";
        buffer += GCOIDToString(*git_commit_id(parent.handle())).toLatin1();
        buffer += '\n';
    }
    buffer += "author ";
    buffer += author;
    buffer += "\ncommitter ";
    buffer += committer;
    buffer += '\n';
    if (encoding) {
        buffer += "encoding ";
        buffer += encoding;
        buffer += '\n';
    }
    // The empty line ends the header; everything after it is the message.
    buffer += '\n';
    // A message ends at its first NUL byte, as it always did when it went through libgit2 as a C string.
    const qsizetype messageEnd = message.indexOf('\0');
    buffer += messageEnd < 0 ? message : message.first(messageEnd);

    git_oid id;
    GCCheck(git_odb_write(&id, database.get(), buffer.constData(), static_cast<size_t>(buffer.size()), GIT_OBJECT_COMMIT));
    return lookupCommit(id);
}

// Author, committer and message are each settled the same way: a new value if asked for, else the
// old one transcoded, else its stored bytes. Other header lines of the source, such as a
// signature, are not carried over; a signature would not fit the changed content anyway.
GCCommit GCRepository::rewriteCommit(const GCCommit& source, const git_oid& treeID, const std::vector<GCCommit>& parents,
    const std::optional<QString>& message, const std::optional<GCSignature>& author, bool updateCommitter) const
{
    git_commit* original = source.handle();
    // Null when the commit has no encoding header. The text belongs to the commit, which `source`
    // keeps alive until writeCommit has used it.
    const char* encoding = git_commit_message_encoding(original);
    const std::optional<QStringConverter::Encoding> known = encoding ? QStringConverter::encodingForName(encoding) : std::nullopt;
    // Kept parts keep their bytes, except that a commit in an 8-bit encoding other than UTF-8 is rewritten as UTF-8
    // (as `git rebase` does): mixing its bytes with new UTF-8 parts under its encoding header would garble one or
    // the other. The dates keep their bytes either way.
    const bool transcode = known && *known == QStringConverter::Latin1;

    QByteArray authorLine;
    if (author)
        authorLine = identityLine(makeSignature(*author).get());
    else if (transcode)
        authorLine = transcodedIdentityLine(source, "author", *known);
    else
        authorLine = requiredRawHeaderField(source, "author");
    QByteArray committerLine;
    if (updateCommitter)
        committerLine = identityLine(makeSignature(defaultSignature()).get());
    else if (transcode)
        committerLine = transcodedIdentityLine(source, "committer", *known);
    else
        committerLine = requiredRawHeaderField(source, "committer");

    QByteArray bytes;
    // Stays null when the message is written as UTF-8, so that the old encoding header is dropped;
    // only a message kept as stored keeps its header.
    const char* header = nullptr;
    if (message)
        bytes = message->toUtf8();
    else if (transcode)
        bytes = source.message().toUtf8();
    else {
        // The raw form keeps leading newlines, which git_commit_message would trim.
        bytes = git_commit_message_raw(original);
        header = encoding;
    }
    return writeCommit(treeID, parents, authorLine, committerLine, bytes, header);
}

// What is not given comes from the commit itself. An empty list of parents is not the same as none
// given: it makes a root commit.
GCCommit GCRepository::copyCommit(const GCCommit& commit, const std::optional<QString>& message,
    const std::optional<std::vector<GCCommit>>& parents, const std::optional<QString>& treeSHA1, bool updateCommitter) const
{
    const git_oid tree = treeSHA1 ? GCOIDFromString(*treeSHA1) : *git_commit_tree_id(commit.handle());
    return rewriteCommit(commit, tree, parents ? *parents : lookupParentsForCommit(commit), message, std::nullopt, updateCommitter);
}

// With A <- P <- C, squashing C gives a commit on A with the tree of C, and the message and author
// of P unless others are given. The committer is always renewed. If P is a root commit, so is the
// result.
GCCommit GCRepository::squashCommitOntoParent(const GCCommit& commit, const std::optional<QString>& message,
    const std::optional<GCSignature>& author) const
{
    // Rules out root commits, which have no parent to take the place of, and merges, where the
    // choice would be unclear.
    if (commit.parentCount() != 1) {
        throw GCError(GIT_EINVALID, QStringLiteral("Commit %1 has %2 parents; only a commit with one parent can be squashed onto it.")
                                        .arg(commit.shortSHA1())
                                        .arg(commit.parentCount()));
    }
    const GCCommit parent = lookupParentsForCommit(commit).front();
    // The parent's place, the commit's content.
    return rewriteCommit(parent, *git_commit_tree_id(commit.handle()), lookupParentsForCommit(parent), message, author, true);
}


void GCRepository::exportBlobWithSHA1(const QString& sha1, const QString& filePath) const
{
    const QByteArray content = exportBlobWithSHA1(sha1);
    QSaveFile file(filePath);
    // QSaveFile writes to a temporary file and puts it in place only on commit(), so a failed or
    // short write leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        throw GCError(GIT_ERROR, QStringLiteral("Could not write the file “%1”: %2.").arg(filePath, file.errorString()));
    }
}

QByteArray GCRepository::readContentsOfFileAtPath(const GCCommit& commit, const QString& path) const
{
    return exportBlobWithSHA1(lookupTreeEntrySHA1(commit, path.toUtf8()));
}

GCSignature GCRepository::defaultSignature() const
{
    git_signature* raw = nullptr;
    try {
        GCCheck(git_signature_default(&raw, handle()));
    } catch (const GCError& error) {
        // A missing user name or email comes back as "not found". It is thrown again under the
        // general code with the same message, so that callers do not take it for a missing object
        // or reference.
        if (error.code() == GCErrorCodeNotFound)
            throw GCError(GIT_ERROR, error.message());
        throw;
    }
    const GCSignatureHandle signature(raw);
    // The reverse of makeSignature: minutes become seconds again, 330 back to 19800.
    return {QString::fromUtf8(signature->name), QString::fromUtf8(signature->email),
        QDateTime::fromSecsSinceEpoch(signature->when.time, Qt::OffsetFromUTC, signature->when.offset * 60)};
}
