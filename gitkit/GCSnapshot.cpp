/*
 * Records where a repository's references and HEAD point, compares two such records and puts
 * references back. HEAD is held apart from the map of the other references, which snapshots can
 * share, so comparisons first check whether both hold the same map. changesSince yields each
 * difference with its target before and after, and revertChanges takes such a list and restores
 * the "before" side, provided that every reference still stands at its "after" side.
 */
#include "gitkit/GCSnapshot.h"

#include "gitkit/GCHandles.h"
#include "gitkit/GCReferenceCache.h"

#include <algorithm>

namespace {

using Target = GCSnapshot::Target;

QString describe(const std::optional<Target>& target)
{
    // Used for error texts: an object shows as the first 7 digits of its id, a symbolic reference
    // as the name it points to.
    if (!target)
        return QStringLiteral("nothing");
    if (target->object)
        return GCOIDToString(GCOIDFromBytes(*target->object)).left(7);
    return target->symbolicTarget;
}

}

GCSnapshot GCSnapshot::take(const GCRepository& repository)
{
    GCSnapshot snapshot;
    snapshot.m_head = GCCurrentReferenceTarget(repository.handle(), QStringLiteral("HEAD"));
    // The repository's reference cache reads again only what changed since the last snapshot.
    snapshot.m_references = GCCurrentReferences(repository.sharedHandle());
    return snapshot;
}

std::map<QString, GCSnapshot::Target> GCSnapshot::references() const
{
    // Works on a copy, because the map may be shared with other snapshots and adding HEAD to it
    // would change them too.
    References references = *m_references;
    if (m_head)
        references.emplace(QStringLiteral("HEAD"), *m_head);
    return references;
}

std::vector<GCSnapshot::Change> GCSnapshot::changesSince(const GCSnapshot& older) const
{
    std::vector<Change> changes;
    const QString headName = QStringLiteral("HEAD");
    const auto addHeadChange = [&] {
        if (m_head != older.m_head)
            changes.push_back({headName, older.m_head, m_head});
    };
    // "HEAD" sorts before every name under "refs/".
    addHeadChange();
    // Snapshots taken while no reference changed share their map: nothing to compare.
    if (m_references == older.m_references)
        return changes;
    // Both maps are in name order: one merge-like walk finds every difference.
    const References& olderReferences = *older.m_references;
    const References& references = *m_references;
    auto before = olderReferences.begin();
    auto after = references.begin();
    // With older {a:1, b:2} and newer {b:3, c:4}: a exists only in the older map and is reported
    // as deleted, b is in both with different targets and is reported as changed, and c is left
    // over as added. The smaller name advances alone, equal names advance together.
    while (before != olderReferences.end() || after != references.end()) {
        if (after == references.end() || (before != olderReferences.end() && before->first < after->first)) {
            changes.push_back({before->first, before->second, std::nullopt});
            ++before;
        } else if (before == olderReferences.end() || after->first < before->first) {
            changes.push_back({after->first, std::nullopt, after->second});
            ++after;
        } else {
            if (before->second != after->second)
                changes.push_back({after->first, before->second, after->second});
            ++before;
            ++after;
        }
    }
    return changes;
}

bool operator==(const GCSnapshot& a, const GCSnapshot& b)
{
    // Comparing the pointers first spares the walk through the maps when both snapshots share one.
    return a.m_head == b.m_head && (a.m_references == b.m_references || *a.m_references == *b.m_references);
}

void GCSnapshot::revertChanges(const GCRepository& repository, const std::vector<Change>& changes,
                               const QString& reflogMessage)
{
    if (changes.empty())
        return;
    git_repository* handle = repository.handle();
    QStringList names;
    for (const Change& change : changes)
        names.append(change.fullName);
    const GCReferenceWriteScope writeScope(repository.sharedHandle(), names);
    // Deletions commit first in a transaction of their own: deleting a packed reference needs the lock of
    // packed-refs, and when that fails nothing has moved yet.
    GCTransactionHandle deletions;
    GCTransactionHandle writes;
    for (GCTransactionHandle* transaction : {&deletions, &writes}) {
        git_transaction* raw = nullptr;
        GCCheck(git_transaction_new(&raw, handle));
        transaction->reset(raw);
    }
    std::vector<const Change*> ordered;
    for (const Change& change : changes)
        ordered.push_back(&change);
    std::sort(ordered.begin(), ordered.end(), [](const Change* a, const Change* b) { return a->fullName < b->fullName; });
    // A change without a "before" created its reference, so undoing it means deletion; the others
    // are written back. Each reference must be locked in the same transaction that later changes
    // it.
    const auto transactionFor = [&](const Change* change) { return change->before ? writes.get() : deletions.get(); };
    // All locks are taken before the first check, so that a program respecting Git's locks cannot
    // move a reference between its check and the commit.
    for (const Change* change : ordered)
        GCCheck(git_transaction_lock_ref(transactionFor(change), change->fullName.toUtf8().constData()));

    // Someone may have moved a reference again since: their change must not be overwritten.
    for (const Change* change : ordered) {
        const std::optional<Target> current = GCCurrentReferenceTarget(handle, change->fullName);
        // One mismatch stops the whole undo: nothing is committed yet, so the other references
        // stay where they are as well.
        if (current != change->after) {
            throw GCError(GIT_EMODIFIED,
                QStringLiteral("The reference “%1” points at %2 instead of the expected %3; it was changed by another program.")
                    .arg(change->fullName, describe(current), describe(change->after)));
        }
    }

    const QByteArray message = reflogMessage.toUtf8();
    for (const Change* change : ordered) {
        const QByteArray name = change->fullName.toUtf8();
        // These calls only queue the work until the commits below. A branch moved from A to B is
        // set back to A, a reference that was symbolic gets its old name as target, and a newly
        // created one is removed.
        if (!change->before) {
            GCCheck(git_transaction_remove(deletions.get(), name.constData()));
        } else if (change->before->object) {
            const git_oid target = GCOIDFromBytes(*change->before->object);
            // The null signature lets libgit2 take the reflog identity from the repository's
            // configuration.
            GCCheck(git_transaction_set_target(writes.get(), name.constData(), &target, nullptr, message.constData()));
        } else {
            GCCheck(git_transaction_set_symbolic_target(writes.get(), name.constData(),
                change->before->symbolicTarget.toUtf8().constData(), nullptr, message.constData()));
        }
    }
    GCCheck(git_transaction_commit(deletions.get()));
    // Reached only when the deletions went through, since GCCheck throws on failure. The two
    // commits are separate steps: if this one fails, the deletions remain done.
    GCCheck(git_transaction_commit(writes.get()));
}
