#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCReferenceTransform.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCTag.h"
#include "gitkit/GCCheckedObjectReader.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCLibrary.h"
#include "gitkit/GCReferenceCache.h"
#include "gitkit/GCRepositoryHandle.h"
#include "gitkit/GCRepositoryFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>

#include <git2.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>

namespace {
QString stripTrailingSlash(const char* path)
{
    QString text = QString::fromUtf8(path ? path : "");
    if (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

std::shared_ptr<git_repository> withCheckedObjectReads(git_repository* raw)
{
    std::shared_ptr<git_repository> repository(raw, GCRepositoryHandleDeleter{});
    git_odb* database = nullptr;
    GCCheck(git_repository_odb(&database, raw));
    const std::unique_ptr<git_odb, decltype(&git_odb_free)> ownedDatabase(database, git_odb_free);
    git_buf objects = GIT_BUF_INIT;
    GCCheck(git_repository_item_path(&objects, raw, GIT_REPOSITORY_ITEM_OBJECTS));
    const QByteArray folder(objects.ptr, qsizetype(objects.size));
    git_buf_dispose(&objects);
    GCAddCheckedLooseObjectReaders(database, folder);
    return repository;
}
}

GCRepository::GCRepository(std::shared_ptr<git_repository> handle)
    : m_handle(std::move(handle))
{
}

GCRepository GCRepository::open(const QString& path)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    try {
        GCCheck(git_repository_open_ext(&raw, path.toUtf8().constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr));
    } catch (const GCError& error) {
        // libgit2 names a format it cannot read by the setting alone; say what it means instead.
        GCCheckObjectFormat(path);
        if (error.code() == GCErrorCodeNotFound)
            throw GCNotARepositoryError(error.message());
        throw;
    }
    GCRepository repository(withCheckedObjectReads(raw));
    // Told once here, not as a library failure on every later look at the stage.
    GCCheckObjectFormat(repository.repositoryPath());
    GCCheckIndexFormat(repository.repositoryPath());
    return repository;
}

bool GCRepository::isShallowRepositoryAt(const QString& path)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, path.toUtf8().constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
        git_error_clear();
        return false;
    }
    const std::unique_ptr<git_repository, GCFree<git_repository, git_repository_free>> repository(raw);
    // A linked worktree keeps the list of cut-off commits in the repository it shares, not in its own Git folder.
    return QFileInfo::exists(QDir(QString::fromUtf8(git_repository_commondir(raw))).filePath(QStringLiteral("shallow")));
}

GCRepository GCRepository::create(const QString& path, bool bare)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    GCCheck(git_repository_init(&raw, path.toUtf8().constData(), bare ? 1 : 0));
    return GCRepository(withCheckedObjectReads(raw));
}

QString GCRepository::workingDirectoryPath() const
{
    return stripTrailingSlash(git_repository_workdir(handle()));
}

QString GCRepository::repositoryPath() const
{
    return stripTrailingSlash(git_repository_path(handle()));
}

bool GCRepository::isBare() const
{
    return git_repository_is_bare(handle()) == 1;
}

unsigned GCRepository::state() const
{
    switch (git_repository_state(handle())) {
    case GIT_REPOSITORY_STATE_NONE: return 0;
    case GIT_REPOSITORY_STATE_MERGE: return 1;
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE: return 2;
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: return 3;
    case GIT_REPOSITORY_STATE_BISECT: return 4;
    case GIT_REPOSITORY_STATE_REBASE: return 5;
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE: return 6;
    case GIT_REPOSITORY_STATE_REBASE_MERGE: return 7;
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX: return 8;
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE: return 9;
    }
    return 0;
}

// ---- Commits, history, branches, HEAD and configuration ----

GCRepository GCRepository::fromHandle(std::shared_ptr<git_repository> handle)
{
    Q_ASSERT(handle);
    return GCRepository(std::move(handle));
}

