/*
 * Lays the timeline over the whole sidebar and slides a task strip over its bottom edge, with a
 * timer-driven spinner inside the strip. Showing or dropping a task picks a target offset; the
 * animation writes that offset through the taskBottomConstant property, and each write runs
 * layoutChildren, as a resize does. A click on the cancel button only reports the task's id
 * through a callback, and the strip stays until the owner sets another task or none.
 */
#include "window/SidebarViewController.h"

#include "toolkit/AnimationContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {
constexpr int spinnerSegments = 12;
constexpr int taskViewHeight = 32;
} // namespace

ProgressSpinner::ProgressSpinner(QWidget* parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("taskProgressIndicator"));
    setFixedSize(sizeHint());
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spinnerSegments;
        update();
    });
}

bool ProgressSpinner::isAnimating() const
{
    return m_timer->isActive();
}

void ProgressSpinner::startAnimation()
{
    m_timer->start();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The margin of 1 leaves room for the round line caps, which reach 0.8 past the end of a 1.6
    // wide line.
    const qreal outer = std::min(width(), height()) / 2.0 - 1;
    QColor color = palette().color(QPalette::WindowText);
    for (int segment = 0; segment < spinnerSegments; ++segment) {
        // Steps since the segment was the leading one; adding the count keeps the remainder from
        // going negative. At step 2, segment 11 has age 3 and alpha 0.8125, while alpha runs from
        // 1 at age 0 down to 0.3125 at age 11.
        const int age = (m_step - segment + spinnerSegments) % spinnerSegments;
        color.setAlphaF(1.0 - 0.75 * age / spinnerSegments);
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * std::numbers::pi * segment / spinnerSegments;
        // Angle 0 points up and angles grow clockwise, because y grows downwards: segment 3 points
        // right.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * outer * 0.45, centre + direction * outer);
    }
}

QEasingCurve SidebarViewController::showTimingFunction()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.39, 0.575), QPointF(0.565, 1.0), QPointF(1.0, 1.0));
        return bezier;
    }();
    return curve;
}

SidebarViewController::SidebarViewController(QWidget* parent)
    : QWidget(parent)
    , m_taskView(new QWidget(this))
    , m_taskProgressIndicator(new ProgressSpinner(m_taskView))
    , m_taskDescriptionLabel(new QLabel(m_taskView))
    , m_taskCancelButton(new QPushButton(m_taskView))
{
    setObjectName(QStringLiteral("SidebarViewController"));
    m_taskView->setObjectName(QStringLiteral("taskView"));
    m_taskView->setAutoFillBackground(true);
    m_taskView->setBackgroundRole(QPalette::AlternateBase);
    m_taskDescriptionLabel->setObjectName(QStringLiteral("taskDescriptionLabel"));
    m_taskCancelButton->setObjectName(QStringLiteral("taskCancelButton"));
    m_taskCancelButton->setText(QStringLiteral("\u2715"));
    m_taskCancelButton->setFlat(true);
    m_taskCancelButton->setToolTip(QStringLiteral("Cancel"));
    m_taskCancelButton->setEnabled(false);
    auto* layout = new QHBoxLayout(m_taskView);
    layout->setContentsMargins(10, 4, 6, 4);
    layout->addWidget(m_taskProgressIndicator);
    layout->addWidget(m_taskDescriptionLabel, 1);
    layout->addWidget(m_taskCancelButton);
    connect(m_taskCancelButton, &QPushButton::clicked, this, [this] { didCancelTask(); });

    // This placeholder is laid out with offset 0; the hidden offset stored next takes effect at
    // the following layout, such as a resize.
    setTimelineView(new QWidget);
    // Hidden below the bottom edge until a task is shown; the indicator turns for the life of the view.
    m_taskBottomConstant = -taskViewHeight;
    m_taskProgressIndicator->startAnimation();
}

void SidebarViewController::setTimelineView(QWidget* view)
{
    // The old view goes first, so the new one must be neither null nor the view already in place.
    delete m_timelineView.data();
    m_timelineView = view;
    view->setParent(this);
    // Reparenting hides a widget in Qt, so it has to be shown again.
    view->show();
    // The strip lies over the timeline's bottom edge.
    m_taskView->raise();
    layoutChildren();
}

void SidebarViewController::setTrackedTask(const std::optional<TaskTracker::Task>& task, bool animated)
{
    m_trackedTask = task;
    if (task) {
        m_taskDescriptionLabel->setText(task->description);
        // A task already asked to stop cannot be cancelled a second time.
        m_taskCancelButton->setEnabled(task->userCancellable && !task->isTaskCancelledBlock());
    }
    const qreal target = task ? 0 : -qreal(m_taskView->height());
    // Two slides must not write the offset at once. Stopping also deletes the old animation, and
    // the QPointer then clears itself.
    if (m_animation)
        m_animation->stop();
    if (!animated) {
        setTaskBottomConstant(target);
        return;
    }
    // No start value is set, so the slide begins at the present offset: reversed at -12, it runs
    // from -12 and does not jump.
    auto* animation = new QPropertyAnimation(this, "taskBottomConstant", this);
    animation->setDuration(
        int(animationDuration(AnimationContext::Duration(task ? showDurationMilliseconds : hideDurationMilliseconds))
                .count()));
    animation->setEasingCurve(task ? showTimingFunction() : QEasingCurve(QEasingCurve::Linear));
    animation->setEndValue(target);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SidebarViewController::didCancelTask()
{
    // The button keeps its state while the strip slides out, so a late click may find no task.
    if (m_trackedTask && onCancelTrackedTask)
        onCancelTrackedTask(m_trackedTask->id);
}

void SidebarViewController::setTaskBottomConstant(qreal constant)
{
    m_taskBottomConstant = constant;
    layoutChildren();
}

void SidebarViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void SidebarViewController::layoutChildren()
{
    if (m_timelineView)
        m_timelineView->setGeometry(rect());
    const int stripHeight = taskViewHeight;
    // With a height of 600 the strip's top is at 568 when shown (offset 0) and at 600, just out of
    // sight, when hidden (offset -32).
    m_taskView->setGeometry(0, height() - stripHeight - int(std::lround(m_taskBottomConstant)), width(), stripHeight);
}
