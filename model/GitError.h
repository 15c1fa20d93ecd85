/*
 * Describes a repository failure as one of a closed set of cases, each carrying just the data its
 * texts need. The static factories move their arguments into a case, and the constructor derives
 * the user's text from it. No setter exists, so the stored text keeps matching the case.
 */
#pragma once

#include "gitkit/BaseError.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

/// An error about the repository itself. It has no description of its own: its text travels under
/// NSLocalizedRecoverySuggestionErrorKey.
class GitError : public BaseError {
public:
    /// The thing that was not found.
    class Object {
    public:
        struct Repository {
            // Without a path the description is the bare word "repository".
            std::optional<QString> path;
        };
        struct History {
            std::optional<QString> repositoryPath;
        };
        struct Branch {
            QString name;
        };
        struct CommitHistory {
            // Kept in full; the description cuts it to seven characters, so 0123456789 shows as
            // 0123456.
            std::optional<QString> sha1;
        };
        struct CommitFromSHA {
            QString sha1;
        };
        struct CommitFromLineage {
            QUuid lineageID;
        };
        // Holds nothing that could identify the commit, so its description is the same for each
        // instance.
        struct Commit {};
        using Case = std::variant<Repository, History, Branch, CommitHistory, CommitFromSHA, CommitFromLineage, Commit>;

        explicit Object(Case objectCase) : m_case(std::move(objectCase)) { }

        static Object repository(std::optional<QString> path = std::nullopt) { return Object(Repository{std::move(path)}); }
        static Object history(std::optional<QString> repositoryPath = std::nullopt)
        {
            return Object(History{std::move(repositoryPath)});
        }
        static Object branch(QString name) { return Object(Branch{std::move(name)}); }
        static Object commitHistory(std::optional<QString> sha1 = std::nullopt) { return Object(CommitHistory{std::move(sha1)}); }
        static Object commitFromSHA(QString sha1) { return Object(CommitFromSHA{std::move(sha1)}); }
        static Object commitFromLineage(QUuid lineageID) { return Object(CommitFromLineage{lineageID}); }
        static Object commit() { return Object(Commit{}); }

        const Case& objectCase() const { return m_case; }
        QString description() const;

    private:
        Case m_case;
    };

    struct NotFound {
        Object object;
        std::optional<QString> role;  // what the thing was looked up as
    };
    // The inner error is shared and const: copying or cloning this error copies the pointer, not
    // the error behind it.
    struct WorkdirCacheUnavailable {
        std::shared_ptr<const BaseError> gitupError;  // may be null
    };
    struct Generic {};
    struct IndexLocked {};
    using Case = std::variant<NotFound, WorkdirCacheUnavailable, Generic, IndexLocked>;

    explicit GitError(Case errorCase);

    static GitError notFound(Object object, std::optional<QString> role = std::nullopt)
    {
        return GitError(NotFound{std::move(object), std::move(role)});
    }
    static GitError workdirCacheUnavailable(std::shared_ptr<const BaseError> gitupError)
    {
        return GitError(WorkdirCacheUnavailable{std::move(gitupError)});
    }
    static GitError generic() { return GitError(Generic{}); }
    static GitError indexLocked() { return GitError(IndexLocked{}); }

    const Case& errorCase() const { return m_case; }
    /// The case's text.
    const QString& localizedText() const { return m_text; }

    QString domain() const override;
    int code() const override;
    QVariantMap userInfo() const override;
    // Makes a copy of the concrete type, so the case and its text survive when the caller holds
    // just a BaseError.
    std::shared_ptr<const BaseError> clone() const override { return std::make_shared<GitError>(*this); }
    QString debugDescription() const override;

private:
    // Has to stay declared before m_text: members are initialised in this order, and the text is
    // read out of the case.
    Case m_case;
    QString m_text;
};