std::optional<GCRepository> GCRepository::Weak::lock() const
{
    if (auto handle = m_handle.lock())
        return GCRepository(std::move(handle));
    return std::nullopt;
}

GCRepository::Weak GCRepository::weak() const
{
    Weak reference;
    reference.m_handle = m_handle;
    return reference;
}

size_t qHash(const GCRepository& repository, size_t seed) noexcept
{
    return qHash(reinterpret_cast<quintptr>(repository.handle()), seed);
}

GCCommit GCRepository::lookupCommit(const git_oid& id) const
{
    git_commit* commit = nullptr;
    GCCheck(git_commit_lookup(&commit, handle(), &id));
    return GCCommit(m_handle, commit);
}

GCCommit GCRepository::findCommitWithSHA1(const QString& sha1) const
{
    return lookupCommit(GCOIDFromString(sha1));
}

GCCommit GCRepository::findCommitWithSHA1Prefix(const QString& prefix) const
{
    const QByteArray text = prefix.toLatin1();
    git_oid oid;
    GCCheck(git_oid_fromstrn(&oid, text.constData(), static_cast<size_t>(text.size())));
    git_commit* commit = nullptr;
    GCCheck(git_commit_lookup_prefix(&commit, handle(), &oid, static_cast<size_t>(text.size())));
    return GCCommit(m_handle, commit);
}

std::vector<GCCommit> GCRepository::lookupParentsForCommit(const GCCommit& commit) const
{
    std::vector<GCCommit> parents;
    const unsigned count = git_commit_parentcount(commit.handle());
    parents.reserve(count);
    for (unsigned index = 0; index < count; ++index)
        parents.push_back(lookupCommit(*git_commit_parent_id(commit.handle(), index)));
    return parents;
}

QString GCRepository::lookupTreeEntrySHA1(const GCCommit& commit, const QByteArray& path) const
{
    git_tree* rawTree = nullptr;
    GCCheck(git_tree_lookup(&rawTree, handle(), git_commit_tree_id(commit.handle())));
    const GCTreeHandle tree(rawTree);
    git_tree_entry* rawEntry = nullptr;
    GCCheck(git_tree_entry_bypath(&rawEntry, tree.get(), path.constData()));
    const GCTreeEntryHandle entry(rawEntry);
    return GCOIDToString(*git_tree_entry_id(entry.get()));
}

namespace {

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
    const char sign = offset < 0 || (offset == 0 && signature->when.sign == '-') ? '-' : '+';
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
    const QByteArray prefix = field + ' ';
    qsizetype start = 0;
    while (start < header.size()) {
        qsizetype end = header.indexOf('\n', start);
        if (end < 0)
            end = header.size();
        if (header.sliced(start, end - start).startsWith(prefix))
            return header.sliced(start + prefix.size(), end - start - prefix.size());
        start = end + 1;
    }
    return std::nullopt;
}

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
    const qsizetype textEnd = addressEnd < 0 ? line.size() : addressEnd + 1;
    QStringDecoder decoder(encoding);
    const QString text = decoder.decode(QByteArrayView(line).first(textEnd));
    if (decoder.hasError()) {
        throw GCError(GIT_EINVALID, QStringLiteral("The %1 of commit %2 is not valid text in the commit’s encoding, so it cannot be copied unchanged.")
                                        .arg(QString::fromLatin1(field), commit.shortSHA1()));
    }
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
    return writeCommit(treeID, parents, identityLine(makeSignature(author).get()), identityLine(makeSignature(committer).get()),
        message.toUtf8(), nullptr);
}

