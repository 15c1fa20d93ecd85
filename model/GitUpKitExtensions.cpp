/*
 * Offers free functions over gitkit for history, HEAD, the index, in-memory commits and diff
 * deltas, keeping no state between calls. The history walks build on parent lookups, and the HEAD
 * lookups end in a HeadRef that names a local branch or a commit. Index copies run on two
 * enumerators that carry a body's exception past gitkit's walk. Cherry-pick and merge share a
 * conflict handler that turns a conflict into a returned index instead of an exception.
 */
#include "model/GitUpKitExtensions.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHEAD.h"
#include "gitkit/GCLiveRepository.h"
#include "model/GitError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <memory>

// ---- History ----

std::vector<GCCommit> parents(const GCRepository& repository, const GCCommit& commit)
{
    return repository.lookupParentsForCommit(commit);
}

std::vector<GCCommit> parents(const GCLiveRepository& repository, const GCCommit& commit)
{
    // A commit the snapshot does not hold, such as one made after it was read, falls through to a
    // direct lookup.
    if (const std::optional<GCHistoryCommit> known = repository.history().historyCommitForCommit(commit)) {
        const QList<GCCommit> knownParents = known->parents();
        return {knownParents.begin(), knownParents.end()};
    }
    return repository.lookupParentsForCommit(commit);
}

std::vector<GCCommit> firstParentAncestors(const GCRepository& repository, const GCCommit& commit)
{
    std::vector<GCCommit> ancestors;
    GCCommit current = commit;
    for (;;) {
        std::vector<GCCommit> currentParents = repository.lookupParentsForCommit(current);
        // A commit without parents ends the walk. For a line A, B, C with A as the root, starting
        // at C gives B, then A; starting at A gives an empty list.
        if (currentParents.empty())
            return ancestors;
        // The parent is copied into the list before it is moved into current; the other way round,
        // the list would receive a moved-from commit.
        ancestors.push_back(currentParents.front());
        current = std::move(currentParents.front());
    }
}

// An absent set becomes an empty function, whose explicit type selects the other overload instead
// of calling this one again. An empty set is different: it gives a test that no commit passes.
std::vector<GCCommit> secondaryAncestors(const GCRepository& repository, const GCCommit& mergeCommit,
                                         const std::optional<QSet<GCCommit>>& mainLine)
{
    // Without a main line given, the merge's own first-parent ancestors are covered by what its first parent reaches.
    if (!mainLine)
        return secondaryAncestors(repository, mergeCommit, std::function<bool(const GCCommit&)>());
    return secondaryAncestors(repository, mergeCommit, [&](const GCCommit& commit) { return mainLine->contains(commit); });
}

std::vector<GCCommit> secondaryAncestors(const GCRepository& repository, const GCCommit& mergeCommit,
                                         const std::function<bool(const GCCommit&)>& isOnMainLine)
{
    const std::vector<GCCommit> mergeParents = repository.lookupParentsForCommit(mergeCommit);
    // A root or ordinary commit brought no second line in. For a merge of more than two parents,
    // those after the second are not walked.
    if (mergeParents.size() < 2)
        return {};
    // A branch merged again and again meets the main line's first parents only where it forked; what the first
    // parent already reaches was brought in by an earlier merge.
    return repository.lookupFirstParentLineNotReachableFrom(mergeParents[1], mergeParents[0], isOnMainLine);
}

std::optional<GCCommit> mergeBase(const GCRepository& repository, const std::vector<GCCommit>& commits)
{
    return GCLookup([&] { return repository.findMergeBaseForCommits(commits); });
}

GCCommit tipCommit(const GCBranch& branch)
{
    return branch.repository().lookupTipCommitForBranch(branch);
}

std::vector<GCCommit> firstParentHistory(const GCBranch& branch)
{
    // The tip is looked up once and used for both parts, so the list stays one connected line even
    // if the branch moves meanwhile.
    const GCCommit tip = tipCommit(branch);
    std::vector<GCCommit> history{tip};
    std::vector<GCCommit> ancestors = firstParentAncestors(branch.repository(), tip);
    history.insert(history.end(), std::make_move_iterator(ancestors.begin()), std::make_move_iterator(ancestors.end()));
    return history;
}

