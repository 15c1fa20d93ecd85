/*
 * Shows a two-segment pull and push control, with the behind and ahead counts beside the arrows
 * and the item names beneath. Repository notifications refresh counts and tool tips; modifier keys
 * and application activation refresh the push arrow and its name. `startObserving()` reads the
 * weak `repository`, so that must be set first. Texts go through `setSegmentLabel()`, which puts
 * back the tool tip, accessible name and button style that the control changes. The divider lies
 * outside the grid and is placed by hand whenever the control's layout may have changed.
 */
#include "window/PullPushToolbarItem.h"

#include "model/GitUpKitExtensions.h"
#include "model/HeadRef.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/SegmentedControl.h"
#include "window/SymbolImages.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace {

constexpr int segmentWidth = 45;
constexpr int dividerInset = 4;
// Room between each segment and the divider, so that a count beside an arrow never touches it.
constexpr int dividerMargin = 4;

const QString pullToolTip = QStringLiteral("Retrieve tracked branch commits that are missing from local branch");
const QString pushToolTip = QStringLiteral("Upload local branch commits that are missing from tracked branch");

// Accepts every modifier, not just Alt, because the key only triggers a refresh;
// `optionKeyState()` then asks for the real state.
bool isModifierKey(int key)
{
    return key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Shift || key == Qt::Key_Control
        || key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

} // namespace

// Both functions need a value before the body runs, since `updatePushSegmentImage()` calls them
// and an empty `std::function` throws. `queryKeyboardModifiers()` asks for the keys held now,
// whereas `keyboardModifiers()` would give the state as of the last events Qt received.
PullPushToolbarItem::PullPushToolbarItem(QObject* parent)
    : SegmentedControlToolbarItemGroup(
          QStringLiteral("pullPush"),
          {{QStringLiteral("pull"), QStringLiteral("pullBranch:"), QStringLiteral("Pull"), symbolIcon(QStringLiteral("arrow.down"), std::nullopt)},
           {QStringLiteral("push"), QStringLiteral("pushBranch:"), QStringLiteral("Push"), std::nullopt}},
          parent)
    , modifierFlags([] { return QGuiApplication::queryKeyboardModifiers(); })
    , isApplicationActive([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })
{
    SegmentedControl* control = this->control();
    // The counts are the segments' own text; each segment's item label ("Pull", "Push") stands beneath it, as
    // the toolbar shows item labels.
    delete control->layout();
    // A widget takes no second layout, which is why the old one is deleted first. Deleting a
    // layout leaves the widgets it arranged alive, so the buttons can be added to the grid.
    auto* grid = new QGridLayout(control);
    grid->setContentsMargins(0, 0, 0, 0);
    // Comes to 9 pixels: the divider's single pixel with a margin of 4 on either side.
    grid->setHorizontalSpacing(2 * dividerMargin + 1);
    grid->setVerticalSpacing(1);
    for (int segment : {pullSegmentIndex, pushSegmentIndex}) {
        QToolButton* button = control->button(segment);
        button->setFixedWidth(segmentWidth);
        button->setIconSize(QSize(14, 14));
        grid->addWidget(button, 0, segment);
        QAction* subitem = subitems().at(segment);
        auto* label = new QLabel(subitem->text(), control);
        label->setObjectName(subitem->objectName() + QStringLiteral("Label"));
        label->setAlignment(Qt::AlignHCenter);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        grid->addWidget(label, 1, segment);
        m_subitemLabels[std::size_t(segment)] = label;
        // Carries a renamed action to the label beneath its segment, which is how "Force" appears
        // there. With the label as context, the connection ends when the label is destroyed.
        connect(subitem, &QAction::changed, label, [label, subitem] { label->setText(subitem->text()); });
        setSegmentLabel(segment, {});
    }

    // `m_toolTips` is still empty while the loop above sets the segment labels; `updateToolTips()`
    // fills it and sets the tips on the buttons.
    updatePushSegmentImage();
    updateToolTips();
    updatePushSegmentLabel();
    setBordered(false);

    m_divider = new QFrame(control);
    m_divider->setObjectName(QStringLiteral("divider"));
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setLineWidth(1);
    auto* opacity = new QGraphicsOpacityEffect(m_divider);
    opacity->setOpacity(0.5);
    m_divider->setGraphicsEffect(opacity);
    // The divider must exist before this filter is installed, because `layOutDivider()`, called
    // from the filter, dereferences it.
    control->installEventFilter(this);
    layOutDivider();

    // On the application object the filter sees key events for any widget, so Alt is noticed
    // wherever the keyboard focus is.
    qApp->installEventFilter(this);
    m_localKeyEventMonitor = true;
}

