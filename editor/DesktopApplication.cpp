#include "editor/DesktopApplication.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStringList>

#include <map>

namespace {

using Section = std::map<QString, QString>;

/// The keys and values of one group of a desktop-entry style file; nothing when the file cannot be read.
Section readGroup(const QString& path, const QString& group)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    Section entries;
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == header;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first of repeated keys counts, as in the desktop's own readers.
        if (inGroup && equals > 0)
            entries.try_emplace(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return entries;
}

QStringList environmentPaths(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    QStringList paths;
    for (const QString& path : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are invalid in these variables and are ignored.
        if (QDir::isAbsolutePath(path))
            paths.append(path);
    }
    return paths;
}

QString configHome()
{
    const QStringList paths = environmentPaths("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    return paths.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : paths.first();
}

QString dataHome()
{
    const QStringList paths = environmentPaths("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    return paths.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : paths.first();
}

/// The folders that hold desktop entries, the user's first.
QStringList applicationFolders()
{
    QStringList folders {dataHome() + QStringLiteral("/applications")};
    for (const QString& folder : environmentPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders.append(folder + QStringLiteral("/applications"));
    return folders;
}

/// The association files in the order the desktop reads them: configuration before data, the user's before the
/// system's, and in each folder the current desktop's own file before the common one.
QStringList mimeAppsLists()
{
    QStringList folders {configHome()};
    folders += environmentPaths("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders += applicationFolders();
    QStringList desktops;
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());
    QStringList files;
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            files.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

/// The installed desktop entry of that name, when there is one that may be shown.
std::optional<DesktopApplication> installedApplication(const QString& identifier)
{
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        const QString path = folder + QLatin1Char('/') + identifier;
        if (!QFile::exists(path))
            continue;
        const Section entry = readGroup(path, QStringLiteral("Desktop Entry"));
        // A hidden entry deletes the application for the desktop, also the system's one of the same name.
        if (const auto hidden = entry.find(QStringLiteral("Hidden")); hidden != entry.end() && hidden->second == u"true")
            return std::nullopt;
        DesktopApplication application {identifier, std::nullopt};
        if (const auto name = entry.find(QStringLiteral("Name")); name != entry.end() && !name->second.isEmpty())
            application.name = name->second;
        return application;
    }
    return std::nullopt;
}

/// The first installed application the group lists for the type.
std::optional<DesktopApplication> listedApplication(const QString& file, const QString& group, const QString& type)
{
    const Section section = readGroup(file, group);
    const auto entry = section.find(type);
    if (entry == section.end())
        return std::nullopt;
    for (const QString& identifier : entry->second.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (std::optional<DesktopApplication> application = installedApplication(identifier.trimmed()))
            return application;
    }
    return std::nullopt;
}

std::optional<DesktopApplication> applicationForType(const QString& type)
{
    const QStringList lists = mimeAppsLists();
    for (const QString& list : lists) {
        if (std::optional<DesktopApplication> application = listedApplication(list, QStringLiteral("Default Applications"), type))
            return application;
    }
    for (const QString& list : lists) {
        if (std::optional<DesktopApplication> application = listedApplication(list, QStringLiteral("Added Associations"), type))
            return application;
    }
    for (const QString& folder : applicationFolders()) {
        if (std::optional<DesktopApplication> application =
                listedApplication(folder + QStringLiteral("/mimeinfo.cache"), QStringLiteral("MIME Cache"), type))
            return application;
    }
    return std::nullopt;
}

} // namespace

std::optional<DesktopApplication> defaultApplicationForFile(const QString& path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    if (!type.isValid())
        return std::nullopt;
    // A type without an application of its own opens with one of the types it derives from ("text/plain").
    QStringList types {type.name()};
    types += type.allAncestors();
    for (const QString& candidate : types) {
        if (std::optional<DesktopApplication> application = applicationForType(candidate))
            return application;
    }
    return std::nullopt;
}
