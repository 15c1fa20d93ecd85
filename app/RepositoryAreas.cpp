#include "app/RepositoryAreas.h"

#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewController.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"
#include "window/RepositoryViewController.h"

#include <QObject>
#include <QPointer>

namespace {

class TimelinePane final : public QObject, public TimelineArea {
public:
    explicit TimelinePane(TimelineViewController* controller)
        : QObject(controller)
        , m_controller(controller)
    {
        QObject::connect(controller, &TimelineViewController::selectionDidChange, this,
                         [this](const TimelineViewController::Selection&) {
                             if (onSelectionDidChange)
                                 onSelectionDidChange(selection());
                         });
    }

    QWidget* view() override { return m_controller; }
    void setRepository(std::weak_ptr<VirtualizedRepository> repository) override
    {
        m_controller->setRepository(std::move(repository));
        m_controller->setup();
    }
    TimelineSelection selection() const override
    {
        const TimelineViewController::Selection selected = m_controller->selection();
        if (const auto* commits = std::get_if<TimelineViewController::Selection::Commits>(&selected.value))
            return {TimelineSelection::Commits{commits->lineageIDs}};
        if (std::holds_alternative<TimelineViewController::Selection::Dough>(selected.value))
            return {TimelineSelection::Dough{}};
        return {};
    }
    void selectWorkingDirectoryRow() override { m_controller->setSelection(TimelineViewController::Selection::dough()); }
    void revealPausingCommit() override
    {
        if (onFocusEditor)
            onFocusEditor();
    }
    QWidget* focusTarget() override { return m_controller->tableView(); }

    // The timeline's own commands come with its edit actions.
    bool respondsToCommand(const QByteArray&) const override { return false; }
    CommandValidation validateCommand(const QByteArray&) override { return {}; }
    void performCommand(const QByteArray&) override { }

private:
    TimelineViewController* m_controller;
};

class EditorPane final : public QObject, public EditorArea {
public:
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

    bool respondsToCommand(const QByteArray&) const override { return false; }
    CommandValidation validateCommand(const QByteArray&) override { return {}; }
    void performCommand(const QByteArray&) override { }

private:
    EditorViewController* m_controller;
};

} // namespace

void installRepositoryAreas(RepositoryViewController& view, std::shared_ptr<NotificationCenter> notificationCenter,
                            std::shared_ptr<MainThreadScheduler> scheduler)
{
    auto* timeline = new TimelineViewController({std::move(notificationCenter), std::move(scheduler)});
    view.setTimelineArea(new TimelinePane(timeline));
    auto* editor = new EditorViewController;
    editor->onSendAction = [window = QPointer(&view)](const QByteArray& command) {
        if (window && window->respondsToCommand(command))
            window->performCommand(command);
    };
    view.setEditorArea(new EditorPane(editor));
}