// ---- HEAD ----

namespace {

const QString fallbackHEADBranchName = QStringLiteral("main");

// Whether the HEAD file holds what Git reads as a reference: "ref: " and a valid reference name, or an object id.
bool holdsReadableHEAD(const GCRepository& repository)
{
    QFile file(repository.repositoryPath() + QStringLiteral("/HEAD"));
    // A HEAD file that cannot be opened counts as unreadable, which makes headRef answer with the
    // fallback branch instead of rethrowing.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Trimming drops the newline that normally ends the file. A file holding just "ref: " shrinks
    // to "ref:", misses the prefix, then fails the object id pattern too, and so counts as
    // unreadable.
    const QByteArray content = file.readAll().trimmed();
    static const QByteArray symbolicPrefix("ref: ");
    if (content.startsWith(symbolicPrefix))
        return GCRepository::isValidReferenceName(QString::fromUtf8(content.mid(symbolicPrefix.size()).trimmed()));
    // Exactly forty lower-case hex digits match; an abbreviated or upper-case id does not.
    static const QRegularExpression objectID(QStringLiteral("^[0-9a-f]{40}$"));
    return objectID.match(QString::fromLatin1(content)).hasMatch();
}

}

HeadRef headRef(const GCRepository& repository)
{
    std::optional<GCHEAD> head;
    try {
        head = repository.lookupHEAD();
    } catch (const GCError&) {
        // A HEAD file that names nothing Git can read is taken as the unborn default; damage beyond it is not.
        if (holdsReadableHEAD(repository))
            throw;
        return HeadRef::branch(LocalBranch(repository, fallbackHEADBranchName));
    }
    // The branch is tested before the commit, so a HEAD that reports both counts as attached to
    // the branch and not as detached.
    if (head->branch)
        return HeadRef::branch(LocalBranch(head->branch->repository(), head->branch->name()));
    if (head->commit)
        return HeadRef::commit(*head->commit);
    return HeadRef::branch(LocalBranch(repository, head->unbornBranchName.value_or(fallbackHEADBranchName)));
}

HeadRef headRef(const GCLiveRepository& repository)
{
    const GCHistory& history = repository.history();
    // Same order as in the overload above: branch, then commit, then the unborn name with its
    // fallback.
    if (const std::optional<GCLocalBranch> branch = history.HEADBranch())
        return HeadRef::branch(LocalBranch(branch->repository(), branch->name()));
    if (history.HEADCommit())
        return HeadRef::commit(*history.HEADCommit());
    return HeadRef::branch(LocalBranch(repository, history.HEADBranchName().value_or(fallbackHEADBranchName)));
}

std::optional<QString> unbornHEADBranchName(const GCRepository& repository)
{
    try {
        const GCHEAD head = repository.lookupHEAD();
        if (head.branch)
            return head.branch->name();
        return head.unbornBranchName;
    } catch (const GCError&) {
        // Unlike headRef, this never substitutes the fallback name: a HEAD that gitkit fails to
        // look up gives nothing.
        return std::nullopt;
    }
}

void setHEAD(const GCRepository& repository, const HeadRef& headRef, const QString& reflogMessage)
{
    if (const GCCommit* commit = headRef.detachedCommit()) {
        repository.setDetachedHEADToCommit(*commit, reflogMessage);
        return;
    }
    // Relies on a HeadRef without a detached commit holding a local branch, since the pointer is
    // dereferenced directly.
    const LocalBranch& branch = *headRef.localBranch();
    // The branch is resolved before gitkit is asked to move HEAD, so a missing branch throws with
    // HEAD still where it was.
    const std::optional<GCLocalBranch> gcBranch = branch.gcBranch();
    if (!gcBranch)
        throw GitError::notFound(GitError::Object::branch(branch.name));
    repository.setHEADToReference(*gcBranch, reflogMessage);
}

