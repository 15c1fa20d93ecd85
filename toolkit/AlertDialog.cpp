#include "toolkit/AlertDialog.h"

#include "toolkit/LinkButton.h"
#include "toolkit/SystemFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QKeySequence>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// "Details" followed by six no-break spaces, as the label beside the disclosure.
const QString detailsLabelText = QStringLiteral("Details") + QString(6, QChar(0x00A0));

QStyle::StandardPixmap iconFor(Alert::Style style)
{
    switch (style) {
    case Alert::Style::Critical:
        return QStyle::SP_MessageBoxCritical;
    case Alert::Style::Informational:
        return QStyle::SP_MessageBoxInformation;
    case Alert::Style::Warning:
        break;
    }
    return QStyle::SP_MessageBoxWarning;
}

QWidget* makeDetailsAccessory(const QString& details, QToolButton*& disclosure, QLabel*& field, QWidget* parent)
{
    auto* accessory = new QWidget(parent);
    accessory->setMinimumWidth(250);
    auto* stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    header->setSpacing(2);
    disclosure = new QToolButton(accessory);
    disclosure->setCheckable(true);
    disclosure->setAutoRaise(true);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setAccessibleName(QStringLiteral("Details"));
    auto* label = new QLabel(detailsLabelText, accessory);
    label->setBuddy(disclosure);
    header->addWidget(disclosure);
    header->addWidget(label);
    header->addStretch();
    stack->addLayout(header);

    field = new QLabel(details, accessory);
    field->setWordWrap(true);
    field->setTextFormat(Qt::PlainText);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPointSizeF(smallSystemFont().pointSizeF());
    field->setFont(monospaced);
    field->setStyleSheet(QStringLiteral("QLabel { background: palette(base); border-radius: 9px; padding: 6px; }"));
    field->setVisible(false);
    stack->addWidget(field);

    QObject::connect(disclosure, &QToolButton::toggled, accessory, [disclosure, field, accessory] {
        disclosure->setArrowType(disclosure->isChecked() ? Qt::DownArrow : Qt::RightArrow);
        toggleErrorAlertDetails(disclosure, field, accessory);
    });
    return accessory;
}

bool answersReturn(const Alert::ButtonOptions& options)
{
    return options.keyEquivalent == QLatin1String("Return");
}

// A button with a key of its own answers that key, never Return; one that throws something away is never default.
bool mayAnswerReturn(const Alert::ButtonOptions& options)
{
    return !options.destructive && (options.keyEquivalent.isEmpty() || answersReturn(options));
}

bool mayTakeFirstFocus(const Alert::ButtonOptions& options)
{
    return !options.destructive && (options.keyEquivalent.isEmpty() || options.keyEquivalent == QLatin1String("Esc"));
}

// The button Return presses, -1 for none: one given Return as its key, else the first one unless the alert takes
// Return off it or the button may not answer Return.
int defaultButtonIndex(const Alert& alert)
{
    const qsizetype count = alert.shownButtonTitles().size();
    for (qsizetype index = 0; index < count; ++index) {
        if (answersReturn(alert.optionsForButton(index)))
            return int(index);
    }
    return alert.returnChoosesFirstButton && mayAnswerReturn(alert.optionsForButton(0)) ? 0 : -1;
}

}  // namespace

