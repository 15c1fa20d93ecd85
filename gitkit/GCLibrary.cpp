/*
 * Sets up libgit2 for the whole process and redirects where it looks for configuration.
 */
#include "gitkit/GCLibrary.h"

#include "gitkit/GCBulkAllocation.h"
#include "gitkit/GCCheckedObjectReader.h"
#include "gitkit/GCError.h"
#include "gitkit/GCSSHTransport.h"

#include <git2.h>

#include <mutex>

void GCInitializeLibrary()
{
    static std::once_flag once;
    // Threads that call at the same time wait here until the first has finished the setup.
    std::call_once(once, [] {
        GCBulkAllocation::install();
        git_libgit2_init();
        // Packs first, then the checked reader of loose objects, then libgit2's own (see GCCheckedObjectReader).
        git_libgit2_opts(GIT_OPT_SET_ODB_PACKED_PRIORITY, GCPackedObjectPriority);
        GCRegisterCancellableSocketStream();
    });
}

void GCSetConfigurationSearchPath(const QString& folder)
{
    // The search paths are global state of libgit2, so it must be running before they are set.
    GCInitializeLibrary();
    const QByteArray path = folder.toUtf8();
    for (int level : {GIT_CONFIG_LEVEL_GLOBAL, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_PROGRAMDATA})
        GCCheck(git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, path.constData()));
}
