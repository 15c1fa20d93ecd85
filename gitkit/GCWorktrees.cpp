// Other worktrees of a repository, so that nothing moves a branch that one of them has checked out.

#include "gitkit/GCRepository.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <QDir>

#include <git2.h>

namespace {

using WorktreeHandle = std::unique_ptr<git_worktree, GCFree<git_worktree, git_worktree_free>>;
using RepositoryHandle = std::unique_ptr<git_repository, GCFree<git_repository, git_repository_free>>;

const QString localBranchPrefix = QStringLiteral("refs/heads/");

// The local branch the repository's HEAD names, checked out or unborn; nothing when HEAD is detached.
std::optional<QString> checkedOutBranch(git_repository* repository)
{
    git_reference* head = nullptr;
    GCCheck(git_reference_lookup(&head, repository, "HEAD"));
    const GCReferenceHandle owned(head);
    if (git_reference_type(head) != GIT_REFERENCE_SYMBOLIC)
        return std::nullopt;
    const QString target = QString::fromUtf8(git_reference_symbolic_target(head));
    if (!target.startsWith(localBranchPrefix))
        return std::nullopt;
    return target.mid(localBranchPrefix.size());
}

QString cleanFolder(const char* path)
{
    return QDir::cleanPath(QString::fromUtf8(path));
}

}

std::vector<GCRepository::CheckedOutBranch> GCRepository::branchesCheckedOutInOtherWorktrees() const
{
    git_repository* repository = handle();
    const QString ownFolder = git_repository_workdir(repository) ? cleanFolder(git_repository_workdir(repository))
                                                                 : QString();
    std::vector<CheckedOutBranch> branches;
    const auto add = [&](git_repository* other, const QString& folder) {
        if (folder == ownFolder)
            return;
        if (const std::optional<QString> name = checkedOutBranch(other))
            branches.push_back({*name, folder});
    };

    git_strarray names {};
    GCCheck(git_worktree_list(&names, repository));
    struct NamesRelease {
        git_strarray* names;
        ~NamesRelease() { git_strarray_dispose(names); }
    } release {&names};
    for (size_t index = 0; index < names.count; ++index) {
        git_worktree* worktree = nullptr;
        if (git_worktree_lookup(&worktree, repository, names.strings[index]) < 0)
            continue;
        const WorktreeHandle ownedWorktree(worktree);
        // A worktree whose folder is gone holds nothing checked out; Git prunes it.
        if (git_worktree_validate(worktree) < 0)
            continue;
        git_repository* other = nullptr;
        GCCheck(git_repository_open_from_worktree(&other, worktree));
        const RepositoryHandle ownedOther(other);
        add(other, cleanFolder(git_worktree_path(worktree)));
    }

    // From a linked worktree, the main worktree is another one too.
    if (git_repository_is_worktree(repository)) {
        git_repository* main = nullptr;
        GCCheck(git_repository_open(&main, git_repository_commondir(repository)));
        const RepositoryHandle ownedMain(main);
        if (!git_repository_is_bare(main) && git_repository_workdir(main))
            add(main, cleanFolder(git_repository_workdir(main)));
    }
    return branches;
}
