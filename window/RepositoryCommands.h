#pragma once

#include <QByteArray>
#include <QString>

#include <array>

/// The commands of a repository window, by the names their targets answer to, with the titles their menu items
/// have when no target names them otherwise.
namespace RepositoryCommands {

struct Command {
    const char* name;
    const char* title;
    /// A key sequence's portable text, or empty.
    const char* shortcut;
    QByteArray command() const { return QByteArray(name); }
};

inline constexpr std::array viewCommands{
    Command{"fetchAll:", "Fetch All", "Shift+Ctrl+F"},
    Command{"pullBranch:", "Pull", "Shift+Ctrl+P"},
    Command{"pullParentBranchAndRebase:", "Pull Parent Branch And Rebase", ""},
    Command{"pushBranch:", "Push", "Ctrl+P"},
    Command{"forcePushBranch:", "Force Push", "Alt+Ctrl+P"},
    Command{"showCreateBranchWindow:", "Create Branch\u2026", "Ctrl+B"},
    Command{"showMergeBranchWindow:", "Merge Branch\u2026", "Shift+Ctrl+M"},
    Command{"showRebaseBranchWindow:", "Rebase Branch\u2026", "Shift+Ctrl+R"},
    Command{"deleteCurrentBranch:", "Delete Current", ""},
    Command{"revealChanges:", "Show Changes", "Ctrl+0"},
    Command{"stageAllChanges:", "Stage All", "Shift+Ctrl+S"},
    Command{"unstageAllChanges:", "Unstage All", "Shift+Ctrl+U"},
    Command{"discardAllChanges:", "Discard All Changes\u2026", "Shift+Ctrl+Backspace"},
    Command{"rewordSelectedCommit:", "Reword", "Ctrl+E"},
    Command{"focusNextPane:", "Focus Next Pane", "Ctrl+Tab"},
    Command{"revealPausingCommit:", "Show Pausing Commit", "Ctrl+D"},
    Command{"clearPendingHistoryChanges:", "Abort Rewrite", ""},
    Command{"openRepositoryInFileBrowser:", "Open in File Manager", "Shift+Ctrl+O"},
    Command{"openRepositoryInTerminal:", "Open in Terminal", "Shift+Ctrl+T"},
};

/// The commit commands, answered by the timeline, in the order of the "Commit" menu (whose item is identified
/// as "commit"); the timeline's context menu copies them from there.
inline constexpr std::array commitCommands{
    Command{"toggleTargetCommitsForEditing:", "Pause for Editing", "Alt+Ctrl+E"},
    Command{"fixupTargetCommitsWithParent:", "Fixup Into Parent", "Alt+Ctrl+F"},
    Command{"moveSelectedCommitsUp:", "Move Up", "Alt+Ctrl+Up"},
    Command{"moveSelectedCommitsDown:", "Move Down", "Alt+Ctrl+Down"},
    Command{"deleteTargetCommitsKeepingChanges:", "Delete Keeping Changes", "Ctrl+Backspace"},
    Command{"deleteTargetCommitsAndDiscardChanges:", "Delete Discarding Changes", "Alt+Ctrl+Backspace"},
};

/// The commit editor's commands on its target files, in the order of the "Files" menu.
inline constexpr std::array fileCommands{
    Command{"openTargetFilesInDefaultApp:", "Open", ""},
    Command{"diffTargetFilesInGitDifftool:", "Diff in Difftool", ""},
    Command{"revealTargetFilesInFileBrowser:", "Show in File Manager", ""},
    Command{"copyTargetFilePaths:", "Copy Path", ""},
    Command{"diffSubjectInGitDifftoolOrMergetool:", "Open Difftool", ""},
    Command{"discardTargetFilesStageToWorkdirChanges:", "Discard Unstaged Changes\u2026", ""},
};

/// The window controller's own commands.
inline constexpr Command focusBranchList{"focusBranchList:", "Switch Branch\u2026", "Ctrl+K"};
inline constexpr Command navigateBack{"navigateBack:", "Back", "Ctrl+["};
inline constexpr Command navigateForward{"navigateForward:", "Forward", "Ctrl+]"};
inline constexpr Command checkoutHomeBranch{"checkoutHomeBranch:", "Switch to Home Branch", "Shift+Ctrl+H"};
/// The document's undo and redo; a focused text field takes the same keys for its own typing first.
inline constexpr Command undo{"undo:", "Undo", "Ctrl+Z"};
inline constexpr Command redo{"redo:", "Redo", "Shift+Ctrl+Z"};
inline constexpr std::array windowCommands{focusBranchList, navigateBack, navigateForward, checkoutHomeBranch,
                                           undo, redo};

} // namespace RepositoryCommands
