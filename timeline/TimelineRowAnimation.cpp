/*
 * Plays a change of the timeline's rows as one progress value running from 0 to 1. The constructor
 * sets up a single QVariantAnimation whose ticks go through setProgress(), and offset() and
 * opacity() work out a row's current look from its stored start and that progress. Reaching the
 * end and having nothing to animate both lead to stop(), which forgets the rows.
 */
#include "timeline/TimelineRowAnimation.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <cmath>

TimelineRowAnimation::TimelineRowAnimation(QObject* parent)
    : QObject(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setProgress(value.toReal()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { stop(); });
}

void TimelineRowAnimation::start(std::unordered_map<int, Start> rows, std::vector<Leaving> leaving,
                                 std::chrono::milliseconds duration)
{
    // Stopping the timer by hand emits no finished signal, so the old run cannot clear the rows
    // stored next.
    m_animation->stop();
    m_rows = std::move(rows);
    m_leaving = std::move(leaving);
    if (duration <= std::chrono::milliseconds(0) || (m_rows.empty() && m_leaving.empty())) {
        stop();
        return;
    }
    m_animation->setDuration(int(duration.count()));
    setProgress(0.0);
    m_animation->start();
}

void TimelineRowAnimation::stop()
{
    m_animation->stop();
    const bool hadRows = !m_rows.empty() || !m_leaving.empty();
    m_rows.clear();
    m_leaving.clear();
    // Set before the signal, so that a repaint already finds the rows at rest.
    m_progress = 1.0;
    if (hadRows)
        emit frameChanged();
}

bool TimelineRowAnimation::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

int TimelineRowAnimation::offset(int row) const
{
    const auto found = m_rows.find(row);
    // A start offset of -40 at progress 0.25 gives -30.
    return found == m_rows.end() ? 0 : int(std::lround(found->second.offset * (1.0 - m_progress)));
}

qreal TimelineRowAnimation::opacity(int row) const
{
    const auto found = m_rows.find(row);
    return found == m_rows.end() ? 1.0 : found->second.opacity + (1.0 - found->second.opacity) * m_progress;
}

void TimelineRowAnimation::setProgress(qreal progress)
{
    m_progress = progress;
    emit frameChanged();
}