GCCommit GCRepository::writeCommit(const git_oid& treeID, const std::vector<GCCommit>& parents, const QByteArray& author,
    const QByteArray& committer, const QByteArray& message, const char* encoding) const
{
    git_odb* rawDatabase = nullptr;
    GCCheck(git_repository_odb(&rawDatabase, handle()));
    const std::unique_ptr<git_odb, GCFree<git_odb, git_odb_free>> database(rawDatabase);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    GCCheck(git_odb_read_header(&size, &type, database.get(), &treeID));
    if (type != GIT_OBJECT_TREE)
        throw GCError(GIT_EINVALID, QStringLiteral("Object %1 is not a tree.").arg(GCOIDToString(treeID)));

    // The object is written as Git writes a commit, so that kept parts keep their bytes.
    QByteArray buffer;
    buffer.reserve(128 + 48 * qsizetype(parents.size()) + author.size() + committer.size() + message.size());
    buffer += "tree ";
    buffer += GCOIDToString(treeID).toLatin1();
    buffer += '\n';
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
    buffer += '\n';
    // A message ends at its first NUL byte, as it always did when it went through libgit2 as a C string.
    const qsizetype messageEnd = message.indexOf('\0');
    buffer += messageEnd < 0 ? message : message.first(messageEnd);

    git_oid id;
    GCCheck(git_odb_write(&id, database.get(), buffer.constData(), static_cast<size_t>(buffer.size()), GIT_OBJECT_COMMIT));
    return lookupCommit(id);
}

GCCommit GCRepository::rewriteCommit(const GCCommit& source, const git_oid& treeID, const std::vector<GCCommit>& parents,
    const std::optional<QString>& message, const std::optional<GCSignature>& author, bool updateCommitter) const
{
    git_commit* original = source.handle();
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
    const char* header = nullptr;
    if (message)
        bytes = message->toUtf8();
    else if (transcode)
        bytes = source.message().toUtf8();
    else {
        bytes = git_commit_message_raw(original);
        header = encoding;
    }
    return writeCommit(treeID, parents, authorLine, committerLine, bytes, header);
}

GCCommit GCRepository::copyCommit(const GCCommit& commit, const std::optional<QString>& message,
    const std::optional<std::vector<GCCommit>>& parents, const std::optional<QString>& treeSHA1, bool updateCommitter) const
{
    const git_oid tree = treeSHA1 ? GCOIDFromString(*treeSHA1) : *git_commit_tree_id(commit.handle());
    return rewriteCommit(commit, tree, parents ? *parents : lookupParentsForCommit(commit), message, std::nullopt, updateCommitter);
}

GCCommit GCRepository::squashCommitOntoParent(const GCCommit& commit, const std::optional<QString>& message,
    const std::optional<GCSignature>& author) const
{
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
        if (error.code() == GCErrorCodeNotFound)
            throw GCError(GIT_ERROR, error.message());
        throw;
    }
    const GCSignatureHandle signature(raw);
    return {QString::fromUtf8(signature->name), QString::fromUtf8(signature->email),
        QDateTime::fromSecsSinceEpoch(signature->when.time, Qt::OffsetFromUTC, signature->when.offset * 60)};
}

GCCommit GCRepository::findMergeBase(const GCCommit& one, const GCCommit& two) const
{
    git_oid base;
    GCCheck(git_merge_base(&base, handle(), git_commit_id(one.handle()), git_commit_id(two.handle())));
    return lookupCommit(base);
}

GCRepository::AheadBehind GCRepository::countCommitsAheadBehind(const GCCommit& local, const GCCommit& upstream) const
{
    AheadBehind counts;
    GCCheck(git_graph_ahead_behind(&counts.ahead, &counts.behind, handle(), git_commit_id(local.handle()),
        git_commit_id(upstream.handle())));
    return counts;
}

GCCommit GCRepository::findMergeBaseForCommits(const std::vector<GCCommit>& commits) const
{
    std::vector<git_oid> ids;
    ids.reserve(commits.size());
    for (const GCCommit& commit : commits)
        ids.push_back(*git_commit_id(commit.handle()));
    git_oid base;
    GCCheck(git_merge_base_many(&base, handle(), ids.size(), ids.data()));
    return lookupCommit(base);
}

