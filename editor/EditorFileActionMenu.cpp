/*
 * Builds a popup menu from the header's command list and sends each chosen command to the editor
 * through a guarded pointer, so a menu whose parent outlives the editor does nothing instead of
 * reaching a destroyed object.
 */
#include "editor/EditorFileActionMenu.h"

#include "editor/EditorViewController.h"
#include "toolkit/ValidatableObject.h"

#include <QMenu>
#include <QPointer>

QMenu* makeEditorFileActionMenu(EditorViewController& editor, QWidget* parent)
{
    // Matched to `editorFileActionMenuCommands` by index, so both lists must change together;
    // entries 3 and 5 line up with the separators and are not read.
    static const char* const titles[] = {
        "Open", "Diff in Difftool", "Show in Finder", "", "Copy Path", "", "Discard Unstaged Changes\u2026",
    };
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("fileActionMenu"));
    const QPointer<EditorViewController> weakEditor(&editor);
    for (size_t index = 0; index < editorFileActionMenuCommands.size(); ++index) {
        const QByteArray command = editorFileActionMenuCommands[index];
        if (command.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(titles[index]));
        action->setData(command);
        QObject::connect(action, &QAction::triggered, menu, [weakEditor, command] {
            if (weakEditor)
                weakEditor->performAction(command);
        });
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, weakEditor] {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // A destroyed editor disables the items, since the pointer is tested before
            // validation.
            action->setEnabled(weakEditor
                               && weakEditor->validateUserInterfaceItem(ValidatableObject(action->data().toByteArray())));
        }
    });
    return menu;
}
