#pragma once

#include <QPointer>
#include <QWidget>

#include <concepts>
#include <cstddef>

/// An empty view that takes the keyboard focus only to tell its delegate that the focus reached it; the delegate
/// then passes the focus on (the commit editor's metadata pane to its title field).
class FirstResponderTrap : public QWidget {
    Q_OBJECT
public:
    /// Told each time the trap takes the focus.
    class Delegate {
    public:
        virtual void trapDidBecomeFirstResponder(FirstResponderTrap& trap) = 0;

    protected:
        virtual ~Delegate() = default;
    };

    explicit FirstResponderTrap(QWidget* parent = nullptr);

    /// The delegate, held weakly: null once it is destroyed, and without one the trap simply keeps the focus.
    Delegate* delegate() const { return m_delegateObject ? m_delegate : nullptr; }
    template <typename D>
        requires std::derived_from<D, QObject> && std::derived_from<D, Delegate>
    void setDelegate(D* delegate)
    {
        m_delegateObject = delegate;
        m_delegate = delegate;
    }
    void setDelegate(std::nullptr_t)
    {
        m_delegateObject = nullptr;
        m_delegate = nullptr;
    }

    QSize sizeHint() const override { return {0, 0}; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    // Watched through its QObject side, so that a destroyed delegate is never called.
    QPointer<QObject> m_delegateObject;
    Delegate* m_delegate = nullptr;
};
