/*
 * Turns the latest paused state into an icon change and a request for attention, both carried out
 * through the callbacks given at construction.
 */
#include "app/PausedRewriteBadge.h"

#include "toolkit/ImageResource.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int iconSize = 256;

} // namespace

PausedRewriteBadge::PausedRewriteBadge(QIcon plainIcon, Effects effects)
    : m_plainIcon(std::move(plainIcon))
    , m_effects(std::move(effects))
{
    Q_ASSERT(m_effects.setApplicationIcon && m_effects.isApplicationActive && m_effects.requestAttention);
}

void PausedRewriteBadge::update(bool paused)
{
    // The remembered state starts as false, so a first update(false) leaves the icon alone.
    if (paused == m_lastCheckWasPaused)
        return;
    m_lastCheckWasPaused = paused;
    m_effects.setApplicationIcon(paused ? badgedIcon(m_plainIcon) : m_plainIcon);
    if (paused && !m_effects.isApplicationActive())
        m_effects.requestAttention();
}

QIcon PausedRewriteBadge::badgedIcon(const QIcon& plainIcon)
{
    QPixmap pixmap(iconSize, iconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QRect whole(0, 0, iconSize, iconSize);
    plainIcon.paint(&painter, whole);
    painter.drawImage(whole, ImageResource::appIconPauseOverlay().image(QSize(iconSize, iconSize)));
    // Painting ends before the pixmap is copied into the icon, so no painter is active on it then.
    painter.end();
    return QIcon(pixmap);
}