AlertDialog::AlertDialog(const Alert& alert, QWidget* parent)
    : QDialog(parent)
    , m_alert(alert)
{
    setWindowTitle(QApplication::applicationDisplayName());
    auto* columns = new QHBoxLayout(this);
    // The dialog always takes the size its content needs, so opening the details grows it and closing shrinks it.
    columns->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(iconFor(alert.style), nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    columns->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    columns->addLayout(texts);
    auto* message = new QLabel(alert.messageText, this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setMinimumWidth(300);
    texts->addWidget(message);
    if (!alert.informativeText.isEmpty()) {
        auto* informative = new QLabel(alert.informativeText, this);
        informative->setWordWrap(true);
        informative->setTextFormat(Qt::PlainText);
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(informative);
    }
    if (alert.link) {
        m_linkButton = new LinkButton(alert.link->title, alert.link->url, this);
        texts->addWidget(m_linkButton, 0, Qt::AlignLeft);
    }
    if (alert.details) {
        QToolButton* disclosure = nullptr;
        texts->addWidget(makeDetailsAccessory(*alert.details, disclosure, m_detailsField, this));
        m_detailsDisclosure = disclosure;
    }

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    texts->addSpacing(8);
    texts->addLayout(buttonRow);
    const QStringList titles = alert.shownButtonTitles();
    for (int index = 0; index < titles.size(); ++index) {
        // A title's "&" is shown as it is ("Create & Push"), never taken for a mnemonic.
        auto* button = new QPushButton(QString(titles[index]).replace(u'&', QStringLiteral("&&")), this);
        const int response = Alert::firstButtonResponse + index;
        connect(button, &QPushButton::clicked, this, [this, response] { done(response); });
        const Alert::ButtonOptions options = alert.optionsForButton(index);
        if (!options.keyEquivalent.isEmpty() && options.keyEquivalent != QLatin1String("Esc")
            && !answersReturn(options))
            button->setShortcut(QKeySequence(options.keyEquivalent, QKeySequence::PortableText));
        // Return never presses a button with a key of its own or one that throws something away, also not once
        // it has taken the focus.
        if (!mayAnswerReturn(options))
            button->setAutoDefault(false);
        button->setToolTip(options.toolTip);
        if (options.destructive) {
            button->setProperty("destructive", true);
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, QColor(0xC0, 0x1C, 0x28));
            button->setPalette(palette);
        }
        m_buttons.append(button);
    }
    // The first button stands rightmost, as the default.
    for (auto button = m_buttons.crbegin(); button != m_buttons.crend(); ++button)
        buttonRow->addWidget(*button);
    const int defaultIndex = defaultButtonIndex(alert);
    if (defaultIndex < 0) {
        // No default, and no button that becomes one by taking the focus.
        for (QAbstractButton* button : m_buttons)
            static_cast<QPushButton*>(button)->setAutoDefault(false);
    } else {
        static_cast<QPushButton*>(m_buttons.at(defaultIndex))->setDefault(true);
    }
    // The focus starts on the default button, else on the first that neither has a key of its own nor throws
    // something away, so that Space presses nothing the user did not choose.
    int focusIndex = defaultIndex;
    for (int index = 0; focusIndex < 0 && index < m_buttons.size(); ++index) {
        if (mayTakeFirstFocus(alert.optionsForButton(index)))
            focusIndex = index;
    }
    if (focusIndex >= 0)
        m_buttons.at(focusIndex)->setFocus();
}

QAbstractButton* AlertDialog::buttonForResponse(int response) const
{
    const std::optional<qsizetype> index = m_alert.buttonIndexForResponse(response);
    return index ? m_buttons.at(*index) : nullptr;
}

void AlertDialog::reject()
{
    const QStringList titles = m_alert.shownButtonTitles();
    for (int index = 0; index < titles.size(); ++index) {
        if (m_alert.optionsForButton(index).keyEquivalent == QLatin1String("Esc")) {
            done(Alert::firstButtonResponse + index);
            return;
        }
    }
    const int cancel = m_alert.shownButtonTitles().indexOf(QStringLiteral("Cancel"));
    if (cancel >= 0)
        done(Alert::firstButtonResponse + cancel);
}

void toggleErrorAlertDetails(QAbstractButton* button, QWidget* detailsField, QWidget* stack)
{
    detailsField->setVisible(button->isChecked());
    // The window's layout gives it exactly the size its content asks for; settle it now rather than later.
    stack->updateGeometry();
    if (QWidget* window = stack->window(); window && window->layout())
        window->layout()->activate();
}

int DialogAlertHost::runModal(const Alert& alert)
{
    AlertDialog dialog(alert);
    dialog.setWindowModality(Qt::ApplicationModal);
    return dialog.exec();
}

void DialogAlertHost::beginSheet(const Alert& alert, QWidget* window, std::function<void(int)> completion)
{
    auto* dialog = new AlertDialog(alert, window ? window->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [completion = std::move(completion)](int response) {
        if (completion)
            completion(response);
    });
    // QDialog::open shows the dialog window-modally on its parent's window: the sheet.
    dialog->open();
}
