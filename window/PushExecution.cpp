/*
 * Supplies the bookkeeping and wording for pushes and their undo and redo: a set of weakly held
 * lineage tokens, the inverse of an upstream change, the texts shown, and the message for a
 * refused force push. `shellQuoted()` prepares the words of the command that message offers.
 */
#include "window/PushExecution.h"

#include "toolkit/StringExtensions.h"

#include <QRegularExpression>

#include <algorithm>

void OperationLineageTokenSet::insert(const std::shared_ptr<OperationLineageToken>& token)
{
    // Expired entries are dropped only here, so the list is tidied whenever a token is added.
    std::erase_if(m_tokens, [](const std::weak_ptr<OperationLineageToken>& held) { return held.expired(); });
    if (!contains(token))
        m_tokens.push_back(token);
}

bool OperationLineageTokenSet::contains(const std::shared_ptr<OperationLineageToken>& token) const
{
    // Compares by identity. An expired entry locks to null and so cannot match a living token.
    return std::any_of(m_tokens.begin(), m_tokens.end(),
                       [&token](const std::weak_ptr<OperationLineageToken>& held) { return held.lock() == token; });
}

qsizetype OperationLineageTokenSet::count() const
{
    // Skips expired entries itself, as some may remain since the last insert.
    return std::count_if(m_tokens.begin(), m_tokens.end(),
                         [](const std::weak_ptr<OperationLineageToken>& held) { return !held.expired(); });
}

BranchUpstreamAction BranchUpstreamAction::inverse() const
{
    return {kind == Kind::assignTo ? Kind::clearFrom : Kind::assignTo, branch};
}

PushTexts PushTexts::forBranch(const QString& branchName, bool force)
{
    const QString name = quotedName(branchName);
    if (force)
        return {QStringLiteral("Force pushing %1").arg(name), QStringLiteral("Force Push %1").arg(name),
                QStringLiteral("force push of %1").arg(name), QStringLiteral("Couldn't force push %1.").arg(name)};
    return {QStringLiteral("Pushing %1").arg(name), QStringLiteral("Push %1").arg(name),
            QStringLiteral("push of %1").arg(name), QStringLiteral("Couldn't push %1.").arg(name)};
}

PushTexts PushTexts::forUndoOrRedo(const QString& operationText, bool undoing)
{
    // For "push of “main”" an undo gives "Undoing push of “main”" and "Couldn't undo push of
    // “main”.". The empty second text keeps the undo step's present name.
    return {(undoing ? QStringLiteral("Undoing ") : QStringLiteral("Redoing ")) + operationText, QString(),
            operationText,
            (undoing ? QStringLiteral("Couldn't undo ") : QStringLiteral("Couldn't redo ")) + operationText
                + QStringLiteral(".")};
}

QString forcePushRejectionText(const PushExecution& execution, bool undoingOrRedoing)
{
    if (!undoingOrRedoing)
        return QStringLiteral("Aborting: The tracked branch has changed on the remote since the last fetch.\n\n"
                              "To overwrite anyway, perform the push again.");
    // Without a tip the part before the colon is empty, as in `git push --force origin :main`,
    // which is how git is told to delete a remote branch.
    const QString sha1 = execution.tip ? execution.tip->SHA1() : QString();
    return QStringLiteral("Aborting: The tracked branch has changed on the remote.\n\n"
                          "To overwrite anyway, perform a force push in your terminal:")
        + QStringLiteral("\ngit push --force ") + shellQuoted(execution.remoteBranch.remoteName) + QStringLiteral(" ")
        + shellQuoted(sha1) + QStringLiteral(":") + shellQuoted(execution.remoteBranch.name);
}

QString shellQuoted(const QString& word)
{
    // The `*` lets an empty word through unquoted, which gives the bare colon of a deletion.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._/-]*$"));
    if (plain.match(word).hasMatch())
        return word;
    QString escaped = word;
    // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds
    // an escaped quote and opens it again: `it's` becomes `'it'\''s'`.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}
