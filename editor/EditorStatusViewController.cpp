/*
 * Builds the status band once and then refills it for each subject. The constructor lays out the
 * widgets and ends with an empty subject; after that setSubject replaces texts, icon and action
 * view together and hides the parts that have no value. The stored status also feeds the popup,
 * which reads its title and text when it opens.
 */
#include "editor/EditorStatusViewController.h"

#include "editor/EditorSymbolImage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int statusImageSize = 18;

} // namespace

EditorStatusViewController::EditorStatusViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorStatusViewController"));
    m_statusImage = new QLabel(this);
    m_statusImage->setFixedSize(statusImageSize, statusImageSize);
    m_descriptionField = new QLabel(this);
    QFont descriptionFont = m_descriptionField->font();
    descriptionFont.setBold(true);
    m_descriptionField->setFont(descriptionFont);
    m_descriptionSupplementField = new QLabel(this);
    m_descriptionSupplementField->setForegroundRole(QPalette::PlaceholderText);
    m_helpButton = new QToolButton(this);
    m_helpButton->setText(QStringLiteral("?"));
    m_helpButton->setAutoRaise(true);
    m_helpButton->setToolTip(tr("Show instructions"));
    connect(m_helpButton, &QToolButton::clicked, this, [this] { showAdditionalInformation(); });
    m_actionViewContainer = new QWidget(this);
    // setSubject reaches this layout through the container, so it has to exist before the first
    // subject is set.
    auto* containerLayout = new QHBoxLayout(m_actionViewContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_descriptionField);
    texts->addWidget(m_descriptionSupplementField);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addWidget(m_statusImage);
    layout->addLayout(texts);
    layout->addWidget(m_helpButton);
    layout->addStretch(1);
    layout->addWidget(m_actionViewContainer);
    setMinimumHeight(44);
    // An empty subject hides the icon, the supplementary line and the help button from the start.
    setSubject({});
}

void EditorStatusViewController::setSubject(Subject subject)
{
    // Only the status is moved out; the action view pointer is still read from the subject further
    // down.
    m_status = std::move(subject.status);
    m_statusImage->setVisible(m_status.icon.has_value());
    m_statusImage->setPixmap(m_status.icon ? symbolPixmap(*m_status.icon, statusImageSize, m_status.iconTint,
                                                          m_statusImage->palette(), devicePixelRatioF())
                                           : QPixmap());
    m_descriptionField->setText(m_status.description);
    m_descriptionSupplementField->setVisible(m_status.contextInformation.has_value());
    m_descriptionSupplementField->setText(m_status.contextInformation.value_or(QString()));
    m_helpButton->setVisible(m_status.instructions.has_value());

    // The old view is deleted before the new one is taken, so a caller must not pass the view
    // already on show. The guarded pointer is null if that view was destroyed elsewhere, and
    // deleting null does nothing.
    delete m_actionView.data();
    m_actionView = subject.actionView;
    if (m_actionView) {
        m_actionView->setParent(m_actionViewContainer);
        m_actionViewContainer->layout()->addWidget(m_actionView);
        // A widget added to a parent that is already visible stays hidden until it is shown.
        m_actionView->show();
    }
}

QWidget* EditorStatusViewController::showAdditionalInformation()
{
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("EditorStatusAdditionalInformation"));
    popup->setFrameShape(QFrame::StyledPanel);
    auto* title = new QLabel(m_status.instructionsTitle.value_or(QString()), popup);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* text = new QLabel(m_status.instructions.value_or(QString()), popup);
    text->setWordWrap(true);
    // Plain text keeps characters such as "<" in the instructions from being read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setFixedWidth(320);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(title);
    layout->addWidget(text);
    popup->adjustSize();
    // A popup is a window of its own and is placed in screen coordinates, so the button's lower
    // left corner has to be mapped.
    popup->move(m_helpButton->mapToGlobal(QPoint(0, m_helpButton->height())));
    popup->show();
    return popup;
}
