#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The user's own Git configuration, read from its files without any repository: the system file, then the XDG
/// file, then the global file, each later one overriding the earlier ones. Files that do not exist are skipped.
class GCUserConfiguration {
public:
    explicit GCUserConfiguration(QStringList files)
        : m_files(std::move(files))
    {
    }

    /// The files Git itself reads for a user with this home folder and XDG configuration folder (empty: the
    /// default under the home folder), lowest priority first.
    static QStringList standardFiles(const QString& homeFolder, const QString& xdgConfigHome = {});
    /// The standard files for the user running the program.
    static GCUserConfiguration forCurrentUser();

    /// The value of a variable; nothing when no file sets it. Throws a GCError when a file cannot be read.
    std::optional<QString> readOption(const QString& variable) const;

private:
    QStringList m_files;
};
