#pragma once

#include <QObject>
#include <QPixmap>
#include <QRect>

#include <chrono>
#include <unordered_map>
#include <vector>

class QVariantAnimation;

/// The movement of the timeline's rows from where they stood to where a change of the rows put them: each animated
/// row starts at an offset from its new place and with an opacity, and reaches its place, fully opaque, as the one
/// animation runs. Rows that went away are kept as pictures that fade where they stood. The table's delegate paints
/// each row at its current offset and opacity; the table paints the pictures.
class TimelineRowAnimation : public QObject {
    Q_OBJECT
public:
    /// How a row comes to its place: the distance from its old top to its new one (negative: it comes from above)
    /// and its opacity at the start.
    struct Start {
        int offset = 0;
        qreal opacity = 1.0;
        friend bool operator==(const Start&, const Start&) = default;
    };
    /// A row that went away, as it looked, at the place in the viewport where it stood.
    struct Leaving {
        QPixmap picture;
        QRect rect;
    };

    explicit TimelineRowAnimation(QObject* parent = nullptr);

    /// Animates the rows (by their new row numbers) to their places over the duration, replacing a running
    /// animation. Nothing runs when there is nothing to move, fade or show leaving.
    void start(std::unordered_map<int, Start> rows, std::vector<Leaving> leaving, std::chrono::milliseconds duration);
    /// Puts every row at its place at once.
    void stop();
    bool isRunning() const;

    /// Where the animation stands, from 0 (the start) to 1 (every row at its place).
    qreal progress() const { return m_progress; }
    /// How far the row is drawn from its place now.
    int offset(int row) const;
    qreal opacity(int row) const;
    /// The animated rows, by their new row numbers.
    const std::unordered_map<int, Start>& rows() const { return m_rows; }
    const std::vector<Leaving>& leaving() const { return m_leaving; }
    /// The opacity of the rows that went away.
    qreal leavingOpacity() const { return 1.0 - m_progress; }

signals:
    /// The rows moved on: the table paints them again.
    void frameChanged();

private:
    void setProgress(qreal progress);

    QVariantAnimation* m_animation;
    std::unordered_map<int, Start> m_rows;
    std::vector<Leaving> m_leaving;
    qreal m_progress = 1.0;
};
