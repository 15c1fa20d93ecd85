/*
 * Shows the general settings as controls and writes the user's changes back. The constructor
 * builds the controls, and refresh() fills them all from the stores and the file system. User
 * actions go to the setters, which write a value and then call settingsChanged(); its notification
 * brings a visible pane back through refresh(). The command-line tool is no stored setting, so its
 * toggle refreshes the pane directly. The connected signals are ones that only user actions emit,
 * so filling the controls does not write settings.
 */
#include "app/GeneralSettingsViewController.h"

#include "runtime/PlatformNotifications.h"
#include "runtime/UserDefaults.h"
#include "toolkit/CanPresentError.h"
#include "usage/TrackedCallSite.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

constexpr int dotSize = 10;
constexpr int terminalIconSize = 16;

// Green when available, grey when not. The circle is 9 wide and starts at 0.5, so in the 10 pixel
// square it ends at 9.5 and its smoothed edge is not cut off.
QPixmap statusDot(bool available)
{
    QPixmap dot(dotSize, dotSize);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(available ? QColor(52, 199, 89) : QColor(142, 142, 147));
    painter.drawEllipse(QRectF(0.5, 0.5, dotSize - 1, dotSize - 1));
    return dot;
}

// A transparent icon of the normal size, which keeps the names in the terminal list aligned when a
// program has no icon.
QIcon emptyIcon()
{
    QPixmap empty(terminalIconSize, terminalIconSize);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

} // namespace

GeneralSettingsViewController::GeneralSettingsViewController(std::shared_ptr<NotificationCenter> notificationCenter,
                                                             QSettings& defaults,
                                                             std::shared_ptr<UserDefaults> userDefaults,
                                                             ExternalToolController tools, CLIToolController cliTool,
                                                             QWidget* parent)
    : QWidget(parent)
    , m_notificationCenter(std::move(notificationCenter))
    , m_defaults(defaults)
    , m_userDefaults(std::move(userDefaults))
    , m_tools(std::move(tools))
    , m_cliTool(std::move(cliTool))
{
    setObjectName(QStringLiteral("GeneralSettingsPane"));
    auto* form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    form->setLabelAlignment(Qt::AlignRight);
    form->setVerticalSpacing(10);

    auto* cliRow = new QWidget(this);
    auto* cliLayout = new QHBoxLayout(cliRow);
    cliLayout->setContentsMargins(0, 0, 0, 0);
    m_cliToolStatusImage = new QLabel(cliRow);
    m_cliToolStatusLabel = new QLabel(cliRow);
    m_cliToolInstallPathLabel = new QLabel(cliRow);
    m_cliToolInstallPathLabel->setForegroundRole(QPalette::PlaceholderText);
    m_cliToolToggleInstallButton = new QPushButton(cliRow);
    cliLayout->addWidget(m_cliToolStatusImage);
    cliLayout->addWidget(m_cliToolStatusLabel);
    cliLayout->addWidget(m_cliToolInstallPathLabel, 1);
    cliLayout->addWidget(m_cliToolToggleInstallButton);
    form->addRow(QStringLiteral("Command-line tool:"), cliRow);
    connect(m_cliToolToggleInstallButton, &QPushButton::clicked, this, [this] { toggleCLIToolInstall(); });

    m_terminalApplicationList = new QComboBox(this);
    m_terminalApplicationList->setIconSize(QSize(terminalIconSize, terminalIconSize));
    form->addRow(QStringLiteral("Terminal:"), m_terminalApplicationList);
    // activated comes only from a choice by the user. currentIndexChanged would also fire while
    // refresh() clears and refills the list, and would store selections nobody made.
    connect(m_terminalApplicationList, &QComboBox::activated, this, [this] { setTerminalApplicationSetting(); });

    auto* updates = new QWidget(this);
    auto* updatesLayout = new QVBoxLayout(updates);
    updatesLayout->setContentsMargins(0, 0, 0, 0);
    m_automaticallyInstallUpdatesRadio = new QRadioButton(QStringLiteral("Automatically install updates"), updates);
    m_notifyOfUpdatesRadio = new QRadioButton(QStringLiteral("Notify me when updates are available"), updates);
    m_dontCheckForUpdatesRadio = new QRadioButton(QStringLiteral("Don't check for updates"), updates);
    m_updateRadios = new QButtonGroup(this);
    for (QRadioButton* radio : {m_automaticallyInstallUpdatesRadio, m_notifyOfUpdatesRadio, m_dontCheckForUpdatesRadio}) {
        m_updateRadios->addButton(radio);
        updatesLayout->addWidget(radio);
    }
    form->addRow(QStringLiteral("Updates:"), updates);
    // buttonClicked is likewise silent when refresh() checks a radio button from code.
    connect(m_updateRadios, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* radio) { setAutoUpdateSetting(radio); });

    m_enableTelemetryButton = new QCheckBox(QStringLiteral("Send anonymous usage data"), this);
    form->addRow(QStringLiteral("Privacy:"), m_enableTelemetryButton);
    // clicked, unlike toggled, is not emitted by setChecked(), so showing the stored consent does
    // not write it again.
    connect(m_enableTelemetryButton, &QCheckBox::clicked, this, [this] { setTelemetrySetting(); });
    m_telemetryInfoLabel = new QLabel(this);
    m_telemetryInfoLabel->hide();
    form->addRow(QString(), m_telemetryInfoLabel);

    // The lambda captures nothing and gets the pane as an argument. Both observers act only while
    // the pane is visible; showEvent() makes up for what they skip.
    const auto refreshWhileVisible = [](GeneralSettingsViewController& pane, const Notification&) { pane.refresh(); };
    observers = {
        BoundObserver(this, NSUserDefaultsDidChangeNotification, BoundObserver::anyObject,
                      {BoundObserver::Condition::targetVisible}, m_notificationCenter, refreshWhileVisible),
        BoundObserver(this, NSApplicationDidBecomeActiveNotification, BoundObserver::anyObject,
                      {BoundObserver::Condition::targetVisible}, m_notificationCenter, refreshWhileVisible),
    };
    // Must come after all controls exist, since refresh() uses them without checking. It gives
    // them values even before the pane is first shown.
    refresh();
}

