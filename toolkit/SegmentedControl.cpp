/*
 * Builds a row of tool buttons in which a button's place in the list is its segment number. Clicks
 * from the user and from code meet in one method, which publishes the segment number just while
 * the signal is emitted. Image and label changes both recompute the button's style, so they may
 * come in either order. The accessors assert that the segment exists, so the count must be set
 * first.
 */
#include "toolkit/SegmentedControl.h"

#include <QHBoxLayout>
#include <QToolButton>

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void SegmentedControl::setSegmentCount(int count)
{
    // Removing from the end keeps the numbers of the remaining buttons, which their click handlers
    // have captured, correct. Deleting a button also takes it out of the layout.
    while (segmentCount() > count)
        delete m_segments.takeLast();
    while (segmentCount() < count) {
        const int segment = segmentCount();
        auto* button = new QToolButton(this);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        connect(button, &QToolButton::clicked, this, [this, segment] { performClick(segment); });
        // The call reaches QWidget's layout, since the constructor's pointer was local.
        layout()->addWidget(button);
        m_segments.append(button);
    }
}

void SegmentedControl::setImage(int segment, const QIcon& image)
{
    Q_ASSERT(segment >= 0 && segment < segmentCount());
    m_segments[segment]->setIcon(image);
    updateButtonStyle(segment);
}

void SegmentedControl::setLabel(int segment, const QString& label)
{
    Q_ASSERT(segment >= 0 && segment < segmentCount());
    QToolButton* button = m_segments[segment];
    button->setText(label);
    button->setToolTip(label);
    button->setAccessibleName(label);
    updateButtonStyle(segment);
}

QString SegmentedControl::label(int segment) const
{
    Q_ASSERT(segment >= 0 && segment < segmentCount());
    return m_segments[segment]->text();
}

QToolButton* SegmentedControl::button(int segment) const
{
    Q_ASSERT(segment >= 0 && segment < segmentCount());
    return m_segments[segment];
}

void SegmentedControl::updateButtonStyle(int segment)
{
    QToolButton* button = m_segments[segment];
    // An empty label means icon only, even when there is no icon yet; a label without an icon
    // shows as text alone.
    if (button->text().isEmpty())
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    else if (button->icon().isNull())
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    else
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

QIcon SegmentedControl::image(int segment) const
{
    Q_ASSERT(segment >= 0 && segment < segmentCount());
    return m_segments[segment]->icon();
}

void SegmentedControl::setEnabled(int segment, bool enabled)
{
    Q_ASSERT(segment >= 0 && segment < segmentCount());
    // The button keeps its own flag, but it also counts as disabled while the whole control is.
    m_segments[segment]->setEnabled(enabled);
}

bool SegmentedControl::isEnabled(int segment) const
{
    Q_ASSERT(segment >= 0 && segment < segmentCount());
    return m_segments[segment]->isEnabled();
}

void SegmentedControl::performClick(int segment)
{
    // Unlike the accessors, an out-of-range segment is ignored here without an assertion.
    if (segment < 0 || segment >= segmentCount() || !isEnabled(segment) || !QWidget::isEnabled())
        return;
    // Receivers must read the selected segment during the signal, because it returns to -1 right
    // after. A queued connection would find -1.
    m_selectedSegment = segment;
    emit clicked();
    m_selectedSegment = -1;
}