PullPushToolbarItem::~PullPushToolbarItem()
{
    if (m_localKeyEventMonitor)
        qApp->removeEventFilter(this);
}

QString PullPushToolbarItem::countText(int count)
{
    if (count < 1)
        return {};
    if (count <= 99)
        return QString::number(count);
    return QStringLiteral("99+");
}

void PullPushToolbarItem::startObserving()
{
    const std::shared_ptr<VirtualizedRepository> model = repository.lock();
    if (!model) {
        // Replaces the former observers with an empty set, so nothing of an earlier repository is
        // followed.
        m_observers = {};
        return;
    }
    const std::shared_ptr<NotificationCenter>& center = model->notificationCenter();
    // Alt can be pressed or released while another application has the keyboard and no key event
    // arrives here. Both activation changes therefore read the state again.
    const auto modifiersDidChange = [](PullPushToolbarItem& item, const Notification&) {
        item.updatePushSegmentImage();
        item.updatePushSegmentLabel();
    };
    m_observers = BoundObservers(
        BoundObserver(this, VirtualizedRepository::gitDataDidChangeNotification, model.get(), {}, center,
                      [](PullPushToolbarItem& item, const Notification&) {
                          item.updateCounts();
                          item.updateToolTips();
                      }),
        BoundObserver(this, NSApplicationDidBecomeActiveNotification, BoundObserver::anyObject, {}, center,
                      modifiersDidChange),
        BoundObserver(this, NSApplicationDidResignActiveNotification, BoundObserver::anyObject, {}, center,
                      modifiersDidChange));
}

bool PullPushToolbarItem::optionKeyState() const
{
    return modifierFlags().testFlag(Qt::AltModifier) && isApplicationActive();
}

void PullPushToolbarItem::updatePushSegmentImage()
{
    control()->setImage(pushSegmentIndex, symbolIcon(optionKeyState() ? QStringLiteral("arrow.up.black")
                                                                      : QStringLiteral("arrow.up"),
                                                     std::nullopt));
    applyButtonStyle(pushSegmentIndex);
}

void PullPushToolbarItem::updatePushSegmentLabel()
{
    // Setting the action's text also updates the label beneath the segment, through the `changed`
    // connection made in the constructor.
    if (subitems().size() >= 2)
        subitems().at(1)->setText(optionKeyState() ? QStringLiteral("Force") : QStringLiteral("Push"));
}

void PullPushToolbarItem::updateCounts()
{
    const std::shared_ptr<VirtualizedRepository> model = repository.lock();
    // Once the repository is gone, the counts last shown stay.
    if (!model)
        return;
    const VirtualizedRepository::BehindAheadCounts counts = model->cachedHeadBehindAheadCounts();
    setSegmentLabel(pullSegmentIndex, countText(counts.behindCount));
    setSegmentLabel(pushSegmentIndex, countText(counts.aheadCount));
}