// Changes made while the pane was hidden did not reach it through the observers, so everything is
// read again here.
void GeneralSettingsViewController::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

// Rebuilds the whole display from the current state, so it can be called at any time and
// repeatedly.
void GeneralSettingsViewController::refresh()
{
    ++m_refreshCount;
    const bool installed = m_cliTool.isInstalled();
    m_cliToolStatusImage->setPixmap(statusDot(installed));
    m_cliToolStatusLabel->setText(installed ? QStringLiteral("Installed") : QStringLiteral("Not installed"));
    m_cliToolInstallPathLabel->setText(installed ? QStringLiteral("at ") + m_cliTool.symlinkPath() : QString());
    m_cliToolToggleInstallButton->setText(installed ? QStringLiteral("Uninstall") : QStringLiteral("Install"));

    const TerminalApp preferred = m_tools.preferredTerminalApp(m_defaults);
    QList<TerminalApp> apps = ExternalToolController::knownTerminalApps();
    // The preferred terminal may be a program outside the known list. It is then added at the end,
    // so that the list has an entry for the current choice.
    if (std::none_of(apps.cbegin(), apps.cend(),
                     [&](const TerminalApp& app) { return app.identifier == preferred.identifier; }))
        apps.append(preferred);
    m_terminalApplicationList->clear();
    // A combo box uses a QStandardItemModel unless given another model. Only that type lets single
    // entries be disabled, hence the cast and the check before its use.
    auto* model = qobject_cast<QStandardItemModel*>(m_terminalApplicationList->model());
    for (const TerminalApp& app : apps) {
        const QIcon icon = m_tools.icon(app);
        m_terminalApplicationList->addItem(icon.isNull() ? emptyIcon() : icon, app.name, app.identifier);
        const int index = m_terminalApplicationList->count() - 1;
        // A terminal that is not installed stays listed but cannot be picked. If it is the stored
        // choice it is still shown as current, because setCurrentIndex() also accepts a disabled
        // entry.
        if (model)
            model->item(index)->setEnabled(!m_tools.applicationPath(app).isEmpty());
        if (app.identifier == preferred.identifier)
            m_terminalApplicationList->setCurrentIndex(index);
    }

    // Two stored flags make three choices, and the check flag goes first: with checks off, the
    // install flag has no effect. Checks on and install off selects the notify button; with
    // neither key stored, "Don't check" is selected.
    if (!m_defaults.value(automaticUpdateChecksKey, false).toBool())
        m_dontCheckForUpdatesRadio->setChecked(true);
    else if (m_defaults.value(automaticUpdateInstallKey, false).toBool())
        m_automaticallyInstallUpdatesRadio->setChecked(true);
    else
        m_notifyOfUpdatesRadio->setChecked(true);

    m_enableTelemetryButton->setEnabled(true);
    m_enableTelemetryButton->setChecked(m_userDefaults->sendProfileInfo());
    m_telemetryInfoLabel->hide();
}

