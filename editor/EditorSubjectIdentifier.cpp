#include "editor/EditorSubjectIdentifier.h"

#include "editor/CommitEditorSubject.h"
#include "editor/DoughEditorSubject.h"
#include "editor/EditorViewController.h"
#include "repository/VirtualizedRepository.h"

const std::vector<QUuid>* EditorSubjectIdentifier::lineageIDs() const
{
    const Commits* commits = std::get_if<Commits>(&m_case);
    return commits ? &commits->lineageIDs : nullptr;
}

std::unique_ptr<EditorSubject> EditorSubjectIdentifier::makeSubject(EditorViewController& owner) const
{
    if (!owner.repository())
        return nullptr;
    if (const std::vector<QUuid>* commits = lineageIDs())
        return CommitEditorSubject::make(*commits, owner);
    // While a rewrite is paused the user's changes are set aside, so they can only be looked at.
    if (owner.repository()->pendingRewrite())
        return std::make_unique<DoughEditorSubject>(&owner);
    return std::make_unique<EditableDoughEditorSubject>(&owner);
}