namespace {

const QString localBranchPrefix = QStringLiteral("refs/heads/");
const QString remoteBranchPrefix = QStringLiteral("refs/remotes/");

// Runs a look-up by a name that people or files supply: a name that is not valid cannot name anything,
// so libgit2's "invalid name" becomes "not found", keeping libgit2's message.
template <typename Body>
void checkLookupByName(Body&& body)
{
    try {
        GCCheck(body());
    } catch (const GCError& error) {
        if (error.code() == GIT_EINVALIDSPEC)
            throw GCError(GCErrorCodeNotFound, error.message());
        throw;
    }
}

// The object id a reference leads to, following symbolic references.
git_oid resolvedTarget(git_reference* reference)
{
    if (git_reference_type(reference) == GIT_REFERENCE_DIRECT)
        return *git_reference_target(reference);
    git_reference* raw = nullptr;
    GCCheck(git_reference_resolve(&raw, reference));
    const GCReferenceHandle resolved(raw);
    return *git_reference_target(resolved.get());
}

QStringList remoteNames(git_repository* repository)
{
    git_strarray names = {nullptr, 0};
    GCCheck(git_remote_list(&names, repository));
    QStringList result;
    for (size_t index = 0; index < names.count; ++index)
        result.append(QString::fromUtf8(names.strings[index]));
    git_strarray_dispose(&names);
    return result;
}

// The remote a tracking branch belongs to: the longest remote name that prefixes it, else its first component.
QString remoteNameFor(const QString& shortName, const QStringList& remotes)
{
    QString best;
    for (const QString& remote : remotes) {
        if (remote.size() > best.size() && shortName.startsWith(remote + u'/'))
            best = remote;
    }
    return best.isEmpty() ? shortName.section(u'/', 0, 0) : best;
}

}

bool GCRepository::isValidReferenceName(const QString& name)
{
    GCInitializeLibrary();
    int valid = 0;
    GCCheck(git_reference_name_is_valid(&valid, name.toUtf8().constData()));
    return valid != 0;
}

GCLocalBranch GCRepository::findLocalBranchWithName(const QString& name) const
{
    git_reference* raw = nullptr;
    checkLookupByName([&] { return git_branch_lookup(&raw, handle(), name.toUtf8().constData(), GIT_BRANCH_LOCAL); });
    const GCReferenceHandle reference(raw);
    return GCLocalBranch(m_handle, QString::fromUtf8(git_reference_name(reference.get())), GCOIDBytes(resolvedTarget(reference.get())));
}

GCRemoteBranch GCRepository::findRemoteBranchWithName(const QString& name) const
{
    git_reference* raw = nullptr;
    checkLookupByName([&] { return git_branch_lookup(&raw, handle(), name.toUtf8().constData(), GIT_BRANCH_REMOTE); });
    const GCReferenceHandle reference(raw);
    const QString fullName = QString::fromUtf8(git_reference_name(reference.get()));
    return GCRemoteBranch(m_handle, fullName, GCOIDBytes(resolvedTarget(reference.get())),
        remoteNameFor(fullName.mid(remoteBranchPrefix.size()), remoteNames(handle())));
}

namespace {

// The references under the prefix that point at an object, in name order, from the repository's reference cache,
// until `add` answers false. A symbolic branch ("origin/HEAD") has no tip of its own.
template <typename Add>
void forEachDirectReference(const std::shared_ptr<git_repository>& repository, const QString& prefix, Add&& add)
{
    const auto references = GCCurrentReferences(repository);
    for (auto reference = references->lower_bound(prefix);
         reference != references->end() && reference->first.startsWith(prefix); ++reference) {
        if (reference->second.object && !add(reference->first, *reference->second.object))
            return;
    }
}

}

