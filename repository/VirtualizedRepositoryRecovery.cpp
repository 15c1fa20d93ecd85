// The recovery journal: the state before a write, kept in the Git directory until the write is done.

#include "repository/VirtualizedRepository.h"

#include "runtime/Trash.h"

#include "gitkit/GCFailureInjection.h"
#include "gitkit/GCKeptCommits.h"
#include "gitkit/GCObjectWriteBatch.h"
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
#include <cmath>

#include <sys/stat.h>

namespace {

using RecoveryInfo = VirtualizedRepository::RecoveryInfo;
using CodingKey = RecoveryInfo::CodingKey;

constexpr double indexLockTimeout = 2.0;
const QString recoveryInfoFileName = QStringLiteral("recovery-info.json");
const QString restoreReflogMessage = QStringLiteral("Quilvo: restoring saved changes");
const QString savedChangesStashMessage = QStringLiteral("changes Quilvo saved before a write that did not finish");

const QString localBranchReferencePrefix = QStringLiteral("refs/heads/");
const QString captureReferencePrefix = QStringLiteral("refs/quilvo/captures/");

constexpr std::array allCodingKeys {CodingKey::infoVersion,  CodingKey::head,         CodingKey::headTip,
                                    CodingKey::workingDirectoryChanges, CodingKey::stageChanges,
                                    CodingKey::ignoredPaths, CodingKey::branchTips, CodingKey::headAfter};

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

QString requireSHA1(const QJsonValue& json, const QString& name)
{
    const QString sha1 = DecodingError::requireString(json, name);
    if (!sha1Pattern().match(sha1).hasMatch())
        throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Expected a SHA-1 for %1.").arg(name));
    return sha1;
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
        if (object.contains(name))
            *field = requireSHA1(object.value(name), name);
    }
    return tip;
}

const QString headTypeKey = QStringLiteral("type");
const QString headValueKey = QStringLiteral("value");
const QString branchHeadType = QStringLiteral("branch");
const QString commitHeadType = QStringLiteral("commit");

// The form of HeadRef's coding, without looking the branch or commit up.
QJsonObject headAfterToJSON(const RecoveryInfo::HeadAfter& head)
{
    return {{headTypeKey, head.detached ? commitHeadType : branchHeadType}, {headValueKey, head.value}};
}

RecoveryInfo::HeadAfter headAfterFromJSON(const QJsonValue& json)
{
    const QJsonObject object = DecodingError::requireObject(json, QStringLiteral("HeadAfter"));
    const QString type = DecodingError::requireString(DecodingError::requireKey(object, headTypeKey), headTypeKey);
    const QJsonValue value = DecodingError::requireKey(object, headValueKey);
    if (type == commitHeadType)
        return {true, requireSHA1(value, headValueKey)};
    if (type == branchHeadType)
        return {false, DecodingError::requireString(value, headValueKey)};
    throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Unknown HEAD type “%1”.").arg(type));
}

std::optional<QString> sha1Of(const std::optional<GCCommit>& commit)
{
    return commit ? std::optional(commit->SHA1()) : std::nullopt;
}

// What restoring does to the branches of a journal that records them: each goes back to its tip from before the
// write only from there or from where the write put it, or when it is gone; one another program moved is left, and
// so is HEAD detached by it at another commit.
struct Restores {
    struct Move {
        QString name;
        std::optional<GCCommit> target;   // none: deleted
        std::optional<GCCommit> current;  // the value the move expects
    };
    std::vector<Move> moves;
    VirtualizedRepository::OutsideChanges outside;
};

