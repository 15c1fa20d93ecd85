#pragma once

#include <QByteArray>

#include <array>

class EditorViewController;
class QMenu;
class QWidget;

/// The commands of the file action menu, in menu order; an empty name stands for a separator.
inline constexpr std::array<const char*, 7> editorFileActionMenuCommands {
    "openTargetFilesInDefaultApp:", "diffTargetFilesInGitDifftool:", "revealTargetFilesInFileBrowser:", "",
    "copyTargetFilePaths:",         "",                              "discardTargetFilesStageToWorkdirChanges:",
};

/// A new file action menu: its items send their commands to the editor, which enables them each time the menu
/// opens. The parent owns the menu.
QMenu* makeEditorFileActionMenu(EditorViewController& editor, QWidget* parent);
