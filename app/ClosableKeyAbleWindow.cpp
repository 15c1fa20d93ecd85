/*
 * Gives a frameless window its own Close action, as there is no title bar to offer one; the window
 * context limits the shortcut to this window.
 */
#include "app/ClosableKeyAbleWindow.h"

#include <QAction>
#include <QKeySequence>

ClosableKeyAbleWindow::ClosableKeyAbleWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* close = new QAction(QStringLiteral("Close"), this);
    close->setShortcuts(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &ClosableKeyAbleWindow::performClose);
    addAction(close);
}

void ClosableKeyAbleWindow::performClose()
{
    close();
}
