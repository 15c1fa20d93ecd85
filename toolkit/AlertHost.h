#pragma once

#include "toolkit/Alert.h"

#include <functional>

class QWidget;

/// The one way alerts reach the screen. The program's host shows dialogs; tests put a host in its place that
/// records what would be shown and answers it.
class AlertHost {
public:
    virtual ~AlertHost() = default;

    /// Shows the alert application-modally and answers the response of the button chosen.
    virtual int runModal(const Alert& alert) = 0;
    /// Shows the alert as a sheet on the window and returns at once; `completion` gets the response once the
    /// sheet is dismissed.
    virtual void beginSheet(const Alert& alert, QWidget* window, std::function<void(int response)> completion) = 0;

    /// The host in use: the dialog host unless one has been put in its place.
    static AlertHost& current();

    /// Puts a host in place for the guard's life, then restores the previous one.
    class Replacement {
    public:
        explicit Replacement(AlertHost& host);
        ~Replacement();
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;

    private:
        AlertHost* m_previous;
    };

private:
    static AlertHost*& replacement();
};
