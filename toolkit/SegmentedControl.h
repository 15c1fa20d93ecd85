#pragma once

#include <QIcon>
#include <QWidget>

class QToolButton;

/// A row of joined image buttons that act at once when clicked (no segment stays selected).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    int segmentCount() const { return int(m_segments.size()); }
    void setSegmentCount(int count);
    void setImage(int segment, const QIcon& image);
    QIcon image(int segment) const;
    void setEnabled(int segment, bool enabled);
    bool isEnabled(int segment) const;
    using QWidget::isEnabled;
    using QWidget::setEnabled;
    /// The segment being clicked while `clicked` is emitted, else -1.
    int selectedSegment() const { return m_selectedSegment; }

    /// Clicks a segment as the user would; a disabled segment does nothing.
    void performClick(int segment);

signals:
    void clicked();

private:
    QList<QToolButton*> m_segments;
    int m_selectedSegment = -1;
};
