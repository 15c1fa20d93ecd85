#pragma once

#include <git2/oid.h>

#include <optional>
#include <string>
#include <vector>

/// What a submodule's folder has checked out, read from its own Git directory without looking at its files.
struct GCSubmoduleCheckout {
    /// The commit its HEAD names; nothing when the folder holds no repository (a submodule not initialised) or its
    /// HEAD names no commit yet.
    std::optional<git_oid> commit;
    /// The folders (absolute) where a change can move its HEAD: its Git directory, the one holding its references
    /// and packed references, and the folder of the branch its HEAD names.
    std::vector<std::string> folders;

    /// Reads HEAD of the repository in `folder` (absolute, without a final "/"), following a ".git" file to the
    /// Git directory it names and symbolic references to loose or packed ones.
    static GCSubmoduleCheckout read(const std::string& folder);
};