std::vector<GCLocalBranch> GCRepository::listLocalBranches() const
{
    std::vector<GCLocalBranch> branches;
    forEachDirectReference(m_handle, QStringLiteral("refs/heads/"), [&](const QString& fullName, const std::array<unsigned char, 20>& tip) {
        branches.emplace_back(m_handle, fullName, tip);
        return true;
    });
    // In reference-name order already.
    return branches;
}

std::vector<GCLocalBranch> GCRepository::listLocalBranchesNamed(const QStringList& names) const
{
    const QString prefix = QStringLiteral("refs/heads/");
    const auto references = GCCurrentReferences(m_handle);
    QStringList fullNames;
    for (const QString& name : names)
        fullNames.append(prefix + name);
    fullNames.sort();
    fullNames.removeDuplicates();
    std::vector<GCLocalBranch> branches;
    for (const QString& fullName : fullNames) {
        const auto reference = references->find(fullName);
        if (reference != references->end() && reference->second.object)
            branches.emplace_back(m_handle, fullName, *reference->second.object);
    }
    return branches;
}

bool GCRepository::hasLocalBranches(std::size_t count) const
{
    std::size_t found = 0;
    if (count > 0) {
        forEachDirectReference(m_handle, QStringLiteral("refs/heads/"),
                               [&](const QString&, const std::array<unsigned char, 20>&) { return ++found < count; });
    }
    return found >= count;
}

std::optional<quint64> GCRepository::referenceNamesVersion() const
{
    return GCCurrentReferenceNamesVersion(m_handle);
}

std::vector<GCRemoteBranch> GCRepository::listRemoteBranches() const
{
    const QStringList remotes = remoteNames(handle());
    std::vector<GCRemoteBranch> branches;
    forEachDirectReference(m_handle, remoteBranchPrefix, [&](const QString& fullName, const std::array<unsigned char, 20>& tip) {
        branches.emplace_back(m_handle, fullName, tip, remoteNameFor(fullName.mid(remoteBranchPrefix.size()), remotes));
        return true;
    });
    // In reference-name order already.
    return branches;
}

QStringList GCRepository::listSubmoduleNames() const
{
    QStringList names;
    GCCheck(git_submodule_foreach(
        handle(),
        [](git_submodule*, const char* name, void* payload) {
            static_cast<QStringList*>(payload)->append(QString::fromUtf8(name));
            return 0;
        },
        &names));
    names.sort();
    return names;
}

