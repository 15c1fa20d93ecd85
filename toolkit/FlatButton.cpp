/*
 * Builds a button out of child widgets and keeps them in step with its state. The constructor
 * loads a registered view tree, whose builder hands the box, image and label to the button through
 * its properties. Title, icon and emphasis are stored first, then updateAppearance copies them to
 * those views. Presses change only the opacity of the box, and the button itself paints nothing
 * but the focus ring.
 */
#include "toolkit/FlatButton.h"

#include "toolkit/InterfaceFile.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QString appearanceFileName = QStringLiteral("FlatButtonAppearance");
constexpr int imageSize = 16;

QList<QObject*> buildAppearance(QObject* owner)
{
    auto* view = new QWidget;
    auto* viewLayout = new QHBoxLayout(view);
    viewLayout->setContentsMargins(0, 0, 0, 0);

    auto* box = new FilledBox(view);
    // A grey that reads on light and dark windows alike.
    box->setFillColor(QColor(128, 128, 128, 72));
    box->setCornerRadius(6);
    viewLayout->addWidget(box);

    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(10, 6, 12, 6);
    boxLayout->setSpacing(6);
    auto* image = new QLabel(box);
    image->setFixedSize(imageSize, imageSize);
    auto* label = new QLabel(box);
    boxLayout->addWidget(image);
    boxLayout->addWidget(label, 1);

    // These names must match the Q_PROPERTY names of FlatButton, so that the setters run. A
    // misspelt name would only create a dynamic property and leave the button's pointer null.
    owner->setProperty("appearanceBackgroundBox", QVariant::fromValue(box));
    owner->setProperty("appearanceImage", QVariant::fromValue(image));
    owner->setProperty("appearanceLabel", QVariant::fromValue(label));
    return {view};
}

// Registered while this file's statics are initialised, so a static in another file cannot count
// on building a FlatButton.
const bool appearanceFileAdded = InterfaceFile::add(appearanceFileName, buildAppearance);

}  // namespace

FlatButton::FlatButton(QWidget* parent)
    : QAbstractButton(parent)
{
    Q_UNUSED(appearanceFileAdded);
    for (QObject* object : InterfaceFile::load(appearanceFileName, this)) {
        // The first widget becomes the view; all other objects are just owned by the button.
        if (auto* view = qobject_cast<QWidget*>(object); view && !m_appearanceView)
            m_appearanceView = view;
        else
            object->setParent(this);
    }
    Q_ASSERT(m_appearanceView && m_appearanceBackgroundBox && m_appearanceImage && m_appearanceLabel);
    m_appearanceView->setParent(this);
    // The button takes the clicks: the appearance only draws.
    m_appearanceView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Saved before updateAppearance can replace it with the highlight colour, so that ending the
    // emphasis can restore it.
    m_baseAppearanceBackgroundBoxFill = m_appearanceBackgroundBox->fillColor();
    m_appearanceView->setGeometry(rect());
    // Must exist before the first updateAppearance, as setBoxOpacity does nothing without it. The
    // box owns the effect.
    m_boxOpacity = new QGraphicsOpacityEffect(m_appearanceBackgroundBox);
    m_appearanceBackgroundBox->setGraphicsEffect(m_boxOpacity);
    setFocusPolicy(Qt::StrongFocus);
    // During construction this runs FlatButton's own version, even for a subclass that overrides
    // it.
    updateAppearance();
}

void FlatButton::setEmphasized(bool emphasized)
{
    m_emphasized = emphasized;
    updateAppearance();
}

void FlatButton::setTitle(const QString& title)
{
    setText(title);
    updateAppearance();
}

void FlatButton::setImage(const QIcon& image)
{
    setIcon(image);
    updateAppearance();
}

qreal FlatButton::boxOpacity() const
{
    return m_boxOpacity ? m_boxOpacity->opacity() : 1.0;
}

void FlatButton::setBoxOpacity(qreal opacity)
{
    if (m_boxOpacity)
        m_boxOpacity->setOpacity(opacity);
}

void FlatButton::updateAppearance()
{
    setBoxOpacity(m_emphasized ? emphasizedRestingOpacity : restingOpacity);
    if (m_appearanceLabel) {
        m_appearanceLabel->setText(text());
        m_appearanceLabel->setForegroundRole(m_emphasized ? QPalette::HighlightedText : QPalette::WindowText);
    }
    if (m_appearanceImage) {
        const QIcon::Mode mode = m_emphasized ? QIcon::Selected : QIcon::Normal;
        m_appearanceImage->setPixmap(icon().isNull() ? QPixmap() : icon().pixmap(QSize(imageSize, imageSize), mode));
        // A hidden image takes no room in the layout: without an icon the button is 22 pixels
        // narrower, 16 for the image and 6 for the spacing.
        m_appearanceImage->setVisible(!icon().isNull());
    }
    if (m_appearanceBackgroundBox) {
        m_appearanceBackgroundBox->setFillColor(m_emphasized ? palette().color(QPalette::Highlight)
                                                             : m_baseAppearanceBackgroundBoxFill.value_or(Qt::transparent));
    }
    // The size hint comes from the view, so a new title or icon must make the parent layout ask
    // again.
    updateGeometry();
}

QSize FlatButton::sizeHint() const
{
    return m_appearanceView ? m_appearanceView->sizeHint() : QAbstractButton::sizeHint();
}

void FlatButton::paintEvent(QPaintEvent*)
{
    // The appearance view draws the button; only the focus ring, around the box, is ours.
    if (!hasFocus() || !m_appearanceBackgroundBox)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.6f);
    painter.setPen(QPen(ring, 2));
    const qreal radius = m_appearanceBackgroundBox->cornerRadius();
    // The box's geometry is relative to the view and is moved into the button's coordinates. The
    // pen is 2 wide and centred on its line, so the inset of 1 keeps the ring inside the box: a
    // box of 100 by 30 gets a line around 98 by 28.
    painter.drawRoundedRect(QRectF(m_appearanceBackgroundBox->geometry().translated(m_appearanceView->pos())).adjusted(1, 1, -1, -1),
                            radius, radius);
}

void FlatButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (m_appearanceView)
        m_appearanceView->setGeometry(rect());
}

void FlatButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The emphasized fill is the palette's selection colour.
    if (event->type() == QEvent::PaletteChange && m_emphasized)
        updateAppearance();
}

void FlatButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setBoxOpacity(m_emphasized ? emphasizedPressedOpacity : pressedOpacity);
    QAbstractButton::mousePressEvent(event);
}

void FlatButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The click may close the window that holds the button.
    const QPointer<FlatButton> self(this);
    // Runs the clicked handlers, after which this object may no longer exist; members are touched
    // only if the weak pointer still holds.
    QAbstractButton::mouseReleaseEvent(event);
    if (self && event->button() == Qt::LeftButton)
        setBoxOpacity(m_emphasized ? emphasizedRestingOpacity : restingOpacity);
}
