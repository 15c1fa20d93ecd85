/*
 * Opens, creates and queries one Git repository through libgit2, turning its error codes into
 * exceptions with `GCCheck`. `open`, `openedAgain` and `create` pass the raw handle through
 * `withCheckedObjectReads`, which takes ownership and adds the object readers before anything is
 * looked up. Copies of a `GCRepository` share that handle, and a `Weak` refers to it without
 * keeping it open. The remaining methods are look-ups of commits, tree entries, state and
 * configuration on the shared handle.
 */
#include "gitkit/GCRepository.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCReferenceTransform.h"
#include "gitkit/GCCheckedObjectReader.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCLibrary.h"
#include "gitkit/GCMergeSupport.h"
#include "gitkit/GCReferenceCache.h"
#include "gitkit/GCRepositoryHandle.h"
#include "gitkit/GCRepositoryFormat.h"
#include "gitkit/GCWorkingDirectoryObjects.h"
#include "gitkit/GCWorkingDirectoryScan.h"
#include "runtime/BackgroundRelease.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <git2.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>

// Runs when the last shared owner of the handle goes; a `Weak` does not delay it.
void GCRepositoryHandleDeleter::operator()(git_repository* repository) const
{
    // Its index and caches take a closing window tens of milliseconds to free.
    releaseInBackground([repository] { git_repository_free(repository); });
    plainTrees->clear();
    referenceCache->forget();
    GCForgetFlatTree(*flatTree);
}

namespace {
// Null gives an empty string, "/work/" gives "/work", and "/" stays as it is because removing its
// slash would leave no path.
QString stripTrailingSlash(const char* path)
{
    QString text = QString::fromUtf8(path ? path : "");
    if (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// The shared pointer takes `raw` first, so a check that throws further down still releases the
// repository.
std::shared_ptr<git_repository> withCheckedObjectReads(git_repository* raw)
{
    std::shared_ptr<git_repository> repository(raw, GCRepositoryHandleDeleter{});
    git_odb* database = nullptr;
    GCCheck(git_repository_odb(&database, raw));
    // `git_repository_odb` hands out a counted reference; releasing it here leaves the
    // repository's own in place, and the readers stay with the database.
    const std::unique_ptr<git_odb, decltype(&git_odb_free)> ownedDatabase(database, git_odb_free);
    git_buf objects = GIT_BUF_INIT;
    GCCheck(git_repository_item_path(&objects, raw, GIT_REPOSITORY_ITEM_OBJECTS));
    // A copy, because the buffer is freed before the folder is used.
    const QByteArray folder(objects.ptr, qsizetype(objects.size));
    git_buf_dispose(&objects);
    GCAddCheckedLooseObjectReaders(database, folder);
    // What looks at the working directory found is readable, though none of it is stored.
    GCAddWorkingDirectoryObjectReader(database, folder);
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
        // Without searching, a path inside a working directory does not open the repository above
        // it.
        GCCheck(git_repository_open_ext(&raw, path.toUtf8().constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr));
    } catch (const GCError& error) {
        // libgit2 names a format it cannot read by the setting alone; say what it means instead.
        GCCheckObjectFormat(path);
        if (error.code() == GCErrorCodeNotFound)
            throw GCNotARepositoryError(error.message());
        // Passes on the original error, unless the format check above has already thrown a more
        // telling one.
        throw;
    }
    // The handle has an owner before the format checks run, so a refusal there closes the
    // repository again.
    GCRepository repository(withCheckedObjectReads(raw));
    // Told once here, not as a library failure on every later look at the stage.
    GCCheckObjectFormat(repository.repositoryPath());
    GCCheckIndexFormat(repository.repositoryPath());
    return repository;
}

// Makes a second, separate libgit2 handle on the same Git directory, unlike a copy, which shares
// the first.
GCRepository GCRepository::openedAgain() const
{
    git_repository* raw = nullptr;
    GCCheck(git_repository_open_ext(&raw, git_repository_path(handle()), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr));
    GCRepository repository(withCheckedObjectReads(raw));
    // The same working directory as this handle, however the Git directory names it.
    if (const char* workingDirectory = git_repository_workdir(handle()))
        GCCheck(GCSetWorkingDirectoryRoot(raw, workingDirectory));
    return repository;
}

bool GCRepository::isShallowRepositoryAt(const QString& path)
{
    GCInitializeLibrary();
    git_repository* raw = nullptr;
    // A path that does not open counts as not shallow. The error is cleared so that it is not
    // mistaken for that of a later call.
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

// Empty for a bare repository, where libgit2 returns null.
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

// These numbers are our own and differ from libgit2's: its sequence states share a number with the
// single revert or cherry-pick, so a revert sequence gives 2 as well. A state not listed gives 0,
// the same as none.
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
    // The handle is taken as it is, without adding object readers, and must not be null; the
    // assertion checks that in debug builds only.
    Q_ASSERT(handle);
    return GCRepository(std::move(handle));
}

// Gives nothing once the last owner has gone; otherwise the result is an owner itself and keeps
// the repository open.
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

// Hashes the handle's address: copies hash alike, while two openings of the same folder count as
// different keys.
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
    // The digits given fill the start of the id and the rest is zero. The length passed to the
    // look-up tells how much of it counts: for "abc1234" only the first seven digits are compared.
    // A prefix that fits several objects is an error.
    GCCheck(git_oid_fromstrn(&oid, text.constData(), static_cast<size_t>(text.size())));
    git_commit* commit = nullptr;
    GCCheck(git_commit_lookup_prefix(&commit, handle(), &oid, static_cast<size_t>(text.size())));
    return GCCommit(m_handle, commit);
}

// Parents come in the commit's own order, the first parent first; a root commit gives an empty
// list. One parent that cannot be read, as at the edge of a shallow clone, throws instead of
// shortening the list.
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
    // The path runs from the root of the tree with "/" between folders. The entry found may be a
    // file, a folder or a submodule, so the id is not necessarily a blob's. An entry looked up by
    // path belongs to the caller, hence the handle.
    GCCheck(git_tree_entry_bypath(&rawEntry, tree.get(), path.constData()));
    const GCTreeEntryHandle entry(rawEntry);
    return GCOIDToString(*git_tree_entry_id(entry.get()));
}