std::optional<HeadRef> headRefForUserInput(const GCRepository& repository, const QString& text)
{
    const QString trimmed = text.trimmed();
    const LocalBranch branch(repository, trimmed);
    // A branch name wins over a SHA-1 prefix: with a branch called "deadbeef", that input gives
    // the branch even if a commit id begins the same way.
    if (branch.gcBranch())
        return HeadRef::branch(branch);
    // "abc" stops here, while "abcd" is tried as a commit prefix. The length is taken after
    // trimming, so surrounding spaces do not count.
    if (trimmed.size() <= 3)
        return std::nullopt;
    try {
        return HeadRef::commit(repository.findCommitWithSHA1Prefix(trimmed));
    } catch (const GCError&) {
        return std::nullopt;
    }
}

// ---- Index and working directory ----

IndexLockWaitClock IndexLockWaitClock::system()
{
    // The timer is shared because the returned function outlives this call and can be copied;
    // copies of the clock then read the same running timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return {[timer] { return double(timer->nsecsElapsed()) / 1e9; },
            [](double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); }};
}

void waitForIndexLock(const GCRepository& repository, double timeout, const IndexLockWaitClock& clock)
{
    const QString lockPath = repository.repositoryPath() + QStringLiteral("/index.lock");
    // exists() follows symbolic links and reports a dangling one as absent, so a link is tested
    // for separately. A new QFileInfo each time avoids reading a cached answer.
    const auto locked = [&lockPath] { return QFileInfo::exists(lockPath) || QFileInfo(lockPath).isSymLink(); };
    if (!locked())
        return;
    const double start = clock.now();
    // The poll interval stays between 0.01 and 0.3 seconds and is otherwise just under the
    // timeout: a timeout of 10 gives 0.3, one of 0.1 gives 0.09, and one of 0 gives 0.01.
    const double interval = std::max(std::min(timeout - 0.01, 0.3), 0.01);
    // A sleep that starts before this limit is due to end within the timeout. For a timeout of 1
    // the limit is 0.7: sleeps start at about 0, 0.3 and 0.6, and the error comes at about 0.9.
    // With a timeout of 0.01 or less the limit is not above zero, so an existing lock throws
    // without any sleep.
    const double limit = timeout - interval;
    for (;;) {
        if (clock.now() - start >= limit)
            throw GitError::indexLocked();
        clock.sleep(interval);
        // Tested right after the sleep and before the limit, so a lock that vanished during the
        // last sleep still ends in success.
        if (!locked())
            return;
    }
}

std::optional<QByteArray> workingDirectoryRelativePath(const GCRepository& repository, const QByteArray& filePath)
{
    QByteArray prefix = QFile::encodeName(repository.workingDirectoryPath());
    // However many separators the path ends in, the prefix ends in exactly one. Without it,
    // "/repo" would also match "/repository/a"; a working directory of "/" comes out as "/" again.
    while (prefix.endsWith('/'))
        prefix.chop(1);
    prefix.append('/');
    // The folder itself is not inside itself: with the prefix "/repo/", "/repo/" gives nothing and
    // "/repo/src/a.c" gives "src/a.c".
    if (!filePath.startsWith(prefix) || filePath.size() == prefix.size())
        return std::nullopt;
    return filePath.mid(prefix.size());
}

std::optional<QByteArray> workingDirectoryRelativePath(const GCRepository& repository, const QUrl& fileURL)
{
    std::optional<QByteArray> path = pathBytesOfFileURL(fileURL);
    if (!path)
        return std::nullopt;
    // A folder's URL ends in a separator, its path does not.
    while (path->size() > 1 && path->endsWith('/'))
        path->chop(1);
    return workingDirectoryRelativePath(repository, *path);
}

// A file name need not be UTF-8, and QString cannot hold one that is not: such a URL keeps the bytes
// percent-encoded, and its readable forms show the replacement character.
QUrl fileURLWithPathBytes(const QByteArray& absolutePath)
{
    const QString text = QString::fromUtf8(absolutePath);
    // The round trip detects bytes that are not UTF-8: they decode to the replacement character,
    // which encodes back to different bytes.
    if (text.toUtf8() == absolutePath)
        return QUrl::fromLocalFile(text);
    // Slashes are left as they are to keep the path's structure, while a byte such as 0xFF becomes
    // %FF.
    return QUrl::fromEncoded("file://" + absolutePath.toPercentEncoding("/"), QUrl::StrictMode);
}

