#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

/// A window for trying appearance values live: one pop-up per value, applied as soon as an entry is chosen.
/// Nothing in the program opens it; it is made and shown by hand.
class DebugWindowController : public QObject {
    Q_OBJECT
public:
    /// The frontmost repository window is asked for each time a value is applied; without one (or without its
    /// sidebar) choosing an entry does nothing.
    explicit DebugWindowController(std::function<QWidget*()> frontmostRepositoryWindow, QObject* parent = nullptr);
    ~DebugWindowController() override;

    QWidget* window() const { return m_window; }
    void showWindow();

    /// The names of the sidebar materials in the order of the pop-up.
    static QStringList sidebarMaterialNames();

private:
    QWidget* m_window = nullptr;
};
