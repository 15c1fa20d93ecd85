#pragma once

#include "gitkit/GCError.h"
#include "gitkit/GCRepository.h"

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class GCBranch;
class GCCommit;
struct git_repository;

/// A set of reference updates applied together with one reflog message. Each update names the value it
/// expects the reference to have; applying locks every reference first, checks every expected value under
/// the locks, and only then writes. A failure after some references were written is reported as a failure
/// that names what was and was not applied.
class GCReferenceTransform {
public:
    using ObjectID = std::array<unsigned char, 20>;

    /// A reference no longer had the value its update expected (libgit2's code -15): nothing was written.
    class ModifiedReferenceError : public GCError {
    public:
        ModifiedReferenceError(QString fullName, QString message);
        /// The full name of the first reference found changed, such as "refs/heads/main".
        QString fullName() const { return m_fullName; }
        std::shared_ptr<const BaseError> clone() const override { return std::make_shared<ModifiedReferenceError>(*this); }

    private:
        QString m_fullName;
    };

    GCReferenceTransform(const GCRepository& repository, QString reflogMessage);

    /// Points the reference at the commit; expects it still to point where it did when it was read.
    void setDirectTarget(const GCCommit& commit, const GCBranch& reference);
    /// Deletes the reference; expects it still to point where it did when it was read.
    void deleteReference(const GCBranch& reference);
    /// Creates a reference (a full name such as "refs/heads/x") at the commit; expects it not to exist.
    void createReference(const GCCommit& commit, const QString& fullName);
    /// Points a reference (full name) at the commit, expecting it at `expected`, or absent when there is none:
    /// for a caller that knows what it last wrote, such as an undo restoring a tip.
    void setDirectTarget(const GCCommit& commit, const QString& fullName, const std::optional<GCCommit>& expected);
    /// Deletes a reference (full name) that is expected at `expected`.
    void deleteReference(const QString& fullName, const GCCommit& expected);

    GCRepository repository() const;
    QString reflogMessage() const { return m_reflogMessage; }
    bool isEmpty() const { return m_updates.empty(); }

    /// Applies the updates; throws a GCError and writes nothing when a reference is locked by someone else
    /// (-14), and a ModifiedReferenceError when one no longer has the expected value.
    void apply() const;

private:
    struct Update {
        QString fullName;
        std::optional<ObjectID> expected;  // nothing: the reference must not exist
        std::optional<ObjectID> target;    // nothing: delete the reference
    };
    void add(Update update);

    std::shared_ptr<git_repository> m_repository;
    QString m_reflogMessage;
    std::vector<Update> m_updates;
};
