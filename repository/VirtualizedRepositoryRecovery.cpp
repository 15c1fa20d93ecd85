// The recovery journal: the state before a write, kept in the Git directory until the write is done.

#include "repository/VirtualizedRepository.h"

#include "runtime/Trash.h"

#include "gitkit/GCKeptCommits.h"
#include "gitkit/GCReferenceTransform.h"
#include "model/CodableGCCommit.h"
#include "model/GitError.h"
#include "model/GitUpKitExtensions.h"
#include "model/IndexSnapshot.h"
#include "model/LiveRepositoryContent.h"
#include "model/PlainError.h"
#include "model/QuilvoError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <array>

#include <sys/stat.h>

namespace {

using RecoveryInfo = VirtualizedRepository::RecoveryInfo;
using CodingKey = RecoveryInfo::CodingKey;

constexpr double indexLockTimeout = 2.0;
const QString recoveryInfoFileName = QStringLiteral("recovery-info.json");
const QString restoreReflogMessage = QStringLiteral("Quilvo: restoring saved changes");

const QString localBranchReferencePrefix = QStringLiteral("refs/heads/");

constexpr std::array allCodingKeys {CodingKey::infoVersion,  CodingKey::head,         CodingKey::headTip,
                                    CodingKey::workingDirectoryChanges, CodingKey::stageChanges,
                                    CodingKey::ignoredPaths, CodingKey::branchTips};

// A failure of the file system, as the platform reports it.
PlainError fileError(int code, const QString& description)
{
    return PlainError(QStringLiteral("NSCocoaErrorDomain"), code, {{NSLocalizedDescriptionKey, description}});
}

constexpr int fileReadUnknownError = 256;
constexpr int fileWriteUnknownError = 512;

QString key(CodingKey codingKey)
{
    return RecoveryInfo::stringValue(codingKey);
}

const QRegularExpression& sha1Pattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{40}$"));
    return pattern;
}

QJsonObject branchTipToJSON(const RecoveryInfo::BranchTip& tip)
{
    QJsonObject object {{QStringLiteral("name"), tip.name}};
    if (tip.before)
        object.insert(QStringLiteral("before"), *tip.before);
    if (tip.after)
        object.insert(QStringLiteral("after"), *tip.after);
    return object;
}

RecoveryInfo::BranchTip branchTipFromJSON(const QJsonValue& json)
{
    const QJsonObject object = DecodingError::requireObject(json, QStringLiteral("BranchTip"));
    RecoveryInfo::BranchTip tip;
    tip.name = DecodingError::requireString(DecodingError::requireKey(object, QStringLiteral("name")), QStringLiteral("name"));
    for (const auto& [name, field] : {std::pair {QStringLiteral("before"), &tip.before},
                                      std::pair {QStringLiteral("after"), &tip.after}}) {
        if (!object.contains(name))
            continue;
        const QString sha1 = DecodingError::requireString(object.value(name), name);
        if (!sha1Pattern().match(sha1).hasMatch())
            throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Expected a SHA-1 for %1.").arg(name));
        *field = sha1;
    }
    return tip;
}

std::optional<QString> sha1Of(const std::optional<GCCommit>& commit)
{
    return commit ? std::optional(commit->SHA1()) : std::nullopt;
}

// What restoring does to the branches of a journal that records them: each goes back to its tip from before the
// write only from there or from where the write put it (or when it is gone); one another program moved is left.
struct BranchRestores {
    struct Move {
        QString name;
        std::optional<GCCommit> target;   // none: deleted
        std::optional<GCCommit> current;  // the value the move expects
    };
    std::vector<Move> moves;
    QStringList changedOutside;
};

BranchRestores planBranchRestores(const GCRepository& repository, const RecoveryInfo& info)
{
    Q_ASSERT(info.branchTips);
    std::vector<RecoveryInfo::BranchTip> tips = *info.branchTips;
    // HEAD's branch, when the write did not move it, goes nowhere: it stays at the journal's tip.
    if (const LocalBranch* branch = info.head.localBranch()) {
        const bool recorded = std::any_of(tips.begin(), tips.end(),
                                          [&](const RecoveryInfo::BranchTip& tip) { return tip.name == branch->name; });
        if (!recorded)
            tips.push_back({branch->name, sha1Of(info.headTip), sha1Of(info.headTip)});
    }
    BranchRestores restores;
    for (const RecoveryInfo::BranchTip& tip : tips) {
        std::optional<GCCommit> current = LocalBranch(repository, tip.name).tipCommit();
        const std::optional<QString> currentSHA1 = sha1Of(current);
        if (currentSHA1 == tip.before)
            continue;
        if (current && currentSHA1 != tip.after) {
            restores.changedOutside.append(tip.name);
            continue;
        }
        std::optional<GCCommit> target;
        if (tip.before)
            target = repository.findCommitWithSHA1(*tip.before);
        restores.moves.push_back({tip.name, std::move(target), std::move(current)});
    }
    return restores;
}

