#include "toolkit/NicerComboBox.h"

#include "runtime/PlatformNotifications.h"
#include "toolkit/NotificationBridges.h"
#include "toolkit/SelectTextOnFocus.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>

NicerComboBox::NicerComboBox(std::shared_ptr<NotificationCenter> notificationCenter, QWidget* parent)
    : QComboBox(parent)
    , m_notificationCenter(std::move(notificationCenter))
{
    Q_ASSERT(m_notificationCenter);
    setEditable(true);
    // Typed text is completed from the list; Return never adds the typed text to the list.
    completer()->setCompletionMode(QCompleter::InlineCompletion);
    setInsertPolicy(QComboBox::NoInsert);
    selectTextOnFocus(lineEdit(), this);

    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { post(NSControlTextDidChangeNotification); });
    connect(this, &QComboBox::activated, this, [this] { post(NSComboBoxSelectionDidChangeNotification); });
    registerObservers();
}

void NicerComboBox::showPopup()
{
    QComboBox::showPopup();
    // An empty list does not open.
    if (m_listIsShown || !view()->isVisible())
        return;
    m_listIsShown = true;
    // Installed after the list's own handling, so the box hears of each input event first.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    // The list's window can also be closed without the box (by Escape, or by whoever closes it directly).
    view()->window()->installEventFilter(this);
    post(NSComboBoxWillPopUpNotification);
}

void NicerComboBox::hidePopup()
{
    listWillClose();
    QComboBox::hidePopup();
}

void NicerComboBox::listWillClose()
{
    if (!m_listIsShown)
        return;
    m_listIsShown = false;
    m_textBeforePick = lineEdit()->text();
    post(NSComboBoxWillDismissNotification);
}

void NicerComboBox::post(const QString& name)
{
    postFromEventLoop(*m_notificationCenter, name, this);
}

bool NicerComboBox::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::Wheel:
        noteCurrentEvent(event);
        // Keys and the wheel may change the item; keep the text they find.
        m_textBeforePick = lineEdit()->text();
        break;
    case QEvent::ParentChange:
        registerObservers();
        break;
    default:
        noteCurrentEvent(event);
        break;
    }
    return QComboBox::event(event);
}

bool NicerComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->window()) {
        if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
            listWillClose();
        return QComboBox::eventFilter(watched, event);
    }
    noteCurrentEvent(event);
    // The list's events are only watched; the box's own filtering is for its line edit.
    if (watched == view() || watched == view()->viewport())
        return false;
    return QComboBox::eventFilter(watched, event);
}

void NicerComboBox::noteCurrentEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        ++m_currentEvent;
        m_keyAwaitingPress = static_cast<const QKeyEvent*>(event)->key();
        break;
    case QEvent::KeyPress:
        if (m_keyAwaitingPress != static_cast<const QKeyEvent*>(event)->key())
            ++m_currentEvent;
        m_keyAwaitingPress.reset();
        break;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        ++m_currentEvent;
        m_keyAwaitingPress.reset();
        break;
    default:
        break;
    }
}

void NicerComboBox::registerObservers()
{
    m_observers = {};
    if (window() == this)
        return;
    m_observers = {
        BoundObserver(this, NSComboBoxWillPopUpNotification, this, {}, m_notificationCenter,
            [](NicerComboBox& box, const Notification&) {
                box.m_lastVisibilityTogglingEvent = box.m_currentEvent;
                box.m_isOpen = true;
            }),
        BoundObserver(this, NSComboBoxWillDismissNotification, this, {}, m_notificationCenter,
            [](NicerComboBox& box, const Notification&) {
                box.m_lastVisibilityTogglingEvent = box.m_currentEvent;
                box.m_isOpen = false;
            }),
        BoundObserver(this, NSComboBoxSelectionDidChangeNotification, this, {}, m_notificationCenter,
            [](NicerComboBox& box, const Notification&) { box.listSelectionDidChange(); }),
    };
}

void NicerComboBox::listSelectionDidChange()
{
    // The model is the list's data source; an item whose value is no text leaves the text as it was.
    const QVariant value = model()->data(model()->index(currentIndex(), modelColumn(), rootModelIndex()), Qt::DisplayRole);
    const QString text = value.typeId() == QMetaType::QString ? value.toString() : m_textBeforePick;
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    post(NSControlTextDidChangeNotification);
}

void NicerComboBox::keyPressEvent(QKeyEvent* event)
{
    // The Return press that picked an item and closed the list ends here instead of at the default button.
    if (catchReturnWhenDismissing && event->key() == Qt::Key_Return && !m_isOpen && m_lastVisibilityTogglingEvent == m_currentEvent) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}
