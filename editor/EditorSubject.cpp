/*
 * Gives editor subjects their shared tools: action buttons that call back into the editor, a
 * reading of the repository's current changes, and the revision pair for a snapshot of them. The
 * editor is held by a guarded pointer, so a button that outlives it does nothing when clicked.
 */
#include "editor/EditorSubject.h"

#include "editor/EditorViewController.h"
#include "model/GitUpKitExtensions.h"
#include "model/LiveRepositoryContent.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/ValidatableObject.h"

#include <QHBoxLayout>
#include <QPushButton>

EditorSubject::EditorSubject(EditorViewController* owner)
    : m_owner(owner)
{
}

EditorViewController* EditorSubject::owner() const
{
    return m_owner.data();
}

// The empty result is neither yes nor no: this implementation has no opinion on any item.
std::optional<bool> EditorSubject::validateUserInterfaceItem(const ValidatableObject&) const
{
    return std::nullopt;
}

QPushButton* EditorSubject::makeActionButton(const QString& title, const QByteArray& action, bool isDefault,
                                             const std::optional<QString>& toolTip) const
{
    auto* button = new QPushButton(title);
    button->setAutoDefault(false);
    // A click leaves the keyboard focus where it was (in the message, say); Tab still reaches the button.
    button->setFocusPolicy(Qt::TabFocus);
    QPointer<EditorViewController> target = m_owner;
    QObject::connect(button, &QPushButton::clicked, button, [target, action] {
        if (target)
            target->performAction(action);
    });
    const ValidatableObject item(action, 0);
    // Validity is asked once, when the button is made; nothing here updates it later.
    button->setEnabled(target && target->validateUserInterfaceItem(item));
    if (isDefault) {
        // The editor clicks the bar's default button on Ctrl+Return (see EditorViewController::event).
        button->setProperty(EditorViewController::defaultButtonProperty, true);
        button->setToolTip(toolTip.value_or(title) + defaultButtonToolTipSuffix);
    } else if (toolTip) {
        button->setToolTip(*toolTip);
    }
    return button;
}

// Needs a living owner with a repository, which the assertion checks in debug builds only.
DoughChanges EditorSubject::physicalDoughChanges() const
{
    Q_ASSERT(m_owner && m_owner->repository());
    VirtualizedRepository& repository = *m_owner->repository();
    std::optional<GCCommit> baseCommit = repository.headCommit();
    GCIndex workingDirectory = requireWorkingDirectoryContent(repository.liveRepository());
    GCIndex stage = repository.readIndex();
    return DoughChanges {std::move(baseCommit), std::move(workingDirectory), std::move(stage), repository.liveRepository()};
}

QStringList EditorSubject::snapshotRevisions(const DoughChanges& changes)
{
    const GCCommit snapshot = changes.workingDirectorySnapshotCommit();
    const QString sha1 = snapshot.SHA1();
    // The first revision is the snapshot's parent, written "<sha1>^". Without a base commit there
    // is no parent to name, so the empty tree takes its place and everything appears as added.
    return {changes.baseCommit ? sha1 + QLatin1Char('^') : emptyTreeSHA1, sha1};
}

QWidget* EditorSubject::makeStack(std::initializer_list<QWidget*> views)
{
    auto* stack = new QWidget;
    auto* layout = new QHBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding a view to the layout makes the stack its parent, so the views are deleted along with
    // the stack.
    for (QWidget* view : views)
        layout->addWidget(view, 0, Qt::AlignVCenter);
    return stack;
}
