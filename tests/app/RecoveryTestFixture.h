#pragma once

#include "app/QuilvoDocumentController.h"
#include "history/VirtualHistory.h"
#include "model/PhysicalCommit.h"
#include "repository/VirtualizedRepository.h"
#include "tests/app/DocumentTestFixture.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

const int discardResponse = Alert::firstButtonResponse + 1;
const int decideLaterResponse = Alert::firstButtonResponse + 2;

/// A repository with a journal left behind, as a write that did not finish leaves it.
class RecoveryTest : public DocumentTest {
protected:
    RecoveryTest()
    {
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        setIdentity(repository);
        repository.commitFiles("First", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
        services.revealCurrentChanges = [this](RepositoryDocument&) { ++reveals; };
        controller = std::make_unique<QuilvoDocumentController>(services, defaults.settings);
    }
    ~RecoveryTest() override
    {
        qunsetenv("XDG_DATA_HOME");
        RepositoryDocument::recoveryRestoreRequest = {};
    }

    static void setIdentity(TemporaryRepository& folder)
    {
        folder.git({"config", "user.name", "Test User"});
        folder.git({"config", "user.email", "test@example.com"});
    }
    std::shared_ptr<VirtualizedRepository> model() const
    {
        return VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), {}, false,
                                           {services.notificationCenter, services.scheduler, {}});
    }
    /// Writes the journal of the state now and answers it.
    VirtualizedRepository::RecoveryInfo saveJournal(const std::function<void(VirtualizedRepository::RecoveryInfo&)>& edit = {})
    {
        const auto saving = model();
        VirtualizedRepository::RecoveryInfo info = saving->captureRecoveryInfo();
        if (edit)
            edit(info);
        saving->writeRecoveryInfo(info);
        return info;
    }
    QString journalPath() const
    {
        return QDir(repository.gitDirectory()).filePath(VirtualizedRepository::applicationIdentifier
                                                        + QStringLiteral("/recovery-info.json"));
    }
    QStringList trashedFiles() const
    {
        QStringList names;
        QDirIterator entries(QDir(dataHome.path()).filePath(QStringLiteral("Trash/files")), QDir::Files);
        while (entries.hasNext())
            names.append(QFileInfo(entries.next()).fileName());
        return names;
    }
    QString name() const { return QFileInfo(repository.path()).fileName(); }
    QString shortSHA1(const QString& revision) const { return repository.revParse(revision).left(7); }
    QString question() const { return "Restore saved changes in \u201C" + name() + "\u201D?"; }
    /// The question's text up to the list of what restoring does, for a working directory that may be half written.
    QString transientStateQuestion() const
    {
        return "\tQuilvo encountered an error while rewriting, and your working directory in \u201C" + name()
            + "\u201D may be in a transient state.\n\tDo you want to restore to the last stable state?\n\n\tThis will:";
    }
    /// The same for changes that were set aside.
    QString setAsideQuestion() const
    {
        return "\tQuilvo encountered an error while rewriting, and your working directory changes in \u201C" + name()
            + "\u201D are still set aside.\n\tDo you want to restore these changes?\n\n\tThis will:";
    }
    QString successfullyRestored() const
    {
        return "Your changes in \u201C" + name()
            + "\u201D were successfully restored.\nIf you'd also like to recover commits from older versions of the "
              "branch, please browse the Git reflog.";
    }
    /// Applies the operation to the commit of HEAD's line with that message.
    static void applyToCommit(VirtualizedRepository& model, const QString& message,
                              const std::function<VirtualHistory::Operation(const PhysicalCommit&)>& operation)
    {
        for (const PhysicalCommit& commit : model.cachedPhysicalHeadCommits()) {
            if (commit.message().trimmed() == message)
                model.applyOperations({operation(commit)});
        }
    }

    int reveals = 0;
    QTemporaryDir dataHome;
    TemporaryRepository repository;
};
