/*
 * Adapts the timeline and editor controllers to the area interfaces through which the repository
 * view uses them. Calls from the view go down through the two panes, which translate selections
 * and subjects into the controllers' own types, and the timeline's changes come back up through
 * callbacks. Commands raised in the timeline go to its window's command router, and those raised
 * in the editor go to the repository view. installRepositoryAreas creates both pairs and hands the
 * panes to the view.
 */
#include "app/RepositoryAreas.h"

#include "editor/EditorFileActions.h"
#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewController.h"
#include "model/Overloaded.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"
#include "window/CommandRouter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QObject>
#include <QPointer>

namespace {

class TimelinePane final : public QObject, public TimelineArea {
public:
    // The pane is a child of its controller and is deleted with it, which is why a plain pointer
    // back is enough.
    explicit TimelinePane(TimelineViewController* controller)
        : QObject(controller)
        , m_controller(controller)
    {
        // The signal's own argument is ignored; selection() reads the controller again and
        // converts, so that listeners get the area's type. The callback is tested on each signal
        // because it may be assigned after construction.
        QObject::connect(controller, &TimelineViewController::selectionDidChange, this,
                         [this](const TimelineViewController::Selection&) {
                             if (onSelectionDidChange)
                                 onSelectionDidChange(selection());
                         });
        controller->onFocusEditor = [this] {
            if (onFocusEditor)
                onFocusEditor();
        };
        // The window's command router stands for the responder chain the timeline sends its commands through.
        controller->sendAction = [controller](const QByteArray& command) {
            // Looked up for each command, since the controller is in no window yet when the pane
            // is made. Without a repository window the command counts as not performed.
            auto* window = qobject_cast<RepositoryWindowController*>(controller->window());
            return window && window->commandRouter()->perform(command);
        };
    }

    QWidget* view() override { return m_controller; }
    void setRepository(std::weak_ptr<VirtualizedRepository> repository) override
    {
        // The repository is handed over before setup() runs, and setup() runs again for each
        // repository set.
        m_controller->setRepository(std::move(repository));
        m_controller->setup();
    }
    TimelineSelection selection() const override
    {
        // Kept in a local variable because get_if returns a pointer into it, which would dangle if
        // taken from a temporary.
        const TimelineViewController::Selection selected = m_controller->selection();
        if (const auto* commits = std::get_if<TimelineViewController::Selection::Commits>(&selected.value))
            return {TimelineSelection::Commits{commits->lineageIDs}};
        if (std::holds_alternative<TimelineViewController::Selection::Dough>(selected.value))
            return {TimelineSelection::Dough{}};
        // Any other selection becomes the area's default value.
        return {};
    }
    void selectWorkingDirectoryRow() override { m_controller->setSelection(TimelineViewController::Selection::dough()); }
    void setSelection(const TimelineSelection& selection) override
    {
        // Each alternative has its own handler and there is no catch-all, so a new kind of
        // selection does not compile until it is handled here.
        std::visit(overloaded{
                       [this](const TimelineSelection::None&) {
                           m_controller->setSelection(TimelineViewController::Selection::none());
                       },
                       [this](const TimelineSelection::Dough&) {
                           m_controller->setSelection(TimelineViewController::Selection::dough());
                       },
                       [this](const TimelineSelection::Commits& commits) {
                           m_controller->setSelection(TimelineViewController::Selection::commits(commits.lineageIDs));
                       },
                   },
                   selection.value);
    }
    void revealPausingCommit() override { m_controller->revealPausingCommit(); }
    QWidget* focusTarget() override { return m_controller->tableView(); }

    bool respondsToCommand(const QByteArray& command) const override
    {
        // Copying belongs to whichever pane has the keyboard focus.
        if (command == TimelineViewController::copyCommand || command == TimelineViewController::copyCommitPreviewCommand)
            return m_controller->isAncestorOf(QApplication::focusWidget());
        return m_controller->respondsToCommand(command);
    }
    CommandValidation validateCommand(const QByteArray& command) override
    {
        return {m_controller->validateUserInterfaceItem(command)};
    }
    void performCommand(const QByteArray& command) override { m_controller->performCommand(command); }

private:
    TimelineViewController* m_controller;
};

class EditorPane final : public QObject, public EditorArea {
public:
    // Tied to its controller's lifetime in the same way as TimelinePane.
    explicit EditorPane(EditorViewController* controller)
        : QObject(controller)
        , m_controller(controller)
    {
    }

    QWidget* view() override { return m_controller; }
    void setRepository(std::shared_ptr<VirtualizedRepository> repository) override
    {
        m_controller->setRepository(std::move(repository));
    }
    void setSubjectIdentifier(const std::optional<EditorAreaSubject>& subject) override
    {
        // No subject clears the editor, and commits are passed on by their lineage IDs. Everything
        // else falls to the last branch, so a new kind of subject would be shown as dough without
        // a compile error, unlike in TimelinePane::setSelection.
        if (!subject) {
            m_controller->setSubjectIdentifier(std::nullopt);
        } else if (const auto* commits = std::get_if<EditorAreaSubject::Commits>(&subject->value)) {
            m_controller->setSubjectIdentifier(EditorSubjectIdentifier::commits(commits->lineageIDs));
        } else {
            m_controller->setSubjectIdentifier(EditorSubjectIdentifier::dough());
        }
    }
    void focusTitleField() override { m_controller->focusTitleField(); }
    void postEditedMessage() override { m_controller->postEditedMessage(); }

    bool respondsToCommand(const QByteArray& command) const override
    {
        // A static question about the command's name alone; whether it can run at the moment is
        // for validateCommand, which asks this editor's own file actions.
        return EditorFileActions::respondsToCommand(command);
    }
    CommandValidation validateCommand(const QByteArray& command) override
    {
        return m_controller->fileActions().validateCommand(command);
    }
    void performCommand(const QByteArray& command) override { m_controller->fileActions().performCommand(command); }

private:
    EditorViewController* m_controller;
};

} // namespace

void installRepositoryAreas(RepositoryViewController& view, std::shared_ptr<NotificationCenter> notificationCenter,
                            std::shared_ptr<MainThreadScheduler> scheduler)
{
    // Both arguments are moved into the timeline and are empty afterwards; the editor takes
    // neither.
    auto* timeline = new TimelineViewController({std::move(notificationCenter), std::move(scheduler)});
    view.setTimelineArea(new TimelinePane(timeline));
    auto* editor = new EditorViewController;
    // Despite its name, `window` holds the repository view, and weakly, so a command sent after
    // the view has gone is dropped. So is one to which the view does not respond.
    editor->onSendAction = [window = QPointer(&view)](const QByteArray& command) {
        if (window && window->respondsToCommand(command))
            window->performCommand(command);
    };
    view.setEditorArea(new EditorPane(editor));
}
