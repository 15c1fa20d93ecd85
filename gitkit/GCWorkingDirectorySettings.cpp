/*
 * Gathers the configuration values, and the stamps of ignore and attributes files outside the
 * tree, that a look at the working directory depends on. One configuration snapshot serves for
 * every value, so they agree with each other even if a file is edited meanwhile. The rule files'
 * paths come from the repository, the configuration and libgit2's search paths; their stamps and
 * the line-ending values then decide whether a filter could apply.
 */
#include "gitkit/GCWorkingDirectorySettings.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <git2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Stamp = GCWorkingDirectoryWalk::Stamp;
using PathStamps = GCWorkingDirectoryWalk::PathStamps;

// With HOME=/home/u, "~/x" loses its first character and becomes "/home/u/x". A path such as
// "~other/x" is returned as written, and so is every path when HOME is unset.
std::string expandedHome(const std::string& path)
{
    if (path.rfind("~/", 0) != 0)
        return path;
    const char* home = std::getenv("HOME");
    return home ? home + path.substr(1) : path;
}

}

GCWorkingDirectorySettings GCWorkingDirectorySettings::read(git_repository* repository)
{
    GCWorkingDirectorySettings settings;
    git_config* raw = nullptr;
    GCCheck(git_repository_config_snapshot(&raw, repository));
    GCConfigHandle config(raw);
    int fileModes = 1;
    if (git_config_get_bool(&fileModes, config.get(), "core.filemode") == 0)
        settings.fileModes = fileModes != 0;
    std::string excludesFile;
    std::string attributesFile;
    for (const char* name : {"core.filemode", "core.trustctime", "core.symlinks", "core.ignorecase", "core.autocrlf", "core.eol",
             "core.safecrlf", "core.excludesfile", "core.attributesfile", "core.precomposeunicode"}) {
        git_config_entry* entry = nullptr;
        if (git_config_get_entry(&entry, config.get(), name) != 0 || !entry)
            continue;
        const std::string value = entry->value ? entry->value : "";
        git_config_entry_free(entry);
        // An unset key adds no line, so setting a key and removing it both change the text. The
        // fixed order of names keeps equal configurations equal.
        settings.configuration += std::string(name) + '=' + value + '\n';
        if (std::strcmp(name, "core.excludesfile") == 0)
            excludesFile = expandedHome(value);
        else if (std::strcmp(name, "core.attributesfile") == 0)
            attributesFile = expandedHome(value);
    }
    const std::string gitDirectory = git_repository_path(repository);
    std::vector<std::string> ignoreFiles {gitDirectory + "info/exclude", excludesFile};
    std::vector<std::string> attributesFiles {gitDirectory + "info/attributes", attributesFile};
    for (const git_config_level_t level : {GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_SYSTEM}) {
        git_buf searchPath = GIT_BUF_INIT;
        if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &searchPath) == 0 && searchPath.ptr) {
            std::string_view folders(searchPath.ptr);
            while (!folders.empty()) {
                // For "/a::/b" the passes see "/a", an empty name that is skipped, and "/b"; with
                // no further colon the rest is cleared and the loop ends.
                const std::size_t separator = folders.find(':');
                const std::string folder(folders.substr(0, separator));
                if (!folder.empty() && level == GIT_CONFIG_LEVEL_XDG) {
                    ignoreFiles.push_back(folder + "/ignore");
                    attributesFiles.push_back(folder + "/attributes");
                } else if (!folder.empty()) {
                    attributesFiles.push_back(folder + "/gitattributes");
                }
                folders = separator == std::string_view::npos ? std::string_view() : folders.substr(separator + 1);
            }
        }
        git_buf_dispose(&searchPath);
    }
    auto stamps = [](const std::vector<std::string>& files) {
        PathStamps stamps;
        for (const std::string& file : files) {
            if (!file.empty())
                stamps.emplace_back(file, Stamp::ofPath(file));
        }
        return stamps;
    };
    settings.ignoreFiles = stamps(ignoreFiles);
    settings.attributesFiles = stamps(attributesFiles);
    int safeLineEnds = 0;
    // A value that is no boolean, such as "warn", fails here and is read again as text: "warn" in
    // any letter case is not strict, other text is. An unset key leaves false.
    if (git_config_get_bool(&safeLineEnds, config.get(), "core.safecrlf") == 0) {
        settings.strictLineEnds = safeLineEnds != 0;
    } else {
        git_config_entry* entry = nullptr;
        if (git_config_get_entry(&entry, config.get(), "core.safecrlf") == 0 && entry) {
            settings.strictLineEnds = !entry->value || QString::fromUtf8(entry->value).compare(u"warn", Qt::CaseInsensitive) != 0;
            git_config_entry_free(entry);
        }
    }
    git_error_clear();
    int autocrlf = 0;
    const int autocrlfRead = git_config_get_bool(&autocrlf, config.get(), "core.autocrlf");
    // "input" is no boolean, so its read fails with something other than GIT_ENOTFOUND and counts
    // as converting; an unset key does not.
    const bool converts = autocrlfRead == 0 ? autocrlf != 0 : autocrlfRead != GIT_ENOTFOUND;
    // A negative size marks a missing file, so even an empty attributes file of 0 bytes makes this
    // false.
    settings.unfilteredOutsideTree = !converts
        && std::all_of(settings.attributesFiles.begin(), settings.attributesFiles.end(),
            [](const auto& file) { return file.second.size < 0; });
    return settings;
}