std::optional<QByteArray> pathBytesOfFileURL(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    // The fully encoded form keeps an escape such as %FF, which a decoded QString would lose. It
    // is plain ASCII, so Latin-1 carries it unchanged into the decoding to raw bytes.
    return QByteArray::fromPercentEncoding(fileURL.path(QUrl::FullyEncoded).toLatin1());
}

void clearConflicts(const GCRepository& repository, const std::vector<QByteArray>& paths)
{
    const GCIndex index = repository.readRepositoryIndex();
    // Conflicts are collected before any is cleared, so the index is not changed while it is being
    // walked.
    QSet<QByteArray> conflictPaths;
    index.enumerateConflictsUsingBlock(
        [&conflictPaths](const GCIndexConflict& conflict, bool&) { conflictPaths.insert(conflict.path); });
    bool cleared = false;
    for (const QByteArray& path : paths) {
        // remove() succeeds once per path, so a path listed twice is cleared once and a path
        // without a conflict is skipped.
        if (conflictPaths.remove(path)) {
            repository.clearConflictForFile(path, index);
            cleared = true;
        }
    }
    // Writing an unchanged index costs a pass over all of it, and tells watchers of a change that is none.
    if (cleared)
        repository.writeRepositoryIndex(index);
}

namespace {

// Adds to the target without emptying it, so the target has to start empty for the result to equal
// the source. Files and conflicts come from separate walks, and an error in either one leaves the
// target partly filled.
void copyContent(const GCRepository& repository, const GCIndex& from, const GCIndex& to)
{
    enumerateFilesRethrowing(from, [&](const GCIndexFile& file) { repository.copyFile(file.path, from, to); });
    enumerateConflictsRethrowing(
        from, [&](const GCIndexConflict& conflict) { repository.copyConflict(conflict.path, from, to); });
}

} // namespace

GCIndex inMemoryCopy(const GCRepository& repository, const GCIndex& index)
{
    // Without conflicts the copy is every entry as it stands, which libgit2 copies without reading each one.
    if (!index.hasConflicts())
        return index.inMemoryEntryCopy();
    GCIndex copy = repository.createInMemoryIndex();
    copyContent(repository, index, copy);
    return copy;
}

GCIndex repositoryIndexReplacingContent(const GCRepository& repository, const GCIndex& index)
{
    GCIndex repositoryIndex = repository.readRepositoryIndex();
    // copyContent removes nothing, so without this step old entries at paths missing from the new
    // content would survive.
    repository.clearIndex(repositoryIndex);
    copyContent(repository, index, repositoryIndex);
    return repositoryIndex;
}

std::optional<std::pair<QString, GCFileMode>> fileEntry(const GCIndex& index, const QByteArray& path)
{
    if (const std::optional<GCIndexFile> file = index.fileAtPath(path))
        return std::make_pair(file->SHA1, file->mode);
    return std::nullopt;
}

