/*
 * Turns each error case into two texts: a translated one for users, built once in the constructor
 * and handed out through userInfo(), and an untranslated one for logs, built on request. Both
 * visit the variant with one lambda per alternative, so a case added without its lambda fails to
 * compile. The description of the missing object goes into both texts, which is why a change to it
 * shows up in messages as well as in logs.
 */
#include "model/GitError.h"

#include "model/DebugLiteral.h"
#include "model/ErrorText.h"
#include "model/Overloaded.h"

#include <QCoreApplication>

namespace {

QString shortened(const QString& sha1)
{
    // A string of seven characters or fewer comes back whole.
    return sha1.left(7);
}

QString textOf(const GitError::Case& errorCase)
{
    return std::visit(
        overloaded{
            [](const GitError::NotFound& c) {
                // The two-argument arg() fills both places in one pass, so a branch named "%2" is
                // not itself taken for a placeholder.
                if (c.role)
                    return QCoreApplication::translate("GitError", "Git error: couldn't find %1 (%2).")
                        .arg(c.object.description(), *c.role);
                return QCoreApplication::translate("GitError", "Git error: couldn't find %1.")
                    .arg(c.object.description());
            },
            [](const GitError::WorkdirCacheUnavailable& c) {
                if (c.gitupError)
                    return QCoreApplication::translate(
                               "GitError", "Working directory cache is not available because of Git error: %1")
                        .arg(userFacingErrorText(*c.gitupError));
                return QCoreApplication::translate(
                    "GitError", "Working directory cache is not available because of unspecified Git error.");
            },
            [](const GitError::Generic&) { return QCoreApplication::translate("GitError", "Unspecified Git error."); },
            [](const GitError::IndexLocked&) {
                return QCoreApplication::translate(
                    "GitError",
                    "Can't write to the repository: its index is locked.\n\nIf you're certain no other process is "
                    "currently writing to the repository, unlock it by deleting its .git/index.lock file.");
            },
        },
        errorCase);
}

QString optionalLiteral(const std::optional<QString>& text)
{
    // A present but empty text still goes through debugLiteral; just an absent one prints as nil.
    return text ? debugLiteral(*text) : QStringLiteral("nil");
}

} // namespace

QString GitError::Object::description() const
{
    return std::visit(
        overloaded{
            [](const Repository& c) {
                return c.path ? QStringLiteral("repository at path ") + *c.path : QStringLiteral("repository");
            },
            [](const History& c) {
                return c.repositoryPath ? QStringLiteral("history for repository at path ") + *c.repositoryPath
                                        : QStringLiteral("repository history");
            },
            [](const Branch& c) { return QStringLiteral("branch ") + c.name; },
            [](const CommitHistory& c) {
                return c.sha1 ? QStringLiteral("history for commit ") + shortened(*c.sha1)
                              : QStringLiteral("commit history");
            },
            [](const CommitFromSHA& c) { return QStringLiteral("commit sha1=") + shortened(c.sha1); },
            [](const CommitFromLineage& c) {
                // Qt writes a UUID in lower case and inside braces, so both are changed here.
                return QStringLiteral("commit lineageID=") + c.lineageID.toString(QUuid::WithoutBraces).toUpper();
            },
            [](const Commit&) { return QStringLiteral("commit"); },
        },
        m_case);
}

// The text is computed from m_case and not from the parameter, which has been moved from by then.
GitError::GitError(Case errorCase)
    : m_case(std::move(errorCase))
    , m_text(textOf(m_case))
{
}

QString GitError::domain() const
{
    return QStringLiteral("Quilvo.GitError");
}

int GitError::code() const
{
    // The code is the position in Case: NotFound gives 0, WorkdirCacheUnavailable 1, Generic 2 and
    // IndexLocked 3. Reordering the variant would change the codes.
    return int(m_case.index());
}

QVariantMap GitError::userInfo() const
{
    return {{NSLocalizedRecoverySuggestionErrorKey, m_text}};
}

QString GitError::debugDescription() const
{
    const QString prefix = QStringLiteral("Quilvo.GitError.");
    return prefix
        + std::visit(
            overloaded{
                [](const NotFound& c) {
                    return QStringLiteral("notFound(%1, role: %2)").arg(c.object.description(), optionalLiteral(c.role));
                },
                [](const WorkdirCacheUnavailable& c) {
                    // The inner error contributes its own debug description, so an error wrapped
                    // in another one prints as nested text.
                    return QStringLiteral("workdirCacheUnavailable(gitupError: %1)")
                        .arg(c.gitupError ? c.gitupError->debugDescription() : QStringLiteral("nil"));
                },
                [](const Generic&) { return QStringLiteral("generic"); },
                [](const IndexLocked&) { return QStringLiteral("indexLocked"); },
            },
            m_case);
}
