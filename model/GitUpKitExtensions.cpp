#include "model/GitUpKitExtensions.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHEAD.h"
#include "model/GitError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <memory>

// ---- History ----

std::vector<GCCommit> parents(const GCRepository& repository, const GCCommit& commit)
{
    return repository.lookupParentsForCommit(commit);
}

std::vector<GCCommit> firstParentAncestors(const GCRepository& repository, const GCCommit& commit)
{
    std::vector<GCCommit> ancestors;
    GCCommit current = commit;
    for (;;) {
        std::vector<GCCommit> currentParents = repository.lookupParentsForCommit(current);
        if (currentParents.empty())
            return ancestors;
        ancestors.push_back(currentParents.front());
        current = std::move(currentParents.front());
    }
}

std::vector<GCCommit> secondaryAncestors(const GCRepository& repository, const GCCommit& mergeCommit,
                                         const std::optional<QSet<GCCommit>>& mainLine)
{
    QSet<GCCommit> defaultMainLine;
    if (!mainLine) {
        for (const GCCommit& ancestor : firstParentAncestors(repository, mergeCommit))
            defaultMainLine.insert(ancestor);
    }
    const QSet<GCCommit>& line = mainLine ? *mainLine : defaultMainLine;

    const std::vector<GCCommit> mergeParents = repository.lookupParentsForCommit(mergeCommit);
    if (mergeParents.size() < 2)
        return {};
    std::vector<GCCommit> result{mergeParents[1]};
    GCCommit current = mergeParents[1];
    for (;;) {
        std::vector<GCCommit> currentParents = repository.lookupParentsForCommit(current);
        if (currentParents.empty() || line.contains(currentParents.front()))
            return result;
        result.push_back(currentParents.front());
        current = std::move(currentParents.front());
    }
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
    const GCCommit tip = tipCommit(branch);
    std::vector<GCCommit> history{tip};
    std::vector<GCCommit> ancestors = firstParentAncestors(branch.repository(), tip);
    history.insert(history.end(), std::make_move_iterator(ancestors.begin()), std::make_move_iterator(ancestors.end()));
    return history;
}

// ---- HEAD ----

HeadRef headRef(const GCRepository& repository)
{
    const GCHEAD head = repository.lookupHEAD();
    if (head.branch)
        return HeadRef::branch(LocalBranch(head.branch->repository(), head.branch->name()));
    if (head.commit)
        return HeadRef::commit(*head.commit);
    return HeadRef::branch(LocalBranch(repository, head.unbornBranchName.value_or(QStringLiteral("main"))));
}

std::optional<QString> unbornHEADBranchName(const GCRepository& repository)
{
    try {
        const GCHEAD head = repository.lookupHEAD();
        if (head.branch)
            return head.branch->name();
        return head.unbornBranchName;
    } catch (const GCError&) {
        return std::nullopt;
    }
}

void setHEAD(const GCRepository& repository, const HeadRef& headRef)
{
    if (const GCCommit* commit = headRef.detachedCommit()) {
        repository.setDetachedHEADToCommit(*commit);
        return;
    }
    const LocalBranch& branch = *headRef.localBranch();
    const std::optional<GCLocalBranch> gcBranch = branch.gcBranch();
    if (!gcBranch)
        throw GitError::notFound(GitError::Object::branch(branch.name));
    repository.setHEADToReference(*gcBranch);
}

std::optional<HeadRef> headRefForUserInput(const GCRepository& repository, const QString& text)
{
    const QString trimmed = text.trimmed();
    const LocalBranch branch(repository, trimmed);
    if (branch.gcBranch())
        return HeadRef::branch(branch);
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
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return {[timer] { return double(timer->nsecsElapsed()) / 1e9; },
            [](double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); }};
}

void waitForIndexLock(const GCRepository& repository, double timeout, const IndexLockWaitClock& clock)
{
    const QString lockPath = repository.repositoryPath() + QStringLiteral("/index.lock");
    const auto locked = [&lockPath] { return QFileInfo::exists(lockPath) || QFileInfo(lockPath).isSymLink(); };
    if (!locked())
        return;
    const double start = clock.now();
    const double interval = std::max(std::min(timeout - 0.01, 0.3), 0.01);
    const double limit = timeout - interval;
    for (;;) {
        if (clock.now() - start >= limit)
            throw GitError::indexLocked();
        clock.sleep(interval);
        if (!locked())
            return;
    }
}

std::optional<QByteArray> workingDirectoryRelativePath(const GCRepository& repository, const QByteArray& filePath)
{
    QByteArray prefix = QFile::encodeName(repository.workingDirectoryPath());
    while (prefix.endsWith('/'))
        prefix.chop(1);
    prefix.append('/');
    if (!filePath.startsWith(prefix) || filePath.size() == prefix.size())
        return std::nullopt;
    return filePath.mid(prefix.size());
}

std::optional<QByteArray> workingDirectoryRelativePath(const GCRepository& repository, const QUrl& fileURL)
{
    return workingDirectoryRelativePath(repository, QFile::encodeName(fileURL.toLocalFile()));
}
