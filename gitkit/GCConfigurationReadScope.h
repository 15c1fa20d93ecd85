#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class GCRepository;
struct git_repository;

/// While it lives, the reads of the repository's configuration that remotes and the branches' upstreams make on
/// this thread share one read of it: for a pass that asks many such questions at once, as a window validating its
/// commands does at every key press. Nothing may change the configuration through the repository meanwhile; a
/// change made elsewhere shows to the next scope, and to every read outside one.
class GCConfigurationReadScope {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    explicit GCConfigurationReadScope(const GCRepository& repository);
    ~GCConfigurationReadScope();
    GCConfigurationReadScope(const GCConfigurationReadScope&) = delete;
    GCConfigurationReadScope& operator=(const GCConfigurationReadScope&) = delete;

    /// For gitkit's readers: the configuration's entries (name and value) as the innermost scope of this thread on
    /// the repository holds them, read the first time they are asked for; null outside such a scope.
    static const Entries* entriesOf(git_repository* repository);

private:
    std::shared_ptr<git_repository> m_handle;
    std::optional<Entries> m_entries;
    GCConfigurationReadScope* m_outer = nullptr;
};
