#pragma once

#include <QUuid>

#include <memory>
#include <variant>
#include <vector>

class EditorSubject;
class EditorViewController;

/// What the commit editor shows: the working-directory changes, or commits named by their lineage identifiers in
/// the timeline's order. This is the editor's whole input; whoever holds the timeline turns its selection into one.
class EditorSubjectIdentifier {
public:
    struct Commits {
        std::vector<QUuid> lineageIDs;
        friend bool operator==(const Commits&, const Commits&) = default;
    };
    struct Dough {
        friend bool operator==(const Dough&, const Dough&) = default;
    };
    using Case = std::variant<Commits, Dough>;

    EditorSubjectIdentifier(Case identifierCase)
        : m_case(std::move(identifierCase))
    {
    }
    static EditorSubjectIdentifier commits(std::vector<QUuid> lineageIDs) { return EditorSubjectIdentifier(Commits{std::move(lineageIDs)}); }
    static EditorSubjectIdentifier dough() { return EditorSubjectIdentifier(Dough{}); }

    const Case& identifierCase() const { return m_case; }
    bool isDough() const { return std::holds_alternative<Dough>(m_case); }
    /// The lineage identifiers of `commits`, or null for `dough`.
    const std::vector<QUuid>* lineageIDs() const;

    /// The subject as the repository is now; nothing without a repository on the owner, for a commit found
    /// nowhere, or when the history cannot be realised.
    std::unique_ptr<EditorSubject> makeSubject(EditorViewController& owner) const;

    friend bool operator==(const EditorSubjectIdentifier&, const EditorSubjectIdentifier&) = default;

private:
    Case m_case;
};
