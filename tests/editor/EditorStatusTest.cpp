/*
 * Checks the status, the action bar and the command validation that the editor derives for a
 * subject, and the strip that shows them. The editor tests build a small git history, open the
 * editor, pause a rewrite where needed, and then ask for a subject by identifier and compare what
 * it reports. Bars are flattened to string lists, so that one comparison covers order, checked
 * state, enabled state and the default button. Files written after the editor is open are followed
 * by deliverChanges() before the next expectation. The strip tests near the end work on a strip of
 * their own and open no editor.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/CommitEditorSubject.h"
#include "editor/EditorStatusViewController.h"
#include "editor/EditorSymbolImage.h"
#include "model/GitUpKitExtensions.h"
#include "toolkit/ColorResource.h"
#include "toolkit/ValidatableObject.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

/// The controls of an action bar, left to right: "[x] title" for checkboxes (x when checked), "title" for buttons
/// ("title*" when it is the default button, "(title)" when disabled), and "'text'" for labels.
QStringList barContents(const QWidget* bar)
{
    // A null bar and a bar without controls both give an empty list, so a comparison with an empty
    // list can't tell them apart.
    if (!bar)
        return {};
    QList<const QWidget*> controls;
    // An action view may be a bare push button instead of a container. findChildren() leaves out
    // the widget it is called on, so such a button has to be added by hand.
    if (qobject_cast<const QPushButton*>(bar))
        controls << bar;
    // Controls come in child order, not by position on screen. Nested widgets aren't reached, and
    // child widgets of other kinds are dropped by the loop below.
    for (const QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        controls << child;
    QStringList contents;
    for (const QWidget* control : controls) {
        // The brackets for disabled go around the whole entry: a checked but disabled box titled
        // "Amend" reads "([x] Amend)".
        if (const auto* checkbox = qobject_cast<const QCheckBox*>(control)) {
            QString text = (checkbox->isChecked() ? "[x] " : "[ ] ") + checkbox->text();
            contents << (checkbox->isEnabled() ? text : "(" + text + ")");
        } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            QString text = button->text();
            // A button without the property gives an invalid variant, which converts to false. The
            // star is added before the brackets, so a disabled default button reads "(Commit*)".
            if (button->property(EditorViewController::defaultButtonProperty).toBool())
                text += "*";
            contents << (button->isEnabled() ? text : "(" + text + ")");
        } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
            // A label with no text still counts, as "''", so expected lists must include it.
            contents << "'" + label->text() + "'";
        }
    }
    return contents;
}

// Matches the exact text, looking at the bar itself and then at buttons of any depth, unlike
// barContents(), which stops at direct children. Returns null if no title matches. The button
// belongs to the bar and is gone when the bar is replaced.
const QPushButton* buttonTitled(const QWidget* bar, const QString& title)
{
    if (const auto* single = qobject_cast<const QPushButton*>(bar); single && single->text() == title)
        return single;
    for (const QPushButton* button : bar->findChildren<QPushButton*>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

class EditorStatusTest : public EditorTest {
protected:
    // Selects the identifier in the editor before making the view from a second subject for the
    // same identifier. Each call replaces the previous view, so pointers taken from bar() or
    // buttonTitled() hold only until the next call.
    QStringList barOf(const EditorSubjectIdentifier& identifier)
    {
        // The buttons are enabled by the editor's validation of its own subject.
        editor->setSubjectIdentifier(identifier);
        // The temporary subject is destroyed at the end of this statement, while the view lives
        // on, owned by m_bar.
        m_bar.reset(subjectFor(identifier)->makeActionView());
        return barContents(m_bar.get());
    }
    const QWidget* bar() const { return m_bar.get(); }
    // Validation is asked of the editor, not of a subject, so the identifier has to be selected
    // first. It stays selected afterwards.
    bool validates(const EditorSubjectIdentifier& identifier, const QByteArray& action)
    {
        editor->setSubjectIdentifier(identifier);
        return editor->validateUserInterfaceItem(ValidatableObject(action, 0));
    }

private:
    // Being a member of the derived fixture, it is destroyed before the members of the base
    // fixture.
    std::unique_ptr<QWidget> m_bar;
};

// ---- Statuses ----

TEST_F(EditorStatusTest, StatusOfEachSubject)
{
    // With no rewrite pending, the dough, a single commit and an empty selection are all blank.
    commitLinearHistory();
    openEditor();
    EXPECT_EQ(subjectFor(EditorSubjectIdentifier::dough())->status(), EditorSubjectStatus::blank());
    EXPECT_EQ(subjectFor(commitIdentifier(shaC))->status(), EditorSubjectStatus::blank());
    EXPECT_EQ(subjectFor(EditorSubjectIdentifier::commits({}))->status(), EditorSubjectStatus::blank());

    // Pausing at B divides A - B - C - D: A is already applied and stays blank, B is being edited,
    // C still waits, and the dough is swapped out.
    pauseForEditing({shaB});
    EXPECT_EQ(subjectFor(EditorSubjectIdentifier::dough())->status(), EditorSubjectStatus::swappedOut());
    EXPECT_EQ(subjectFor(commitIdentifier(shaB))->status(), EditorSubjectStatus::beingEdited());
    EXPECT_EQ(subjectFor(commitIdentifier(shaC))->status(), EditorSubjectStatus::notYetApplied());
    EXPECT_EQ(subjectFor(commitIdentifier(shaA))->status(), EditorSubjectStatus::blank());

    // The rewrite now stops at C itself, which turns from not yet applied into conflicted.
    pauseOnConflict();
    EXPECT_EQ(subjectFor(commitIdentifier(shaC))->status(), EditorSubjectStatus::commitConflicts());
}

TEST_F(EditorStatusTest, StatusTexts)
{
    // Comparing a status with its own factory, as the test above does, says nothing about its
    // wording, so the literal texts are pinned here.
    const EditorSubjectStatus swapped = EditorSubjectStatus::swappedOut();
    EXPECT_EQ(swapped.description, "Changes are swapped out.");
    EXPECT_EQ(swapped.contextInformation, "A commit is waiting for editing.");
    EXPECT_EQ(swapped.icon, "ellipsis.rectangle.fill");
    EXPECT_EQ(swapped.iconTint, ColorResource::strongGrayColor().color());
    EXPECT_EQ(swapped.instructionsTitle, "Resuming a rewrite");
    EXPECT_EQ(swapped.instructions, "To allow the changes to be restored, complete the pending edit.\n"
                                    "Reveal the pausing commit using View > Show Pausing Commit (Ctrl+D).");
    const EditorSubjectStatus beingEdited = EditorSubjectStatus::beingEdited();
    EXPECT_EQ(beingEdited.description, "Commit is editable.");
    // Context is optional: nullopt means that the status has none, which differs from an empty
    // string.
    EXPECT_EQ(beingEdited.contextInformation, std::nullopt);
    EXPECT_EQ(beingEdited.icon, "folder.fill");
    EXPECT_EQ(beingEdited.instructionsTitle, "Editing a commit");
    EXPECT_EQ(EditorSubjectStatus::notYetApplied().description, "Commit is not yet applied.");
    EXPECT_EQ(EditorSubjectStatus::notYetApplied().contextInformation, "A preceding commit is waiting for editing.");
    EXPECT_EQ(EditorSubjectStatus::commitConflicts().description, "Commit has conflicts.");
    EXPECT_EQ(EditorSubjectStatus::commitConflicts().iconTint, ColorResource::strongYellowGlyphColor().color());
    EXPECT_EQ(EditorSubjectStatus::workingDirectoryConflicts().description, "Working directory has conflicts.");
    // Both kinds of conflict share their instructions but not their titles: one speaks of
    // dismissing conflicts, the other of ignoring them.
    EXPECT_EQ(EditorSubjectStatus::workingDirectoryConflicts().instructions, EditorSubjectStatus::commitConflicts().instructions);
    EXPECT_EQ(EditorSubjectStatus::workingDirectoryConflicts().instructionsTitle, "Resolving or dismissing conflicts");
    EXPECT_EQ(EditorSubjectStatus::commitConflicts().instructionsTitle, "Resolving or ignoring conflicts");
}

TEST_F(EditorStatusTest, WorkingDirectoryConflictsShowInDoughStatus)
{
    commitLinearHistory();
    // The conflict is in place before the editor opens, so no change needs to be delivered. No
    // rewrite is pending either, so the dough isn't swapped out and can show its own conflicts.
    checkOutConflict();
    openEditor();
    EXPECT_EQ(subjectFor(EditorSubjectIdentifier::dough())->status(), EditorSubjectStatus::workingDirectoryConflicts());
}

// A* - B - C* - D: A was edited and B's conflicts resolved before the rewrite paused at C.
TEST_F(EditorStatusTest, FlagsOfAppliedCommits)
{
    // Realising the rewritten root makes new commits, which need an identity.
    setGitIdentity();
    commitLinearHistory();
    openEditor();
    // The flags are set on this local history and reach the model with adoptPendingRewrite()
    // below.
    VirtualHistory history = model->history();
    history.expandReplacedRangeToWholeHistory();
    history.addFlag(VirtualHistory::CommitFlag::userEdited, *model->commitWithLineageID(lineageOf(shaA)));
    history.addFlag(VirtualHistory::CommitFlag::userResolvedConflict, *model->commitWithLineageID(lineageOf(shaB)));
    // The mark gives the rewrite its place to pause. A and B lie below C and so count as applied,
    // which lets their flags show as statuses.
    history.apply(VirtualHistory::Operation::SetCommitMarkedForEditing {*model->commitWithLineageID(lineageOf(shaC)), true});
    model->adoptPendingRewrite(VirtualizedRepository::PendingRewrite {headRef(model->liveRepository()), history},
                               VirtualizedRepository::DoughState::physical());
    EXPECT_EQ(subjectFor(commitIdentifier(shaA))->status(), EditorSubjectStatus::edited());
    EXPECT_EQ(subjectFor(commitIdentifier(shaB))->status(), EditorSubjectStatus::conflictsResolved());
    EXPECT_EQ(EditorSubjectStatus::edited().contextInformation, "This commit has been edited.");
    // An edited commit carries its text as context and leaves the description empty.
    EXPECT_EQ(EditorSubjectStatus::edited().description, "");
}

// ---- Action bars and validation ----

TEST_F(EditorStatusTest, DoughBarCommitsWhenSomethingIsStagedOrAmending)
{
    commitLinearHistory();
    openEditor();
    // Nothing is staged and amending is off, so Commit is disabled, yet it remains the default
    // button.
    EXPECT_EQ(barOf(EditorSubjectIdentifier::dough()), (QStringList {"[ ] Amend tip commit", "(Commit*)"}));
    EXPECT_EQ(buttonTitled(bar(), "Commit")->toolTip(), "Commit (Ctrl+Return)");
    // Amending is enough to enable Commit, even with an empty stage.
    editor->setShouldAmendTipCommit(true);
    EXPECT_EQ(barOf(EditorSubjectIdentifier::dough()), (QStringList {"[x] Amend tip commit", "Commit*"}));
    // Amending is switched off again so that the staged file alone has to enable the button.
    editor->setShouldAmendTipCommit(false);
    repository.writeFile("f", "staged\n");
    repository.git({"add", "f"});
    deliverChanges();
    EXPECT_EQ(barOf(EditorSubjectIdentifier::dough()), (QStringList {"[ ] Amend tip commit", "Commit*"}));
}

TEST_F(EditorStatusTest, AmendIsDisabledOnUnbornBranch)
{
    // The file is staged before a first commit exists: there is something to commit, but no tip to
    // amend.
    repository.writeFile("new", "n\n");
    repository.git({"add", "new"});
    openEditor();
    EXPECT_EQ(barOf(EditorSubjectIdentifier::dough()), (QStringList {"([ ] Amend tip commit)", "Commit*"}));
    EXPECT_FALSE(validates(EditorSubjectIdentifier::dough(), EditorAction::toggleShouldAmendTipCommit));
}

TEST_F(EditorStatusTest, ConflictedStageDisablesCommitAndApplyResolution)
{
    commitLinearHistory();
    openEditor();
    pauseOnConflict();
    // The working directory and stage hold the conflict, as the paused rewrite leaves them.
    checkOutConflict();
    deliverChanges();
    // Reverting stays possible while the conflict blocks applying.
    EXPECT_EQ(barOf(commitIdentifier(shaC)), (QStringList {"Revert Changes\u2026", "(Apply Resolution*)"}));
    EXPECT_TRUE(validates(commitIdentifier(shaC), EditorAction::revertDoughToInitialState));
    EXPECT_FALSE(validates(commitIdentifier(shaC), EditorAction::markForEditing));

    // Dropping the pending rewrite leaves the conflicted stage on disk, so the dough now has to
    // deal with it.
    model->adoptPendingRewrite(std::nullopt, VirtualizedRepository::DoughState::physical());
    // Amending would otherwise enable Commit, as the dough bar test shows, so the refusal below
    // comes from the conflict and not from an empty stage.
    editor->setShouldAmendTipCommit(true);
    EXPECT_FALSE(validates(EditorSubjectIdentifier::dough(), EditorAction::commitDough));
}

TEST_F(EditorStatusTest, ResolvedConflictCanBeAppliedUnlessUnstagedChangesRemain)
{
    commitLinearHistory();
    openEditor();
    pauseOnConflict();
    checkOutConflict();
    // Staging the new content resolves the conflict, as git then replaces the conflict entries for
    // f in the index with a single one.
    repository.writeFile("f", "resolved\n");
    repository.git({"add", "f"});
    deliverChanges();
    EXPECT_EQ(barOf(commitIdentifier(shaC)), (QStringList {"Revert Changes\u2026", "Apply Resolution*"}));
    EXPECT_EQ(buttonTitled(bar(), "Apply Resolution")->toolTip(),
              "Set commit changes to the staged changes, and continue (Ctrl+Return)");

    // The resolution of f remains staged; writing g without staging it is enough to block
    // applying. The tooltip then gives the reason in place of the shortcut.
    repository.writeFile("g", "unstaged\n");
    deliverChanges();
    EXPECT_EQ(barOf(commitIdentifier(shaC)), (QStringList {"Revert Changes\u2026", "(Apply Resolution*)"}));
    EXPECT_EQ(buttonTitled(bar(), "Apply Resolution")->toolTip(), "Can't apply resolution: there are unstaged changes");
}

// A - B* - C - D*: the rewrite waits at B; D is marked too.
TEST_F(EditorStatusTest, EditButtonsByPlaceInRewrite)
{
    commitLinearHistory();
    openEditor();
    EXPECT_EQ(barOf(commitIdentifier(shaC)), QStringList {"Edit"});
    // Tooltip and width are read from the bar itself, not from a button inside it.
    EXPECT_EQ(bar()->toolTip(), "Edit commit (Ctrl+Shift+E)");
    EXPECT_EQ(bar()->maximumWidth(), 74);
    pauseForEditing({shaB, shaD});
    // A is already applied and keeps the plain title, while C and D still wait and offer to set or
    // clear their mark.
    EXPECT_EQ(barOf(commitIdentifier(shaA)), QStringList {"Edit"});
    EXPECT_EQ(barOf(commitIdentifier(shaC)), QStringList {"Mark for editing"});
    EXPECT_EQ(bar()->toolTip(), "Mark commit for editing (Ctrl+Shift+E)");
    EXPECT_EQ(barOf(commitIdentifier(shaD)), QStringList {"Unmark for editing"});
    EXPECT_EQ(bar()->toolTip(), "Unmark commit for editing (Ctrl+Shift+E)");
    EXPECT_EQ(barOf(EditorSubjectIdentifier::commits({})), QStringList {});
    // C isn't marked, yet unmarking validates: choosing between the two titles is left to the bar.
    EXPECT_TRUE(validates(commitIdentifier(shaC), EditorAction::unmarkForEditing));
    EXPECT_FALSE(validates(commitIdentifier(shaC), EditorAction::commitDough));
}

TEST_F(EditorStatusTest, BeingEditedBarCountsStagedFiles)
{
    commitLinearHistory();
    openEditor();
    pauseForEditing({shaB});
    checkOutPausingCommit();
    // With nothing staged, the label is present but empty, there is no stage to revert, and the
    // default button skips the edit.
    EXPECT_EQ(barOf(commitIdentifier(shaB)), (QStringList {"''", "(Revert Stage)", "Skip Edit*"}));
    EXPECT_EQ(buttonTitled(bar(), "Skip Edit")->toolTip(),
              "Set commit changes to the staged changes, and continue (Ctrl+Return)");

    // Three staged files give the count in the label and turn "Skip Edit" into "Apply Changes".
    for (const char* name : {"x", "y", "z"})
        repository.writeFile(name, "new\n");
    repository.git({"add", "x", "y", "z"});
    deliverChanges();
    EXPECT_EQ(barOf(commitIdentifier(shaB)), (QStringList {"'Will change 3 files.'", "Revert Stage", "Apply Changes*"}));
    EXPECT_TRUE(validates(commitIdentifier(shaB), EditorAction::revertStageToInitialState));
    EXPECT_TRUE(validates(commitIdentifier(shaB), EditorAction::applyEdit));
    EXPECT_FALSE(validates(commitIdentifier(shaB), EditorAction::markForEditing));
}

TEST_F(EditorStatusTest, UnstagedChangeBlocksApplyingEdit)
{
    commitLinearHistory();
    openEditor();
    pauseForEditing({shaB});
    checkOutPausingCommit();
    // The change to f isn't staged, so Revert Stage stays disabled. The default button no longer
    // offers to skip, but it can't apply either.
    repository.writeFile("f", "unstaged\n");
    deliverChanges();
    EXPECT_EQ(barOf(commitIdentifier(shaB)),
              (QStringList {"'There are unstaged changes.'", "(Revert Stage)", "(Apply Changes*)"}));
    EXPECT_EQ(buttonTitled(bar(), "Apply Changes")->toolTip(), "Can't apply changes: there are unstaged changes");
}

// ---- The status strip ----

TEST_F(EditorStatusTest, StripShowsOnlyWhatTheStatusHas)
{
    EditorStatusViewController strip;
    strip.show();
    EXPECT_EQ(strip.descriptionField()->text(), "");
    // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also depend
    // on its parents.
    EXPECT_TRUE(strip.statusImage()->isHidden());
    EXPECT_TRUE(strip.descriptionSupplementField()->isHidden());
    EXPECT_TRUE(strip.helpButton()->isHidden());

    // This status has context but no description, so the supplement shows beside an empty
    // description. The button is made without a parent and must end up in the strip's container.
    strip.setSubject({EditorSubjectStatus::conflictsResolved(), new QPushButton("One")});
    EXPECT_EQ(strip.descriptionField()->text(), "");
    EXPECT_FALSE(strip.descriptionSupplementField()->isHidden());
    EXPECT_EQ(strip.descriptionSupplementField()->text(), "The conflicts for this commit have been resolved.");
    EXPECT_EQ(strip.actionViewContainer()->findChildren<QPushButton*>().size(), 1);

    // A null action view must take the previous button out at once; with deleteLater() alone it
    // would still be found as a child here.
    strip.setSubject({EditorSubjectStatus::beingEdited(), nullptr});
    EXPECT_FALSE(strip.statusImage()->isHidden());
    EXPECT_FALSE(strip.statusImage()->pixmap().isNull());
    EXPECT_FALSE(strip.helpButton()->isHidden());
    EXPECT_TRUE(strip.actionViewContainer()->findChildren<QPushButton*>().isEmpty());
}

TEST_F(EditorStatusTest, HelpShowsInstructionsOrNothing)
{
    EditorStatusViewController strip;
    strip.show();
    strip.setSubject({EditorSubjectStatus::beingEdited(), nullptr});
    QWidget* popup = strip.showAdditionalInformation();
    const QList<QLabel*> labels = popup->findChildren<QLabel*>();
    // The labels are indexed below, so a wrong count has to end the test. The title comes first,
    // then the instructions.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), "Editing a commit");
    EXPECT_EQ(labels[1]->text(), *EditorSubjectStatus::beingEdited().instructions);
    popup->close();

    // A blank status has nothing to explain: the popup may hold empty labels or none, and both
    // pass.
    strip.setSubject({EditorSubjectStatus::blank(), nullptr});
    popup = strip.showAdditionalInformation();
    for (const QLabel* label : popup->findChildren<QLabel*>())
        EXPECT_EQ(label->text(), "");
    popup->close();
}

TEST_F(EditorStatusTest, SymbolsOfStatusesExist)
{
    // The icon is optional and is dereferenced below, so a status listed here must have one. Its
    // name is printed on failure.
    for (const EditorSubjectStatus& status : {EditorSubjectStatus::swappedOut(), EditorSubjectStatus::beingEdited(),
                                              EditorSubjectStatus::commitConflicts()})
        EXPECT_TRUE(hasSymbolImage(*status.icon)) << status.icon->toStdString();
}

} // namespace
