#pragma once

#include "app/CLIToolController.h"
#include "app/ExternalToolController.h"
#include "toolkit/BoundObserver.h"

#include <QSettings>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class UserDefaults;

inline const QString automaticUpdateChecksKey = QStringLiteral("SUEnableAutomaticChecks");
inline const QString automaticUpdateInstallKey = QStringLiteral("SUAutomaticallyUpdate");

/// The General settings pane: the command-line link, the terminal, the update choice and the usage-data consent.
/// It keeps nothing of its own: every control shows and writes the settings or the file system, and it refreshes
/// when shown and, while visible, when the settings change or the program becomes active. The consent goes
/// through the defaults object, whose observers (the analytics client) hear of each change at once.
class GeneralSettingsViewController : public QWidget {
    Q_OBJECT
public:
    static inline const QString paneIdentifier = QStringLiteral("general");
    static inline const QString paneTitle = QStringLiteral("General");
    static inline const QString installFailureSummary = QStringLiteral("Couldn't install CLI tool.");
    static inline const QString uninstallFailureSummary = QStringLiteral("Couldn't uninstall CLI tool.");

    GeneralSettingsViewController(std::shared_ptr<NotificationCenter> notificationCenter, QSettings& defaults,
                                  std::shared_ptr<UserDefaults> userDefaults, ExternalToolController tools,
                                  CLIToolController cliTool, QWidget* parent = nullptr);

    void refresh();
    void toggleCLIToolInstall();
    void setTerminalApplicationSetting();
    void setAutoUpdateSetting(QAbstractButton* sender);
    void setTelemetrySetting();

    QLabel* cliToolStatusImage() const { return m_cliToolStatusImage; }
    QLabel* cliToolStatusLabel() const { return m_cliToolStatusLabel; }
    QLabel* cliToolInstallPathLabel() const { return m_cliToolInstallPathLabel; }
    QPushButton* cliToolToggleInstallButton() const { return m_cliToolToggleInstallButton; }
    QComboBox* terminalApplicationList() const { return m_terminalApplicationList; }
    QRadioButton* automaticallyInstallUpdatesRadio() const { return m_automaticallyInstallUpdatesRadio; }
    QRadioButton* notifyOfUpdatesRadio() const { return m_notifyOfUpdatesRadio; }
    QRadioButton* dontCheckForUpdatesRadio() const { return m_dontCheckForUpdatesRadio; }
    QCheckBox* enableTelemetryButton() const { return m_enableTelemetryButton; }

    /// How many times the controls were brought up to date, for tests of when that happens.
    int refreshCount() const { return m_refreshCount; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void settingsChanged();

    std::shared_ptr<NotificationCenter> m_notificationCenter;
    QSettings& m_defaults;
    std::shared_ptr<UserDefaults> m_userDefaults;
    ExternalToolController m_tools;
    CLIToolController m_cliTool;
    QLabel* m_cliToolStatusImage = nullptr;
    QLabel* m_cliToolStatusLabel = nullptr;
    QLabel* m_cliToolInstallPathLabel = nullptr;
    QPushButton* m_cliToolToggleInstallButton = nullptr;
    QComboBox* m_terminalApplicationList = nullptr;
    QRadioButton* m_automaticallyInstallUpdatesRadio = nullptr;
    QRadioButton* m_notifyOfUpdatesRadio = nullptr;
    QRadioButton* m_dontCheckForUpdatesRadio = nullptr;
    QButtonGroup* m_updateRadios = nullptr;
    QCheckBox* m_enableTelemetryButton = nullptr;
    QLabel* m_telemetryInfoLabel = nullptr;
    int m_refreshCount = 0;
    BoundObservers observers;
};
