#pragma once

#include "history/VirtualHistory.h"
#include "model/HeadRef.h"

#include <QString>

#include <vector>

/// What the Rebase sheet says a rebase will do, before anything changes: a sentence made of pieces, each drawn
/// regular, emphasised, or in the label's own style, and whether the rebase can run. Computed from values only.
struct RebasePreview {
    enum class Style {
        /// Drawn in the label's own font.
        none,
        regular,
        emphasised,
    };
    struct Piece {
        QString text;
        Style style = Style::none;
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    std::vector<Piece> pieces;
    bool rebaseEnabled = false;

    /// No text, nothing to rebase.
    static RebasePreview empty() { return {}; }
    /// "Can't rebase." and, on the next line, why.
    static RebasePreview failure(const QString& errorDescription);
    /// The sentence for the operations that put the branch on its new base, in "In “main”, will …" form: the
    /// update, the insertions and the commits left out as already merged; an empty list says there is nothing to
    /// do and cannot run.
    static RebasePreview describing(const QString& headDescription,
                                    const std::vector<VirtualHistory::Operation>& operations);

    /// How the sentence names the head: “name” for a branch, "detached head" for a commit.
    static QString headDescription(const HeadRef& head);

    /// The pieces' texts, one after the other.
    QString plainText() const;
    /// The sentence as rich text for a label whose font is the small system font: emphasised pieces semibold,
    /// texts escaped, line breaks kept.
    QString richText() const;

    friend bool operator==(const RebasePreview&, const RebasePreview&) = default;
};