GCCommit GCRepository::lookupTipCommitForBranch(const GCBranch& branch) const
{
    git_reference* rawReference = nullptr;
    GCCheck(git_reference_lookup(&rawReference, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle reference(rawReference);
    git_object* rawCommit = nullptr;
    GCCheck(git_reference_peel(&rawCommit, reference.get(), GIT_OBJECT_COMMIT));
    return GCCommit(m_handle, reinterpret_cast<git_commit*>(rawCommit));
}

std::variant<GCLocalBranch, GCRemoteBranch> GCRepository::lookupUpstreamForLocalBranch(const GCLocalBranch& branch) const
{
    const QByteArray branchName = branch.fullName().toUtf8();
    // A branch the reference cache knows needs no read of its own: the upstream's name is in the configuration.
    if (!GCCurrentReferences(m_handle)->contains(branch.fullName())) {
        git_reference* rawBranch = nullptr;
        GCCheck(git_reference_lookup(&rawBranch, handle(), branchName.constData()));
        git_reference_free(rawBranch);
    }
    git_buf upstreamName = GIT_BUF_INIT;
    const int result = git_branch_upstream_name(&upstreamName, handle(), branchName.constData());
    const QByteArray name(upstreamName.ptr, qsizetype(upstreamName.size));
    git_buf_dispose(&upstreamName);
    GCCheck(result);
    git_reference* rawUpstream = nullptr;
    GCCheck(git_reference_lookup(&rawUpstream, handle(), name.constData()));
    const GCReferenceHandle upstream(rawUpstream);
    const QString fullName = QString::fromUtf8(git_reference_name(upstream.get()));
    const auto tip = GCOIDBytes(resolvedTarget(upstream.get()));
    if (git_reference_is_remote(upstream.get()))
        return GCRemoteBranch(m_handle, fullName, tip, remoteNameFor(fullName.mid(remoteBranchPrefix.size()), remoteNames(handle())));
    return GCLocalBranch(m_handle, fullName, tip);
}

void GCRepository::setUpstreamForLocalBranch(const GCRemoteBranch& upstream, const GCLocalBranch& branch) const
{
    git_reference* rawBranch = nullptr;
    GCCheck(git_reference_lookup(&rawBranch, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle local(rawBranch);
    GCCheck(git_branch_set_upstream(local.get(), upstream.name().toUtf8().constData()));
}

void GCRepository::unsetUpstreamForLocalBranch(const GCLocalBranch& branch) const
{
    // Each of the two entries is removed where it is set; libgit2's own removal fails when either is missing.
    git_config* rawConfig = nullptr;
    GCCheck(git_repository_config(&rawConfig, handle()));
    const GCConfigHandle config(rawConfig);
    const QString section = QStringLiteral("branch.%1.").arg(branch.name());
    for (const char* key : {"remote", "merge"}) {
        const QByteArray variable = (section + QLatin1String(key)).toUtf8();
        const int result = git_config_delete_entry(config.get(), variable.constData());
        if (result == GIT_ENOTFOUND) {
            git_error_clear();
            continue;
        }
        GCCheck(result);
    }
}

GCRemote GCRepository::lookupRemoteWithName(const QString& name) const
{
    git_remote* raw = nullptr;
    checkLookupByName([&] { return git_remote_lookup(&raw, handle(), name.toUtf8().constData()); });
    const GCRemoteHandle remote(raw);
    const char* url = git_remote_url(remote.get());
    const char* pushURL = git_remote_pushurl(remote.get());
    return GCRemote(m_handle, name, QString::fromUtf8(url ? url : ""), QString::fromUtf8(pushURL ? pushURL : ""));
}

std::vector<GCRemote> GCRepository::listRemotes() const
{
    std::vector<GCRemote> remotes;
    for (const QString& name : remoteNames(handle()))
        remotes.push_back(lookupRemoteWithName(name));
    return remotes;
}

std::vector<GCTag> GCRepository::listTags() const
{
    // From the reference cache: a reload reads only the tags that changed, and no branch.
    std::vector<GCTag> tags;
    const QString prefix = QStringLiteral("refs/tags/");
    const auto references = GCCurrentReferences(m_handle);
    for (auto reference = references->lower_bound(prefix);
         reference != references->end() && reference->first.startsWith(prefix); ++reference) {
        std::array<unsigned char, 20> target{};
        if (reference->second.object) {
            target = *reference->second.object;
        } else {
            git_reference* raw = nullptr;
            GCCheck(git_reference_lookup(&raw, handle(), reference->first.toUtf8().constData()));
            const GCReferenceHandle symbolic(raw);
            target = GCOIDBytes(resolvedTarget(symbolic.get()));
        }
        tags.emplace_back(m_handle, reference->first.mid(prefix.size()), target);
    }
    // In name order already.
    return tags;
}

GCCommit GCRepository::lookupCommitForTag(const GCTag& tag) const
{
    const git_oid target = GCOIDFromBytes(tag.targetID());
    git_object* rawObject = nullptr;
    GCCheck(git_object_lookup(&rawObject, handle(), &target, GIT_OBJECT_ANY));
    const GCObjectHandle object(rawObject);
    git_object* rawCommit = nullptr;
    GCCheck(git_object_peel(&rawCommit, object.get(), GIT_OBJECT_COMMIT));
    return GCCommit(m_handle, reinterpret_cast<git_commit*>(rawCommit));
}

GCHEAD GCRepository::lookupHEAD() const
{
    git_reference* rawHead = nullptr;
    GCCheck(git_reference_lookup(&rawHead, handle(), "HEAD"));
    const GCReferenceHandle head(rawHead);
    GCHEAD result;
    QString branchName;
    if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC) {
        // The symbolic target names the branch even when it has no commit yet.
        branchName = QString::fromUtf8(git_reference_symbolic_target(head.get()));
        git_reference* rawResolved = nullptr;
        const int resolved = git_reference_resolve(&rawResolved, head.get());
        if (resolved == GIT_ENOTFOUND) {
            git_error_clear();
            result.unbornBranchName = branchName.startsWith(localBranchPrefix) ? branchName.mid(localBranchPrefix.size()) : branchName;
            return result;
        }
        GCCheck(resolved);
        git_reference_free(rawResolved);
    }
    git_object* rawCommit = nullptr;
    GCCheck(git_reference_peel(&rawCommit, head.get(), GIT_OBJECT_COMMIT));
    result.commit = GCCommit(m_handle, reinterpret_cast<git_commit*>(rawCommit));
    if (branchName.startsWith(localBranchPrefix))
        result.branch = GCLocalBranch(m_handle, branchName, result.commit->id());
    return result;
}

void GCRepository::setHEADToReference(const GCLocalBranch& branch) const
{
    // libgit2 would attach HEAD to a branch that does not exist; a vanished branch is an error here.
    git_reference* raw = nullptr;
    GCCheck(git_reference_lookup(&raw, handle(), branch.fullName().toUtf8().constData()));
    git_reference_free(raw);
    GCCheck(git_repository_set_head(handle(), branch.fullName().toUtf8().constData()));
}

void GCRepository::setHEADToUnbornBranch(const QString& name) const
{
    const QByteArray fullName = QStringLiteral("refs/heads/%1").arg(name).toUtf8();
    if (!git_reference_is_valid_name(fullName.constData()))
        throw GCError(GIT_EINVALIDSPEC, QStringLiteral("“%1” is not a valid branch name.").arg(name));
    git_reference* head = nullptr;
    GCCheck(git_reference_symbolic_create(&head, handle(), "HEAD", fullName.constData(), 1, nullptr));
    git_reference_free(head);
}

void GCRepository::setDetachedHEADToCommit(const GCCommit& commit) const
{
    GCCheck(git_repository_set_head_detached(handle(), git_commit_id(commit.handle())));
}

GCLocalBranch GCRepository::createLocalBranchFromCommit(const GCCommit& commit, const QString& name, bool force) const
{
    git_reference* raw = nullptr;
    const GCReferenceWriteScope writeScope(m_handle, {QStringLiteral("refs/heads/") + name});
    GCCheck(git_branch_create(&raw, handle(), name.toUtf8().constData(), commit.handle(), force ? 1 : 0));
    const GCReferenceHandle reference(raw);
    return GCLocalBranch(m_handle, QString::fromUtf8(git_reference_name(reference.get())), commit.id());
}

void GCRepository::deleteLocalBranch(const GCLocalBranch& branch) const
{
    git_reference* raw = nullptr;
    GCCheck(git_reference_lookup(&raw, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle reference(raw);
    const GCReferenceWriteScope writeScope(m_handle, {branch.fullName()});
    GCCheck(git_branch_delete(reference.get()));
}

GCLocalBranch GCRepository::moveLocalBranch(const GCLocalBranch& branch, const QString& newName, bool force) const
{
    git_reference* raw = nullptr;
    GCCheck(git_reference_lookup(&raw, handle(), branch.fullName().toUtf8().constData()));
    const GCReferenceHandle reference(raw);
    git_reference* rawMoved = nullptr;
    const GCReferenceWriteScope writeScope(m_handle, {branch.fullName(), QStringLiteral("refs/heads/") + newName});
    GCCheck(git_branch_move(&rawMoved, reference.get(), newName.toUtf8().constData(), force ? 1 : 0));
    const GCReferenceHandle moved(rawMoved);
    return GCLocalBranch(m_handle, QString::fromUtf8(git_reference_name(moved.get())), GCOIDBytes(*git_reference_target(moved.get())));
}

std::optional<QString> GCRepository::readConfigOptionForVariable(const QString& variable) const
{
    git_config* rawSnapshot = nullptr;
    GCCheck(git_repository_config_snapshot(&rawSnapshot, handle()));
    const GCConfigHandle snapshot(rawSnapshot);
    return GCConfigString(snapshot.get(), variable);
}

QByteArray GCRepository::configurationStamp() const
{
    QStringList paths{QDir(QString::fromUtf8(git_repository_commondir(handle()))).filePath(QStringLiteral("config")),
                      QDir(QString::fromUtf8(git_repository_path(handle()))).filePath(QStringLiteral("config.worktree"))};
    for (const auto find : {git_config_find_global, git_config_find_xdg, git_config_find_system,
                            git_config_find_programdata}) {
        git_buf path = GIT_BUF_INIT;
        if (find(&path) == 0)
            paths.append(QString::fromUtf8(path.ptr, qsizetype(path.size)));
        else
            git_error_clear();
        git_buf_dispose(&path);
    }
    // File times come from a clock that moves in ticks of up to 10 ms.
    constexpr qint64 tickNanoseconds = 20'000'000;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNanoseconds = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    static std::atomic<quint64> racyStamps{0};
    QByteArray stamp;
    for (const QString& path : paths) {
        const QByteArray encoded = QFile::encodeName(path);
        stamp += encoded + '\0';
        struct stat status {};
        if (stat(encoded.constData(), &status) != 0)
            continue;
        const qint64 modified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        const qint64 changed = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
        if (std::max(modified, changed) >= nowNanoseconds - tickNanoseconds)
            stamp += "racy " + QByteArray::number(++racyStamps) + ' ';
        stamp += QByteArray::number(qint64(status.st_ino)) + ' ' + QByteArray::number(qint64(status.st_size)) + ' '
            + QByteArray::number(modified) + ' ' + QByteArray::number(changed) + '\0';
    }
    return stamp;
}

std::optional<QString> GCConfigString(git_config* snapshot, const QString& variable)
{
    const char* value = nullptr;
    const int result = git_config_get_string(&value, snapshot, variable.toUtf8().constData());
    if (result == GIT_ENOTFOUND) {
        git_error_clear();
        return std::nullopt;
    }
    GCCheck(result);
    return QString::fromUtf8(value);
}

namespace {
git_config_level_t libgit2Level(GCConfigLevel level)
{
    switch (level) {
    case GCConfigLevel::system:
        return GIT_CONFIG_LEVEL_SYSTEM;
    case GCConfigLevel::global:
        return GIT_CONFIG_LEVEL_GLOBAL;
    case GCConfigLevel::local:
        return GIT_CONFIG_LEVEL_LOCAL;
    }
    throw GCError(GIT_EINVALID, QStringLiteral("Unknown configuration level %1.").arg(static_cast<int>(level)));
}
}

void GCRepository::writeConfigOptionForLevel(GCConfigLevel level, const QString& variable, const QString& value) const
{
    git_config* rawConfig = nullptr;
    GCCheck(git_repository_config(&rawConfig, handle()));
    const GCConfigHandle config(rawConfig);
    git_config* rawLevel = nullptr;
    GCCheck(git_config_open_level(&rawLevel, config.get(), libgit2Level(level)));
    const GCConfigHandle levelConfig(rawLevel);
    GCCheck(git_config_set_string(levelConfig.get(), variable.toUtf8().constData(), value.toUtf8().constData()));
}

void GCRepository::applyReferenceTransform(const GCReferenceTransform& transform) const
{
    transform.apply();
}

// ---- end of commits, history, branches, HEAD and configuration ----