void PullPushToolbarItem::updateToolTips()
{
    QString suffix;
    if (const std::shared_ptr<VirtualizedRepository> model = repository.lock()) {
        try {
            const GCLiveRepository& live = model->liveRepository();
            // During a paused rewrite the branch comes from the rewrite's subject rather than from
            // HEAD. A detached head has no local branch and gets the plain tips.
            const HeadRef head = model->pendingRewrite() ? model->pendingRewrite()->subject : headRef(live);
            if (const LocalBranch* branch = head.localBranch()) {
                if (const std::optional<GCLocalBranch> gcBranch = branch->gcBranch()) {
                    // The upstream is a variant; the generic lambda works because each alternative
                    // has a `name()`.
                    const QString upstreamName = std::visit([](const auto& upstream) { return upstream.name(); },
                                                            live.lookupUpstreamForLocalBranch(*gcBranch));
                    if (!upstreamName.isEmpty())
                        suffix = QStringLiteral("\n\nCurrently tracked branch: ") + upstreamName;
                }
            }
        } catch (const BaseError&) {
            // No upstream, or none that can be read: the plain tips.
        }
    }
    // Kept as well as set, because `setSegmentLabel()` needs the tips again after each change of a
    // count.
    m_toolTips = {pullToolTip + suffix, pushToolTip + suffix};
    for (int segment : {pullSegmentIndex, pushSegmentIndex})
        control()->button(segment)->setToolTip(m_toolTips[std::size_t(segment)]);
}

QString PullPushToolbarItem::segmentLabel(int segment) const
{
    return control()->label(segment);
}

QString PullPushToolbarItem::segmentToolTip(int segment) const
{
    return control()->button(segment)->toolTip();
}

void PullPushToolbarItem::setSegmentLabel(int segment, const QString& label)
{
    SegmentedControl* control = this->control();
    control->setLabel(segment, label);
    // The control makes its label the tool tip and the accessible name; both stay the item's own.
    QToolButton* button = control->button(segment);
    button->setToolTip(m_toolTips[std::size_t(segment)]);
    button->setAccessibleName(subitems().at(segment)->text());
    applyButtonStyle(segment);
}

void PullPushToolbarItem::applyButtonStyle(int segment)
{
    // The control puts a text under its image; here the count stands beside the arrow.
    QToolButton* button = control()->button(segment);
    // With no count the arrow stands alone, and no room is kept for a text.
    button->setToolButtonStyle(button->text().isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

bool PullPushToolbarItem::isBordered() const
{
    return m_bordered;
}

void PullPushToolbarItem::setBordered(bool bordered)
{
    m_bordered = bordered;
    // An auto-raise tool button draws its frame only while the pointer is on it. Switching that
    // off for both segments frames the pair together, whichever one the pointer is over.
    for (int segment : {pullSegmentIndex, pushSegmentIndex})
        control()->button(segment)->setAutoRaise(!bordered);
}

void PullPushToolbarItem::mouseEntered()
{
    setBordered(true);
}

void PullPushToolbarItem::mouseExited()
{
    setBordered(false);
}

void PullPushToolbarItem::layOutDivider()
{
    const QRect pull = control()->button(pullSegmentIndex)->geometry();
    const QRect push = control()->button(pushSegmentIndex)->geometry();
    // The shorter button decides: heights of 24 and 26 give 24 - 8 = 16. The lower bound of 0
    // covers buttons not yet laid out, or less than 8 high.
    const int height = std::max(0, std::min(pull.height(), push.height()) - 2 * dividerInset);
    // `QRect::right()` is the last pixel inside the button. With pull at 0 to 44 and push starting
    // at 54, x is (44 + 54) / 2 = 49, leaving 4 free pixels on each side.
    m_divider->setGeometry((pull.right() + push.left()) / 2, pull.top() + dividerInset, 1, height);
    m_divider->raise();
}

bool PullPushToolbarItem::eventFilter(QObject* watched, QEvent* event)
{
    // The control's events can arrive twice, through the application's filter and through its own.
    // That does no harm, since each case just sets the same state again.
    if (watched == control()) {
        switch (event->type()) {
        case QEvent::Enter:
            // Only in the key window, as the pointer's tracking is.
            if (control()->window()->isActiveWindow())
                mouseEntered();
            break;
        case QEvent::Leave:
            mouseExited();
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
            layOutDivider();
            break;
        default:
            break;
        }
        // Both exits return false: the filter only watches, and the event goes on to its receiver.
        return false;
    }
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && isModifierKey(static_cast<QKeyEvent*>(event)->key())) {
        updatePushSegmentImage();
        updatePushSegmentLabel();
    }
    return false;
}