// The files that another program's commits on HEAD's branch changed since the journal's tip stay as they are, in the
// working directory and the stage: the targets take them from there.
void keepFilesChangedSince(GCLiveRepository& repository, const std::optional<GCCommit>& savedTip, const GCCommit& tip,
                           const GCIndex& stageNow, const GCIndex& workingDirectory, const GCIndex& stage)
{
    const GCIndex saved = savedTip ? repository.createInMemoryIndexForCommit(*savedTip) : repository.createInMemoryIndex();
    const GCIndex committed = repository.createInMemoryIndexForCommit(tip);
    QList<QByteArray> changed;
    QList<QByteArray> removed;
    GCChangedFilesBetweenIndexes(&saved, committed, &changed, &removed);
    const GCIndex onDisk = requireWorkingDirectoryContent(repository);
    for (const QByteArray& path : changed + removed) {
        repository.syncEntry(path, onDisk, workingDirectory);
        repository.syncEntry(path, stageNow, stage);
    }
}

void removeLocks(const QDir& commonDirectory, const QStringList& locks)
{
    for (const QString& lock : locks) {
        QFile file(commonDirectory.filePath(lock));
        if (!file.remove() && file.exists())
            throw fileError(fileWriteUnknownError, QStringLiteral("The lock file “%1” could not be removed: %2.")
                                                       .arg(lock, file.errorString()));
    }
}

// The capture references a journal on disk names, read without looking anything up, so that a journal whose
// commits are gone (or whose text was edited by hand) can still be let go of.
QStringList captureReferencesNamedBy(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    QStringList references;
    for (const CodingKey codingKey : {CodingKey::workingDirectoryChanges, CodingKey::stageChanges}) {
        const QString sha1 = object.value(key(codingKey)).toString();
        if (sha1Pattern().match(sha1).hasMatch())
            references.append(QStringLiteral("refs/quilvo/captures/") + sha1);
    }
    return references;
}

void releaseCaptureReferences(const GCRepository& repository, const QStringList& references, const QStringList& keep = {})
{
    for (const QString& reference : references) {
        if (!keep.contains(reference))
            GCReleaseReference(repository, reference);
    }
}

}

// ---- Value and coding ----

QString RecoveryInfo::stringValue(CodingKey key)
{
    switch (key) {
    case CodingKey::infoVersion: return QStringLiteral("infoVersion");
    case CodingKey::head: return QStringLiteral("head");
    case CodingKey::headTip: return QStringLiteral("headTip");
    case CodingKey::workingDirectoryChanges: return QStringLiteral("workingDirectoryChanges");
    case CodingKey::stageChanges: return QStringLiteral("stageChanges");
    case CodingKey::ignoredPaths: return QStringLiteral("ignoredPaths");
    case CodingKey::branchTips: return QStringLiteral("branchTips");
    }
    Q_UNREACHABLE();
}

std::optional<CodingKey> RecoveryInfo::codingKey(const QString& stringValue)
{
    for (const CodingKey candidate : allCodingKeys) {
        if (RecoveryInfo::stringValue(candidate) == stringValue)
            return candidate;
    }
    return std::nullopt;
}

QJsonObject RecoveryInfo::toJSON() const
{
    QJsonObject object {{key(CodingKey::infoVersion), infoVersion}, {key(CodingKey::head), head.toJSON()}};
    if (headTip)
        object.insert(key(CodingKey::headTip), CodableGCCommit {*headTip}.toJSON());
    object.insert(key(CodingKey::workingDirectoryChanges), CodableGCCommit {workingDirectoryChanges}.toJSON());
    object.insert(key(CodingKey::stageChanges), CodableGCCommit {stageChanges}.toJSON());
    object.insert(key(CodingKey::ignoredPaths), QJsonArray::fromStringList(ignoredPaths));
    if (branchTips) {
        QJsonArray tips;
        for (const BranchTip& tip : *branchTips)
            tips.append(branchTipToJSON(tip));
        object.insert(key(CodingKey::branchTips), tips);
    }
    return object;
}

