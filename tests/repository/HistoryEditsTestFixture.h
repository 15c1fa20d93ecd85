#pragma once

#include "RepositoryTestSupport.h"

#include "gitkit/BaseError.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using Operation = VirtualHistory::Operation;
using Outcome = VirtualHistory::RealizationOutcome;

/// The text the user is shown for the error the body throws.
template <typename Error>
QString textOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.userInfo().value(NSLocalizedRecoverySuggestionErrorKey).toString();
    }
    ADD_FAILURE() << "no error thrown";
    return {};
}

// The user's own changes in every scenario: a tracked file changed, a new file staged, a file Git does not track.
class HistoryEditsTest : public RepositoryModelTest {
protected:
    HistoryEditsTest() { setGitIdentity(); }

    void addUserChanges()
    {
        repository.writeFile("notes", "the user's notes\n");
        repository.writeFile("staged", "staged by the user\n");
        repository.git({"add", "staged"});
        repository.writeFile("scratch", "not tracked\n");
    }

    void expectUserChanges() const
    {
        EXPECT_EQ(repository.readFile("notes"), "the user's notes\n");
        EXPECT_EQ(repository.readFile("staged"), "staged by the user\n");
        EXPECT_EQ(repository.readFile("scratch"), "not tracked\n");
        EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "staged");
        EXPECT_EQ(repository.git({"diff", "--name-only"}), "notes");
    }

    RepositoryState state() const { return repositoryState(repository); }

    /// Ends the turn of the event loop: the undo step closes and the model hears of its write.
    void endTurn()
    {
        scheduler->advance(std::chrono::milliseconds(1));
        model->liveRepository().flushUpdateTimer();
    }

    void undo()
    {
        host->undoManager()->undo();
        endTurn();
    }

    void redo()
    {
        host->undoManager()->redo();
        endTurn();
    }

    /// Undoes the `steps` newest steps and redoes them, comparing the whole state at both ends.
    void expectUndoAndRedo(int steps, const RepositoryState& before)
    {
        const RepositoryState after = state();
        for (int step = 0; step < steps; ++step)
            undo();
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(model->pendingRewrite());
        EXPECT_FALSE(QFile::exists(model->recoveryInfoURL().toLocalFile()));
        for (int step = 0; step < steps; ++step)
            redo();
        EXPECT_EQ(state(), after);
    }

    PhysicalCommit commit(const QString& message) const { return withMessage(model->cachedPhysicalHeadCommits().toVector(), message); }

    /// The commit as the current history shows it, also while a rewrite is paused.
    AnyCommit projected(const QString& message) const { return withMessage(model->history().projectedCommits(), message); }

    template <typename Commit>
    static Commit withMessage(const std::vector<Commit>& commits, const QString& message)
    {
        for (const Commit& commit : commits) {
            if (commit.message().trimmed() == message)
                return commit;
        }
        ADD_FAILURE() << "no commit " << message.toStdString();
        return commits.front();
    }

    /// Commits each commit's files in order on the branch checked out, adds the user's changes, opens the model.
    void commitAndOpen(const QList<QPair<QString, QList<QPair<QString, QByteArray>>>>& commits)
    {
        for (const auto& [message, files] : commits)
            repository.commitFiles(message, files);
        addUserChanges();
        model = openModel();
    }

    /// The messages of HEAD's branch as `git` lists them, newest first.
    QStringList messages(const QString& revision = QStringLiteral("main")) const
    {
        return repository.git({"log", "--format=%s", revision}).split('\n');
    }

    QString reflog(const QString& reference = QStringLiteral("main")) const
    {
        return repository.git({"reflog", "show", "-n1", "--format=%gs", reference});
    }

    void apply(const std::vector<Operation>& operations)
    {
        model->applyOperations(operations);
        endTurn();
    }

    std::optional<Outcome::PreventedByConflict> conflictOutcome() const
    {
        const Outcome outcome = model->history().realize();
        if (const auto* prevented = std::get_if<Outcome::PreventedByConflict>(&outcome.value))
            return *prevented;
        return std::nullopt;
    }

    std::shared_ptr<VirtualizedRepository> model;
};

// A - B - C - D  main
class LinearHistoryTest : public HistoryEditsTest {
protected:
    LinearHistoryTest()
    {
        commitAndOpen({{"A", {{"notes", "notes\n"}, {"a", "a\n"}}}, {"B", {{"b", "b\n"}}}, {"C", {{"c", "c\n"}}},
                       {"D", {{"d", "d\n"}}}});
    }
};

// A - P - Q - R  main; P and Q change the same line of "shared", R touches another file.
class RewriteConflictTest : public HistoryEditsTest {
protected:
    RewriteConflictTest()
    {
        commitAndOpen({{"A", {{"notes", "notes\n"}, {"shared", "1\n2\n3\n"}}}, {"P", {{"shared", "1\np\n3\n"}}},
                       {"Q", {{"shared", "1\nq\n3\n"}}}, {"R", {{"r", "r\n"}}}});
    }

    /// Moves Q below P: picking Q onto A conflicts.
    void swapPAndQ() { apply({Operation::MoveCommit {commit("Q"), AnyCommit(commit("A"))}}); }

    void resolve(const QByteArray& content)
    {
        repository.writeFile("shared", content);
        repository.git({"add", "shared"});
        deliverChange(*model);
    }

    QUuid conflictingLineage() const
    {
        const std::optional<Outcome::PreventedByConflict> conflict = conflictOutcome();
        return conflict ? conflict->conflict.conflictingCommitLineageID() : QUuid();
    }
};
