#pragma once

#include <QObject>

#include <functional>

/// Turns a closure into a slot, to stand as the receiver of a control's signal or of a sheet's "presented" call.
///
/// Held use: the owner keeps the proxy (as a child or in a unique_ptr) and connects to runAction.
/// One-shot use: makeOneShot gives a proxy that owns itself until runAction first runs, then goes away after
/// the call; if runAction never runs, it stays.
class SelectorProxy : public QObject {
    Q_OBJECT
public:
    explicit SelectorProxy(std::function<void()> action, QObject* parent = nullptr);

    static SelectorProxy* makeOneShot(std::function<void()> action);

    bool releaseOnCall() const { return m_releaseOnCall; }

public slots:
    void runAction();

private:
    std::function<void()> m_action;
    bool m_releaseOnCall = false;
    bool m_released = false;
};