RecoveryInfo RecoveryInfo::fromJSON(const QJsonValue& json, const JSONDecoder& decoder)
{
    const QJsonObject object = DecodingError::requireObject(json, QStringLiteral("RecoveryInfo"));
    const QJsonValue version = DecodingError::requireKey(object, key(CodingKey::infoVersion));
    const double number = version.toDouble(-1);
    if (!version.isDouble() || number != static_cast<double>(static_cast<qint64>(number)))
        throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("Expected an integer for infoVersion."));
    if (number != currentVersion) {
        throw QuilvoError::notImplemented(QStringLiteral("Restoring v%1 recovery information")
                                              .arg(static_cast<qint64>(number)));
    }

    HeadRef head = HeadRef::fromJSON(DecodingError::requireKey(object, key(CodingKey::head)), decoder);
    std::optional<GCCommit> headTip;
    if (object.contains(key(CodingKey::headTip)))
        headTip = CodableGCCommit::fromJSON(object.value(key(CodingKey::headTip)), decoder).value;
    const auto commit = [&](CodingKey codingKey) {
        return CodableGCCommit::fromJSON(DecodingError::requireKey(object, key(codingKey)), decoder).value;
    };
    GCCommit workingDirectoryChanges = commit(CodingKey::workingDirectoryChanges);
    GCCommit stageChanges = commit(CodingKey::stageChanges);
    const QJsonValue paths = DecodingError::requireKey(object, key(CodingKey::ignoredPaths));
    if (!paths.isArray())
        throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("Expected an array for ignoredPaths."));
    QStringList ignoredPaths;
    for (const QJsonValue& path : paths.toArray())
        ignoredPaths.append(DecodingError::requireString(path, key(CodingKey::ignoredPaths)));
    std::optional<std::vector<BranchTip>> branchTips;
    if (object.contains(key(CodingKey::branchTips))) {
        const QJsonValue tips = object.value(key(CodingKey::branchTips));
        if (!tips.isArray())
            throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("Expected an array for branchTips."));
        branchTips.emplace();
        for (const QJsonValue& tip : tips.toArray())
            branchTips->push_back(branchTipFromJSON(tip));
    }
    return {currentVersion, std::move(head), std::move(headTip), std::move(workingDirectoryChanges),
            std::move(stageChanges), std::move(ignoredPaths), std::move(branchTips)};
}

// ---- The file ----

QUrl VirtualizedRepository::recoveryInfoURL() const
{
    const QDir gitDirectory(m_liveRepository->repositoryPath());
    return QUrl::fromLocalFile(gitDirectory.filePath(applicationIdentifier + u'/' + recoveryInfoFileName));
}

VirtualizedRepository::RecoveryInfo VirtualizedRepository::captureRecoveryInfo() const
{
    return captureRecoveryInfo(doughChanges());
}

VirtualizedRepository::RecoveryInfo VirtualizedRepository::captureRecoveryInfo(const DoughChanges& dough) const
{
    HeadRef head = headRef(*m_liveRepository);
    std::optional<GCCommit> headTip = headCommit();
    GCCommit workingDirectoryChanges = dough.workingDirectorySnapshotCommit();
    GCCommit stageChanges = dough.stageSnapshotCommit();
    return {RecoveryInfo::currentVersion, std::move(head), std::move(headTip), std::move(workingDirectoryChanges),
            std::move(stageChanges), requireExistingIgnoredPaths(*m_liveRepository)};
}

VirtualizedRepository::RecoveryInfo VirtualizedRepository::captureRecoveryInfo(const DoughChanges& dough,
                                                                             const BranchTipAssignments& assignments) const
{
    RecoveryInfo info = captureRecoveryInfo(dough);
    std::vector<RecoveryInfo::BranchTip> tips;
    for (const BranchTipAssignments::Assignment& assignment : assignments.allAssignments()) {
        // An assignment without either tip changes nothing.
        if (assignment.tipCommit || assignment.expectedTip)
            tips.push_back({assignment.branch.name, sha1Of(assignment.expectedTip), sha1Of(assignment.tipCommit)});
    }
    info.branchTips = std::move(tips);
    return info;
}