std::optional<QString> GCRepository::readConfigOptionForVariable(const QString& variable) const
{
    git_config* rawSnapshot = nullptr;
    // The snapshot must outlive the string libgit2 returns from it; `GCConfigString` copies the
    // text before the snapshot is freed.
    GCCheck(git_repository_config_snapshot(&rawSnapshot, handle()));
    const GCConfigHandle snapshot(rawSnapshot);
    return GCConfigString(snapshot.get(), variable);
}

// Describes the configuration files by path, inode, size and times without reading them, so that a
// caller can compare two stamps to see whether a file changed. The inode shows a file replaced by
// renaming, and the change time shows a write whose modification time was set back.
QByteArray GCRepository::configurationStamp() const
{
    QStringList paths{QDir(QString::fromUtf8(git_repository_commondir(handle()))).filePath(QStringLiteral("config")),
                      QDir(QString::fromUtf8(git_repository_path(handle()))).filePath(QStringLiteral("config.worktree"))};
    for (const auto find : {git_config_find_global, git_config_find_xdg, git_config_find_system,
                            git_config_find_programdata}) {
        git_buf path = GIT_BUF_INIT;
        // A file not found adds no path; once it exists, its path alone makes the stamp different.
        if (find(&path) == 0)
            paths.append(QString::fromUtf8(path.ptr, qsizetype(path.size)));
        else
            git_error_clear();
        git_buf_dispose(&path);
    }
    // File times come from a clock that moves in ticks of up to 10 ms.
    constexpr qint64 tickNanoseconds = 20'000'000;
    timespec now {};
    // The clock is read before the files are looked at, so a write in between has a time late
    // enough to count as racy below.
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNanoseconds = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    // Shared by all repositories and threads, so that no two racy stamps get the same number.
    static std::atomic<quint64> racyStamps{0};
    QByteArray stamp;
    for (const QString& path : paths) {
        const QByteArray encoded = QFile::encodeName(path);
        // A missing file still leaves its path in the stamp. A path cannot contain a zero byte, so
        // the separator keeps neighbouring entries apart.
        stamp += encoded + '\0';
        struct stat status {};
        if (stat(encoded.constData(), &status) != 0)
            continue;
        const qint64 modified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        const qint64 changed = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
        // A file written this recently could change again without its times moving, so its stamp
        // gets a new number and matches no other, and the caller sees a change. With the clock at
        // 1000 ms, a file changed at 985 ms is racy and one changed at 970 ms is not.
        if (std::max(modified, changed) >= nowNanoseconds - tickNanoseconds)
            stamp += "racy " + QByteArray::number(++racyStamps) + ' ';
        stamp += QByteArray::number(qint64(status.st_ino)) + ' ' + QByteArray::number(qint64(status.st_size)) + ' '
            + QByteArray::number(modified) + ' ' + QByteArray::number(changed) + '\0';
    }
    return stamp;
}

// Needs a snapshot: libgit2 refuses to hand out string pointers from a live configuration. A
// variable that is not set gives nothing, one set to an empty text gives an empty string, and
// other failures throw.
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
    // Reached only by a number cast to the enum that names none of its levels.
    throw GCError(GIT_EINVALID, QStringLiteral("Unknown configuration level %1.").arg(static_cast<int>(level)));
}
}

void GCRepository::writeConfigOptionForLevel(GCConfigLevel level, const QString& variable, const QString& value) const
{
    git_config* rawConfig = nullptr;
    GCCheck(git_repository_config(&rawConfig, handle()));
    const GCConfigHandle config(rawConfig);
    git_config* rawLevel = nullptr;
    // Narrowing to one level puts the value in that level's file; the combined configuration would
    // choose the file itself. A level that has no file makes this throw.
    GCCheck(git_config_open_level(&rawLevel, config.get(), libgit2Level(level)));
    const GCConfigHandle levelConfig(rawLevel);
    GCCheck(git_config_set_string(levelConfig.get(), variable.toUtf8().constData(), value.toUtf8().constData()));
}

// Nothing of this repository is handed over, so the transform must already hold all it needs.
void GCRepository::applyReferenceTransform(const GCReferenceTransform& transform) const
{
    transform.apply();
}