// HEAD detached at a commit the journal does not know: another program checked it out, or made it there. Going
// back would leave it on no reference, and its files would go from the working directory.
std::optional<GCCommit> detachedHeadMovedOutside(const GCRepository& repository, const RecoveryInfo& info)
{
    if (!info.headAfter || !info.branchTips)
        return std::nullopt;
    const HeadRef current = headRef(repository);
    const GCCommit* commit = current.detachedCommit();
    if (!commit)
        return std::nullopt;
    // Where the write found HEAD or put it, and every tip it found or gave a branch: restoring loses none of them.
    QStringList known;
    if (info.headTip)
        known.append(info.headTip->SHA1());
    if (info.headAfter->detached)
        known.append(info.headAfter->value);
    for (const RecoveryInfo::BranchTip& tip : *info.branchTips) {
        for (const std::optional<QString>& sha1 : {tip.before, tip.after}) {
            if (sha1)
                known.append(*sha1);
        }
    }
    if (known.contains(commit->SHA1()))
        return std::nullopt;
    return *commit;
}

// HEAD on a branch that is neither where the write found it nor where it was taking it: another program checked it
// out. Its working directory and stage are that program's, which going back would drop, as `git checkout` refuses.
std::optional<QString> branchCheckedOutOutside(const GCRepository& repository, const RecoveryInfo& info)
{
    if (!info.headAfter || !info.branchTips)
        return std::nullopt;
    const HeadRef current = headRef(repository);
    const LocalBranch* branch = current.localBranch();
    if (!branch)
        return std::nullopt;
    const LocalBranch* saved = info.head.localBranch();
    if ((saved && saved->name == branch->name) || (!info.headAfter->detached && info.headAfter->value == branch->name))
        return std::nullopt;
    return branch->name;
}

Restores planRestores(const GCRepository& repository, const RecoveryInfo& info)
{
    Restores restores;
    if (!info.branchTips)
        return restores;
    restores.outside.checkedOutBranch = branchCheckedOutOutside(repository, info);
    std::vector<RecoveryInfo::BranchTip> tips = *info.branchTips;
    // HEAD's branch, when the write did not move it, goes nowhere: it stays at the journal's tip.
    if (const LocalBranch* branch = info.head.localBranch()) {
        const bool recorded = std::any_of(tips.begin(), tips.end(),
                                          [&](const RecoveryInfo::BranchTip& tip) { return tip.name == branch->name; });
        if (!recorded)
            tips.push_back({branch->name, sha1Of(info.headTip), sha1Of(info.headTip)});
    }
    for (const RecoveryInfo::BranchTip& tip : tips) {
        // Moving the branch checked out now would change what its working directory is relative to.
        if (tip.name == restores.outside.checkedOutBranch)
            continue;
        std::optional<GCCommit> current = LocalBranch(repository, tip.name).tipCommit();
        const std::optional<QString> currentSHA1 = sha1Of(current);
        if (currentSHA1 == tip.before)
            continue;
        if (current && currentSHA1 != tip.after) {
            restores.outside.movedBranches.append(tip.name);
            continue;
        }
        // Gone, though the write left it in place: another program deleted it, and it comes back at its old tip.
        if (!current && tip.after)
            restores.outside.deletedBranches.push_back(tip);
        std::optional<GCCommit> target;
        if (tip.before)
            target = repository.findCommitWithSHA1(*tip.before);
        restores.moves.push_back({tip.name, std::move(target), std::move(current)});
    }
    restores.outside.movedDetachedHead = detachedHeadMovedOutside(repository, info);
    return restores;
}

bool sameFile(const std::optional<GCIndexFile>& one, const std::optional<GCIndexFile>& other)
{
    return one ? other && one->mode == other->mode && one->SHA1 == other->SHA1 : !other;
}

GCIndex indexOf(const GCRepository& repository, const std::optional<GCCommit>& commit)
{
    return commit ? inMemoryIndex(*commit) : repository.createInMemoryIndex();
}

// The working directory and stage of a branch another program checked out, with the user's saved changes put in.
struct SavedChangesAdded {
    GCIndex workingDirectory;
    GCIndex stage;
    bool changesAnything = false;
};

