/*
 * Builds the fixed texts, symbols and tints for the states of a subject that are not blank. Each
 * factory makes a fresh value from constants and colour resources and reads no repository, so
 * choosing the right state is up to the caller. The paused-rewrite states share a title and
 * symbol, the conflict states a symbol, tint and instructions. A field that a factory leaves out
 * stays empty or without a value.
 */
#include "editor/EditorSubject.h"

#include "toolkit/ColorResource.h"

namespace {

const QString resumingRewriteTitle = QStringLiteral("Resuming a rewrite");
// Symbol names double as file names: symbolResourcePath adds ".svg", so a new name here needs an
// image of exactly that name.
const QString pausedMarkSymbol = QStringLiteral("ellipsis.rectangle.fill");
const QString conflictSymbol = QStringLiteral("exclamationmark.triangle.fill");

// Shared by both conflict states, so the wording has to fit the working directory as well as a
// commit. One \n starts a new line, two leave a blank line between paragraphs.
QString conflictInstructions()
{
    return QStringLiteral(
        "You do not have to resolve the conflicts now. You can make more changes to the history first, and take care "
        "of the conflicts afterwards.\nHistory manipulations may also make the conflicts obsolete, dismissing them.\n\n"
        "When you're ready, resolve the conflicts in your editor or mergetool, then mark them as resolved by staging "
        "the files.");
}

} // namespace

EditorSubjectStatus EditorSubjectStatus::swappedOut()
{
    return {
        .description = QStringLiteral("Changes are swapped out."),
        .contextInformation = QStringLiteral("A commit is waiting for editing."),
        .icon = pausedMarkSymbol,
        .iconTint = ColorResource::strongGrayColor().color(),
        .instructionsTitle = resumingRewriteTitle,
        .instructions = QStringLiteral("To allow the changes to be restored, complete the pending edit.\n"
                                       "Reveal the pausing commit using View > Show Pausing Commit (Ctrl+D)."),
    };
}

EditorSubjectStatus EditorSubjectStatus::workingDirectoryConflicts()
{
    // Designated initialisers must follow the order of the struct's fields; the skipped
    // contextInformation stays without a value.
    return {
        .description = QStringLiteral("Working directory has conflicts."),
        .icon = conflictSymbol,
        .iconTint = ColorResource::strongYellowGlyphColor().color(),
        .instructionsTitle = QStringLiteral("Resolving or dismissing conflicts"),
        .instructions = conflictInstructions(),
    };
}

EditorSubjectStatus EditorSubjectStatus::notYetApplied()
{
    return {
        .description = QStringLiteral("Commit is not yet applied."),
        .contextInformation = QStringLiteral("A preceding commit is waiting for editing."),
        .icon = pausedMarkSymbol,
        .iconTint = ColorResource::strongGrayColor().color(),
        .instructionsTitle = resumingRewriteTitle,
        .instructions = QStringLiteral("To allow this commit to be applied, complete the pending edit.\n"
                                       "Reveal the pausing commit using View > Show Pausing Commit (Ctrl+D)."),
    };
}

EditorSubjectStatus EditorSubjectStatus::edited()
{
    // The description stays empty as in the blank status, but the context text makes the two
    // compare unequal.
    return {.contextInformation = QStringLiteral("This commit has been edited.")};
}

EditorSubjectStatus EditorSubjectStatus::conflictsResolved()
{
    return {.contextInformation = QStringLiteral("The conflicts for this commit have been resolved.")};
}

EditorSubjectStatus EditorSubjectStatus::beingEdited()
{
    // The tint is a literal blue (red 10, green 132, blue 255), so changes to the colour resources
    // do not reach it.
    return {
        .description = QStringLiteral("Commit is editable."),
        .icon = QStringLiteral("folder.fill"),
        .iconTint = QColor(0x0A, 0x84, 0xFF),
        .instructionsTitle = QStringLiteral("Editing a commit"),
        .instructions = QStringLiteral("This commit is currently checked out. Modify files in your editor as needed, "
                                       "then stage the changes to include them in this commit."),
    };
}

EditorSubjectStatus EditorSubjectStatus::commitConflicts()
{
    return {
        .description = QStringLiteral("Commit has conflicts."),
        .icon = conflictSymbol,
        .iconTint = ColorResource::strongYellowGlyphColor().color(),
        .instructionsTitle = QStringLiteral("Resolving or ignoring conflicts"),
        .instructions = conflictInstructions(),
    };
}
