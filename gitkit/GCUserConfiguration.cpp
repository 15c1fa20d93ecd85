/*
 * Looks up Git variables outside any repository by building a libgit2 configuration from a list of
 * files, lowest priority first. Each lookup opens the files anew, so a change made to them between
 * two calls is seen.
 */
#include "gitkit/GCUserConfiguration.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"
#include "gitkit/GCLibrary.h"

#include <QDir>
#include <QFileInfo>

#include <git2.h>

QStringList GCUserConfiguration::standardFiles(const QString& homeFolder, const QString& xdgConfigHome)
{
    // An empty XDG folder falls back to ".config": for "/home/u" the second file is then
    // "/home/u/.config/git/config".
    const QString xdgFolder = xdgConfigHome.isEmpty() ? QDir(homeFolder).filePath(QStringLiteral(".config"))
                                                      : xdgConfigHome;
    return {QStringLiteral("/etc/gitconfig"), QDir(xdgFolder).filePath(QStringLiteral("git/config")),
            QDir(homeFolder).filePath(QStringLiteral(".gitconfig"))};
}

GCUserConfiguration GCUserConfiguration::forCurrentUser()
{
    return GCUserConfiguration(standardFiles(QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME")));
}

std::optional<QString> GCUserConfiguration::readOption(const QString& variable) const
{
    GCInitializeLibrary();
    git_config* rawConfig = nullptr;
    GCCheck(git_config_new(&rawConfig));
    const GCConfigHandle config(rawConfig);
    // libgit2 wants the levels in rising order; the files are listed lowest priority first.
    const git_config_level_t levels[] = {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL};
    int next = 0;
    for (const QString& file : m_files) {
        // The counter moves on for a missing file too, so the global file keeps its level when the
        // system file is absent. The minimum keeps the index inside the array.
        const git_config_level_t level = levels[qMin(next++, 2)];
        if (!QFileInfo(file).isFile())
            continue;
        GCCheck(git_config_add_file_ondisk(config.get(), QFile::encodeName(file).constData(), level, nullptr, 0));
    }
    git_config* rawSnapshot = nullptr;
    // The variable is looked up in a snapshot, a read-only view of all levels at one moment.
    GCCheck(git_config_snapshot(&rawSnapshot, config.get()));
    const GCConfigHandle snapshot(rawSnapshot);
    return GCConfigString(snapshot.get(), variable);
}
