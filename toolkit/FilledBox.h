#pragma once

#include <QColor>
#include <QWidget>

/// A box that fills a rounded rectangle with one colour behind its content.
class FilledBox : public QWidget {
    Q_OBJECT
public:
    explicit FilledBox(QWidget* parent = nullptr);

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor = Qt::transparent;
    qreal m_cornerRadius = 0;
};
