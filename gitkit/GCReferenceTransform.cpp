#include "gitkit/GCReferenceTransform.h"

#include "gitkit/GCBranch.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCFailureInjection.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCReferenceCache.h"

#include <QStringList>

#include <algorithm>

namespace {

using ObjectID = GCReferenceTransform::ObjectID;

QString describe(const std::optional<ObjectID>& value)
{
    return value ? GCOIDToString(GCOIDFromBytes(*value)).left(7) : QStringLiteral("nothing");
}

// What the reference points at now: nothing when it does not exist. A symbolic reference counts as
// pointing at what it resolves to.
std::optional<ObjectID> currentValue(git_repository* repository, const QString& fullName)
{
    git_oid oid;
    const int result = git_reference_name_to_id(&oid, repository, fullName.toUtf8().constData());
    if (result == GIT_ENOTFOUND) {
        git_error_clear();
        return std::nullopt;
    }
    GCCheck(result);
    return GCOIDBytes(oid);
}

}

GCReferenceTransform::ModifiedReferenceError::ModifiedReferenceError(QString fullName, QString message)
    : GCError(GIT_EMODIFIED, std::move(message))
    , m_fullName(std::move(fullName))
{
}

GCReferenceTransform::GCReferenceTransform(const GCRepository& repository, QString reflogMessage)
    : m_repository(repository.sharedHandle())
    , m_reflogMessage(std::move(reflogMessage))
{
}

GCRepository GCReferenceTransform::repository() const
{
    return GCRepository::fromHandle(m_repository);
}

void GCReferenceTransform::add(Update update)
{
    // A later update of the same reference replaces the earlier one but keeps its expectation.
    for (Update& existing : m_updates) {
        if (existing.fullName == update.fullName) {
            existing.target = update.target;
            return;
        }
    }
    m_updates.push_back(std::move(update));
}

void GCReferenceTransform::setDirectTarget(const GCCommit& commit, const GCBranch& reference)
{
    add({reference.fullName(), reference.tipID(), commit.id()});
}

void GCReferenceTransform::deleteReference(const GCBranch& reference)
{
    add({reference.fullName(), reference.tipID(), std::nullopt});
}

void GCReferenceTransform::createReference(const GCCommit& commit, const QString& fullName)
{
    add({fullName, std::nullopt, commit.id()});
}

void GCReferenceTransform::setDirectTarget(const GCCommit& commit, const QString& fullName, const std::optional<GCCommit>& expected)
{
    add({fullName, expected ? std::optional<ObjectID>(expected->id()) : std::nullopt, commit.id()});
}

void GCReferenceTransform::deleteReference(const QString& fullName, const GCCommit& expected)
{
    add({fullName, expected.id(), std::nullopt});
}

void GCReferenceTransform::apply() const
{
    if (m_updates.empty())
        return;
    git_repository* repository = m_repository.get();
    QStringList names;
    for (const Update& update : m_updates)
        names.append(update.fullName);
    const GCReferenceWriteScope writeScope(m_repository, names);
    // Deletions go first in a transaction of their own: deleting a packed reference needs the lock of
    // packed-refs, which another Git program may hold, and when that fails no reference has moved yet.
    // Freeing a transaction releases every lock it still holds.
    GCTransactionHandle deletions;
    GCTransactionHandle writes;
    for (GCTransactionHandle* transaction : {&deletions, &writes}) {
        git_transaction* raw = nullptr;
        GCCheck(git_transaction_new(&raw, repository));
        transaction->reset(raw);
    }
    const auto transactionFor = [&](const Update* update) { return update->target ? writes.get() : deletions.get(); };

    // Lock in name order, so that two writers never wait for each other's locks.
    std::vector<const Update*> updates;
    for (const Update& update : m_updates)
        updates.push_back(&update);
    std::sort(updates.begin(), updates.end(), [](const Update* a, const Update* b) { return a->fullName < b->fullName; });
    for (const Update* update : updates)
        GCCheck(git_transaction_lock_ref(transactionFor(update), update->fullName.toUtf8().constData()));

    // Under the locks no other Git program can move these references: check that they are as expected.
    for (const Update* update : updates) {
        const std::optional<ObjectID> current = currentValue(repository, update->fullName);
        if (current != update->expected) {
            throw ModifiedReferenceError(update->fullName,
                QStringLiteral("The reference “%1” points at %2 instead of the expected %3; it was changed by another program.")
                    .arg(update->fullName, describe(current), describe(update->expected)));
        }
    }
    GCFailureInjection::check("referenceTransform.locked");

    const QByteArray message = m_reflogMessage.toUtf8();
    for (const Update* update : updates) {
        const QByteArray name = update->fullName.toUtf8();
        if (update->target) {
            const git_oid target = GCOIDFromBytes(*update->target);
            GCCheck(git_transaction_set_target(writes.get(), name.constData(), &target, nullptr, message.constData()));
        } else {
            GCCheck(git_transaction_remove(deletions.get(), name.constData()));
        }
    }

    int result = git_transaction_commit(deletions.get());
    if (result >= 0)
        result = git_transaction_commit(writes.get());
    if (result >= 0)
        return;
    QString libgit2Message;
    try {
        GCCheck(result);
    } catch (const GCError& error) {
        libgit2Message = error.message().trimmed();
        if (libgit2Message.endsWith(u':'))
            libgit2Message.chop(1);
    }
    // Some references may have been written before the failure: say which, so the caller can put them back.
    QStringList applied;
    QStringList notApplied;
    for (const Update* update : updates) {
        std::optional<ObjectID> now;
        try {
            now = currentValue(repository, update->fullName);
        } catch (const GCError&) {
            notApplied.append(update->fullName);
            continue;
        }
        (now == update->target ? applied : notApplied).append(update->fullName);
    }
    if (applied.isEmpty())
        throw GCError(result, libgit2Message);
    throw GCError(result,
        QStringLiteral("%1 (references changed: %2; not changed: %3)")
            .arg(libgit2Message, applied.join(QStringLiteral(", ")), notApplied.join(QStringLiteral(", "))));
}
