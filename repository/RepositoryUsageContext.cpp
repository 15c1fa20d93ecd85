/*
 * Gathers coarse facts about one repository as text parameters for a usage signal. The
 * application's callbacks sit in a holder that lives as long as the process, and
 * repositoryContextParameters asks them for the document count and, when the caller names no
 * repository, for the one to describe. Counts become ballpark texts before they leave, and a read
 * wrapped in valueOrNothing that throws costs only its own fact. The hooks flag comes from listing
 * the folder that Git's configuration names, or else the default one.
 */
#include "repository/RepositoryUsageContext.h"

#include "gitkit/GCError.h"
#include "gitkit/GCRemoteBranch.h"
#include "history/Understanding.h"
#include "repository/VirtualizedRepository.h"
#include "usage/Ballpark.h"

#include <QDir>

#include <optional>
#include <utility>

namespace Usage {

namespace {

// Created on the first call with both functions empty, so each must be tested before it is called.
RepositoryContextProviders& installedProviders()
{
    static RepositoryContextProviders providers;
    return providers;
}

/// The value, or nothing when reading it throws: a fact that cannot be told travels as "nil" or "false".
template <typename Read>
auto valueOrNothing(Read&& read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (...) {
        return std::nullopt;
    }
}

// A count of zero still gives a text; only a count that could not be read gives nothing and later
// becomes "nil".
std::optional<QString> ballparkOfCount(const std::optional<std::size_t>& count)
{
    return count ? std::optional(ballparkDescription(double(*count))) : std::nullopt;
}

QString hooksFolderPath(const GCRepository& repository)
{
    // The variable may be unset and reading it may throw, which nests two optionals; value_or
    // folds both cases into one empty value.
    const std::optional<QString> configured =
        valueOrNothing([&] { return repository.readConfigOptionForVariable(QStringLiteral("core.hooksPath")); })
            .value_or(std::nullopt);
    if (!configured || configured->isEmpty())
        return QDir(repository.repositoryPath()).filePath(QStringLiteral("hooks"));
    // "~/hooks" loses its first character and becomes the home path followed by "/hooks"; "~"
    // alone leaves just the home path.
    QString path = *configured;
    // Only the user's own home: "~name" is left as it stands, a folder of that name below the working directory.
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir(repository.workingDirectoryPath()).filePath(path);
}

} // namespace

RepositoryContextProviders setRepositoryContextProviders(RepositoryContextProviders providers)
{
    return std::exchange(installedProviders(), std::move(providers));
}

bool repositoryUsesHooks(const GCRepository& repository)
{
    const QDir folder(hooksFolderPath(repository));
    // An absent or unreadable folder would list as empty and pass for one without hooks, so an
    // exception tells it apart.
    if (!folder.exists() || !folder.isReadable())
        throw GCError(-3, QStringLiteral("The hooks folder “%1” cannot be listed.").arg(folder.path()));
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Only the name decides: "pre-commit" counts, "pre-commit.sample" does not, and a subfolder
    // counts like a file.
    return std::any_of(names.begin(), names.end(), [](const QString& name) {
        return !name.startsWith(u'.') && !name.endsWith(QStringLiteral(".sample"));
    });
}

SignalParameters repositoryContextParameters(VirtualizedRepository* repository)
{
    const RepositoryContextProviders& providers = installedProviders();
    // Keeps the key window's repository alive until the function returns, since `repository` then
    // is only a raw pointer to it.
    std::shared_ptr<VirtualizedRepository> keyWindowRepository;
    if (!repository && providers.keyWindowRepository) {
        keyWindowRepository = providers.keyWindowRepository();
        repository = keyWindowRepository.get();
    }

    std::optional<QString> workdirFileCount, headCommitCount, localBranchCount, remoteBranchCount, submoduleCount;
    bool hasHomeBranch = false, usesLFS = false, usesHooks = false;
    if (repository) {
        const GCLiveRepository& live = repository->liveRepository();
        if (const auto& content = live.workingDirectoryContent())
            workdirFileCount = ballparkOfCount(content->entryCount());
        headCommitCount = ballparkOfCount(repository->history().projectedCommitCount());
        // One listing serves both the count and the home branch; when it throws, the count stays
        // empty and the flag false.
        const auto localBranches = valueOrNothing([&] { return live.listLocalBranches(); });
        if (localBranches) {
            localBranchCount = ballparkOfCount(localBranches->size());
            hasHomeBranch = Understanding::centralBranchAmong(*localBranches).has_value();
        }
        remoteBranchCount = ballparkOfCount(valueOrNothing([&] { return live.listRemoteBranches().size(); }));
        submoduleCount = ballparkOfCount(valueOrNothing([&] { return std::size_t(live.listSubmoduleNames().size()); }));
        usesLFS = valueOrNothing([&] { return live.usesGitLFS(); }).value_or(false);
        usesHooks = valueOrNothing([&] { return repositoryUsesHooks(live); }).value_or(false);
    }

    const int documentCount = providers.documentCount ? providers.documentCount() : 0;
    const QString nil = QStringLiteral("nil");
    return {
        {QStringLiteral("context.documentCount"), QString::number(documentCount)},
        {QStringLiteral("context.repo.workdirIncludedFileCountBallpark"), workdirFileCount.value_or(nil)},
        {QStringLiteral("context.repo.headCommitCountBallpark"), headCommitCount.value_or(nil)},
        {QStringLiteral("context.repo.localBranchCountBallpark"), localBranchCount.value_or(nil)},
        {QStringLiteral("context.repo.remoteBranchCountBallpark"), remoteBranchCount.value_or(nil)},
        {QStringLiteral("context.repo.hasHomeBranch"), flagText(hasHomeBranch)},
        {QStringLiteral("context.repo.submoduleCountBallpark"), submoduleCount.value_or(nil)},
        {QStringLiteral("context.repo.usesLFS"), flagText(usesLFS)},
        {QStringLiteral("context.repo.usesHooks"), flagText(usesHooks)},
    };
}

} // namespace Usage
