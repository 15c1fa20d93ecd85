#pragma once

#include "window/CommandTarget.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QWidget;
class VirtualizedRepository;

/// What the commit editor is asked to show: the working-directory changes or commits by lineage.
struct EditorAreaSubject {
    struct Dough {
        friend bool operator==(const Dough&, const Dough&) = default;
    };
    struct Commits {
        std::vector<QUuid> lineageIDs;
        friend bool operator==(const Commits&, const Commits&) = default;
    };
    std::variant<Dough, Commits> value;
    friend bool operator==(const EditorAreaSubject&, const EditorAreaSubject&) = default;
};

/// What the repository view asks of the commit editor that fills its second split area. The editor layer
/// implements it; until then the view shows an empty placeholder.
class EditorArea : public CommandTarget {
public:
    ~EditorArea() override = default;

    virtual QWidget* view() = 0;
    /// Gives the editor the repository and lets it install its observers.
    virtual void setRepository(std::shared_ptr<VirtualizedRepository> repository) = 0;
    /// What to show; none shows nothing.
    virtual void setSubjectIdentifier(const std::optional<EditorAreaSubject>& subject) = 0;
    /// Makes the message's title field the first responder.
    virtual void focusTitleField() = 0;
    /// Posts a message edit that is still pending, before HEAD moves or a push.
    virtual void postEditedMessage() = 0;
    /// The widget that takes the keyboard focus when the editor is focused.
    virtual QWidget* focusTarget() { return view(); }
};
