#pragma once

#include <QString>

struct git_remote;
struct git_transport;

/// The transport of one remote operation on `url`. "ssh://", "ssh+git://", "git+ssh://" and scp-style remotes are
/// reached as `git` reaches them, through the user's OpenSSH: an `ssh` child runs the remote's git-upload-pack or
/// git-receive-pack with the user's ~/.ssh/config, agent, keys and known hosts, non-interactively. Every other URL
/// gets libgit2's own transport.
int GCCreateRemoteTransport(git_transport** out, git_remote* owner, const char* url);

/// Makes libgit2's plain sockets (HTTP, and the connection under HTTPS) give up waiting as soon as the remote
/// operation on their thread is cancelled. Once per process.
void GCRegisterCancellableSocketStream();

/// Whether Git reaches the URL over SSH: an "ssh://", "ssh+git://" or "git+ssh://" URL, or "[user@]host:path".
bool GCIsSSHURL(const QString& url);
