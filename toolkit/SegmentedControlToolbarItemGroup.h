#pragma once

#include <QAction>
#include <QIcon>
#include <QString>
#include <QWidgetAction>

#include <optional>

class SegmentedControl;

/// A toolbar item shown as one segmented control whose segments act as separate toolbar items: each segment
/// shows its image and label, triggers its own subitem, and a subitem that is disabled disables its segment.
class SegmentedControlToolbarItemGroup : public QWidgetAction {
    Q_OBJECT
public:
    struct SegmentInfo {
        QString itemIdentifier;
        /// The command the segment sends, empty for none; kept as the subitem's data for the command router.
        QString action;
        QString label;
        std::optional<QIcon> image;
    };

    SegmentedControlToolbarItemGroup(const QString& itemIdentifier, const QList<SegmentInfo>& segments, QObject* parent = nullptr);

    QString itemIdentifier() const { return objectName(); }
    SegmentedControl* control() const { return m_control; }
    /// One plain action per segment, in order, carrying the segment's identifier, command and label.
    const QList<QAction*>& subitems() const { return m_subitems; }

    /// Enables each segment exactly when its subitem is enabled. Runs by itself whenever a subitem changes.
    void validate();

private:
    void segmentedControlClicked();

    SegmentedControl* m_control;
    QList<QAction*> m_subitems;
};