// The saved changes go in path by path, each only where the branch's working directory and stage hold either the
// saved content already or the content of the branch's commit, which must also be the content the changes were
// made on: then nothing is overwritten that no commit holds, and no change of the branch is undone. Anywhere else
// they would overwrite another program's work, and nothing is put in.
std::optional<SavedChangesAdded> addSavedChanges(GCLiveRepository& repository, const GCIndex& currentStage,
                                                 const RecoveryInfo& info, const QString& branchName)
{
    if (currentStage.hasConflicts())
        return std::nullopt;
    const GCIndex base = indexOf(repository, info.headTip);
    const GCIndex tip = indexOf(repository, LocalBranch(repository, branchName).tipCommit());
    const GCIndex savedWorkingDirectory = inMemoryIndex(info.workingDirectoryChanges);
    const GCIndex savedStage = inMemoryIndex(info.stageChanges);
    const GCIndex currentWorkingDirectory = requireWorkingDirectoryContent(repository);

    QList<QByteArray> paths;
    for (const GCIndex* saved : {&savedWorkingDirectory, &savedStage})
        GCChangedFilesBetweenIndexes(&base, *saved, &paths, &paths);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    SavedChangesAdded added {currentWorkingDirectory.inMemoryEntryCopy(), currentStage.inMemoryEntryCopy()};
    for (const QByteArray& path : paths) {
        const std::optional<GCIndexFile> untouched = tip.fileAtPath(path);
        if (!sameFile(untouched, base.fileAtPath(path)))
            return std::nullopt;
        for (const auto& [saved, current] : {std::pair {&savedWorkingDirectory, &added.workingDirectory},
                                             std::pair {&savedStage, &added.stage}}) {
            const std::optional<GCIndexFile> now = current->fileAtPath(path);
            const std::optional<GCIndexFile> wanted = saved->fileAtPath(path);
            if (sameFile(now, wanted))
                continue;
            if (!sameFile(now, untouched))
                return std::nullopt;
            repository.syncEntry(path, *saved, *current);
            added.changesAnything = true;
        }
    }
    return added;
}

// Keeps the saved changes whole as the newest stash entry, in the shape `git stash --include-untracked` gives one:
// the working directory's tracked files on the commit the changes were made on, the stage as the second parent and
// the files the stage does not track as a third, so that `git stash apply` puts them back anywhere.
GCCommit stashSavedChanges(const GCRepository& repository, const RecoveryInfo& info)
{
    const GCIndex savedStage = inMemoryIndex(info.stageChanges);
    const GCIndex tracked = inMemoryIndex(info.workingDirectoryChanges).inMemoryEntryCopy();
    const GCIndex untracked = repository.createInMemoryIndex();
    QList<QByteArray> untrackedPaths;
    tracked.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        if (!savedStage.fileAtPath(file.path))
            untrackedPaths.append(file.path);
    });
    for (const QByteArray& path : untrackedPaths) {
        repository.copyFile(path, tracked, untracked);
        repository.removeEntry(path, tracked, true);
    }

    // git stashes only on a commit; changes made before the first one go on a commit of nothing.
    const GCCommit base = info.headTip ? *info.headTip
                                       : repository.createCommitFromIndex(repository.createInMemoryIndex(), {},
                                                                          QStringLiteral("Nothing committed yet\n"));
    const LocalBranch* branch = info.head.localBranch();
    const QString on = (branch ? branch->name : QStringLiteral("(no branch)")) + QStringLiteral(": ");
    const QString baseLine = on + base.shortSHA1() + u' ' + base.summary() + u'\n';
    std::vector<GCCommit> parents {base, repository.createCommitFromIndex(savedStage, {base}, QStringLiteral("index on ") + baseLine)};
    if (!untrackedPaths.isEmpty())
        parents.push_back(repository.createCommitFromIndex(untracked, {}, QStringLiteral("untracked files on ") + baseLine));
    const QString message = QStringLiteral("On ") + on + savedChangesStashMessage;
    const GCCommit stash = repository.createCommitFromIndex(tracked, parents, message + u'\n');
    GCPushStashEntry(repository, stash, message);
    return stash;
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
            references.append(captureReferencePrefix + sha1);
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

