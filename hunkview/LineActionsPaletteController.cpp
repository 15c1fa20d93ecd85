/*
 * Builds the palette's panel in code and keeps its two buttons in step with the controller's
 * state. The builder is registered under the interface name; window() loads it on first use, and
 * the builder hands the widgets back through setOutlets before the panel is styled. The setters
 * store their value and rewrite the buttons through updateButtons, so they work before loading as
 * well as after. A click goes through stageLines or discardLines to the matching callback.
 */
#include "hunkview/LineActionsPaletteController.h"

#include "toolkit/ColorResource.h"
#include "toolkit/InterfaceFile.h"
#include "toolkit/VisualEffectView.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

const QString LineActionsPaletteController::interfaceName = QStringLiteral("LineActionsPaletteController");

namespace {

/// The panel's background: the material's colour in a rounded rectangle with a hairline border.
class RoundedVisualEffectView : public VisualEffectView {
public:
    using VisualEffectView::VisualEffectView;

    QColor borderColor;
    qreal borderWidth = 0;
    qreal cornerRadius = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A stroke is centred on its path, so half the width is taken off each side to keep the
        // border inside the widget: a width of 0.5 gives an inset of 0.25.
        const qreal inset = borderWidth / 2;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
        painter.fillPath(outline, color(material(), palette()));
        if (borderWidth > 0)
            painter.strokePath(outline, QPen(borderColor, borderWidth));
    }
};

QPushButton* makeButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    // The hunk text keeps the keyboard focus: losing it would close the palette before the click lands.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

QList<QObject*> buildPalette(QObject* owner)
{
    // The owner passed to load must be the controller itself, since the buttons and outlets are
    // wired to it.
    auto* controller = qobject_cast<LineActionsPaletteController*>(owner);
    Q_ASSERT(controller);
    auto* panel = new QWidget;
    // A floating panel casts a shadow, which sets it apart from the text below.
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    panel->setGraphicsEffect(shadow);
    auto* background = new RoundedVisualEffectView(panel);
    background->setMaterial(VisualEffectMaterial::popover);
    auto* backgroundLayout = new QHBoxLayout(panel);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->addWidget(background);
    auto* content = new QHBoxLayout(background);
    content->setContentsMargins(6, 3, 6, 3);
    content->setSpacing(2);
    QPushButton* toggle = makeButton(background);
    QPushButton* discard = makeButton(background);
    content->addWidget(toggle);
    content->addWidget(discard);
    // With the controller as context object, the connection ends when the controller is destroyed,
    // so a panel still waiting for its deletion cannot call into it.
    QObject::connect(toggle, &QPushButton::clicked, controller, [controller] { controller->stageLines(); });
    QObject::connect(discard, &QPushButton::clicked, controller, [controller] { controller->discardLines(); });
    controller->setOutlets(panel, toggle, discard, background, content);
    return {panel};
}

// Registers the builder during static initialisation. The interface name is defined earlier in the
// same file, so it is already constructed here.
const bool interfaceFileAdded = InterfaceFile::add(LineActionsPaletteController::interfaceName, buildPalette);

} // namespace

LineActionsPaletteController::LineActionsPaletteController(QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(interfaceFileAdded);
}

LineActionsPaletteController::~LineActionsPaletteController()
{
    // Hidden at once because the deletion is deferred. The guarded pointer is null if the panel
    // was never loaded or is already destroyed.
    if (m_window) {
        m_window->hide();
        m_window->deleteLater();
    }
}

QWidget* LineActionsPaletteController::window()
{
    if (!m_window) {
        const QList<QObject*> objects = InterfaceFile::load(interfaceName, this);
        // Success is judged by the outlet, not by the returned list: without a panel the loaded
        // objects have no use here and are deleted.
        if (!m_window) {
            qDeleteAll(objects);
            return nullptr;
        }
        windowDidLoad();
    }
    return m_window;
}

void LineActionsPaletteController::setOutlets(QWidget* window, QAbstractButton* toggleStageButton,
                                              QAbstractButton* discardButton, VisualEffectView* backgroundVisualEffect,
                                              QHBoxLayout* contentLayout)
{
    m_window = window;
    m_toggleStageButton = toggleStageButton;
    m_discardButton = discardButton;
    m_backgroundVisualEffect = backgroundVisualEffect;
    m_contentLayout = contentLayout;
}

int LineActionsPaletteController::leftMargin() const { return m_contentLayout ? m_contentLayout->contentsMargins().left() : 0; }

void LineActionsPaletteController::windowDidLoad()
{
    // The class has no Q_OBJECT macro, so qobject_cast cannot be used for it.
    if (auto* background = dynamic_cast<RoundedVisualEffectView*>(m_backgroundVisualEffect.data())) {
        background->borderColor = QColor::fromRgbF(1, 1, 1, 0.3f);
        background->borderWidth = 0.5;
        // With the builder's left margin of 6 the radius is 9.
        background->cornerRadius = leftMargin() + 3.0;
    }
    updateButtons();
}

void LineActionsPaletteController::orderOut()
{
    if (m_window)
        m_window->hide();
}

void LineActionsPaletteController::setCanDiscard(bool canDiscard)
{
    m_canDiscard = canDiscard;
    updateButtons();
}

void LineActionsPaletteController::setToggleStageAction(StageStatusAction action)
{
    m_toggleStageAction = action;
    updateButtons();
}

void LineActionsPaletteController::setLineCount(int lineCount)
{
    m_lineCount = lineCount;
    updateButtons();
}

void LineActionsPaletteController::updateButtons()
{
    // Until the panel is loaded there is nothing to update; windowDidLoad calls this again and
    // applies the stored values.
    if (!m_toggleStageButton || !m_discardButton)
        return;
    // Only a count of exactly 1 is singular; 0 also reads "Stage lines".
    const QString suffix = m_lineCount == 1 ? QString() : QStringLiteral("s");
    const QString verb = m_toggleStageAction == StageStatusAction::stage ? QStringLiteral("Stage") : QStringLiteral("Unstage");
    m_toggleStageButton->setText(verb + " line" + suffix);
    m_toggleStageButton->setToolTip(verb + " selected line" + suffix + " (Space)");
    m_discardButton->setEnabled(m_canDiscard);
    m_discardButton->setText("Discard line" + suffix);
    setDiscardButtonTitleColor(*m_discardButton);
    m_discardButton->setToolTip("Discard selected line" + suffix + QStringLiteral(" (\u232B)"));
    // The texts change width, as from "Stage line" to "Unstage lines", so the panel is fitted to
    // them again.
    if (m_window)
        m_window->adjustSize();
}

void LineActionsPaletteController::stageLines()
{
    // A copy: the callback may close the palette and so end this controller.
    if (auto callback = onToggleStage)
        callback();
}

void LineActionsPaletteController::discardLines()
{
    // Copied for the same reason as in stageLines; without a callback the press does nothing.
    if (auto callback = onDiscard)
        callback();
}
