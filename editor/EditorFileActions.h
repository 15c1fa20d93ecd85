#pragma once

#include "editor/DesktopApplication.h"
#include "editor/EditorViewFile.h"
#include "window/CommandTarget.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class EditorViewController;
class QMenu;
class QWidget;

/// The commit editor's commands on files: open them with the desktop's application, diff them in Git's difftool
/// (or the whole subject in the difftool or mergetool), show them in the file manager, copy their paths and
/// discard their unstaged changes. It decides their titles and enabled states and makes the menu that offers
/// them on the file overview's rows and on a file header's file button.
///
/// The commands apply to the target files: the file whose header menu is open or which holds the focus in the
/// file details, else the clicked or selected rows of the file overview. Nothing here is kept between calls:
/// every validation and command reads the editor's subject and files anew.
class EditorFileActions {
public:
    static inline const QByteArray openCommand = QByteArrayLiteral("openTargetFilesInDefaultApp:");
    static inline const QByteArray diffTargetFilesCommand = QByteArrayLiteral("diffTargetFilesInGitDifftool:");
    static inline const QByteArray diffSubjectCommand = QByteArrayLiteral("diffSubjectInGitDifftoolOrMergetool:");
    static inline const QByteArray revealCommand = QByteArrayLiteral("revealTargetFilesInFileBrowser:");
    static inline const QByteArray copyPathsCommand = QByteArrayLiteral("copyTargetFilePaths:");
    static inline const QByteArray discardCommand = QByteArrayLiteral("discardTargetFilesStageToWorkdirChanges:");
    /// Every command answered here, in the order of the file action menu, with the subject-wide diff last.
    static const std::array<QByteArray, 6>& commands();
    static bool respondsToCommand(const QByteArray& command);

    /// What the desktop does for the commands. The defaults use the desktop's services; tests put recorders here.
    struct Desktop {
        /// Opens the file with the application the desktop chooses; answers whether that worked.
        std::function<bool(const QUrl& file)> openURL;
        /// Shows the files selected in the file manager, else opens their folder.
        std::function<void(const QList<QUrl>& files)> revealURLs;
        /// The application that would open the file, or nothing when none is known.
        std::function<std::optional<DesktopApplication>(const QUrl& file)> applicationForURL;
        /// Starts a program that outlives the command; nothing waits for it or reads its output.
        std::function<void(const QString& program, const QStringList& arguments, const QString& workingDirectory)>
            startDetached;
        /// Replaces the clipboard's text.
        std::function<void(const QString& text)> setClipboardText;
        std::function<void()> beep;
    };
    /// The desktop's own services.
    static Desktop systemDesktop();
    /// Asks the file manager over the session bus to show the files selected; when no file manager answers there,
    /// opens the folders that hold them instead. Returns at once: the answer comes later.
    static void revealInFileManager(const QList<QUrl>& files, const std::function<void(const QUrl& folder)>& openFolder);

    explicit EditorFileActions(EditorViewController& editor);

    Desktop desktop = systemDesktop();

    /// Set by the file details: the file whose file button shows its menu, else the file whose header or hunks
    /// hold the keyboard focus; nothing when neither. Unset, only the file overview decides the targets.
    std::function<std::optional<EditorViewFile>()> detailsTargetFile;

    /// Whether the command can run now and, for the file commands whose titles depend on the files and the
    /// configuration, the title its menu item should show. Never throws.
    CommandValidation validateCommand(const QByteArray& command);
    /// Runs the command when it is enabled now, otherwise beeps.
    void performCommand(const QByteArray& command);
    /// A new menu of the file commands, owned by `parent`. Each time it opens, its items take their titles and
    /// enabled states from `validateCommand`; a chosen item runs its command.
    QMenu* makeFileActionMenu(QWidget* parent = nullptr);
    /// Gives the items of a file action menu their titles and enabled states.
    void validateMenu(QMenu& menu);

    /// The files a command applies to, in order.
    std::vector<EditorViewFile> targetFiles();
    /// The URLs of the target files that exist in the working directory.
    QList<QUrl> existingTargetFileURLs();
    /// Whether the subject-wide diff opens the mergetool: "merge.tool" is set and the editable subject's stage has
    /// conflicts. Throws what reading the subject's changes throws.
    bool diffActionWillOpenMergetool();

    void openTargetFilesInDefaultApp();
    void revealTargetFilesInFileBrowser();
    void copyTargetFilePaths();
    void discardTargetFilesStageToWorkdirChanges();
    /// Starts the difftool on the target files; it runs apart from the window, which never waits for it.
    void openTargetFilesInDifftool();
    /// Starts the difftool, or the mergetool while the stage has conflicts, on all the subject's files.
    void openSubjectInDifftoolOrMergetool();

private:
    /// Starts "git" with the tool, the subject's revisions and the files; false when the subject has no revisions.
    bool startTool(const QString& tool, const QList<QUrl>& files);
    std::optional<QString> applicationNameForTargets(const std::vector<EditorViewFile>& files);

    EditorViewController& m_editor;
};