// Takes the references back after releasing them did not go with the journal; a capture already gone stays so.
void keepCaptureReferences(const GCRepository& repository, const QStringList& references)
{
    for (const QString& reference : references) {
        try {
            GCKeepCommitUnderReference(repository, reference,
                                       repository.findCommitWithSHA1(reference.mid(captureReferencePrefix.size())));
        } catch (const std::exception&) {
            // The failure to remove the journal is what the caller reports.
        }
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
    case CodingKey::headAfter: return QStringLiteral("headAfter");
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
    if (headAfter)
        object.insert(key(CodingKey::headAfter), headAfterToJSON(*headAfter));
    return object;
}

RecoveryInfo RecoveryInfo::fromJSON(const QJsonValue& json, const JSONDecoder& decoder)
{
    const QJsonObject object = DecodingError::requireObject(json, QStringLiteral("RecoveryInfo"));
    const QJsonValue version = DecodingError::requireKey(object, key(CodingKey::infoVersion));
    const double number = version.toDouble(-1);
    // The range is checked before the cast, which is undefined beyond it; past 2^53 a JSON number no longer tells one
    // integer from the next, so it names no version.
    constexpr double exactIntegerBound = 9007199254740992.0;
    if (!version.isDouble() || !(std::abs(number) <= exactIntegerBound) || number != std::trunc(number))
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
    std::optional<HeadAfter> headAfter;
    if (object.contains(key(CodingKey::headAfter)))
        headAfter = headAfterFromJSON(object.value(key(CodingKey::headAfter)));
    return {currentVersion,          std::move(head),         std::move(headTip),    std::move(workingDirectoryChanges),
            std::move(stageChanges), std::move(ignoredPaths), std::move(branchTips), std::move(headAfter)};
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
    // The capture holds every untracked file, which nothing reaches once the write is done: one pack, not a loose
    // object each for git to warn of.
    GCObjectWriteBatch batch(*m_liveRepository);
    GCCommit workingDirectoryChanges = dough.workingDirectorySnapshotCommit();
    GCCommit stageChanges = dough.stageSnapshotCommit();
    batch.flush();
    return {RecoveryInfo::currentVersion, std::move(head), std::move(headTip), std::move(workingDirectoryChanges),
            std::move(stageChanges), requireExistingIgnoredPaths(*m_liveRepository)};
}

VirtualizedRepository::RecoveryInfo VirtualizedRepository::captureRecoveryInfo(const DoughChanges& dough,
                                                                             const BranchTipAssignments& assignments,
                                                                             const HeadRef& target) const
{
    RecoveryInfo info = captureRecoveryInfo(dough);
    if (const GCCommit* commit = target.detachedCommit())
        info.headAfter = RecoveryInfo::HeadAfter {true, commit->SHA1()};
    else
        info.headAfter = RecoveryInfo::HeadAfter {false, target.localBranch()->name};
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
    // The references go before the journal: a kill in between leaves a journal whose captures are still there
    // until a garbage collection, never references that nothing will ever release.
    const QStringList references = captureReferencesNamedBy(path);
    releaseCaptureReferences(*m_liveRepository, references);
    GCFailureInjection::check("removeJournal.capturesReleased");
    std::optional<QString> failure;
    if (moveToTrash)
        failure = moveFileToTrash(path);
    else if (!file.remove())
        failure = file.errorString();
    if (failure) {
        // The journal stays: so do its captures.
        keepCaptureReferences(*m_liveRepository, references);
        throw fileError(fileWriteUnknownError, QStringLiteral("The recovery information could not be removed: %1.").arg(*failure));
    }
}

void VirtualizedRepository::releaseCaptureReferencesNoJournalNames() const
{
    // Capture references live with the branches, in the common Git directory; every worktree's journal names some.
    const QDir commonDirectory(m_liveRepository->commonRepositoryPath());
    const QString journalInFolder = applicationIdentifier + u'/' + recoveryInfoFileName;
    QStringList named = captureReferencesNamedBy(commonDirectory.filePath(journalInFolder));
    const QDir worktrees(commonDirectory.filePath(QStringLiteral("worktrees")));
    for (const QString& worktree : worktrees.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        named += captureReferencesNamedBy(worktrees.filePath(worktree + u'/' + journalInFolder));

    // A kill while a reference was being deleted leaves its lock, which fails every later deletion.
    const QDir captures(commonDirectory.filePath(captureReferencePrefix));
    for (const QString& lock : captures.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (!named.contains(captureReferencePrefix + lock.chopped(5)))
            removeLocks(captures, {lock});
    }
    QStringList unnamed = GCReferenceNamesMatching(*m_liveRepository, captureReferencePrefix + u'*');
    unnamed.removeIf([&](const QString& reference) { return named.contains(reference); });
    releaseCaptureReferences(*m_liveRepository, unnamed);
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

VirtualizedRepository::OutsideChanges VirtualizedRepository::changesOutside(const RecoveryInfo& info) const
{
    OutsideChanges outside = planRestores(*m_liveRepository, info).outside;
    if (outside.checkedOutBranch) {
        outside.keepsSavedChangesInStash
            = !addSavedChanges(*m_liveRepository, readIndex(), info, *outside.checkedOutBranch);
    }
    return outside;
}

VirtualizedRepository::OutsideChanges VirtualizedRepository::restoreSavedChanges(const RecoveryInfo& info)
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

    GCIndex workingDirectory = repository.createInMemoryIndex();
    repository.resetIndex(workingDirectory, info.workingDirectoryChanges);
    GCIndex stage = repository.createInMemoryIndex();
    repository.resetIndex(stage, info.stageChanges);
    const LocalBranch* headBranch = info.head.localBranch();
    const Restores restores = planRestores(repository, info);
    OutsideChanges outside = restores.outside;
    // Whether the working directory and stage are written at all.
    bool writes = true;
    if (outside.checkedOutBranch) {
        // The branch another program checked out keeps its working directory and stage; the saved changes go in
        // where they overwrite nothing of its, or else whole into a stash entry.
        std::optional<SavedChangesAdded> added = addSavedChanges(repository, readIndex(), info, *outside.checkedOutBranch);
        outside.keepsSavedChangesInStash = !added;
        writes = added && added->changesAnything;
        if (writes) {
            workingDirectory = std::move(added->workingDirectory);
            stage = std::move(added->stage);
        }
    }
    // HEAD's commit that another program made since stays checked out: the user's saved changes go on top of it as
    // a switch carries them, and what the interrupted write had written of its own goes.
    std::optional<GCCommit> keptHeadTip = outside.movedDetachedHead;
    if (!keptHeadTip && headBranch && outside.movedBranches.contains(headBranch->name))
        keptHeadTip = headBranch->tipCommit();
    if (keptHeadTip && !outside.checkedOutBranch) {
        DoughChanges carried = DoughChanges {info.headTip, workingDirectory, stage, repository}.rebased(keptHeadTip);
        workingDirectory = std::move(carried.workingDirectory);
        stage = std::move(carried.stage);
    }
    // A working directory the restore would refuse (a file in the way) fails before HEAD or a branch moves.
    if (writes)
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
        for (const Restores::Move& move : restores.moves) {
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
    if (outside.movedDetachedHead || outside.checkedOutBranch) {
        // HEAD stays where the other program put it.
    } else if (headBranch && !headBranch->tipCommit()) {
        // HEAD was on a branch without commits, and the branch still has none: HEAD names it again.
        repository.setHEADToUnbornBranch(headBranch->name);
    } else {
        setHEAD(repository, info.head, restoreReflogMessage);
    }

    // Made once the branches are back, so that a restore tried again after a failure here makes only one.
    if (outside.keepsSavedChangesInStash)
        outside.savedChangesStash = stashSavedChanges(repository, info);
    if (writes)
        writeWorkingDirectoryAndStage(workingDirectory, stage);

    removeRecoveryInfo(false);
    repository.notifyRepositoryChanged();
    return outside;
}

void VirtualizedRepository::discardSavedChanges() const
{
    removeLocks(QDir(m_liveRepository->commonRepositoryPath()), lockFilesBesideJournal().leftByInterruptedWrite);
    removeRecoveryInfo(true);
}