std::optional<VirtualizedRepository::RecoveryInfo> VirtualizedRepository::readRecoveryInfo() const
{
    QFile file(recoveryInfoURL().toLocalFile());
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(fileReadUnknownError, QStringLiteral("The recovery information could not be read: %1.").arg(file.errorString()));
    const QByteArray data = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("The given data was not valid JSON: %1.").arg(parseError.errorString()));
    const JSONDecoder decoder {{{repositoryDecodingKey, GCRepository(*m_liveRepository)}}};
    return RecoveryInfo::fromJSON(document.isObject() ? QJsonValue(document.object()) : QJsonValue(), decoder);
}

void VirtualizedRepository::writeRecoveryInfo(const RecoveryInfo& info) const
{
    const QByteArray data = QJsonDocument(info.toJSON()).toJson(QJsonDocument::Compact);
    const QString path = recoveryInfoURL().toLocalFile();
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        throw fileError(fileWriteUnknownError, QStringLiteral("The folder “%1” could not be created.").arg(folder));

    // The captures stay reachable as long as a journal names them, and they are kept before it does.
    const QStringList earlierReferences = captureReferencesNamedBy(path);
    const std::vector<GCCommit> captures {info.workingDirectoryChanges, info.stageChanges};
    keepCaptureCommits(*m_liveRepository, captures);
    QStringList references;
    for (const GCCommit& capture : captures)
        references.append(captureReferenceName(capture));

    // A temporary file renamed over the old one: a crash leaves either journal whole, never half of one.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (!written) {
        releaseCaptureReferences(*m_liveRepository, references, earlierReferences);
        throw QuilvoError::failedOperation(QStringLiteral("write recovery information"));
    }
    releaseCaptureReferences(*m_liveRepository, earlierReferences, references);
}

void VirtualizedRepository::removeRecoveryInfo(bool moveToTrash) const
{
    const QString path = recoveryInfoURL().toLocalFile();
    QFile file(path);
    if (!file.exists())
        return;
    const QStringList references = captureReferencesNamedBy(path);
    std::optional<QString> failure;
    if (moveToTrash)
        failure = moveFileToTrash(path);
    else if (!file.remove())
        failure = file.errorString();
    if (failure)
        throw fileError(fileWriteUnknownError, QStringLiteral("The recovery information could not be removed: %1.").arg(*failure));
    releaseCaptureReferences(*m_liveRepository, references);
}

// ---- Locks left behind ----

VirtualizedRepository::LockFiles VirtualizedRepository::lockFilesBesideJournal() const
{
    struct stat journalStatus;
    if (stat(QFile::encodeName(recoveryInfoURL().toLocalFile()).constData(), &journalStatus) != 0)
        return {};
    const QString gitPath = m_liveRepository->repositoryPath();
    const QString commonPath = m_liveRepository->commonRepositoryPath();
    const QDir commonDirectory(commonPath);
    constexpr QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    QStringList locks;
    const auto addTopLevel = [&](const QDir& folder, const QString& pattern) {
        for (const QString& name : folder.entryList({pattern}, files))
            locks.append(commonDirectory.relativeFilePath(folder.filePath(name)));
    };
    // References and their reflogs are locked one file each, at any depth.
    const auto addBelow = [&](const QString& folder) {
        QDirIterator iterator(folder, {QStringLiteral("*.lock")}, files, QDirIterator::Subdirectories);
        while (iterator.hasNext())
            locks.append(commonDirectory.relativeFilePath(iterator.next()));
    };
    const QDir gitDirectory(gitPath);
    addTopLevel(gitDirectory, QStringLiteral("*.lock"));
    addBelow(gitDirectory.filePath(QStringLiteral("refs")));
    addBelow(gitDirectory.filePath(QStringLiteral("logs")));
    if (QFileInfo(commonPath).canonicalFilePath() != QFileInfo(gitPath).canonicalFilePath()) {
        // A linked worktree shares the branches, "packed-refs" and the branches' reflogs; the main worktree's own
        // index and HEAD beside them are not this worktree's.
        addTopLevel(commonDirectory, QStringLiteral("packed-refs.lock"));
        addBelow(commonDirectory.filePath(QStringLiteral("refs")));
        addBelow(commonDirectory.filePath(QStringLiteral("logs/refs")));
    }
    locks.sort();

    const auto notOlder = [&](const struct stat& status) {
        const timespec& lock = status.st_mtim;
        const timespec& journal = journalStatus.st_mtim;
        return lock.tv_sec > journal.tv_sec || (lock.tv_sec == journal.tv_sec && lock.tv_nsec >= journal.tv_nsec);
    };
    LockFiles result;
    for (const QString& lock : locks) {
        struct stat status;
        if (lstat(QFile::encodeName(commonDirectory.filePath(lock)).constData(), &status) != 0)
            continue;  // released meanwhile
        (notOlder(status) ? result.leftByInterruptedWrite : result.heldByOthers).append(lock);
    }
    return result;
}

