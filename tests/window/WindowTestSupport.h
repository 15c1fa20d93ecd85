#pragma once

#include "tests/repository/RepositoryTestSupport.h"
#include "tests/window/EventLoopSupport.h"
#include "toolkit/ScriptedAlertHost.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"
#include "window/TimelineArea.h"

#include <QDir>
#include <QWidget>

class QLineEdit;

#include <functional>
#include <memory>
#include <optional>

/// A  main and develop, tracking origin; feature, tracking nothing. The origin also has "feature" and "extra".
/// `origin` is a bare repository; the identity is set in the repository.
void makeBranchesWithRemote(TemporaryRepository& repository, const TemporaryRepository& origin);

/// Replaces the field's text by typing, as the user does: all of it deleted, then each character typed.
void replaceTextByTyping(QLineEdit* field, const QString& text);

/// The folder a picture program writes to, its first argument, made when missing, with the Git configuration shut
/// out; nothing without an argument.
std::optional<QDir> preparePictureFolder(int argc, char** argv);
/// Saves a picture of the whole screen; false when it could not be written.
bool saveScreen(const QString& path);

/// A model on the repository with the event loop's timers, and its window, shown at 1000 x 600, for pictures.
struct PictureWindow {
    std::shared_ptr<TestDocumentHost> host;
    std::shared_ptr<VirtualizedRepository> model;
    std::unique_ptr<RepositoryWindowController> window;
};
PictureWindow showWindowForPictures(const TemporaryRepository& repository);


/// A timeline that selects what a test says and records what the view asks of it.
class FakeTimelineArea : public QWidget, public TimelineArea {
    Q_OBJECT
public:
    FakeTimelineArea();
    QWidget* view() override { return this; }
    void setRepository(std::weak_ptr<VirtualizedRepository> repository) override { this->repository = repository; }
    TimelineSelection selection() const override { return currentSelection; }
    void selectWorkingDirectoryRow() override;
    void setSelection(const TimelineSelection& selection) override { currentSelection = selection; }
    void revealPausingCommit() override { ++pausingCommitReveals; }
    bool respondsToCommand(const QByteArray&) const override { return false; }
    CommandValidation validateCommand(const QByteArray&) override { return {}; }
    void performCommand(const QByteArray&) override { }

    std::weak_ptr<VirtualizedRepository> repository;
    TimelineSelection currentSelection;
    int workingDirectoryRowSelections = 0;
    int pausingCommitReveals = 0;
};

/// A repository with its model and its window, alerts answered by a script.
class WindowTest : public RepositoryModelTest {
protected:
    WindowTest();
    ~WindowTest() override;

    /// Opens the model on the repository and its window, with a fake timeline. The document's question whether a
    /// paused rewrite may be aborted is a scripted sheet "Abort rewrite?" whose informative text is the reason.
    void openWindow();
    /// Pauses a rewrite of the current branch on its commit with the message, marked for editing.
    void pauseForEditing(const QString& message);
    /// Pauses a rewrite on a conflict: the commit with the message moves onto the one with `newParentMessage`,
    /// without the commits in between that it builds on.
    void pauseOnConflict(const QString& message, const QString& newParentMessage);
    RepositoryViewController& view() const { return *window->repositoryViewController(); }
    /// Whether the command is enabled now, and its title.
    CommandValidation validation(const char* command) const;

    ScriptedAlertHost alerts;
    AlertHost::Replacement alertReplacement{alerts};
    std::shared_ptr<VirtualizedRepository> model;
    std::unique_ptr<RepositoryWindowController> window;
    FakeTimelineArea* timeline = nullptr;
};
