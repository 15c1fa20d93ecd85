#pragma once

#include "WindowTestSupport.h"
#include "tests/support/TemporaryRemote.h"

#include <QString>
#include <QStringList>

/// A window on a clone of a bare remote; the remote's writer is the other clone that moves it.
///
///   remote:  First   main
///   clone:   First   main, tracking origin/main
class RemoteWindowTest : public WindowTest {
protected:
    RemoteWindowTest();

    /// Opens the window and records every task it shows.
    void openRemoteWindow();
    /// Runs the window's command; answers whether it was enabled.
    bool perform(const char* command);
    /// Runs the event loop until the window has no task left; answers whether it came to that.
    bool waitForTasks(int timeoutMilliseconds = 15000);
    /// The remote's tip of the branch, or empty when it has no such branch.
    QString remoteTip(const QString& branch = QStringLiteral("main"));
    /// The clone's upstream of the branch ("origin/main"), or empty.
    QString upstreamOf(const QString& branch) const;
    /// The texts of the alerts shown so far: message, then informative text.
    QStringList alertTexts() const;

    TemporaryRemote remote;
    /// Each task as it was first seen: "description (visible, cancellable)" with the flags that held then.
    QStringList seenTasks;
    /// Descriptions of the tasks that were ever visible.
    QStringList visibleTasks;
};
