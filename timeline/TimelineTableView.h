#pragma once

#include <QTableView>

#include <functional>

/// The timeline's table: selection changes made by the pointer or the keyboard pass through the timeline's
/// selection rules; selections set by the program are taken as they are.
class TimelineTableView : public QTableView {
    Q_OBJECT
public:
    explicit TimelineTableView(QWidget* parent = nullptr);

    /// Whether the table is handling an input event, so that a selection change now is the user's proposal.
    bool isHandlingInput() const { return m_inputDepth > 0; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void handlingInput(const std::function<void()>& handle);

    int m_inputDepth = 0;
};
