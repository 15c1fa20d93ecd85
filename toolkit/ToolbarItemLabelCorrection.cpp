/*
 * While a toolbar shows text under its icons, the tool buttons inside its marked controls are set
 * to icons only and the controls' vertical size policy is fixed; any other style restores both.
 * The former values are kept as dynamic properties on the widgets themselves, and their presence
 * tells that a widget is already corrected, so repeated passes do no harm. An application-wide
 * event filter finds toolbars as they are first shown, and each then repeats the pass when its
 * style changes. The two control classes at the end hold their height at the large size or above.
 */
#include "toolkit/ToolbarItemLabelCorrection.h"

#include <QApplication>
#include <QEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

namespace {

// Where a corrected tool button keeps the style it had, to get it back when the toolbar changes style.
const char* const styleBeforeCorrection = "quilvoToolButtonStyleBeforeLabelCorrection";
const char* const verticalPolicyBeforeCorrection = "quilvoVerticalPolicyBeforeLabelCorrection";
const char* const correctionInstalled = "quilvoToolbarItemLabelCorrectionInstalled";

/// Installs the correction on each toolbar the first time it is shown.
class ToolbarWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, this sees the events of all its widgets; returning false lets
    // each event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* toolbar = qobject_cast<QToolBar*>(watched);
            // A toolbar can be shown many times, and without the flag each showing would add
            // another connection.
            if (toolbar && !toolbar->property(correctionInstalled).toBool()) {
                toolbar->setProperty(correctionInstalled, true);
                installToolbarItemLabelCorrection(toolbar);
            }
        }
        return false;
    }
};

QToolBar* toolbarOf(const QWidget* control)
{
    // The search starts at the parent, so a control is never taken for its own toolbar.
    for (QWidget* ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* toolbar = qobject_cast<QToolBar*>(ancestor))
            return toolbar;
        // Tested after the cast, so a floating toolbar, which is itself a window, is still found.
        if (ancestor->isWindow())
            break;
    }
    // A sheet or child window without a toolbar of its own follows its parent window's.
    for (const QWidget* window = control->window(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        // Searches at any depth; where a window has several toolbars, the control follows just the
        // one returned here.
        if (auto* toolbar = window->findChild<QToolBar*>())
            return toolbar;
    }
    return nullptr;
}

void correct(QWidget* control, Qt::ToolButtonStyle toolbarStyle)
{
    const bool hideLabels = toolbarStyle == Qt::ToolButtonTextUnderIcon;
    const auto buttons = control->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        const QVariant saved = button->property(styleBeforeCorrection);
        // Saving only when nothing is saved keeps a second pass from recording the icon-only style
        // as the original. The test is for validity, not value, since a saved icon-only style is
        // 0.
        if (hideLabels && !saved.isValid()) {
            button->setProperty(styleBeforeCorrection, int(button->toolButtonStyle()));
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        } else if (!hideLabels && saved.isValid()) {
            button->setToolButtonStyle(Qt::ToolButtonStyle(saved.toInt()));
            // An invalid variant removes the property, so the next correction saves the style the
            // button has by then.
            button->setProperty(styleBeforeCorrection, QVariant());
        }
    }
    QSizePolicy policy = control->sizePolicy();
    const QVariant savedPolicy = control->property(verticalPolicyBeforeCorrection);
    if (hideLabels && !savedPolicy.isValid()) {
        control->setProperty(verticalPolicyBeforeCorrection, int(policy.verticalPolicy()));
        // Fixed holds the control to the height of its size hint; the horizontal policy is left as
        // it was.
        policy.setVerticalPolicy(QSizePolicy::Fixed);
        control->setSizePolicy(policy);
    } else if (!hideLabels && savedPolicy.isValid()) {
        policy.setVerticalPolicy(QSizePolicy::Policy(savedPolicy.toInt()));
        control->setSizePolicy(policy);
        control->setProperty(verticalPolicyBeforeCorrection, QVariant());
    }
}

void correctAll(QToolBar* toolbar)
{
    // The toolbar's own children, and the windows that follow it, are searched alike.
    const auto widgets = toolbar->window()->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // The marker is not a QObject, so qobject_cast could not find it. Comparing toolbars
        // leaves out controls that follow another toolbar in the same window.
        if (dynamic_cast<ForceToolbarItemLabelHidden*>(widget) && toolbarOf(widget) == toolbar)
            correct(widget, toolbar->toolButtonStyle());
    }
}

} // namespace

// Serves a control added after its toolbar's last pass, which would otherwise wait for the next
// style change. It makes no connection of its own.
void hideToolbarItemLabel(QWidget* control)
{
    Q_ASSERT(dynamic_cast<ForceToolbarItemLabelHidden*>(control));
    if (QToolBar* toolbar = toolbarOf(control))
        correct(control, toolbar->toolButtonStyle());
}

void installToolbarItemLabelCorrection(QToolBar* toolbar)
{
    correctAll(toolbar);
    // With the toolbar as context object, the connection ends when the toolbar is destroyed, so
    // the captured pointer does not outlive it.
    QObject::connect(toolbar, &QToolBar::toolButtonStyleChanged, toolbar, [toolbar] { correctAll(toolbar); });
}

void installToolbarItemViewerFix()
{
    static bool installed = false;
    // Without an application nothing is recorded, so a later call can still install the filter.
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new ToolbarWatcher(qApp));
}

AlwaysLargePopupButton::AlwaysLargePopupButton(QWidget* parent)
    : PopUpButton(parent)
{
    setControlSize(ControlSize::large);
}

// The argument is ignored; updateGeometry() makes the layout ask for the size hints again.
void AlwaysLargePopupButton::setControlSize(ControlSize)
{
    m_controlSize = ControlSize::large;
    updateGeometry();
}

QSize AlwaysLargePopupButton::sizeHint() const
{
    // Only the height has a floor: 80 by 22 becomes 80 by 28, while 80 by 32 stays.
    return PopUpButton::sizeHint().expandedTo(QSize(0, largeControlHeight));
}

QSize AlwaysLargePopupButton::minimumSizeHint() const
{
    // The same floor on the minimum keeps a layout from squeezing the control below 28 when space
    // is short.
    return PopUpButton::minimumSizeHint().expandedTo(QSize(0, largeControlHeight));
}

AlwaysLargeSegmentedControl::AlwaysLargeSegmentedControl(QWidget* parent)
    : SegmentedControl(parent)
{
    setControlSize(ControlSize::large);
}

void AlwaysLargeSegmentedControl::setControlSize(ControlSize)
{
    m_controlSize = ControlSize::large;
    updateGeometry();
}

QSize AlwaysLargeSegmentedControl::sizeHint() const
{
    // The width stays the base class's, since expanding to a width of 0 changes nothing.
    return SegmentedControl::sizeHint().expandedTo(QSize(0, largeControlHeight));
}

QSize AlwaysLargeSegmentedControl::minimumSizeHint() const
{
    return SegmentedControl::minimumSizeHint().expandedTo(QSize(0, largeControlHeight));
}
