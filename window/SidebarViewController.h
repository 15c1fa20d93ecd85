#pragma once

#include "window/TaskTracker.h"

#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

/// Turns while it is shown: the task strip's progress indicator.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    bool isAnimating() const;
    void startAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class QTimer* m_timer;
    int m_step = 0;
};

/// The window's left column: the timeline above, and along its bottom edge the strip that shows one running task
/// with a cancel button. The strip slides in from below when a task is shown and out when none is; it is moved
/// only by its bottom offset, never hidden, so it keeps its last text while it leaves.
class SidebarViewController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal taskBottomConstant READ taskBottomConstant WRITE setTaskBottomConstant)
public:
    static constexpr int showDurationMilliseconds = 250;
    static constexpr int hideDurationMilliseconds = 150;
    /// The curve the strip slides in on; it slides out linearly.
    static QEasingCurve showTimingFunction();

    explicit SidebarViewController(QWidget* parent = nullptr);

    /// Puts the widget in the timeline's place (child 0), deleting what was there.
    void setTimelineView(QWidget* view);
    QWidget* timelineView() const { return m_timelineView; }

    /// Shows the task in the strip, or slides the strip out when there is none.
    void setTrackedTask(const std::optional<TaskTracker::Task>& task, bool animated);
    const std::optional<TaskTracker::Task>& trackedTask() const { return m_trackedTask; }

    /// Set by the repository view: cancels the task with this id.
    std::function<void(const QUuid&)> onCancelTrackedTask;

    /// The cancel button's action.
    void didCancelTask();

    /// The offset of the strip's bottom edge above the sidebar's bottom: 0 shown, minus its height hidden.
    qreal taskBottomConstant() const { return m_taskBottomConstant; }
    void setTaskBottomConstant(qreal constant);

    QWidget* taskView() const { return m_taskView; }
    ProgressSpinner* taskProgressIndicator() const { return m_taskProgressIndicator; }
    QLabel* taskDescriptionLabel() const { return m_taskDescriptionLabel; }
    QPushButton* taskCancelButton() const { return m_taskCancelButton; }
    /// The running slide, or null.
    QPropertyAnimation* taskAnimation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    QPointer<QWidget> m_timelineView;
    QWidget* m_taskView;
    ProgressSpinner* m_taskProgressIndicator;
    QLabel* m_taskDescriptionLabel;
    QPushButton* m_taskCancelButton;
    QPointer<QPropertyAnimation> m_animation;
    qreal m_taskBottomConstant = 0;
    std::optional<TaskTracker::Task> m_trackedTask;
};
