#pragma once

#include "repository/VirtualizedRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

/// A document for the model: owns an undo manager and records what the model asks of it. Identity alerts are
/// answered from a script (nothing, that is Cancel, once it runs out).
class TestDocumentHost : public RepositoryDocumentHost {
public:
    struct PresentedError {
        QString summary;
        QString description;
    };
    struct IdentityAlert {
        QString message;
        QString informativeText;
        QString buttonTitle;
        QString defaultValue;
    };

    explicit TestDocumentHost(std::shared_ptr<MainThreadScheduler> scheduler)
        : m_undoManager(std::make_shared<UndoManager>(std::move(scheduler)))
    {
    }

    std::shared_ptr<UndoManager> undoManager() const override { return m_undoManager; }
    void presentError(const std::exception_ptr& error, const QString& summary) override;
    std::optional<QString> runIdentityValueAlert(const QString& message, const QString& informativeText,
                                                 const QString& buttonTitle, const QString& defaultValue) override;

    QList<PresentedError> presentedErrors;
    QList<IdentityAlert> identityAlerts;
    QList<std::optional<QString>> identityAnswers;

private:
    std::shared_ptr<UndoManager> m_undoManager;
};

/// Everything of a repository a user could lose: the references (the program's own keep-alive references left
/// out), HEAD, the stage with its conflict entries and the working tree's bytes.
struct RepositoryState {
    QString refs;
    QString head;
    QString stage;
    QMap<QString, QByteArray> files;
    friend bool operator==(const RepositoryState&, const RepositoryState&) = default;
};
void PrintTo(const RepositoryState& state, std::ostream* out);
/// The state now; `refPatterns` says which references count.
RepositoryState repositoryState(const TemporaryRepository& repository,
                                const QStringList& refPatterns = {QStringLiteral("refs/heads"), QStringLiteral("refs/tags")});

/// Every file of the working directory outside .git with its bytes, the stage, and HEAD (its branch and commit).
QMap<QString, QByteArray> workingTreeStageAndHead(const TemporaryRepository& repository);

/// Makes a lock file that another program took a minute ago.
void takeOlderLock(const QString& path);

/// A live repository watcher that hears nothing and a timer that fires only when flushed, so that a test decides
/// when the model hears of a change.
GCLiveRepository::Environment quietLiveRepositoryEnvironment();

/// A temporary repository, a document for it, and the model on it.
class RepositoryModelTest : public ::testing::Test {
protected:
    RepositoryModelTest();

    /// Makes the model on the repository's folder (throws what the initialiser throws).
    std::shared_ptr<VirtualizedRepository> openModel(bool createNew = false);
    std::shared_ptr<VirtualizedRepository> openModel(const QString& path, bool createNew);
    /// Tells the live repository that something changed and delivers the notice now, as a change outside the
    /// program does once the watcher has seen it.
    static void deliverChange(VirtualizedRepository& model);
    /// Turns the event loop until the tags that the first load reads on a worker thread are in the model.
    static void waitForTags(const VirtualizedRepository& model);
    /// How many times gitDataDidChangeNotification was posted for the model.
    int gitDataChangeCount(const VirtualizedRepository& model) const;
    /// The SHA-1s of HEAD's first-parent chain, tip first, as `git` lists them.
    QStringList gitFirstParentChain(const QString& revision = QStringLiteral("HEAD")) const;
    static QStringList sha1s(const std::vector<PhysicalCommit>& commits);
    static QStringList sha1s(const CommitChain& commits) { return sha1s(commits.toVector()); }
    /// Sets "user.name" and "user.email" in the repository's own configuration, as capture commits need them.
    void setGitIdentity();
    /// A - B ----- M  main
    ///  \         /
    ///   C ----- D    side
    void commitMergedSideBranch();

    TemporaryRepository repository;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<NotificationCenter> notificationCenter = std::make_shared<NotificationCenter>();
    std::shared_ptr<TestDocumentHost> host = std::make_shared<TestDocumentHost>(scheduler);
    QList<const void*> postedSenders;
};
