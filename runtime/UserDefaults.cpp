/*
 * Wraps QSettings with typed reads that refuse values of another type, and with writes that end in
 * a signal. One shared instance sits in a function-local static: the first request builds it,
 * unless entering test mode has already put a temporary one there. The typed reads go through
 * `value`, so they judge the type that QSettings hands back.
 */
#include "runtime/UserDefaults.h"

#include <QSettings>
#include <QTemporaryDir>

namespace {

struct StandardDefaults {
    std::shared_ptr<UserDefaults> defaults;
    bool testMode = false;
};

StandardDefaults& standardDefaults()
{
    static StandardDefaults standard;
    return standard;
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    StandardDefaults& standard = standardDefaults();
    if (!standard.defaults) {
        standard.defaults = standard.testMode
            ? makeTemporary()
            : std::shared_ptr<UserDefaults>(new UserDefaults(
                  std::make_unique<QSettings>(QStringLiteral("Quilvo"), QStringLiteral("Quilvo")), nullptr));
    }
    return standard.defaults;
}

void UserDefaults::enterTestMode()
{
    StandardDefaults& standard = standardDefaults();
    standard.testMode = true;
    // Replaces the shared instance at once; a pointer handed out earlier keeps the old object and
    // its settings.
    standard.defaults = makeTemporary();
}

std::shared_ptr<UserDefaults> UserDefaults::makeTemporary()
{
    auto folder = std::make_unique<QTemporaryDir>();
    // qFatal ends the process, so a failed folder never leads back to the user's settings.
    if (!folder->isValid())
        qFatal("No temporary folder for the test defaults: %s", qPrintable(folder->errorString()));
    auto settings = std::make_unique<QSettings>(folder->filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::move(settings), std::move(folder)));
}

UserDefaults::UserDefaults(std::unique_ptr<QSettings> settings, std::unique_ptr<QTemporaryDir> folder)
    : m_folder(std::move(folder))
    , m_settings(std::move(settings))
{
}

// Defined here because the header only forward-declares the two classes, which unique_ptr must
// know in full to delete them.
UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    return m_settings->value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
    // Emitted after the write, so a slot that reads the key gets the new value.
    emit valueChanged(key);
}

void UserDefaults::removeValue(const QString& key)
{
    m_settings->remove(key);
    emit valueChanged(key);
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty())
        return std::nullopt;
    return stored.toString();
}

std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QDateTime || !stored.toDateTime().isValid())
        return std::nullopt;
    return stored.toDateTime();
}

bool UserDefaults::boolValue(const QString& key) const
{
    // A text must be exactly "true": "1" or "yes", which QVariant::toBool would accept, gives
    // false here.
    const QVariant stored = value(key);
    // Ini files give flags back as the texts "true" and "false".
    if (stored.typeId() == QMetaType::QString)
        return stored.toString() == QStringLiteral("true");
    return stored.typeId() == QMetaType::Bool && stored.toBool();
}
