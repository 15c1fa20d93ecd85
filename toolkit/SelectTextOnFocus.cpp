#include "toolkit/SelectTextOnFocus.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

class TextSelector : public QObject {
public:
    TextSelector(QLineEdit* field, QWidget* focusWidget)
        : QObject(focusWidget)
        , m_field(field)
    {
        focusWidget->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut) {
            m_leftWithWindow = static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason;
        } else if (event->type() == QEvent::FocusIn && m_field) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A list or menu closing gives back the focus it borrowed; the field is as the user left it.
            const bool returns = reason == Qt::PopupFocusReason || (reason == Qt::ActiveWindowFocusReason && m_leftWithWindow);
            // Selected before the field's own handling, which keeps a selection it finds.
            if (reason != Qt::MouseFocusReason && !returns)
                m_field->selectAll();
            m_leftWithWindow = false;
        }
        return false;
    }

private:
    QPointer<QLineEdit> m_field;
    bool m_leftWithWindow = false;
};

} // namespace

void selectTextOnFocus(QLineEdit* field, QWidget* focusWidget)
{
    new TextSelector(field, focusWidget ? focusWidget : field);
}