// ---- Restoring ----

QStringList VirtualizedRepository::branchesChangedOutside(const RecoveryInfo& info) const
{
    if (!info.branchTips)
        return {};
    return planBranchRestores(*m_liveRepository, info).changedOutside;
}

QStringList VirtualizedRepository::restoreSavedChanges(const RecoveryInfo& info)
{
    GCLiveRepository& repository = *m_liveRepository;
    // The write that did not finish was killed holding these: nothing else will ever release them. The user's
    // "Reset to Saved" is the confirmation.
    removeLocks(QDir(repository.commonRepositoryPath()), lockFilesBesideJournal().leftByInterruptedWrite);
    waitForIndexLock(repository, indexLockTimeout);
    repository.addInternalIgnoreRules(info.ignoredPaths);
    struct IgnoreRulesReset {
        GCLiveRepository& repository;
        ~IgnoreRulesReset()
        {
            try {
                repository.resetInternalIgnoreRules();
            } catch (...) {
                // The rules live in this object only; a failed reset leaves nothing on disk.
            }
        }
    } ignoreRulesReset {repository};

    const GCIndex workingDirectory = repository.createInMemoryIndex();
    repository.resetIndex(workingDirectory, info.workingDirectoryChanges);
    const GCIndex stage = repository.createInMemoryIndex();
    repository.resetIndex(stage, info.stageChanges);
    const LocalBranch* headBranch = info.head.localBranch();
    BranchRestores restores;
    if (info.branchTips) {
        restores = planBranchRestores(repository, info);
        if (headBranch && restores.changedOutside.contains(headBranch->name)) {
            if (const std::optional<GCCommit> tip = headBranch->tipCommit())
                keepFilesChangedSince(repository, info.headTip, *tip, readIndex(), workingDirectory, stage);
        }
    }
    // A working directory the restore would refuse (a file in the way) fails before HEAD or a branch moves.
    repository.checkWorkingDirectoryWrite(workingDirectory, &changedPathsBetweenIndexes);

    if (!info.branchTips) {
        // A journal of an earlier version knows only HEAD's branch, which goes back to the journal's tip.
        if (headBranch) {
            if (const std::optional<GCLocalBranch> existing = headBranch->gcBranch()) {
                GCReferenceTransform transform(repository, restoreReflogMessage);
                if (info.headTip)
                    transform.setDirectTarget(*info.headTip, *existing);
                else
                    transform.deleteReference(*existing);
                repository.applyReferenceTransform(transform);
            } else if (info.headTip) {
                repository.createLocalBranchFromCommit(*info.headTip, headBranch->name, false);
            }
        }
    } else if (!restores.moves.empty()) {
        GCReferenceTransform transform(repository, restoreReflogMessage);
        for (const BranchRestores::Move& move : restores.moves) {
            const QString fullName = localBranchReferencePrefix + move.name;
            if (move.target)
                transform.setDirectTarget(*move.target, fullName, move.current);
            else if (move.current)
                transform.deleteReference(fullName, *move.current);
        }
        try {
            if (!transform.isEmpty())
                repository.applyReferenceTransform(transform);
        } catch (const GCReferenceTransform::ModifiedReferenceError& error) {
            // Moved between the look and the lock: nothing was written, and the restore can be tried again.
            throw branchChangedOutsideError(error.fullName().mid(localBranchReferencePrefix.size()));
        }
    }
    // HEAD was on a branch without commits, and the branch still has none: HEAD names it again.
    if (headBranch && !headBranch->tipCommit())
        repository.setHEADToUnbornBranch(headBranch->name);
    else
        setHEAD(repository, info.head);

    writeWorkingDirectoryAndStage(workingDirectory, stage);

    removeRecoveryInfo(false);
    repository.notifyRepositoryChanged();
    return restores.changedOutside;
}

void VirtualizedRepository::discardSavedChanges() const
{
    removeLocks(QDir(m_liveRepository->commonRepositoryPath()), lockFilesBesideJournal().leftByInterruptedWrite);
    removeRecoveryInfo(true);
}
