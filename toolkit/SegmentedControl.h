#pragma once

#include <QIcon>
#include <QWidget>

class QToolButton;

/// A row of joined buttons that act at once when clicked (no segment stays selected). Each shows its image with
/// its label beneath, as a toolbar shows an item's label; the label is also its tool tip and accessible name.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    int segmentCount() const { return int(m_segments.size()); }
    void setSegmentCount(int count);
    void setImage(int segment, const QIcon& image);
    QIcon image(int segment) const;
    void setLabel(int segment, const QString& label);
    QString label(int segment) const;
    /// The button that draws the segment, for accessibility and tests.
    QToolButton* button(int segment) const;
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
    void updateButtonStyle(int segment);

    QList<QToolButton*> m_segments;
    int m_selectedSegment = -1;
};
