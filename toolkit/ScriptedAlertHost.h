#pragma once

#include "toolkit/AlertHost.h"

#include <QList>
#include <QPointer>
#include <QWidget>

/// An alert host that shows nothing: it records every alert and answers it from a script, for tests.
/// Modal alerts are answered at once; sheets stay open until `finishSheet`.
class ScriptedAlertHost : public AlertHost {
public:
    struct Shown {
        Alert alert;
        bool isSheet = false;
        QPointer<QWidget> window;
    };

    /// Responses for the next modal alerts, in order; the first button once they run out.
    QList<int> modalResponses;

    const QList<Shown>& shown() const { return m_shown; }
    int openSheetCount() const { return int(m_sheetCompletions.size()); }
    /// Dismisses the oldest open sheet with the response.
    void finishSheet(int response = Alert::firstButtonResponse);

    int runModal(const Alert& alert) override;
    void beginSheet(const Alert& alert, QWidget* window, std::function<void(int response)> completion) override;

private:
    QList<Shown> m_shown;
    QList<std::function<void(int)>> m_sheetCompletions;
};
