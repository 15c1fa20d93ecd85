#pragma once

#include "usage/TelemetryEvent.h"

#include <functional>
#include <memory>

class GCRepository;
class VirtualizedRepository;

namespace Usage {

/// What the repository context of a signal learns from the application, which installs it once its windows exist.
struct RepositoryContextProviders {
    /// The repository of the key window, or of the window whose sheet is key; nothing when there is none.
    std::function<std::shared_ptr<VirtualizedRepository>()> keyWindowRepository;
    /// The number of open documents.
    std::function<int()> documentCount;
};

/// Installs the providers; returns those it replaced.
RepositoryContextProviders setRepositoryContextProviders(RepositoryContextProviders providers);

/// The "context."-prefixed facts about the repository (or, when none is given, the key window's), each "nil" when
/// it cannot be told. Reads the repository: call only while the user consents to usage data.
SignalParameters repositoryContextParameters(VirtualizedRepository* repository);

/// Whether the repository has active hooks: some entry of its hooks folder (`core.hooksPath`, with a leading "~"
/// expanded and a relative path taken below the working directory, else the Git directory's "hooks") whose name
/// neither begins with "." nor ends with ".sample". Throws when the folder cannot be listed.
bool repositoryUsesHooks(const GCRepository& repository);

} // namespace Usage
