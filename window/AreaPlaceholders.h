/*
 * Provides two widgets that satisfy the timeline and editor interfaces without doing anything, so
 * a window can use either area without a special case for its absence. Setters drop their
 * arguments and queries return empty results. In both classes QWidget is the first base, as Qt's
 * meta-object compiler requires.
 */
#pragma once

#include "window/EditorArea.h"
#include "window/TimelineArea.h"

#include <QWidget>

/// The sidebar's upper area while no timeline fills it: empty, selecting nothing, answering no command.
class PlaceholderTimelineArea : public QWidget, public TimelineArea {
    Q_OBJECT
public:
    explicit PlaceholderTimelineArea(QWidget* parent = nullptr);
    // The object is its own view, so deleting the widget, for instance through its Qt parent, also
    // ends the TimelineArea.
    QWidget* view() override { return this; }
    void setRepository(std::weak_ptr<VirtualizedRepository>) override { }
    TimelineSelection selection() const override { return {}; }
    void selectWorkingDirectoryRow() override { }
    void setSelection(const TimelineSelection&) override { }
    void revealPausingCommit() override { }
    bool respondsToCommand(const QByteArray&) const override { return false; }
    CommandValidation validateCommand(const QByteArray&) override { return {}; }
    void performCommand(const QByteArray&) override { }
};

/// The editor's area while no commit editor fills it: empty, answering no command.
class PlaceholderEditorArea : public QWidget, public EditorArea {
    Q_OBJECT
public:
    explicit PlaceholderEditorArea(QWidget* parent = nullptr);
    QWidget* view() override { return this; }
    // The shared pointer is released on return, so the placeholder does not keep a repository
    // alive.
    void setRepository(std::shared_ptr<VirtualizedRepository>) override { }
    void setSubjectIdentifier(const std::optional<EditorAreaSubject>&) override { }
    void focusTitleField() override { }
    void postEditedMessage() override { }
    bool respondsToCommand(const QByteArray&) const override { return false; }
    CommandValidation validateCommand(const QByteArray&) override { return {}; }
    void performCommand(const QByteArray&) override { }
};
