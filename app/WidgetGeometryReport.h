#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

/// For tests that drive the program from outside with synthetic input: keeps a JSON description of what is on
/// screen in a file (its windows, their buttons and text fields, the rows of their lists, the lines of the hunks in
/// sight, the menu bar's actions, each with its place in global coordinates), rewritten a moment after it changes.
/// Off unless the environment names the file in `environmentVariable`.
class WidgetGeometryReport : public QObject {
public:
    static constexpr const char* environmentVariable = "QUILVO_WIDGET_GEOMETRY_REPORT";

    /// Starts a report into the file the environment names; nothing when it names none.
    static void installFromEnvironment(QObject* owner);

    WidgetGeometryReport(QString path, QObject* parent);

    /// The description of every visible top-level widget as it is now.
    static QByteArray describeScreen();

private:
    void update();

    QString m_path;
    QByteArray m_written;
    QTimer m_timer;
};