// Asks the tool for its state instead of relying on the button's text, which may be out of date if
// the link changed since the last refresh.
void GeneralSettingsViewController::toggleCLIToolInstall()
{
    // Read once before the action, so that the error summary names the operation that was tried,
    // whatever state a failure leaves behind.
    const bool installed = m_cliTool.isInstalled();
    try {
        if (installed)
            Usage::trackUserAction(Usage::trackedActionFor(Usage::TrackedCallSite::uninstallCLITool),
                                   [this] { m_cliTool.uninstall(); });
        else
            Usage::trackUserAction(Usage::trackedActionFor(Usage::TrackedCallSite::installCLITool),
                                   [this] { m_cliTool.install(); });
    } catch (const std::exception& error) {
        CanPresentError::presentError(error, installed ? uninstallFailureSummary : installFailureSummary, window());
    }
    // Runs after success and failure alike, so the row shows what is really on disk. No settings
    // notification is posted on this path.
    refresh();
}

void GeneralSettingsViewController::setTerminalApplicationSetting()
{
    const QVariant identifier = m_terminalApplicationList->currentData();
    // With no current entry the data is an invalid QVariant, and an empty text is passed on, which
    // reads back as no choice.
    setTerminalApplicationIdentifier(m_defaults, identifier.typeId() == QMetaType::QString ? identifier.toString()
                                                                                            : QString());
    settingsChanged();
}

// Translates the clicked button into the two flags that refresh() reads: automatic gives install
// and check, notify gives check alone, and "Don't check" gives neither. Any other sender leaves
// the settings untouched.
void GeneralSettingsViewController::setAutoUpdateSetting(QAbstractButton* sender)
{
    bool install = false;
    bool check = false;
    if (sender == m_automaticallyInstallUpdatesRadio)
        install = check = true;
    else if (sender == m_notifyOfUpdatesRadio)
        check = true;
    else if (sender != m_dontCheckForUpdatesRadio)
        return;
    // Both flags are written before the change is announced, so a listener does not meet a new
    // install flag beside an old check flag.
    m_defaults.setValue(automaticUpdateInstallKey, install);
    m_defaults.setValue(automaticUpdateChecksKey, check);
    settingsChanged();
}

void GeneralSettingsViewController::setTelemetrySetting()
{
    m_userDefaults->setSendProfileInfo(m_enableTelemetryButton->isChecked());
    settingsChanged();
}

// Call this after the value is written, because listeners read the store again. This pane is one
// of them while it is visible.
void GeneralSettingsViewController::settingsChanged()
{
    // The settings store tells nobody of changes; whoever writes says so.
    m_notificationCenter->post(NSUserDefaultsDidChangeNotification, {});
}
