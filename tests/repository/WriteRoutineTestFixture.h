#pragma once

#include "RepositoryTestSupport.h"

#include "gitkit/GCFailureInjection.h"
#include "model/QuilvoError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QScopeGuard>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using Mutation = VirtualizedRepository::PhysicalDoughMutation;

// A - B  main, and B' = B with "c" changed and "gone" deleted, made outside the history.
// The user has an unstaged change to "a", a staged change to "b", an untracked "u" and an ignored "build.log".
class WriteRoutineTest : public RepositoryModelTest {
protected:
    WriteRoutineTest()
    {
        setGitIdentity();
        repository.commitFiles("A", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"gone", "4"}, {".gitignore", "*.log\n"}});
        repository.commitFiles("B", {{"a", "one"}});
        rewrittenSHA1 = commitOutside("B rewritten", {{"c", "three"}}, {"gone"});
        repository.writeFile("a", "unstaged");
        repository.writeFile("b", "staged");
        repository.git({"add", "b"});
        repository.writeFile("u", "untracked");
        repository.writeFile("build.log", "ignored");
        model = openModel();
    }

    ~WriteRoutineTest() override { GCFailureInjection::disarmAll(); }

    // A commit on main's tip with the files changed and removed, made with git's plumbing: no reference moves, and
    // the stage is as it was (git runs without GIT_INDEX_FILE here, so the plumbing's index is put back after).
    QString commitOutside(const QString& message, const QList<QPair<QString, QByteArray>>& files,
                          const QStringList& removed = {}, const QString& parent = QStringLiteral("main"))
    {
        QFile stage(QDir(repository.gitDirectory()).filePath(QStringLiteral("index")));
        const std::optional<QByteArray> stageBefore = stage.open(QIODevice::ReadOnly) ? std::optional(stage.readAll())
                                                                                       : std::nullopt;
        stage.close();
        const auto putStageBack = qScopeGuard([&] {
            if (!stageBefore) {
                stage.remove();
            } else if (stage.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                stage.write(*stageBefore);
                stage.close();
            }
        });
        const QString index = QDir(repository.gitDirectory()).filePath(QStringLiteral("outside-index"));
        qputenv("GIT_INDEX_FILE", index.toUtf8());
        repository.git({"read-tree", parent});
        for (const auto& [path, content] : files) {
            const QString blob = repository.git({"hash-object", "-w", "--stdin"}, content);
            repository.git({"update-index", "--add", "--cacheinfo", "100644," + blob + "," + path});
        }
        for (const QString& path : removed)
            repository.git({"update-index", "--force-remove", path});
        const QString tree = repository.git({"write-tree"});
        qunsetenv("GIT_INDEX_FILE");
        QFile::remove(index);
        return repository.git({"commit-tree", tree, "-p", parent, "-m", message});
    }

    /// A commit on the parent with the parent's tree, made without touching the stage.
    QString commitBy(const QString& message, const QString& parent) const
    {
        return repository.git({"commit-tree", "-p", parent, "-m", message, parent + "^{tree}"});
    }

    GCCommit commit(const QString& sha1) const { return model->liveRepository().findCommitWithSHA1(sha1); }
    LocalBranch branch(const QString& name) const { return LocalBranch(model->liveRepository(), name); }
    HeadRef onBranch(const QString& name) const { return HeadRef::branch(branch(name)); }

    /// The branch moved to the commit (deleted without one), computed from the tip it has now.
    BranchTipAssignments assigning(const QString& name, const std::optional<QString>& sha1) const
    {
        BranchTipAssignments assignments;
        assignments.foregroundAssignment = {branch(name), sha1 ? std::optional(commit(*sha1)) : std::nullopt,
                                            branch(name).tipCommit()};
        return assignments;
    }

    // The rewrite of main onto B', the user's changes carried over.
    void rewriteMain(const std::shared_ptr<UndoManager>& undoManager)
    {
        model->write(onBranch("main"), assigning("main", rewrittenSHA1), std::nullopt, Mutation::primary(),
                     std::nullopt, QStringLiteral("rewriting"), undoManager);
    }

    // Lets the turn end (closing the undo group) and the model hear of the write, as the event loop does.
    void endTurn()
    {
        scheduler->advance(std::chrono::milliseconds(0));
        deliverChange(*model);
    }

    // The working tree's bytes, the stage, HEAD and every reference but our own.
    QMap<QString, QByteArray> state() const
    {
        QMap<QString, QByteArray> files = workingTreeStageAndHead(repository);
        files.insert(QStringLiteral("<refs>"),
                     repository.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads", "refs/tags"}).toUtf8());
        return files;
    }

    /// The working tree's bytes and the stage: what a write that refused must leave as it was.
    static QMap<QString, QByteArray> withoutReferences(QMap<QString, QByteArray> files)
    {
        files.remove(QStringLiteral("<refs>"));
        files.remove(QStringLiteral("<HEAD>"));
        return files;
    }

    /// Undoes the last step, which another program's commit on main must stop with the "changed outside" alert.
    void expectUndoRefusedKeeping(const QString& theirs)
    {
        host->undoManager()->undo();
        endTurn();
        ASSERT_EQ(host->presentedErrors.size(), 1);
        EXPECT_EQ(host->presentedErrors[0].summary, QStringLiteral("Couldn't undo."));
        EXPECT_EQ(host->presentedErrors[0].description,
                  QStringLiteral("Unexpected state: Branch “main” was changed outside Quilvo."));
        EXPECT_EQ(repository.revParse("main"), theirs);
    }

    bool journalExists() const { return QFileInfo::exists(model->recoveryInfoURL().toLocalFile()); }
    QByteArray journal() const
    {
        QFile file(model->recoveryInfoURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// A write after one that stopped half way: refused, with the journal and everything else as they were.
    void expectWritesRefusedKeepingTheJournal()
    {
        const QByteArray journalBefore = journal();
        const QMap<QString, QByteArray> before = state();
        ASSERT_FALSE(journalBefore.isEmpty());
        try {
            model->write(onBranch("main"), BranchTipAssignments::none, std::nullopt, Mutation::primary(), std::nullopt,
                         QStringLiteral("detaching"), nullptr);
            ADD_FAILURE() << "a later write went on beside the journal of one that did not finish";
        } catch (const QuilvoError& error) {
            EXPECT_EQ(error.localizedDescription(),
                      QStringLiteral("Changes saved by an earlier write that did not finish are still set aside: "
                                     "reopen the repository to restore or discard them, then try again."));
        }
        EXPECT_EQ(journal(), journalBefore);
        EXPECT_EQ(state(), before);
    }
    QString reflogSubject(const QString& reference, int index = 0) const
    {
        return repository.git({"reflog", "show", "--format=%gs", "-n", QString::number(index + 1), reference})
            .split('\n').value(index);
    }
    bool fsckIsClean() const { return repository.gitExitCode({"fsck", "--no-progress", "--no-dangling"}) == 0; }

    std::shared_ptr<VirtualizedRepository> model;
    QString rewrittenSHA1;
};
