/*
 * A label that acts as a link: both constructors apply the same style and default opener, and a
 * left click passes the stored address to that opener.
 */
#include "toolkit/LinkButton.h"

#include "toolkit/SystemFont.h"

#include <QDesktopServices>
#include <QMouseEvent>

LinkButton::LinkButton(QWidget* parent)
    : QLabel(parent)
{
    applyLinkStyle();
}

LinkButton::LinkButton(const QString& title, std::optional<QUrl> url, QWidget* parent)
    : QLabel(title, parent)
    , m_url(std::move(url))
{
    applyLinkStyle();
}

void LinkButton::applyLinkStyle()
{
    // Markup in a title is shown as typed, not interpreted.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    setFont(smallSystemFont());
    setForegroundRole(QPalette::Link);
    setCursor(Qt::PointingHandCursor);
    // Set during construction, so a replacement must be assigned afterwards.
    onOpenURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void LinkButton::setURL(std::optional<QUrl> url)
{
    m_url = std::move(url);
    setToolTip(m_url ? m_url->toString() : QString());
}

QString LinkButton::urlString() const
{
    return m_url ? m_url->toString() : QString();
}

void LinkButton::setURLString(const QString& text)
{
    // Strict parsing refuses malformed text instead of repairing it; refused or empty text clears
    // both address and tooltip.
    const QUrl url(text, QUrl::StrictMode);
    setURL(url.isValid() && !url.isEmpty() ? std::optional(url) : std::nullopt);
}

void LinkButton::mousePressEvent(QMouseEvent* event)
{
    // Taking the press is what brings the release here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void LinkButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Calling an empty std::function would throw, so a cleared opener makes the click do nothing.
    if (m_url && onOpenURL)
        onOpenURL(*m_url);
}