// The exception is held until gitkit's walk has returned and is thrown from here, so it does not
// unwind through the enumeration.
void enumerateFilesRethrowing(const GCIndex& index, const std::function<void(const GCIndexFile& file)>& body)
{
    std::exception_ptr failure;
    index.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool& stop) {
        try {
            body(file);
        } catch (...) {
            // The exception_ptr keeps the original type, so a caller can still catch a GCError or
            // GitError raised by the body.
            failure = std::current_exception();
            stop = true;
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

void enumerateConflictsRethrowing(const GCIndex& index,
                                  const std::function<void(const GCIndexConflict& conflict)>& body)
{
    // Held outside the callback for the same reason as in the file walk above; it stays null when
    // each body call succeeds.
    std::exception_ptr failure;
    index.enumerateConflictsUsingBlock([&](const GCIndexConflict& conflict, bool& stop) {
        try {
            body(conflict);
        } catch (...) {
            failure = std::current_exception();
            stop = true;
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

// ---- Commits in memory ----

GCCommit createEmptyRootCommit(const GCRepository& repository, const QString& message)
{
    return repository.createCommitFromIndex(repository.createInMemoryIndex(), {}, message);
}

GCIndex inMemoryIndex(const GCCommit& commit)
{
    const GCRepository repository = commit.repository();
    GCIndex index = repository.createInMemoryIndex();
    // The reset goes to the new in-memory index, so the repository's own index keeps its content.
    repository.resetIndex(index, commit);
    return index;
}

namespace {

// Keeps the conflicted index and answers with a commit, so that gitkit completes the call instead of failing;
// the answer is then discarded for the index.
struct ConflictCatcher {
    std::optional<GCIndex> conflictedIndex;

    // The handler captures this, so the catcher has to stay alive and in place until the gitkit
    // call ends; both callers keep it as a local variable. The answer is captured by value.
    GCRepository::ConflictHandler handler(const GCCommit& answer)
    {
        return [this, answer](const GCIndex& index, const std::optional<GCCommit>&, const GCCommit&,
                              const std::vector<GCCommit>&, const QString&) -> std::optional<GCCommit> {
            conflictedIndex = index;
            return answer;
        };
    }

    // Meaningful just after the gitkit call has returned. A caught index takes precedence, because
    // the commit passed in is then derived from the handler's answer and not a real outcome.
    InMemoryCommitResult result(GCCommit made) const
    {
        if (conflictedIndex)
            return {*conflictedIndex};
        return {std::move(made)};
    }
};

} // namespace

InMemoryCommitResult cherryPick(const GCRepository& repository, const GCCommit& commit,
                                const std::optional<GCCommit>& ontoCommit, const std::optional<QString>& message)
{
    const std::vector<GCCommit> commitParents = repository.lookupParentsForCommit(commit);
    // The picked changes are those between this ancestor and the commit. A merge commit is also
    // taken against its first parent, which gives what the merge changed on that side.
    const std::optional<GCCommit> ancestor =
        commitParents.empty() ? std::nullopt : std::optional<GCCommit>(commitParents.front());
    ConflictCatcher catcher;
    // A message that is present but empty is used as given; just an absent one takes the commit's
    // own.
    GCCommit made = repository.cherryPickCommit(commit, ontoCommit, ancestor, message.value_or(commit.message()),
                                                catcher.handler(commit));
    return catcher.result(std::move(made));
}

InMemoryCommitResult merge(const GCRepository& repository, const GCCommit& commit, const GCCommit& intoCommit,
                           const QString& message)
{
    // The base is computed here because gitkit's merge takes it as an argument; an absent one is
    // passed on as it is.
    const std::optional<GCCommit> ancestor = mergeBase(repository, {intoCommit, commit});
    ConflictCatcher catcher;
    // The commit being merged doubles as the handler's answer. It already exists, and result()
    // drops it after a conflict.
    GCCommit made = repository.mergeCommit(commit, intoCommit, ancestor, message, catcher.handler(commit));
    return catcher.result(std::move(made));
}

// ---- Diff deltas ----

FileChangeKind fileChangeKind(const GCDiffDelta& delta)
{
    // A side without a file has an empty path.
    const GCDiffFile oldFile = delta.oldFile();
    const GCDiffFile newFile = delta.newFile();
    // An empty path is turned into an absent one, so the classifier can tell a missing side from a
    // named file.
    const std::optional<QByteArray> oldPath = oldFile.path.isEmpty() ? std::nullopt : std::optional(oldFile.path);
    const std::optional<QByteArray> newPath = newFile.path.isEmpty() ? std::nullopt : std::optional(newFile.path);
    // This calls the overload taking a change number and two paths, not this function again.
    return fileChangeKind(int(delta.change()), oldPath, newPath);
}

std::optional<StatusIconAndTint> statusIconAndTint(const GCDiffDelta& delta)
{
    // Derived from the kind computed above, so a delta's icon cannot disagree with its change
    // kind.
    return statusIconAndTint(fileChangeKind(delta));
}
