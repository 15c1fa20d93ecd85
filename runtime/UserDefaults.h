#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;
class QTemporaryDir;

/// The application's user defaults, kept in QSettings. Changes made through this object are announced with
/// `valueChanged`, which is how the settings that must be obeyed at once (usage-data consent) are observed.
/// Main thread only.
class UserDefaults final : public QObject {
    Q_OBJECT

public:
    static inline const QString installationIDKey = QStringLiteral("installationID");
    static inline const QString firstRunDateKey = QStringLiteral("firstRunDate");
    static inline const QString sendProfileInfoKey = QStringLiteral("SUSendProfileInfo");
    static inline const QString consentsToBetaTelemetryKey = QStringLiteral("consentsToBetaTelemetry");
    static inline const QString enableAutomaticChecksKey = QStringLiteral("SUEnableAutomaticChecks");
    static inline const QString automaticallyUpdateKey = QStringLiteral("SUAutomaticallyUpdate");

    /// The user's own defaults, or those of the test mode once it is entered.
    static std::shared_ptr<UserDefaults> standard();
    /// From now on `standard()` gives defaults in a temporary file of their own, empty at first, so that nothing
    /// run in this process reads or writes the user's settings. Call before the first use of `standard()`.
    static void enterTestMode();
    /// Defaults in a temporary file that is removed with the object; they never touch the user's settings.
    static std::shared_ptr<UserDefaults> makeTemporary();

    ~UserDefaults() override;

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

    /// The text stored under the key, when a non-empty text is stored there.
    std::optional<QString> stringValue(const QString& key) const;
    /// The date stored under the key, when a valid date is stored there.
    std::optional<QDateTime> dateValue(const QString& key) const;
    /// The flag stored under the key; false when absent or not a flag.
    bool boolValue(const QString& key) const;

    /// The user's consent to send usage data (the updater's key; absent means no).
    bool sendProfileInfo() const { return boolValue(sendProfileInfoKey); }
    void setSendProfileInfo(bool consents) { setValue(sendProfileInfoKey, consents); }
    bool consentsToBetaTelemetry() const { return boolValue(consentsToBetaTelemetryKey); }
    void setConsentsToBetaTelemetry(bool consents) { setValue(consentsToBetaTelemetryKey, consents); }

signals:
    /// The value under the key was set or removed through this object (also when it stayed the same).
    void valueChanged(const QString& key);

private:
    UserDefaults(std::unique_ptr<QSettings> settings, std::unique_ptr<QTemporaryDir> folder);

    std::unique_ptr<QTemporaryDir> m_folder;  // declared first so that it goes after the settings stored in it
    std::unique_ptr<QSettings> m_settings;
};
