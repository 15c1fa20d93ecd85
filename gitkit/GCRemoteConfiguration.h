#pragma once

// Remotes as the configuration describes them, read by going through it entry by entry. libgit2 1.5 reads remotes
// (git_remote_lookup, git_remote_list, the upstream look-ups of branches) through pattern-matched reads of the
// configuration, and with PCRE2 each such read leaks memory for every entry it passes over: tens of kilobytes a
// look-up, and the automatic fetch looks up every remote each time.

#include "gitkit/GCConfigurationReadScope.h"
#include "gitkit/GCHandles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <git2.h>

#include <optional>

/// What one remote's configuration says, with `url.<base>.insteadOf` and `pushInsteadOf` applied as Git applies them.
struct GCRemoteConfiguration {
    QString name;
    /// The URL fetches go to; empty when only a push URL is configured.
    QByteArray url;
    /// The URL pushes go to when it is not `url`: the configured push URL, else the URL as `pushInsteadOf`
    /// rewrites it; empty when neither applies.
    QByteArray pushURL;
    /// The fetch refspecs, in the configuration's order.
    QList<QByteArray> fetchRefspecs;
    /// What `tagopt` asks for: `--no-tags`, `--tags`, or automatic.
    git_remote_autotag_option_t tags = GIT_REMOTE_DOWNLOAD_TAGS_AUTO;
};

/// Every entry of the repository's configuration (name and value), from the system's file to the repository's own,
/// each in file order: the last value of a key is the one that counts, as for Git. Section and key come lower-cased;
/// a subsection (a remote's name, a URL) keeps its case.
GCConfigurationReadScope::Entries GCReadConfigurationEntries(git_repository* repository);

/// The remotes with a URL or a push URL, in name order (as `git_remote_list` lists them).
QStringList GCRemoteNames(git_repository* repository);

/// The remote's configuration; throws "not found" for a name that is not valid or names no remote.
GCRemoteConfiguration GCReadRemoteConfiguration(git_repository* repository, const QString& name);

/// A remote of the repository made from its configuration, without a name of its own in libgit2 (which would
/// read it again): every refspec is given to the operation.
GCRemoteHandle GCMakeRemote(git_repository* repository, const GCRemoteConfiguration& remote);

/// The tracking reference a fetch refspec of the remote stores `referenceName` of the remote under (the first
/// refspec whose source matches, as Git picks it), or nothing.
std::optional<QByteArray> GCTrackingReferenceName(const GCRemoteConfiguration& remote, const QByteArray& referenceName);

/// The name on the remote of what a fetch refspec of the remote stores under the tracking reference `trackingName`
/// (the first refspec whose destination matches), or nothing.
std::optional<QByteArray> GCRemoteReferenceName(const GCRemoteConfiguration& remote, const QByteArray& trackingName);

/// The full name of the local branch's upstream as its `branch.<name>.remote` and `.merge` say, or nothing when
/// it has none (or its remote's refspecs do not cover it, as for libgit2).
std::optional<QByteArray> GCUpstreamName(git_repository* repository, const QByteArray& branchReferenceName);
