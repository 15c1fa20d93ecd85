/*
 * Fills a view from a registered builder looked up by the object's class name, then lays the
 * content out in a one-cell grid whose margins serve as the insets. Loading must come first, since
 * the insets can only be set once the grid exists.
 */
#include "toolkit/NibLoadedView.h"

#include "toolkit/InterfaceFile.h"

#include <QEvent>
#include <QGridLayout>

NibLoadedView::NibLoadedView(QWidget* parent)
    : QWidget(parent)
{
}

void NibLoadedView::loadContentView()
{
    Q_ASSERT_X(!m_contentView, "NibLoadedView", "the content is loaded once, by the most derived class");
    // During a constructor this names the class being constructed, so a call from a base
    // constructor would look up the base's name.
    m_interfaceName = QString::fromLatin1(metaObject()->className());
    const QList<QObject*> topLevelObjects = InterfaceFile::load(m_interfaceName, this);
    for (QObject* object : topLevelObjects) {
        // The first widget becomes the content and gets its parent from addWidget below.
        if (auto* view = qobject_cast<QWidget*>(object); view && !m_contentView)
            m_contentView = view;
        else
            object->setParent(this);
    }
    Q_ASSERT_X(m_contentView, "NibLoadedView", "the interface file must hold a top-level view");
    // Where asserts are compiled out, an empty widget keeps contentView() non-null after loading.
    if (!m_contentView)
        m_contentView = new QWidget;

    m_contentLayout = new QGridLayout(this);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_contentLayout->addWidget(m_contentView, 0, 0);
}

bool NibLoadedView::event(QEvent* event)
{
    // Qt sends Polish before a widget is first shown, so a forgotten load is caught then.
    Q_ASSERT_X(event->type() != QEvent::Polish || m_contentView, "NibLoadedView",
               "a subclass must call loadContentView in its constructor");
    return QWidget::event(event);
}

QMargins NibLoadedView::contentInsets() const
{
    return m_contentLayout ? m_contentLayout->contentsMargins() : QMargins();
}

void NibLoadedView::setContentInsets(const QMargins& insets)
{
    Q_ASSERT(m_contentLayout);
    if (m_contentLayout)
        m_contentLayout->setContentsMargins(insets);
}
