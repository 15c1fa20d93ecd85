/*
 * Ties a segmented control to a parallel list of actions, where position alone links a segment to
 * its subitem. Clicks travel from the control to the subitem, which is then triggered; enabled
 * states travel the other way, from the subitems to the segments. Both lists are built in the
 * constructor from the same segment descriptions and must keep the same order.
 */
#include "toolkit/SegmentedControlToolbarItemGroup.h"

#include "toolkit/SegmentedControl.h"

SegmentedControlToolbarItemGroup::SegmentedControlToolbarItemGroup(const QString& itemIdentifier, const QList<SegmentInfo>& segments, QObject* parent)
    : QWidgetAction(parent)
    , m_control(new SegmentedControl)
{
    setObjectName(itemIdentifier);
    m_control->setSegmentCount(int(segments.size()));
    for (int segment = 0; segment < segments.size(); ++segment) {
        // A segment without an image gets a null icon, so the control shows its label alone.
        m_control->setImage(segment, segments[segment].image.value_or(QIcon()));
        m_control->setLabel(segment, segments[segment].label);
    }
    connect(m_control, &SegmentedControl::clicked, this, &SegmentedControlToolbarItemGroup::segmentedControlClicked);
    // The action owns its default widget.
    setDefaultWidget(m_control);

    for (const SegmentInfo& info : segments) {
        auto* subitem = new QAction(info.label, this);
        subitem->setObjectName(info.itemIdentifier);
        subitem->setData(info.action);
        // Connected after the name and data are set, so that filling in a new subitem does not
        // start a validation.
        connect(subitem, &QAction::changed, this, &SegmentedControlToolbarItemGroup::validate);
        m_subitems.append(subitem);
    }
}

void SegmentedControlToolbarItemGroup::validate()
{
    for (int segment = 0; segment < m_subitems.size() && segment < m_control->segmentCount(); ++segment)
        m_control->setEnabled(segment, m_subitems[segment]->isEnabled());
}

void SegmentedControlToolbarItemGroup::segmentedControlClicked()
{
    // Valid only because the control emits its signal directly, while the segment number is still
    // set.
    const int index = m_control->selectedSegment();
    if (index < 0 || index >= m_subitems.size())
        return;
    QAction* subitem = m_subitems[index];
    // Triggering the subitem sends its command with the subitem, not the control, as sender.
    if (!subitem->data().toString().isEmpty())
        subitem->trigger();
}
